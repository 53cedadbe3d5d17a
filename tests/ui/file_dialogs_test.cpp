// The program's file dialogs as the main window sets them up: every column
// of the detail view shows whole, and a bare picture name gets the extension
// of the chosen file type.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

#include "engine/data_set.h"
#include "ui/graph_window.h"
#include "ui/main_window.h"
#include "window_test_support.h"

namespace {

void WriteFile(const QString &path, int bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(bytes, 'x'));
}

QByteArray FileStart(const QString &path, int n) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

}  // namespace

class FileDialogsTest : public QObject {
  Q_OBJECT

  QTemporaryDir settingsDir_;
  std::unique_ptr<TForm1> form_;

 private slots:
  void initTestCase() { UseTemporarySettings(settingsDir_); }
  void init() { form_ = ShowFreshMainWindow(); }
  void cleanup() {
    form_.reset();
    ResetModelState();
  }

  // Every file dialog of the program, on a folder whose sizes ("433 bytes")
  // and types ("CSV document") are wider than Qt's own column widths: no
  // text of a row is cut and no column lies beyond the list's right edge.
  void everyColumnShowsWhole() {
    QTemporaryDir files;
    WriteFile(files.filePath("measurements of the second week.csv"), 433);
    WriteFile(files.filePath("sheet.xlsx"), 4951);
    WriteFile(files.filePath("chart.jpg"), 20000);
    QDir(files.path()).mkdir("older results");

    const QList<QFileDialog *> dialogs = form_->findChildren<QFileDialog *>();
    QCOMPARE(dialogs.size(), 3);
    for (QFileDialog *dialog : dialogs) {
      dialog->setDirectory(files.path());
      QString failure;
      int polls = 0;
      ModalAnswerer answer([&](QWidget *modal) {
        if (modal != dialog) return;
        auto *tree = dialog->findChild<QTreeView *>("treeView");
        const QModelIndex root = tree->rootIndex();
        // A folder and one file of the dialog's type; then a few polls more
        // for the columns to follow the rows.
        if (tree->model()->rowCount(root) < 2 || ++polls < 5) return;
        QHeaderView *header = tree->header();
        const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
        for (int column = 0; column < header->count() && failure.isEmpty(); ++column) {
          const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
          if (right > tree->viewport()->width())
            failure = QString("column %1 ends at %2, the list at %3").arg(column).arg(right).arg(tree->viewport()->width());
          for (int row = 0; row < tree->model()->rowCount(root); ++row) {
            const QModelIndex index = tree->model()->index(row, column, root);
            int needed = tree->fontMetrics().horizontalAdvance(index.data().toString()) + margin;
            if (column == 0) needed += tree->iconSize().width() + margin;  // the file's icon
            if (header->sectionSize(column) < needed)
              failure = QString("\"%1\" needs %2, has %3").arg(index.data().toString()).arg(needed).arg(header->sectionSize(column));
          }
        }
        // The type box shows the longest type's name whole too, unless the
        // dialog already takes the whole width of the screen.
        auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
        const bool screenWide = dialog->width() >= dialog->screen()->availableSize().width();
        for (int i = 0; i < types->count() && failure.isEmpty() && !screenWide; ++i) {
          QStyleOptionComboBox option;
          option.initFrom(types);
          const QRect text = types->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, types);
          if (types->fontMetrics().horizontalAdvance(types->itemText(i)) > text.width())
            failure = QString("type \"%1\" does not fit %2 pixels").arg(types->itemText(i)).arg(text.width());
        }
        dialog->reject();
      });
      dialog->exec();
      QVERIFY2(polls >= 5, qPrintable(dialog->objectName()));
      QVERIFY2(failure.isEmpty(), qPrintable(dialog->objectName() + ": " + failure));
    }
  }

  // Saving the chart under a bare name, one showing after another: the name
  // gets the extension of the type chosen (by the keyboard, in the dialog's
  // type box), which the dialog keeps for its next showing, and the file is
  // of that type.
  void bareNameTakesTheChosenType_data() {
    QTest::addColumn<QStringList>("keys");  // per showing: U = Up, D = Down in the type box
    QTest::addColumn<QStringList>("written");
    QTest::newRow("JPEG, as the dialog starts") << QStringList{""} << QStringList{"graph1.jpg"};
    QTest::newRow("Bitmaps chosen") << QStringList{"U"} << QStringList{"graph1.bmp"};
    QTest::newRow("Bitmaps, then JPEG again") << QStringList{"UD"} << QStringList{"graph1.jpg"};
    QTest::newRow("Bitmaps kept for the next showing")
        << QStringList{"U", ""} << QStringList{"graph1.bmp", "graph2.bmp"};
  }
  void bareNameTakesTheChosenType() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, written);
    DataSet d;
    for (int i = 1; i <= 8; ++i) {
      d.x.push_back(i);
      d.y.push_back(1 + 2 * i + (i % 3) * 0.5L);
    }
    LoadDataSet(d);
    FitModel(false);
    QTemporaryDir dir;
    TGraphFrm graph(form_->SavePictureDialog1);
    graph.show();
    auto *save = graph.findChild<QToolButton *>("SpeedButton2");

    for (qsizetype showing = 0; showing < keys.size(); ++showing) {
      ModalAnswerer answer([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) return AcceptModal(modal);
        dialog->setDirectory(dir.path());
        auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
        for (QChar key : keys[showing]) QTest::keyClick(types, key == 'U' ? Qt::Key_Up : Qt::Key_Down);
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(QString("graph%1").arg(showing + 1));
        static_cast<QDialog *>(dialog)->accept();  // public in QDialog
      });
      QTest::mouseClick(save, Qt::LeftButton);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), written);
    for (const QString &name : written)
      QCOMPARE(FileStart(dir.filePath(name), 2), name.endsWith(".bmp") ? QByteArray("BM") : QByteArray("\xFF\xD8", 2));
  }
};

QTEST_MAIN(FileDialogsTest)
#include "file_dialogs_test.moc"
