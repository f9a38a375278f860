/*
 * Main window of an SQL client: an editor with a schema browser and query history beside it,
 * action buttons, a grid bound to the in-memory table FDMemTable, and a status bar with timings,
 * row count and a clock. Execute reads the "srv" and "db" settings, stores the script in the
 * history, checks binary transport, posts a JSON body to "/select" or "/exec", and fills the table
 * from the "x-response" header and the body. Each server call runs through InBackground, which
 * marks the window busy, turns Execute into Cancel and lets Escape abort the transfer; closing
 * while busy cancels first and closes once idle. In the normal state the window keeps its design
 * size. Grid rows can be copied or exported as CSV or JSON.
 */
#include "client/u_Main.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>

#include "client/Background.h"
#include "client/ResultExport.h"
#include "client/ResultLoader.h"
#include "client/SchemaTree.h"
#include "client/ServerCalls.h"
#include "client/u_Config.h"
#include "platform/core/Exception.h"
#include "platform/ui/FontFallback.h"
#include "platform/ui/MessageBox.h"
#include "shared/json/Json.h"
#include "shared/settings/u_ParamsDB.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

// The destructor clears this only when it points at the window being destroyed.
TF_Main* F_Main = nullptr;

namespace {

constexpr int kDesignWidth = 951;
constexpr int kDesignHeight = 700;
const QColor kPanelColor(0xE9, 0xE9, 0xE9);
const QColor kOddRowColor(0xC0, 0xDC, 0xC0);
const QColor kHotLight(0x00, 0x66, 0xCC);

// Milliseconds of a monotonic counter, as a 32-bit signed count: differences stay right
// across its wrap.
std::int32_t TickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Only the low 32 bits of the millisecond count are kept, so the value wraps about every 49.7
  // days; ElapsedText relies on that.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms.count()));
}

QString ElapsedText(std::int32_t aStart) {
  // The subtraction is done unsigned, so it wraps modulo 2^32 and is then read as signed. A start
  // of 0x7FFFFFF0 and a now of 0x80000010 (negative as int32) give 32 ms.
  const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(TickCount()) -
                                                 static_cast<std::uint32_t>(aStart));
  return QStringLiteral("%1 ms").arg(elapsed);
}

QList<QKeySequence> RunKeys() {
  // Ctrl with either Return or keypad Enter, plus F5. SetBusy removes this list and restores it,
  // so it is built in one place.
  return {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
          QKeySequence(Qt::Key_F5)};
}

QWidget* Panel(const char* aName, QWidget* aParent) {
  auto* panel = new QWidget(aParent);
  panel->setObjectName(QString::fromLatin1(aName));
  // Without automatic fill, the palette's Window color would not be painted behind the panel's
  // children.
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, kPanelColor);
  panel->setPalette(palette);
  return panel;
}

QLabel* Pane(const char* aName, const QString& aText, int aWidth, Qt::Alignment aAlign,
             bool aBold, QWidget* aParent) {
  auto* label = new QLabel(aText, aParent);
  label->setObjectName(QString::fromLatin1(aName));
  label->setFixedWidth(aWidth);
  label->setAlignment(aAlign | Qt::AlignVCenter);
  label->setFont(ui::PickFont({QStringLiteral("Tahoma")}, 13, false, aBold));
  // Only the bold panes (the timing and count captions and values) are shown in navy.
  if (aBold) label->setStyleSheet(QStringLiteral("color: navy;"));
  return label;
}

}  // namespace

TF_Main::TF_Main(QWidget* aParent) : QMainWindow(aParent) {
  setObjectName(QStringLiteral("F_Main"));
  setWindowTitle(QStringLiteral("Bramble"));
  setFont(ui::PickFont({QStringLiteral("Tahoma")}, 11));
  // The table's options are set before DataSource is bound to it, and DataSource is bound before
  // the grid model and navigator that read through it are created in BuildLayout.
  FDMemTable.SetName("FDMemTable");
  FDMemTable.FetchOptions().Mode = TFDFetchMode::fmAll;
  FDMemTable.ResourceOptions().SilentMode = true;
  FDMemTable.UpdateOptions().CheckRequired = false;
  DataSource.DataSet = &FDMemTable;
  // The history exists before ShowHistory fills the list. BuildActions must run before
  // BuildLayout, whose buttons use the actions, and BuildResultActions after it, since it attaches
  // to the grid that BuildGrid creates.
  FHistory = std::make_unique<QueryHistory>(QueryHistory::DefaultPath());
  BuildActions();
  BuildLayout();
  BuildStatusBar();
  BuildResultActions();
  ShowHistory();
  ShowSchema();
  resize(kDesignWidth, kDesignHeight);
}

TF_Main::~TF_Main() {
  // The bound controls go before the table they listen to.
  delete centralWidget();
  // Another window may have been assigned to F_Main; only a global that refers to this one is
  // cleared.
  if (F_Main == this) F_Main = nullptr;
}

