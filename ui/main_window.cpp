/*
 * Builds the main window from a button bar, a splitter holding the statistics and results grids, a
 * status bar and a banner strip, then its file dialogs and menus, and registers the window as
 * host, input host and main-menus switch before running FormCreate. ResetAll returns the window to
 * its no-data state, hiding the panels, most buttons and the Run and View menus. ApplyMenuGates
 * keeps each menu's shortcuts live only while that menu is both enabled and visible. Commands go
 * through runner_, whose error callback makes the window usable again and shows the message.
 * Closing is refused while an operation runs, and it asks for confirmation only once results are
 * shown.
 */
#include "main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "banner_panel.h"
#include "engine/model_state.h"
#include "esc_key_filter.h"
#include "file_dialogs.h"
#include "frozen_column_view.h"
#include "input/data_reader.h"
#include "input/last_file.h"
#include "input/open_data_set.h"
#include "main_menus.h"
#include "plain_message_box.h"
#include "progress_panel.h"
#include "results_list_model.h"
#include "sort_choice.h"
#include "statistics_grid_model.h"
#include "toolbar_button.h"
#include "web_links.h"
#include "whole_text_tip.h"
#include "window_factory.h"

namespace {

// Makes a bar button through MakeBarButton with one of the style's standard pictures; every bar
// button is 34 pixels high and takes its width from the caller, 52 or 81 here.
QToolButton *BarButton(QWidget *parent, const char *name, const QString &text, const QString &hint,
                       QStyle::StandardPixmap icon, int width) {
  QToolButton *button = MakeBarButton(parent, name, text, hint, parent->style()->standardIcon(icon), width);
  button->setFixedHeight(34);
  return button;
}

// Makes a 30 by 30 square button for a grid header, showing its picture without the caption.
QToolButton *SmallButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                         const QIcon &icon) {
  QToolButton *button = MakeBarButton(parent, name, caption, hint, icon, 30);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);  // 30 pixels hold the picture alone
  button->setFixedSize(30, 30);
  return button;
}

// Sets the object name and hands the same widget back, so a widget can be created and named in one
// expression.
QWidget *Named(QWidget *widget, const char *name) {
  widget->setObjectName(name);
  return widget;
}

// Each showing of a save dialog starts without a proposed file name, in the
// dialog's directory, whichever window runs it.
class ClearNameOnShow : public QObject {
 public:
  using QObject::QObject;

 protected:
  // On every Show event of a watched dialog, clears its child line edit named "fileNameEdit" if
  // one is found; returning false lets the dialog still handle the show itself.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show)
      if (auto *name = watched->findChild<QLineEdit *>("fileNameEdit")) name->clear();
    return false;
  }
};

