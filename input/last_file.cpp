#include "last_file.h"

#include <QFile>
#include <QSettings>
#include <stdexcept>

#include "data_reader.h"
#include "engine/model_state.h"

namespace {
constexpr int kDefaultFilter = kFilterXlsx;
}

void ReadLastFile(std::string &FileName) {
  FileName.clear();
  QSettings settings("Rendalyx", "file");
  // The user's own values only: an organisation-wide or system-wide file
  // (Rendalyx.conf, /etc/xdg) must not choose the file or the filter.
  settings.setFallbacksEnabled(false);
  if (settings.childKeys().isEmpty()) return;  // never saved: the dialog keeps its filter

  // A value of another kind reads as no file: nothing at start-up may fail
  // because of what an earlier run or another program left there.
  const QVariant file = settings.value("Last_File");
  if (file.typeId() == QMetaType::QString || file.typeId() == QMetaType::QByteArray)
    FileName = QFile::encodeName(file.toString()).toStdString();

  bool ok = false;
  const int filter = settings.value("FilterIndex").toInt(&ok);
  Reader.OpenFilterIndex = ok ? filter : kDefaultFilter;
  Reader.DataSetFilterIndex = Reader.OpenFilterIndex;
}

void SaveLastFile() {
  QSettings settings("Rendalyx", "file");
  settings.setValue("Last_File", QFile::decodeName(QByteArray::fromStdString(Model.LastFileName)));
  settings.setValue("FilterIndex", Reader.OpenFilterIndex);
  settings.sync();
  if (settings.status() != QSettings::NoError) throw std::runtime_error("the settings could not be written");
}