void TF_Main::BuildActions() {
  ActionList = new QObject(this);
  ActionList->setObjectName(QStringLiteral("ActionList"));
  // Gears, chain link, circling arrows, magic wand, checked box, sign-in arrow; a stop sign
  // for Execute while it is Cancel.
  for (char32_t glyph : {0xF085, 0xF0C1, 0xF079, 0xF0D0, 0xF046, 0xF090, 0xF05E})
    sCharImageList.Add(glyph);
  // Image indexes follow the order of the glyphs above: 0 to 5 go to the six actions made below,
  // in order, and 6 is the picture SetBusy gives Execute while it acts as Cancel.
  auto make = [this](const char* aName, const char* aCaption, int aImage,
                     void (TF_Main::*aHandler)()) {
    auto* action = new QAction(sCharImageList.Icon(aImage), QString::fromUtf8(aCaption), ActionList);
    action->setObjectName(QString::fromLatin1(aName));
    connect(action, &QAction::triggered, this, aHandler);
    return action;
  };
  ai_Config = make("ai_Config", "Config", 0, &TF_Main::ai_ConfigExecute);
  ai_TesteDB = make("ai_TesteDB", "Teste DB", 1, &TF_Main::ai_TesteDBExecute);
  ai_OpenClose = make("ai_OpenClose", "Open / Close", 2, &TF_Main::ai_OpenCloseExecute);
  ai_Clear = make("ai_Clear", "Clear", 3, &TF_Main::ai_ClearExecute);
  ai_Execute = make("ai_Execute", "Execute", 4, &TF_Main::ai_ExecuteExecute);
  ai_Close = make("ai_Close", "Close", 5, &TF_Main::ai_CloseExecute);

  // Keys work anywhere in the window. The editor gives up Escape (it only closes lists it
  // never shows) so that Escape reaches Cancel.
  ai_Execute->setShortcuts(RunKeys());
  ai_Execute->setShortcutContext(Qt::WindowShortcut);
  // A window shortcut fires only for an action added to a widget in the active window. ai_Cancel
  // has no button at all, so without addAction Escape would never reach it.
  addAction(ai_Execute);
  ai_Cancel = new QAction(QStringLiteral("Cancel"), ActionList);
  ai_Cancel->setObjectName(QStringLiteral("ai_Cancel"));
  ai_Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  ai_Cancel->setShortcutContext(Qt::WindowShortcut);
  // Disabled until SetBusy(true); the Escape shortcut does nothing while it is disabled.
  ai_Cancel->setEnabled(false);
  connect(ai_Cancel, &QAction::triggered, this, &TF_Main::CancelRequest);
  addAction(ai_Cancel);
}

void TF_Main::BuildLayout() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  pnl_Main = new QWidget(central);
  pnl_Main->setObjectName(QStringLiteral("pnl_Main"));
  // The top part keeps a fixed height; the grid, added with stretch 1, takes all remaining height.
  pnl_Main->setFixedHeight(281);
  auto* mainGrid = new QGridLayout(pnl_Main);
  mainGrid->setContentsMargins(5, 10, 5, 0);
  mainGrid->setSpacing(0);

  BuildEditor();
  // The editor shares its place with the schema browser and the history, on a splitter.
  spl_Editor = new QSplitter(Qt::Horizontal, pnl_Main);
  spl_Editor->setObjectName(QStringLiteral("spl_Editor"));
  spl_Editor->setChildrenCollapsible(true);
  spl_Editor->addWidget(SynEdit);
  BuildSidePanel();
  spl_Editor->addWidget(tab_Side);
  spl_Editor->setStretchFactor(0, 1);
  spl_Editor->setStretchFactor(1, 0);
  // The initial split gives 470 pixels to the editor and 220 to the side tabs; with stretch 1
  // against 0, later growth goes to the editor.
  spl_Editor->setSizes({470, 220});
  mainGrid->addWidget(spl_Editor, 0, 0);

  auto button = [](QAction* aAction, const char* aName, QWidget* aParent) {
    auto* b = new ui::TActionButton(aAction, aParent);
    b->setObjectName(QString::fromLatin1(aName));
    b->setFixedHeight(50);
    b->setIconSize(QSize(24, 24));
    return b;
  };
  pnl_ButtonA = Panel("pnl_ButtonA", pnl_Main);
  pnl_ButtonA->setFixedWidth(130);
  auto* columnA = new QVBoxLayout(pnl_ButtonA);
  columnA->setContentsMargins(5, 0, 0, 0);
  columnA->setSpacing(0);
  columnA->addWidget(button(ai_OpenClose, "btn_OpenClose", pnl_ButtonA));
  columnA->addWidget(button(ai_Clear, "btn_Clear", pnl_ButtonA));
  // The stretch pushes Execute to the bottom of the column, away from Open/Close and Clear.
  columnA->addStretch();
  columnA->addWidget(button(ai_Execute, "btn_Execute", pnl_ButtonA));
  mainGrid->addWidget(pnl_ButtonA, 0, 1);

  pnl_ButtonB = Panel("pnl_ButtonB", pnl_Main);
  pnl_ButtonB->setFixedWidth(120);
  auto* columnB = new QVBoxLayout(pnl_ButtonB);
  columnB->setContentsMargins(0, 0, 0, 0);
  columnB->setSpacing(0);
  columnB->addWidget(button(ai_Config, "btn_Config", pnl_ButtonB));
  columnB->addWidget(button(ai_TesteDB, "btn_TesteDB", pnl_ButtonB));
  columnB->addWidget(button(ai_Close, "btn_Close", pnl_ButtonB));
  columnB->addStretch();
  rg_Mode = new ui::TRadioGroup(QStringLiteral("Modo"),
                                {QStringLiteral("Bin\u00E1rio"), QStringLiteral("JSON")}, pnl_ButtonB);
  rg_Mode->setObjectName(QStringLiteral("rg_Mode"));
  rg_Mode->setFixedHeight(60);
  // Index 0 (binary) is the default; Execute asks for binary data only while index 0 is chosen.
  rg_Mode->SetItemIndex(0);
  auto* modeRow = new QHBoxLayout;
  modeRow->setContentsMargins(10, 0, 10, 0);
  modeRow->addWidget(rg_Mode);
  columnB->addLayout(modeRow);
  mainGrid->addWidget(pnl_ButtonB, 0, 2);

  pnl_Botton = Panel("pnl_Botton", pnl_Main);
  pnl_Botton->setFixedHeight(41);
  sDBNavigator1 = new ui::TDBNavigator(DataSource, pnl_Botton);
  sDBNavigator1->setObjectName(QStringLiteral("sDBNavigator1"));
  // Room for four 32-pixel navigator buttons.
  sDBNavigator1->setGeometry(25, 7, 4 * 32, 30);
  mainGrid->addWidget(pnl_Botton, 1, 0, 1, 3);
  column->addWidget(pnl_Main);

  BuildGrid();
  // BuildGrid created the grid with the window as parent. It is moved into the central widget so
  // the layout manages it and the destructor's delete of the central widget removes it before the
  // table.
  dbg_Lista->setParent(central);
  column->addWidget(dbg_Lista, 1);
  setCentralWidget(central);
}