// Installs a vertical layout on the widget with no margins and no spacing, and returns it for the
// caller to fill.
QVBoxLayout *ZeroMarginColumn(QWidget *widget) {
  auto *column = new QVBoxLayout(widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

// The bar above a grid: a framed strip starting with its Copy and Save buttons.
struct PanelHeader {
  // The boxed strip, 40 pixels high, whose row layout the callers extend after the buttons.
  QFrame *frame;
  // The fixed-width holder of the two buttons, 82 pixels wide for statistics and 76 for results
  // here.
  QWidget *tools;
  QToolButton *copy, *save;
};
struct PanelHeaderNames {
  const char *frame, *tools, *copy, *save;
};

// Builds the frame with a horizontal row layout and puts the tools holder first in it; the
// holder's own row has Copy, then Save, then a stretch that keeps both at its left. Callers reach
// the frame's row through layout() to add their title or sort choice after the tools.
PanelHeader MakePanelHeader(QWidget *parent, const PanelHeaderNames &names, int toolsWidth) {
  PanelHeader h;
  h.frame = new QFrame(parent);
  h.frame->setObjectName(names.frame);
  h.frame->setFrameShape(QFrame::Box);
  h.frame->setFixedHeight(40);
  auto *row = new QHBoxLayout(h.frame);
  h.tools = Named(new QWidget(h.frame), names.tools);
  h.tools->setFixedWidth(toolsWidth);
  auto *tools = new QHBoxLayout(h.tools);
  tools->setContentsMargins(0, 0, 0, 0);
  h.copy = SmallButton(h.tools, names.copy, "Copy", "Copy", CopyIcon());
  h.save = SmallButton(h.tools, names.save, "Save", "Save to file", h.tools->style()->standardIcon(QStyle::SP_DialogSaveButton));
  tools->addWidget(h.copy);
  tools->addWidget(h.save);
  tools->addStretch(1);
  row->addWidget(h.tools);
  return h;
}

}  // namespace

// Creation order matters: the dialogs come before FormCreate, which selects the open dialog's
// filter, and so do the menus, since ResetAll hides and renames their actions.
TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent), runner_([this](const char *text) {
        // The error callback makes the window usable before the box appears: the busy state is
        // lifted only if it was set, then the cursor is restored, then the text is shown.
        if (busy_) EnableUi(true);
        RestoreCursor();
        ErrorBox(text);
      }) {
  setObjectName("Form1");
  resize(1059, 608);
  // Both models are children of the window and are deleted with it.
  statistics_ = new StatisticsGridModel(this);
  results_ = new ResultsListModel(this);

  auto *central = new QWidget(this);
  auto *column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(central);
  BuildButtonBar();
  BuildClientArea();
  BuildStatusBar();
  IpHtmlPanel1 = new BannerPanel(central);
  // The client area keeps its room while the statistics and results are
  // hidden, so the button bar stays at the top.
  auto *client = new QWidget(central);
  auto *clientFill = new QVBoxLayout(client);
  clientFill->setContentsMargins(0, 0, 0, 0);
  clientFill->addWidget(Panel8);
  // Top to bottom: button bar, client area (the only part with stretch, so it takes any spare
  // height), status bar, banner.
  column->addWidget(Panel1);
  column->addWidget(client, 1);
  column->addWidget(Panel2);
  column->addWidget(IpHtmlPanel1);
  BuildDialogs();
  BuildMenus();

  // These registrations come before FormCreate and are undone in reverse order by the destructor.
  SetHost(this);
  SetInputHost(this);
  // Inside the lambda the unqualified name finds the member TForm1::EnableMainMenus, so each call
  // of the free EnableMainMenus reaches this window's menus.
  SetMainMenusSwitch([this](bool enabled) { EnableMainMenus(enabled); });
  FormCreate();

  // The graph window gets the picture save dialog built in BuildDialogs; both secondary windows
  // are made after FormCreate has set the model's defaults.
  GraphFrm = CreateGraphWindow(SavePictureDialog1, this);
  ReduceFrm = CreateReduceWindow(this);
}

TForm1::~TForm1() {
  // The switch is cleared first, so a secondary window's On or Off that comes later does nothing
  // instead of reaching a window being destroyed.
  SetMainMenusSwitch(nullptr);
  SetInputHost(nullptr);
  SetHost(nullptr);
}

