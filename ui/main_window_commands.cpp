// The commands of the buttons and menus.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>

#include "engine/model_state.h"
#include "engine/searches.h"
#include "grid_export.h"
#include "input/open_data_set.h"
#include "main_window.h"
#include "results_list_model.h"
#include "statistics_grid_model.h"
#include "web_links.h"
#include "window_factory.h"

bool TForm1::RunCommand(const std::function<void()> &command) { return runner_.Run(command); }

void TForm1::OpenBtnClick() {
  // A Reopen request lasts for the one command it starts, even a refused one.
  if (!RunCommand([] { OpenDataSet(); })) Model.ReopenRequested = false;
}

// Checks runner_ before setting the flag, so a refused Reopen never leaves ReopenRequested set;
// OpenBtnClick also clears the flag if Run refuses.
void TForm1::ReopenBtnClick() {
  if (runner_.Running()) return;
  Model.ReopenRequested = true;
  OpenBtnClick();
}

// Refused while a command runs; close() then goes through closeEvent.
void TForm1::ExitBtnClick() {
  if (runner_.Running()) return;
  close();
}

// The searches run through RunCommand, so a second click during a search is refused.
void TForm1::FindBtnClick() { RunCommand([] { AutoFit(); }); }
void TForm1::AddBtnClick() { RunCommand([] { AutoExpand(); }); }
void TForm1::RemoveBtnClick() { RunCommand([] { AutoReduce(); }); }
void TForm1::Remove2BtnClick() { RunCommand([] { CustomReduce(); }); }

void TForm1::DataBtnClick() {
  RunCommand([this] { ShowDataWindow(SaveDialog1, this); });
}

void TForm1::GraphBtnClick() {
  RunCommand([this] { ShowGraphWindow(GraphFrm); });
}

// Shows kCopyFailedText when the clipboard copy reports failure.
void TForm1::CopyGrid(const QAbstractItemModel &model, bool headerRow) {
  if (!CopyGridToClipboard(model, headerRow)) ErrorBox(kCopyFailedText);
}

void TForm1::SaveGrid(const QAbstractItemModel &model, bool headerRow) {
  SaveGridWithDialog(*SaveDialog1, model, headerRow);
}

// The statistics grid is copied and saved without a header row, the results list with one.
void TForm1::SpeedButton1Click() {
  RunCommand([this] { CopyGrid(*statistics_, false); });
}
void TForm1::SpeedButton2Click() {
  RunCommand([this] { SaveGrid(*statistics_, false); });
}
void TForm1::SpeedButton3Click() {
  RunCommand([this] { CopyGrid(*results_, true); });
}
void TForm1::SpeedButton4Click() {
  RunCommand([this] { SaveGrid(*results_, true); });
}

// Help, the videos and the web site stay usable while a search runs; they
// only hand an address to the desktop.
void TForm1::HelpIClick() {
  // Looks first under Model.AppDir, then beside the executable, and falls back to the web site
  // when neither file exists.
  const QString beside = QApplication::applicationDirPath() + "/help/help.html";
  const QString underStart = QFile::decodeName(QByteArray::fromStdString(Model.AppDir)) + "/help/help.html";
  if (QFile::exists(underStart))
    OpenWebPage(underStart);
  else if (QFile::exists(beside))
    OpenWebPage(beside);
  else
    OpenWebPage(web::kSite);
}

void TForm1::VideoIClick() { OpenWebPage(web::kVideos); }
void TForm1::MenuItem2Click() { OpenWebPage(web::kSite); }

// Unlike the links above, About goes through RunCommand, so it is refused while a search runs.
void TForm1::AboutIClick() {
  RunCommand([this] { InformationBox(std::string(kApplicationTitle) + "\n\n" + web::kSiteHost); });
}