void TF_Main::BuildEditor() {
  SynEdit = new QsciScintilla(pnl_Main);
  SynEdit->setObjectName(QStringLiteral("SynEdit"));
  // The editor measures its fonts in points: 15 pixels at 96 dots per inch.
  QFont font = ui::PickFont(
      {QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")},
      15, true);
  // 15 * 72 / 96 = 11.25 points.
  font.setPointSizeF(15 * 72.0 / 96.0);
  auto* lexer = new QsciLexerSQL(SynEdit);
  lexer->setDefaultFont(font);
  // Every style, STYLE_MAX included, gets the same font, so keywords, strings and comments never
  // change size or face; only the keyword color differs.
  for (int style = 0; style <= QsciScintillaBase::STYLE_MAX; ++style) lexer->setFont(font, style);
  lexer->setColor(kHotLight, QsciLexerSQL::Keyword);
  SynEdit->setLexer(lexer);
  SynEdit->setFrameShape(QFrame::NoFrame);
  SynEdit->setFolding(QsciScintilla::NoFoldStyle);
  SynEdit->setEdgeMode(QsciScintilla::EdgeLine);
  SynEdit->setEdgeColumn(90);
  QFont gutter = font;
  // The line-number gutter uses the same face at 11 pixels, that is 8.25 points.
  gutter.setPointSizeF(11 * 72.0 / 96.0);
  SynEdit->setMarginsFont(gutter);
  SynEdit->setMarginType(0, QsciScintilla::NumberMargin);
  SynEdit->setMarginLineNumbers(0, true);
  // The margin is as wide as four digits, enough for line numbers up to 9999 without widening.
  SynEdit->setMarginWidth(0, QStringLiteral("0000"));
  SynEdit->setText(QStringLiteral("SELECT * FROM "));
  // Escape belongs to the window (it cancels a running request); the editor would otherwise
  // take it for closing lists it never shows.
  if (QsciCommand* cancel = SynEdit->standardCommands()->find(QsciCommand::Cancel)) {
    cancel->setKey(0);
    cancel->setAlternateKey(0);
  }
}

void TF_Main::BuildGrid() {
  dbg_Lista = new QTableView(this);
  dbg_Lista->setObjectName(QStringLiteral("dbg_Lista"));
  GridModel = new ui::TDBGridModel(DataSource, dbg_Lista);
  GridModel->SetOddRowColor(kOddRowColor);
  dbg_Lista->setModel(GridModel);
  dbg_Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbg_Lista->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Several rows can be selected, for copying them with their header.
  dbg_Lista->setSelectionMode(QAbstractItemView::ExtendedSelection);
  dbg_Lista->setTabKeyNavigation(true);
  dbg_Lista->setShowGrid(true);
  dbg_Lista->setWordWrap(false);
  dbg_Lista->setFont(ui::PickFont({QStringLiteral("Ubuntu"), QStringLiteral("DejaVu Sans")}, 13));
  QHeaderView* titles = dbg_Lista->horizontalHeader();
  titles->setFont(ui::PickFont({QStringLiteral("Ubuntu Medium"), QStringLiteral("Ubuntu"),
                                QStringLiteral("DejaVu Sans")}, 13, false, true));
  titles->setSectionResizeMode(QHeaderView::Interactive);
  titles->setSectionsClickable(true);
  titles->setHighlightSections(true);
  QHeaderView* indicator = dbg_Lista->verticalHeader();
  indicator->setSectionResizeMode(QHeaderView::Fixed);
  indicator->setDefaultSectionSize(21);
  indicator->setMinimumSectionSize(21);
  indicator->setFixedWidth(14);
  // Columns as wide as their titles and their fields' display widths need; no value is read,
  // so a large result costs nothing more here than a small one.
  connect(GridModel, &QAbstractItemModel::modelReset, dbg_Lista, [this] {
    const QFontMetrics cells(dbg_Lista->font());
    const QFontMetrics titleFont(dbg_Lista->horizontalHeader()->font());
    for (int c = 0; c < GridModel->columnCount(); ++c) {
      const TField* field = GridModel->ColumnField(c);
      const int title = titleFont.horizontalAdvance(QString::fromStdString(field->DisplayLabel())) + 16;
      const int values = cells.averageCharWidth() * ui::TDBGridModel::DisplayWidth(*field) + 8;
      // Each width is the larger of title plus 16 and average character width times the field's
      // display width plus 8, capped at 400. With 7-pixel characters, a width-10 field gives 78
      // against a 66-pixel title, so 78. A width-100 text field would give 708, which is cut to
      // 400.
      dbg_Lista->setColumnWidth(c, std::min(std::max(title, values), 400));
    }
  });
  // The grid and the table's cursor follow each other.
  connect(GridModel, &ui::TDBGridModel::CurrentRowChanged, dbg_Lista, [this](int aRow) {
    const QModelIndex current = dbg_Lista->currentIndex();
    // The move happens only when the rows differ. The handler below then sets RecNo to a value it
    // already has, so the two updates stop instead of feeding each other.
    if (aRow >= 0 && current.row() != aRow)
      dbg_Lista->setCurrentIndex(GridModel->index(aRow, current.isValid() ? current.column() : 0));
  });
  connect(dbg_Lista->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& aCurrent) {
            // RecNo counts from 1 and grid rows from 0, so grid row 0 is record 1. The equality
            // check avoids a needless cursor move that would signal back to the grid.
            if (aCurrent.isValid() && FDMemTable.Active() && FDMemTable.RecNo() != aCurrent.row() + 1)
              FDMemTable.SetRecNo(aCurrent.row() + 1);
          });
}