void TForm1::BuildButtonBar() {
  // A fixed 47-pixel strip: with top margin 6 and bottom margin 7 the 34-pixel buttons just fit (6
  // + 34 + 7 = 47).
  Panel1 = Named(new QWidget(this), "Panel1");
  Panel1->setFixedHeight(47);
  auto *row = new QHBoxLayout(Panel1);
  row->setContentsMargins(2, 6, 2, 7);  // the buttons stand at top 6
  row->setSpacing(6);
  OpenBtn = BarButton(Panel1, "OpenBtn", "Open", "Opening a Data Set", QStyle::SP_DialogOpenButton, 52);
  ReopenBtn = BarButton(Panel1, "ReopenBtn", "Reopen", "Reopening a Data Set", QStyle::SP_BrowserReload, 52);
  ExitBtn = BarButton(Panel1, "ExitBtn", "Close", "Close the application", QStyle::SP_DialogCloseButton, 52);
  FindBtn = BarButton(Panel1, "FindBtn", "Find", "Click to find the best equation", QStyle::SP_MediaPlay, 81);
  AddBtn = BarButton(Panel1, "AddBtn", "Add", "Click to add new equations to the model and autofit",
                     QStyle::SP_ArrowUp, 81);
  RemoveBtn = BarButton(Panel1, "RemoveBtn", "Remove", "Click to remove unimportant equations from the model",
                        QStyle::SP_ArrowDown, 81);
  // Starts with the same caption as RemoveBtn; ResetAll names them "Auto-Reduce" and
  // "Custom-Reduce ".
  Remove2Btn = BarButton(Panel1, "Remove2Btn", "Remove", "Click to remove unimportant equations from the model",
                         QStyle::SP_DialogApplyButton, 81);
  DataBtn = BarButton(Panel1, "DataBtn", "Data", "Show input data and errors", QStyle::SP_FileDialogDetailedView, 52);
  GraphBtn = BarButton(Panel1, "GraphBtn", "Graph", "Show errors in the graph", QStyle::SP_FileDialogContentsView, 52);
  // Reopen stays off until FormCreate finds that the last file still exists.
  ReopenBtn->setEnabled(false);
  // The list order is the left-to-right order on the bar; the stretch then keeps all the buttons
  // at the left.
  for (QToolButton *b : {OpenBtn, ReopenBtn, ExitBtn, FindBtn, AddBtn, RemoveBtn, Remove2Btn, DataBtn, GraphBtn})
    row->addWidget(b);
  row->addStretch(1);

  // Each connection has this window as its context, so it ends with the window.
  connect(OpenBtn, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
  connect(ReopenBtn, &QToolButton::clicked, this, [this] { ReopenBtnClick(); });
  connect(ExitBtn, &QToolButton::clicked, this, [this] { ExitBtnClick(); });
  connect(FindBtn, &QToolButton::clicked, this, [this] { FindBtnClick(); });
  connect(AddBtn, &QToolButton::clicked, this, [this] { AddBtnClick(); });
  connect(RemoveBtn, &QToolButton::clicked, this, [this] { RemoveBtnClick(); });
  connect(Remove2Btn, &QToolButton::clicked, this, [this] { Remove2BtnClick(); });
  connect(DataBtn, &QToolButton::clicked, this, [this] { DataBtnClick(); });
  connect(GraphBtn, &QToolButton::clicked, this, [this] { GraphBtnClick(); });
}

// The client area is a horizontal splitter with the statistics panel at left and the results panel
// at right, neither collapsible; ResetAll hides Panel8 until a data set is shown.
void TForm1::BuildClientArea() {
  Panel8 = Named(new QWidget(this), "Panel8");
  auto *fill = new QHBoxLayout(Panel8);
  fill->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Horizontal, Panel8);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(4);
  Splitter1->setChildrenCollapsible(false);
  fill->addWidget(Splitter1);

  // Statistics panel.
  Panel7 = Named(new QWidget(Splitter1), "Panel7");
  auto *left = ZeroMarginColumn(Panel7);
  const PanelHeader statisticsHeader = MakePanelHeader(Panel7, {"Panel4", "Panel11", "SpeedButton1", "SpeedButton2"}, 82);
  Panel4 = statisticsHeader.frame;
  Panel11 = statisticsHeader.tools;
  SpeedButton1 = statisticsHeader.copy;
  SpeedButton2 = statisticsHeader.save;
  // The cast holds because MakePanelHeader gave the frame a QHBoxLayout.
  auto *header = static_cast<QHBoxLayout *>(Panel4->layout());
  header->setContentsMargins(2, 2, 2, 2);
  Label2 = new QLabel("Statistics", Panel4);
  Label2->setObjectName("Label2");
  Label2->setAlignment(Qt::AlignCenter);
  // Stretch 1 lets the centred title fill the strip after the buttons.
  header->addWidget(Label2, 1);
  StringGrid1 = new QTableView(Panel7);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setModel(statistics_);
  // The top row stands in the header, whose column borders the user drags;
  // the model's own row 0 is hidden in the view (copy and save keep it).
  StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StringGrid1->horizontalHeader()->setHighlightSections(false);
  StringGrid1->horizontalHeader()->setStyleSheet(
      "QHeaderView::section { background-color: white; border: none; padding: 0 2px; }");
  StringGrid1->verticalHeader()->hide();
  // Each row is the font's line height plus 6 pixels, so a larger font gives taller rows.
  StringGrid1->verticalHeader()->setDefaultSectionSize(StringGrid1->fontMetrics().height() + 6);
  StringGrid1->horizontalHeader()->setDefaultSectionSize(74);
  StringGrid1->setShowGrid(false);
  StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  StringGrid1->setWordWrap(false);
  StringGrid1->setTabKeyNavigation(false);  // Tab leaves the grid
  // Column sizing measures every row, not only the first thousand.
  StringGrid1->horizontalHeader()->setResizeContentsPrecision(-1);
  // A term label cut at the column's cap, or any text in a column the user
  // narrowed, shows whole when pointed at.
  StringGrid1->setItemDelegate(new WholeTextTipDelegate(StringGrid1));
  left->addWidget(Panel4);
  left->addWidget(StringGrid1, 1);

  // Results panel.
  Panel5 = Named(new QWidget(Splitter1), "Panel5");
  auto *right = ZeroMarginColumn(Panel5);
  const PanelHeader resultsHeader = MakePanelHeader(Panel5, {"Panel6", "Panel10", "SpeedButton3", "SpeedButton4"}, 76);
  Panel6 = resultsHeader.frame;
  Panel10 = resultsHeader.tools;
  SpeedButton3 = resultsHeader.copy;
  SpeedButton4 = resultsHeader.save;
  auto *header2 = static_cast<QHBoxLayout *>(Panel6->layout());
  header2->setContentsMargins(2, 0, 2, 2);
  // The sort choice sits right after the Copy and Save buttons at a fixed 289 by 31, and the
  // stretch after it keeps it there.
  RadioGroup1 = new SortChoice(Panel6);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->setFixedSize(289, 31);
  header2->addWidget(RadioGroup1);
  header2->addStretch(1);
  // The id column stays in place while the rest scrolls sideways.
  StringGrid2 = new FrozenColumnView(Panel5);
  StringGrid2->setObjectName("StringGrid2");
  StringGrid2->setModel(results_);
  StringGrid2->verticalHeader()->hide();
  StringGrid2->verticalHeader()->setDefaultSectionSize(StringGrid2->fontMetrics().height() + 6);
  StringGrid2->horizontalHeader()->setSectionsClickable(false);
  // The results columns keep fixed widths: the header neither reacts to clicks nor lets the user
  // resize.
  StringGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid2->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StringGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid2->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  StringGrid2->setWordWrap(false);
  // Tab leaves the list; the arrow and page keys move the selected row.
  StringGrid2->setTabKeyNavigation(false);
  // Widths, in pixels, of the first five columns in model order.
  const int widths[] = {32, 69, 72, 551, 540};
  for (int c = 0; c < 5; ++c) StringGrid2->setColumnWidth(c, widths[c]);
  right->addWidget(Panel6);
  right->addWidget(StringGrid2, 1);

  Splitter1->addWidget(Panel7);
  Splitter1->addWidget(Panel5);
  // When the window widens, the results panel takes the extra width and the statistics panel keeps
  // its own.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);

  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  // A user's choice is a command of its own (a failed reload ends in an error
  // box); a change made by a running command belongs to that command.
  connect(RadioGroup1, &SortChoice::choiceClicked, this, [this] {
    if (runner_.Running())
      RadioGroup1Click();
    else
      RunCommand([this] { RadioGroup1Click(); });
  });
  // Mouse and keyboard alike: a change of the selected row reloads its model.
  connect(StringGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &current) { OnResultsRowChanged(current.row()); });
}

