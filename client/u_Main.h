#pragma once
// The main window: SQL editor, command buttons, transport choice, results grid with its
// navigator, and a status bar with the timings of the last run. The HTTP exchanges of an
// action run off the user-interface thread: the window stays alive meanwhile, the other
// actions are disabled, a busy cursor shows and Execute turns into Cancel, which aborts the
// exchange. Every other step of an action runs on the user-interface thread, in its order.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "client/QueryHistory.h"
#include "client/SchemaCatalog.h"
#include "client/request/Request.h"
#include "platform/data/MemTable.h"
#include "platform/rest/Abort.h"
#include "platform/ui/ActionButton.h"
#include "platform/ui/CharImageList.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/DBNavigator.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/RadioGroup.h"

class QsciScintilla;
class QListWidget;
class QSplitter;
class QTabWidget;

namespace bramble {

class TSchemaTree;

class TF_Main final : public QMainWindow {
  Q_OBJECT

 public:
  explicit TF_Main(QWidget* aParent = nullptr);
  ~TF_Main() override;

  // Shows the window maximized; restored, it keeps its design size and cannot be resized by
  // dragging its border.
  void ShowMaximizedFixed();

  // Action handlers.
  void ai_ExecuteExecute();
  void ai_TesteDBExecute();
  void ai_OpenCloseExecute();
  void ai_ClearExecute();
  void ai_ConfigExecute();
  void ai_CloseExecute();

  // The part of Execute that follows a successful answer: empties the result table, then fills
  // it from the answer's body (binary stream or JSON) for a query, or shows `aMessage` for a
  // statement or a result without fields. Bound controls are suspended meanwhile.
  void ShowResult(IResponse& aResponse, bool aQuery, bool aBinary, const std::string& aMessage);

  // Writes the result to `aPath` as CSV with `aSeparator` / as a JSON array of records; raises
  // bramble::Exception when the file cannot be written.
  void ExportCsv(const QString& aPath, char aSeparator);
  void ExportJson(const QString& aPath);
  // Puts the header and the grid's selected rows (the current one when none is selected) on
  // the clipboard as tab-separated text.
  void CopyRowsWithHeader();
  // Reloads the schema browser from the configured database through the query route.
  void RefreshSchema();
  // What the schema browser last loaded.
  const std::vector<SchemaTable>& Schema() const { return FSchema; }
  QueryHistory& History() { return *FHistory; }

  TFDMemTable& ResultTable() { return FDMemTable; }
  bool BinaryRequest() const { return FBinaryRequest; }
  // True while an HTTP exchange of an action is under way.
  bool Busy() const { return FAbort != nullptr; }

 protected:
  void changeEvent(QEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  // Closing while an exchange runs aborts it; the window closes when the action has ended.
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  void BuildLayout();
  void BuildActions();
  void BuildEditor();
  void BuildGrid();
  void BuildStatusBar();
  void BuildSidePanel();
  void BuildResultActions();
  void ShowSchema();
  void KeepDesignSize();
  void ShowHistory();
  // Empties the result table: what the grid shows after a run that brought no new result, so
  // that rows of an earlier query are never read as the answer to the failed one.
  void EmptyResult();
  // The message of a failed run: connection failures explained, others as they are.
  void ShowFailure(const std::exception& aError, const std::string& aUrl);
  // Asks for a file and writes the result there in the chosen format.
  void ExportWithDialog(bool aJson);
  // Asks the server which result transport it offers; raises on refused credentials.
  void CheckServerRequest();
  // Runs `aWork` (HTTP only) off the user-interface thread in the busy state; see Background.h.
  template <class Work>
  auto InBackground(Work&& aWork) -> decltype(aWork());
  void SetBusy(bool aBusy);
  // Execute while busy: aborts the exchange under way.
  void CancelRequest();

  // Data first: the bound controls below unregister from it when they are destroyed.
  TFDMemTable FDMemTable;
  ui::TDataSource DataSource;
  ui::TCharImageList sCharImageList;
  bool FBinaryRequest = false;
  rest::TransferAbort* FAbort = nullptr;  // the exchange under way, while busy
  bool FCloseWhenIdle = false;

  QWidget* pnl_Main = nullptr;
  QsciScintilla* SynEdit = nullptr;
  QWidget* pnl_ButtonA = nullptr;
  QWidget* pnl_ButtonB = nullptr;
  QWidget* pnl_Botton = nullptr;
  ui::TDBNavigator* sDBNavigator1 = nullptr;
  ui::TRadioGroup* rg_Mode = nullptr;
  QTableView* dbg_Lista = nullptr;
  ui::TDBGridModel* GridModel = nullptr;
  QObject* ActionList = nullptr;
  QAction* ai_Config = nullptr;
  QAction* ai_TesteDB = nullptr;
  QAction* ai_OpenClose = nullptr;
  QAction* ai_Clear = nullptr;
  QAction* ai_Execute = nullptr;
  QAction* ai_Close = nullptr;
  QAction* ai_Cancel = nullptr;
  QAction* ai_CopyRows = nullptr;
  QAction* ai_ExportCsv = nullptr;
  QAction* ai_ExportJson = nullptr;
  QAction* ai_RefreshSchema = nullptr;
  QSplitter* spl_Editor = nullptr;
  QTabWidget* tab_Side = nullptr;
  TSchemaTree* tv_Schema = nullptr;
  QListWidget* lst_History = nullptr;
  QLabel* sbi_Registros = nullptr;
  std::vector<SchemaTable> FSchema;
  std::string FSchemaError;
  std::unique_ptr<QueryHistory> FHistory;
  QLabel* sbi_Site = nullptr;
  QLabel* sbi_TempoRequest = nullptr;
  QLabel* sbi_LabelTempoRequest = nullptr;
  QLabel* sbi_TempoTotal = nullptr;
  QLabel* sbi_LabelTempoTotal = nullptr;
  QLabel* sbi_Relogio = nullptr;
  QTimer* SiteBlink = nullptr;
  QTimer* Clock = nullptr;
};

// The program's main window while it exists.
extern TF_Main* F_Main;

}  // namespace bramble