void TF_Main::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("stb_Main"));
  bar->setFixedHeight(25);
  bar->setSizeGripEnabled(false);
  const QString site = QStringLiteral("bramble.example.org");
  sbi_Site = Pane("sbi_Site", site, 180, Qt::AlignHCenter, false, bar);
  sbi_TempoRequest = Pane("sbi_TempoRequest", QStringLiteral("Tempo Request: "), 130, Qt::AlignRight, true, bar);
  sbi_LabelTempoRequest = Pane("sbi_LabelTempoRequest", QStringLiteral("0"), 100, Qt::AlignHCenter, true, bar);
  sbi_TempoTotal = Pane("sbi_TempoTotal", QStringLiteral("Tempo total:"), 150, Qt::AlignRight, true, bar);
  sbi_LabelTempoTotal = Pane("sbi_LabelTempoTotal", QStringLiteral("0"), 100, Qt::AlignHCenter, true, bar);
  sbi_Registros = Pane("sbi_Registros", QString(), 130, Qt::AlignHCenter, true, bar);
  // The pane starts with the current time so it is not empty during the first second before the
  // clock ticks.
  sbi_Relogio = Pane("sbi_Relogio", QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), 150,
                     Qt::AlignHCenter, false, bar);
  for (QLabel* pane :
       {sbi_Site, sbi_TempoRequest, sbi_LabelTempoRequest, sbi_TempoTotal, sbi_LabelTempoTotal, sbi_Registros})
    bar->addWidget(pane);
  // The permanent widget sits at the right edge and is not hidden by temporary status messages.
  bar->addPermanentWidget(sbi_Relogio);

  // The address blinks: five seconds shown, five hidden.
  SiteBlink = new QTimer(this);
  SiteBlink->setInterval(5000);
  connect(SiteBlink, &QTimer::timeout, this, [this, site] {
    // The address text is captured by value, so each tick swaps between it and empty, giving five
    // seconds on and five off.
    sbi_Site->setText(sbi_Site->text().isEmpty() ? site : QString());
  });
  SiteBlink->start();
  Clock = new QTimer(this);
  Clock->setInterval(1000);
  connect(Clock, &QTimer::timeout, this, [this] {
    sbi_Relogio->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
  });
  Clock->start();
}

void TF_Main::ShowMaximizedFixed() {
  // Any limits left by KeepDesignSize are removed first so the maximized window can take the whole
  // screen.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  showMaximized();
}

void TF_Main::changeEvent(QEvent* aEvent) {
  QMainWindow::changeEvent(aEvent);
  if (aEvent->type() != QEvent::WindowStateChange) return;
  // Maximized, minimized or full screen: no size limits at all, so the window manager can size it
  // freely.
  if ((windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) != 0) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return;
  }
  // Restored: back to the design size, centered, and fixed there (no resizing by dragging).
  // Deferred so that the window manager has finished its own restore first.
  QTimer::singleShot(0, this, [this] {
    // The state is checked again because the window may have been maximized or minimized before
    // the deferred call ran.
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) != 0) return;
    KeepDesignSize();
    // Moves the window so its center meets the center of the screen's available area.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  });
}

void TF_Main::KeepDesignSize() {
  // The least size is the design size and the greatest is left open: a window whose least
  // and greatest sizes are equal loses its maximize button under X11 window managers. A
  // larger size asked for while the window is normal is undone in resizeEvent.
  setMinimumSize(kDesignWidth, kDesignHeight);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(kDesignWidth, kDesignHeight);
}

void TF_Main::resizeEvent(QResizeEvent* aEvent) {
  QMainWindow::resizeEvent(aEvent);
  // Hidden windows and the non-normal states are left alone; their sizes belong to the window
  // manager.
  if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) != 0)
    return;
  // The deferred resize below triggers another resizeEvent at the design size, which stops here,
  // so the correction does not loop.
  if (size() == QSize(kDesignWidth, kDesignHeight)) return;
  // Dragging the border while normal: back to the design size once the drag's step is done.
  QTimer::singleShot(0, this, [this] {
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) == 0 &&
        size() != QSize(kDesignWidth, kDesignHeight))
      resize(kDesignWidth, kDesignHeight);
  });
}