// The status bar holds the Esc prompt, the progress panel, the equation line and Panel12, all
// hidden here; ResetAll hides the bar itself.
void TForm1::BuildStatusBar() {
  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFrameShape(QFrame::Box);
  auto *row = new QHBoxLayout(Panel2);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(2);
  Panel3 = new QLabel(Panel2);
  Panel3->setObjectName("Panel3");
  Panel3->setMinimumWidth(185);
  Panel3->setAlignment(Qt::AlignCenter);
  // The prompt text is set before the label is hidden, so it is ready whenever the label is shown.
  SetEscPromptText("Press [Esc] to Cancel");
  Panel3->hide();
  Panel9 = new ProgressPanel(Panel2);
  Panel9->hide();
  Memo2 = new EquationLine(Panel2);
  Memo2->setObjectName("Memo2");
  Memo2->setReadOnly(true);
  // Tab stops here between the results list and the button bar: a caret
  // shows that the equation has the focus, and the keyboard can select it to
  // copy it.
  Memo2->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The bar is 26 high, or as high as the equation line's wrapped lines
  // need (a larger font, a long equation).
  Panel2->setMinimumHeight(26);
  Panel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  Memo2->hide();
  Panel12 = new QLabel(Panel2);
  Panel12->setObjectName("Panel12");
  Panel12->setMinimumWidth(222);
  // Plain text, so whatever text is put in is shown as is and not read as markup.
  Panel12->setTextFormat(Qt::PlainText);
  Panel12->hide();
  row->addWidget(Panel3);
  // The progress panel and the equation line share the spare width; the two labels keep their
  // minimum widths of 185 and 222.
  row->addWidget(Panel9, 1);
  row->addWidget(Memo2, 1, Qt::AlignVCenter);
  row->addWidget(Panel12);
}

void TForm1::BuildDialogs() {
  // The dialogs are Qt's own widgets, not the platform's, so ClearNameOnShow can find the name
  // field inside them.
  OpenDialog1 = new QFileDialog(this, "Open file");
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setViewMode(QFileDialog::Detail);
  OpenDialog1->setDefaultSuffix("xlsx");
  // Filter order matters: Reader.OpenFilterIndex counts from 1 into this list, so 3 means the
  // third, xlsx filter.
  OpenDialog1->setNameFilters({
      "EU CSV file where the decimal separator is a comma and the value separator is a semicolon (*.csv)",
      "USA/UK CSV file where the decimal separator is a full stop and the value separator is a comma (*.csv)",
      "Excel XML spreadsheet (*.xlsx)",
      "Excel 97-2003 spreadsheets (*.xls)",
  });

  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setObjectName("SaveDialog1");
  SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setNameFilter("CSV file (*.csv)");
  SaveDialog1->setDefaultSuffix("csv");

  SavePictureDialog1 = new QFileDialog(this);
  SavePictureDialog1->setObjectName("SavePictureDialog1");
  SavePictureDialog1->setOption(QFileDialog::DontUseNativeDialog);
  SavePictureDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SavePictureDialog1->setNameFilters({"Bitmaps (*.bmp)", "JPEG (*.jpg)"});
  // JPEG is the preselected picture type, matching the default suffix "jpg".
  SavePictureDialog1->selectNameFilter("JPEG (*.jpg)");
  SavePictureDialog1->setDefaultSuffix("jpg");
  // A bare name gets the extension of the chosen picture type, not always ".jpg".
  DefaultSuffixFollowsFilter(SavePictureDialog1);
  for (QFileDialog *dialog : {OpenDialog1, SaveDialog1, SavePictureDialog1}) ShowColumnsWhole(dialog);

  // One filter object, owned by the window, serves both save dialogs; the open dialog gets no such
  // filter.
  auto *clearName = new ClearNameOnShow(this);
  SaveDialog1->installEventFilter(clearName);
  SavePictureDialog1->installEventFilter(clearName);
}