// ---- actions -------------------------------------------------------------------------------

template <class Work>
auto TF_Main::InBackground(Work&& aWork) -> decltype(aWork()) {
  // The abort object lives on this stack frame, and FAbort points at it only while the work runs.
  // Idle is declared after abort, so it is destroyed first on both return and exception: FAbort is
  // cleared and the busy state ends before the abort object goes away.
  rest::TransferAbort abort;
  FAbort = &abort;
  SetBusy(true);
  struct Idle {
    TF_Main& window;
    ~Idle() {
      window.FAbort = nullptr;
      window.SetBusy(false);
    }
  } idle{*this};
  // The work's result is returned directly, so the callers' lambdas, which capture locals by
  // reference, never outlive those locals.
  return RunInBackground(abort, std::forward<Work>(aWork));
}

void TF_Main::SetBusy(bool aBusy) {
  // One action at a time, as before: the timing panes keep meaning the last Execute.
  for (QAction* action : {ai_Config, ai_TesteDB, ai_OpenClose, ai_Clear, ai_Close})
    action->setEnabled(!aBusy);
  rg_Mode->setEnabled(!aBusy);
  // Copying, exporting and schema refresh are locked too, since a running Execute may be reloading
  // the table they read.
  for (QAction* action : {ai_CopyRows, ai_ExportCsv, ai_ExportJson, ai_RefreshSchema})
    action->setEnabled(!aBusy);
  ai_Cancel->setEnabled(aBusy);
  // While busy the run keys do nothing: only Escape or a click on Cancel stops the request.
  ai_Execute->setShortcuts(aBusy ? QList<QKeySequence>{} : RunKeys());
  // The Execute button itself becomes the Cancel button: ai_ExecuteExecute aborts when it is
  // clicked while busy.
  ai_Execute->setText(aBusy ? QStringLiteral("Cancel") : QStringLiteral("Execute"));
  ai_Execute->setIcon(sCharImageList.Icon(aBusy ? 6 : 4));
  if (aBusy) {
    // Every busy period pushes one override cursor and its end pops exactly one, so the two calls
    // stay balanced.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    return;
  }
  QApplication::restoreOverrideCursor();
  // A close refused in closeEvent is retried after the handler that ran the request has unwound;
  // Busy() is then false, so the window closes.
  if (FCloseWhenIdle) QTimer::singleShot(0, this, &QWidget::close);
}

void TF_Main::CancelRequest() {
  // Outside InBackground FAbort is null, so Escape does nothing when idle.
  if (FAbort) FAbort->Abort();
}

void TF_Main::closeEvent(QCloseEvent* aEvent) {
  if (!Busy()) {
    QMainWindow::closeEvent(aEvent);
    return;
  }
  // The close is refused for now and the transfer aborted; SetBusy(false) issues the close again.
  FCloseWhenIdle = true;
  CancelRequest();
  aEvent->ignore();
}

void TF_Main::CheckServerRequest() {
  // Reset first, so that when reading the settings or the check throws, the run that follows
  // cannot ask for binary data.
  FBinaryRequest = false;
  iParamsSrv::Ptr srv = TParamsSrv::New("srv");
  srv->ReadIni();
  FBinaryRequest = InBackground([&] { return AskBinaryTransport(*srv); });
}

void TF_Main::ai_ExecuteExecute() {
  // A second click, on the button now labelled Cancel, aborts the running request instead of
  // starting another.
  if (Busy()) {
    CancelRequest();
    return;
  }
  // The panes are reset before anything can fail, so a failed run never shows the previous run's
  // timings or row count.
  sbi_LabelTempoRequest->setText(QStringLiteral("0 ms "));
  sbi_LabelTempoTotal->setText(QStringLiteral("0 ms "));
  sbi_Registros->clear();
  std::string host;
  try {
    iParamsSrv::Ptr srv = TParamsSrv::New("srv");
    srv->ReadIni();
    host = srv->Host();
    TJsonObject work;
    // With text selected, only the selection runs, and its text alone chooses the route. A
    // selection of blanks alone (a stray drag or an empty line) runs the whole script.
    std::string script = SynEdit->selectedText().toStdString();
    if (IsBlank(script)) script = SynEdit->text().toStdString();
    if (IsBlank(script)) throw Exception("Script n\xC3\xA3o informado!");
    // A history file that cannot be written only logs a warning; the script still runs.
    if (!FHistory->Add(script)) qWarning("Could not write the history file %s", FHistory->Path().c_str());
    // The list is refreshed right away, so the new entry shows even when the request later fails.
    ShowHistory();
    // The binary check is a separate request made before start is taken, so its time does not
    // count in either timing pane.
    CheckServerRequest();
    iParamsDB::Ptr db = TParamsDB::New("db");
    db->ReadIni();
    work.Put("params", db->toJson());
    work.Put("sql", std::string_view(script));
    // The route comes from the script text: a script judged a query goes to host + "/select", any
    // other to host + "/exec".
    const bool query = IsQueryScript(script);
    const std::string route = srv->Host() + (query ? "/select" : "/exec");
    // JSON mode (index 1) always sends false; binary mode sends whatever the check returned.
    work.Put("binario", rg_Mode->ItemIndex() == 0 ? FBinaryRequest : false);

    const std::int32_t start = TickCount();
    const std::string body = work.Stringify();
    IResponse::Ptr response = InBackground([&] { return PostJson(*srv, route, body); });
    sbi_LabelTempoRequest->setText(ElapsedText(start));
    // Any status other than 200 empties the table and shows the body as the message.
    if (response->StatusCode() != 200) {
      EmptyResult();
      ui::ShowMessage(response->Content(), this);
    } else {
      work.Clear();
      // The success flag and the message come as a JSON object in the "x-response" header; the
      // body carries only the result data.
      const std::string status = response->Headers().Values("x-response");
      if (status.empty()) throw Exception("Response vazio!");
      if (!TJsonBase::IsJsonObject(status)) throw Exception("Json invalid!");
      work.Parse(status);
      if (!work.Values("success")->AsBoolean()) {
        EmptyResult();
        ui::ShowMessage(work.Values("message")->AsString(), this);
      } else {
        // The body is decoded as binary under the same condition used to ask for it, so request
        // and decoding agree.
        ShowResult(*response, query, FBinaryRequest && rg_Mode->ItemIndex() == 0,
                   work.Values("message")->AsString());
      }
    }
    // The total covers the request plus the decoding of the result into the table and any message
    // shown.
    sbi_LabelTempoTotal->setText(ElapsedText(start));
  } catch (const std::exception& e) {
    EmptyResult();
    // Every failure leaves the table empty. host is whatever was read before the failure, and
    // stays empty when the settings could not be read.
    ShowFailure(e, host);
  }
}