// item makes one action, sets its shortcut only when keys are given, adds it to its menu and, when
// a gate is given, to that gate, and connects it to a member handler. The first three Help items
// have no gate, so no menu switch turns them off, while About is switched through aboutGate_.
void TForm1::BuildMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName("MainMenu1");
  auto item = [this](QMenu *menu, QActionGroup *gate, const char *name, const QString &text,
                     const QKeySequence &keys, void (TForm1::*handler)()) {
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    if (!keys.isEmpty()) action->setShortcut(keys);
    menu->addAction(action);
    if (gate) gate->addAction(action);
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
  };
  auto gate = [this] {
    auto *group = new QActionGroup(this);
    // No exclusion: the groups exist only to switch their actions on and off together, not to tie
    // their checked states.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    return group;
  };
  fileGate_ = gate();
  runGate_ = gate();
  viewGate_ = gate();
  aboutGate_ = gate();

  FileI = bar->addMenu("File");
  FileI->setObjectName("FileI");
  OpenI = item(FileI, fileGate_, "OpenI", "Open", QKeySequence("Ctrl+O"), &TForm1::OpenBtnClick);
  ReopenI = item(FileI, fileGate_, "ReopenI", "Reopen", QKeySequence("Ctrl+I"), &TForm1::ReopenBtnClick);
  // Like ReopenBtn, this stays off until FormCreate finds the last file.
  ReopenI->setEnabled(false);
  ExitI = item(FileI, fileGate_, "ExitI", "Close", {}, &TForm1::ExitBtnClick);

  ActionI = bar->addMenu("Run");
  ActionI->setObjectName("ActionI");
  FindI = item(ActionI, runGate_, "FindI", "Find", QKeySequence("Ctrl+A"), &TForm1::FindBtnClick);
  AddI = item(ActionI, runGate_, "AddI", "Add", QKeySequence("Ctrl+E"), &TForm1::AddBtnClick);
  RemoveI = item(ActionI, runGate_, "RemoveI", "Remove", QKeySequence("Ctrl+R"), &TForm1::RemoveBtnClick);
  // Its caption is replaced by ResetAll, which runs from FormCreate.
  Reduce = item(ActionI, runGate_, "Reduce", "New Item16", QKeySequence("Ctrl+F"), &TForm1::Remove2BtnClick);

  ViewI = bar->addMenu("View");
  ViewI->setObjectName("ViewI");
  DataI = item(ViewI, viewGate_, "DataI", "Data", QKeySequence("Ctrl+D"), &TForm1::DataBtnClick);
  GraphI = item(ViewI, viewGate_, "GraphI", "Graph", QKeySequence("Ctrl+G"), &TForm1::GraphBtnClick);

  MenuItem1 = bar->addMenu("Help");
  MenuItem1->setObjectName("MenuItem1");
  HelpI = item(MenuItem1, nullptr, "HelpI", "Help", {}, &TForm1::HelpIClick);
  VideoI = item(MenuItem1, nullptr, "VideoI", "Video Tutorials", {}, &TForm1::VideoIClick);
  MenuItem2 = item(MenuItem1, nullptr, "MenuItem2", "Rendalyx Online", {}, &TForm1::MenuItem2Click);
  AboutI = item(MenuItem1, aboutGate_, "AboutI", "About", {}, &TForm1::AboutIClick);
}

// Restores the last file name and the open filter, sets the model's starting options, then resets
// the window and installs the application-wide Esc filter. The stored filter index is used only
// from 1 to the number of filters, four here: 2 selects the full-stop CSV filter, while 0 or 5
// leaves the dialog's default.
void TForm1::FormCreate() {
  ModelState &m = Model;
  std::string last;
  ReadLastFile(last);
  m.LastFileName = last;
  const QStringList filters = OpenDialog1->nameFilters();
  if (Reader.OpenFilterIndex >= 1 && Reader.OpenFilterIndex <= filters.size())
    OpenDialog1->selectNameFilter(filters[Reader.OpenFilterIndex - 1]);
  // Reopen is enabled, in both the bar and the menu, only when the remembered file still exists.
  const bool lastExists = FileExists(last);
  ReopenBtn->setEnabled(lastExists);
  ReopenI->setEnabled(lastExists);
  m.UseLogLinear = false;
  m.UseHeuristics = true;
  // Keeps the decimal separator that is in effect at start-up.
  m.StartDecimalSeparator = m.Numbers.DecimalSeparator;
  m.SearchLevel = 2;
  // The working directory, in the file-system encoding.
  m.AppDir = QFile::encodeName(QDir::currentPath()).toStdString();
  m.FirstCoef = 1;
  QApplication::setApplicationName(kApplicationTitle);  // the title of the message boxes too
  setWindowTitle(kApplicationTitle);
  m.AddCombinations = true;
  ResetAll();
  qApp->installEventFilter(new EscKeyFilter(this));
  m.UseTestSet = false;
  m.TestFraction = 0;
  // 60% of the starting width, rounded to the nearest: 1059 × 0.6 = 635.4, so 635.
  statisticsWidth_ = static_cast<int>(std::nearbyint(width() * 0.6L));
}

// Puts the window back to its state with no data set: model id 1, first sort choice, panels and
// status bar hidden, grids scrolled back, the engine reset, the Run and View menus hidden and
// captions set afresh. Only Open, Reopen and Close remain on the bar.
void TForm1::ResetAll() {
  ModelState &m = Model;
  m.CurrentModelId = 1;
  RadioGroup1->SetItemIndex(0);
  Panel8->hide();
  // The next data set's statistics and results start from their left
  // (the results list's first row is shown by the first model anyway).
  StringGrid1->horizontalScrollBar()->setValue(0);
  StringGrid1->verticalScrollBar()->setValue(0);
  StringGrid2->horizontalScrollBar()->setValue(0);
  Panel2->hide();
  Memo2->hide();
  InputHost::ResetAll();  // the engine's half: no history, empty arrays
  ActionI->menuAction()->setVisible(false);
  RemoveBtn->hide();
  Remove2Btn->hide();
  Reduce->setVisible(false);
  FindBtn->hide();
  // Auto-Expand is disabled as well as hidden, in both the bar and the menu, so its shortcut does
  // nothing until something enables it.
  AddBtn->setEnabled(false);
  AddI->setEnabled(false);
  AddBtn->hide();
  DataBtn->hide();
  ViewI->menuAction()->setVisible(false);
  GraphBtn->hide();
  Panel5->hide();
  Memo2->setPlainText("");
  FindBtn->setText("AutoFit");
  FindI->setText("AutoFit");
  OpenBtn->setText("Open file");
  OpenI->setText("Open file");
  RemoveBtn->setText("Auto-Reduce");
  RemoveI->setText("Auto-Reduce");
  Remove2Btn->setText("Custom-Reduce ");
  Reduce->setText("Custom-Reduce ");
  AddBtn->setText("Auto-Expand");
  AddI->setText("Auto-Expand");
  // This comes last, since the Run and View menus were just hidden and their gates must follow.
  ApplyMenuGates();
}

// A menu's actions are switched with the menu: a disabled or hidden menu
// would otherwise leave its items' shortcuts live.
void TForm1::ApplyMenuGates() {
  fileGate_->setEnabled(menusEnabled_);
  runGate_->setEnabled(menusEnabled_ && ActionI->menuAction()->isVisible());
  viewGate_->setEnabled(menusEnabled_ && ViewI->menuAction()->isVisible());
  aboutGate_->setEnabled(menusEnabled_);
}

// Reached through the menus switch while a secondary window is shown. The Help menu itself stays
// enabled, so its first three items stay usable, while About is switched with its gate.
void TForm1::EnableMainMenus(bool enabled) {
  menusEnabled_ = enabled;
  FileI->setEnabled(enabled);
  ActionI->setEnabled(enabled);
  ViewI->setEnabled(enabled);
  ApplyMenuGates();
}

// FormShow runs only on the first show; later show events go to the base class alone, so the
// banner loads once.
void TForm1::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  FormShow();
}

// The banner loads in the background; the strip shows only once it is there.
void TForm1::FormShow() { IpHtmlPanel1->Load(web::kBanner); }

void TForm1::closeEvent(QCloseEvent *event) {
  // While a long operation runs, the close box cancels it instead of ending
  // the program under it; closing afterwards asks as usual.
  if (busy_ || runner_.Running()) {
    Model.EscPressed = true;
    event->ignore();
    return;
  }
  // A No answer keeps the window open; FormClose runs only when the close goes ahead.
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

// Asks only while the results panel is shown; with no data set loaded, the window closes at once.
// Any answer but Yes keeps it open.
bool TForm1::FormCloseQuery() {
  if (Panel5->isHidden()) return true;
  QMessageBox box(QMessageBox::Question, MessageBoxTitle(),
                  "Do you really want to exit?\r\n\r\nTo quit, click \"Yes\".\r\n"
                  "To keep the application open, click \"No\".",
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName("ExitQuestion");
  WidenForTitle(box);
  return box.exec() == QMessageBox::Yes;
}

void TForm1::FormClose() {
  // The last file name is saved only when it names an existing file; a failed save shows its
  // message, and the window still closes, since closeEvent accepts after FormClose.
  if (!FileExists(Model.LastFileName)) return;
  try {
    SaveLastFile();
  } catch (const std::exception &e) {
    ErrorBox(e.what());
  }
}