void TF_Main::EmptyResult() {
  // The fields and their definitions are dropped so that the next result defines its columns anew
  // and Open/Close finds nothing to open.
  FDMemTable.Close();
  FDMemTable.Fields().Clear();
  FDMemTable.FieldDefs().Clear();
  sbi_Registros->clear();
}

void TF_Main::ShowFailure(const std::exception& aError, const std::string& aUrl) {
  // Transfer failures get a text built from the server address; any other error shows its own
  // message.
  if (const auto* failure = dynamic_cast<const rest::TransferFailure*>(&aError))
    ui::ShowMessage(ConnectionFailureText(aUrl, *failure), this);
  else
    ui::ShowMessage(aError.what(), this);
}

void TF_Main::ShowResult(IResponse& aResponse, bool aQuery, bool aBinary,
                         const std::string& aMessage) {
  FDMemTable.Close();
  FDMemTable.Fields().Clear();
  FDMemTable.FieldDefs().Clear();
  // Controls are detached while the table is rebuilt so the grid and navigator do not redraw for
  // each row. Resume reattaches them on every exit, including exceptions from the loaders.
  FDMemTable.DisableControls();
  struct Resume {
    TDataSet& table;
    ~Resume() { table.EnableControls(); }
  } resume{FDMemTable};

  if (aQuery) {
    if (aBinary) {
      // The stream belongs to the response, which lives until this call returns.
      LoadBinaryResult(FDMemTable, *aResponse.ContentStream());
    } else {
      // The server's JSON is pure ASCII: its bytes are taken as they are.
      LoadJsonResult(FDMemTable, std::move(*aResponse.ContentStream()).str());
    }
    if (FDMemTable.FieldCount() > 0) {
      sbi_Registros->setText(QStringLiteral("Registros: %1").arg(FDMemTable.RecordCount()));
      return;
    }
    // A command sent to the query route: no fields came back. It is reported like a
    // statement, with the table left closed and empty.
    FDMemTable.Close();
    FDMemTable.Fields().Clear();
    FDMemTable.FieldDefs().Clear();
  }
  // Statements, and query-route results without fields, end with the server's message and no rows.
  ui::ShowMessage(aMessage, this);
}

void TF_Main::ai_TesteDBExecute() {
  std::string host;
  try {
    iParamsSrv::Ptr srv = TParamsSrv::New("srv");
    srv->ReadIni();
    host = srv->Host();
    iParamsDB::Ptr db = TParamsDB::New("db");
    db->ReadIni();
    const std::string body = db->toJson()->Stringify();
    IResponse::Ptr response = InBackground([&] { return PostJson(*srv, srv->Host() + "/testedb", body); });
    const std::string content = response->Content();
    // A 200 with a blank body, and any status other than 200 or 401, show nothing.
    if (response->StatusCode() == 200 && !IsBlank(content)) {
      TJsonObject answer;
      answer.Parse(content);
      ui::ShowMessage(answer.Values("message")->AsString(), this);
    } else if (response->StatusCode() == 401) {
      ui::ShowMessage("N\xC3\xA3o autorizado!", this);
    }
  } catch (const std::exception& e) {
    ShowFailure(e, host);
  }
}

void TF_Main::ai_OpenCloseExecute() {
  try {
    // Only the fields of an earlier result can be reopened; the toggle works locally and never
    // contacts the server.
    if (FDMemTable.FieldDefs().Count() == 0) {
      ui::ShowMessage("Nenhum Field no DataSet local!", this);
      return;
    }
    FDMemTable.SetActive(!FDMemTable.Active());
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what(), this);
  }
}

void TF_Main::ai_ClearExecute() { SynEdit->clear(); }

namespace {

// What decides which database the schema browser shows; "" when the settings cannot be read.
std::string DatabaseSettingsText() {
  try {
    iParamsDB::Ptr db = TParamsDB::New("db");
    db->ReadIni();
    std::string text = db->toJson()->Stringify();
    iParamsSrv::Ptr srv = TParamsSrv::New("srv");
    srv->ReadIni();
    return text + srv->Host();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void TF_Main::ai_ConfigExecute() {
  // The database settings and server host are compared before and after the dialog; only a change
  // refreshes the schema. When both reads fail, "" equals "", so nothing is refreshed.
  const std::string before = DatabaseSettingsText();
  TF_Config::Execute();
  // Another database or server: its tables are read again.
  if (DatabaseSettingsText() != before) RefreshSchema();
}

void TF_Main::ai_CloseExecute() { close(); }

// ---- side panel: schema browser and history -------------------------------------------

void TF_Main::BuildSidePanel() {
  tab_Side = new QTabWidget(spl_Editor);
  tab_Side->setObjectName(QStringLiteral("tab_Side"));
  tab_Side->setDocumentMode(true);

  auto* schemaPage = new QWidget(tab_Side);
  auto* schemaColumn = new QVBoxLayout(schemaPage);
  schemaColumn->setContentsMargins(0, 0, 0, 0);
  schemaColumn->setSpacing(2);
  tv_Schema = new TSchemaTree(schemaPage);
  tv_Schema->setObjectName(QStringLiteral("tv_Schema"));
  // The chosen name goes into the editor at the cursor.
  connect(tv_Schema, &TSchemaTree::NameChosen, this, [this](const QString& aName) {
    int line = 0;
    int index = 0;
    SynEdit->getCursorPosition(&line, &index);
    SynEdit->insertAt(aName, line, index);
    // The cursor is moved past the inserted name so typing continues right after it.
    SynEdit->setCursorPosition(line, index + static_cast<int>(aName.size()));
    SynEdit->setFocus();
  });
  auto* refresh = new QPushButton(schemaPage);
  refresh->setObjectName(QStringLiteral("btn_RefreshSchema"));
  ai_RefreshSchema = new QAction(QStringLiteral("Atualizar"), ActionList);
  ai_RefreshSchema->setObjectName(QStringLiteral("ai_RefreshSchema"));
  connect(ai_RefreshSchema, &QAction::triggered, this, &TF_Main::RefreshSchema);
  refresh->setText(ai_RefreshSchema->text());
  // The button triggers the action and follows its enabled state, so SetBusy disabling
  // ai_RefreshSchema also disables the button.
  connect(refresh, &QPushButton::clicked, ai_RefreshSchema, &QAction::trigger);
  connect(ai_RefreshSchema, &QAction::enabledChanged, refresh, &QWidget::setEnabled);
  schemaColumn->addWidget(tv_Schema, 1);
  schemaColumn->addWidget(refresh);
  tab_Side->addTab(schemaPage, QStringLiteral("Tabelas"));

  lst_History = new QListWidget(tab_Side);
  lst_History->setObjectName(QStringLiteral("lst_History"));
  lst_History->setUniformItemSizes(true);
  lst_History->setTextElideMode(Qt::ElideRight);
  // Activating an entry (double-click or Enter) brings its whole script back into the editor.
  connect(lst_History, &QListWidget::itemActivated, this, [this](QListWidgetItem* aItem) {
    const int row = lst_History->row(aItem);
    // ShowHistory adds one list row per entry, in order, so a row number indexes Entries directly;
    // rows outside the entries are ignored.
    if (row < 0 || row >= static_cast<int>(FHistory->Entries().size())) return;
    SynEdit->setText(QString::fromStdString(FHistory->Entries()[static_cast<std::size_t>(row)]));
    SynEdit->setFocus();
  });
  tab_Side->addTab(lst_History, QStringLiteral("Hist\u00F3rico"));
}

void TF_Main::ShowHistory() {
  lst_History->clear();
  for (const std::string& script : FHistory->Entries()) {
    QString line = QString::fromStdString(script).simplified();
    // simplified() collapses line breaks and runs of whitespace into single spaces, so a
    // multi-line script fits one row. More than 200 characters are cut to 200 plus an ellipsis.
    if (line.size() > 200) line = line.left(200) + QStringLiteral("\u2026");
    auto* item = new QListWidgetItem(line, lst_History);
    // The tooltip keeps the script's own line breaks, up to its first 2000 bytes.
    item->setToolTip(QString::fromStdString(script.substr(0, 2000)));
  }
}

void TF_Main::RefreshSchema() {
  // InBackground handles one request at a time through FAbort, so no refresh starts while another
  // request runs.
  if (Busy()) return;
  FSchema.clear();
  // Both are cleared first, so a failure shows only the new error and never an old schema.
  FSchemaError.clear();
  std::string host;
  try {
    iParamsSrv::Ptr srv = TParamsSrv::New("srv");
    srv->ReadIni();
    host = srv->Host();
    iParamsDB::Ptr db = TParamsDB::New("db");
    db->ReadIni();
    TJsonObject work;
    work.Put("params", db->toJson());
    work.Put("sql", std::string_view(CatalogQuery(db->TipoSgdb())));
    // The catalog is always asked for as JSON, because it is decoded with LoadJsonResult.
    work.Put("binario", false);
    const std::string body = work.Stringify();
    IResponse::Ptr response = InBackground([&] { return PostJson(*srv, srv->Host() + "/select", body); });
    if (response->StatusCode() != 200) throw Exception(response->Content());
    TJsonObject status;
    const std::string header = response->Headers().Values("x-response");
    // A missing header and a header that is not a JSON object give the same message.
    if (!TJsonBase::IsJsonObject(header)) throw Exception("Response vazio!");
    status.Parse(header);
    if (!status.Values("success")->AsBoolean()) throw Exception(status.Values("message")->AsString());
    TFDMemTable rows;
    LoadJsonResult(rows, std::move(*response->ContentStream()).str());
    FSchema = SchemaFromCatalog(rows);
  } catch (const rest::TransferFailure& e) {
    FSchemaError = ConnectionFailureText(host, e);
  } catch (const std::exception& e) {
    FSchemaError = e.what();
  }
  // Runs on success and on failure: the tree shows either the new schema or the error.
  ShowSchema();
}

void TF_Main::ShowSchema() { tv_Schema->Show(&FSchema, FSchemaError); }

// ---- result export -----------------------------------------------------------------------

void TF_Main::BuildResultActions() {
  auto make = [this](const char* aName, const QString& aCaption, auto aHandler) {
    auto* action = new QAction(aCaption, ActionList);
    action->setObjectName(QString::fromLatin1(aName));
    connect(action, &QAction::triggered, this, aHandler);
    // Added to the grid so the actions appear in its context menu. Ctrl+Shift+C, a widget
    // shortcut, then works only while the grid has focus.
    dbg_Lista->addAction(action);
    return action;
  };
  ai_CopyRows = make("ai_CopyRows", QStringLiteral("Copiar linhas com cabe\u00E7alho"), &TF_Main::CopyRowsWithHeader);
  ai_CopyRows->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  ai_CopyRows->setShortcutContext(Qt::WidgetShortcut);
  ai_ExportCsv = make("ai_ExportCsv", QStringLiteral("Exportar CSV\u2026"), [this] { ExportWithDialog(false); });
  ai_ExportJson = make("ai_ExportJson", QStringLiteral("Exportar JSON\u2026"), [this] { ExportWithDialog(true); });
  dbg_Lista->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TF_Main::ExportCsv(const QString& aPath, char aSeparator) {
  // Binary mode writes the bytes exactly as produced, with no newline translation; trunc replaces
  // any existing file.
  std::ofstream out(aPath.toStdString(), std::ios::binary | std::ios::trunc);
  if (!out) throw Exception("N\xC3\xA3o foi poss\xC3\xADvel gravar " + aPath.toStdString());
  WriteCsv(FDMemTable, aSeparator, out);
  // Write errors can show up only when the buffer is flushed, so the flush result is the check
  // that counts.
  if (!out.flush()) throw Exception("N\xC3\xA3o foi poss\xC3\xADvel gravar " + aPath.toStdString());
}

void TF_Main::ExportJson(const QString& aPath) {
  // The whole JSON text is built before the file is opened, so a failure while building leaves an
  // existing file untouched.
  const std::string text = ResultJson(FDMemTable);
  std::ofstream out(aPath.toStdString(), std::ios::binary | std::ios::trunc);
  // A file that failed to open leaves the stream failed, and the flush check below reports it.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) throw Exception("N\xC3\xA3o foi poss\xC3\xADvel gravar " + aPath.toStdString());
}

void TF_Main::ExportWithDialog(bool aJson) {
  if (!FDMemTable.Active() || FDMemTable.FieldCount() == 0) {
    ui::ShowMessage("Nenhum resultado para exportar!", this);
    return;
  }
  const QString csvComma = QStringLiteral("CSV, v\u00EDrgula (*.csv)");
  const QString csvSemicolon = QStringLiteral("CSV, ponto e v\u00EDrgula (*.csv)");
  const QString csvTab = QStringLiteral("CSV, tabula\u00E7\u00E3o (*.tsv *.txt)");
  const QString json = QStringLiteral("JSON (*.json)");
  // The preset names the first filter; the dialog writes back the one chosen, and that picks the
  // separator. "ponto e vírgula" gives ';', "tabulação" gives a tab, and anything else gives ','.
  QString filter = aJson ? json : csvComma;
  const QString path = QFileDialog::getSaveFileName(
      this, aJson ? QStringLiteral("Exportar JSON") : QStringLiteral("Exportar CSV"), QString(),
      aJson ? json : QStringList{csvComma, csvSemicolon, csvTab}.join(QStringLiteral(";;")), &filter);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  try {
    if (aJson)
      ExportJson(path);
    else
      ExportCsv(path, filter == csvSemicolon ? ';' : filter == csvTab ? '\t' : ',');
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what(), this);
  }
}

void TF_Main::CopyRowsWithHeader() {
  if (!FDMemTable.Active() || FDMemTable.FieldCount() == 0) return;
  std::set<int> rows;
  // Selected indexes are single cells, so the set removes repeated rows and sorts them, and they
  // become 1-based record numbers. For example, cells in rows 4, 4 and 1 give {2, 5}.
  for (const QModelIndex& index : dbg_Lista->selectionModel()->selectedIndexes()) rows.insert(index.row() + 1);
  // With no selection, the current record is copied; a RecNo of 0 leaves the list empty.
  if (rows.empty() && FDMemTable.RecNo() > 0) rows.insert(FDMemTable.RecNo());
  const std::string text = RowsAsTsv(FDMemTable, std::vector<int>(rows.begin(), rows.end()));
  QApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace bramble
