// The main window's working aids against the real query server: the row count pane, the run
// and cancel keys, running the selection, the grid after a failure, the connection-failure
// texts, export to CSV and JSON read back by Python, copying rows with their header, the
// history across a restart, and the schema browser on SQLite, PostgreSQL, MariaDB and
// Firebird.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <unistd.h>

#include "ClientTestSupport.h"
#include "client/QueryHistory.h"
#include "client/u_Main.h"
#include "platform/ui/RadioGroup.h"

using namespace bramble;
using namespace bramble::clienttest;

namespace {

// The only message a statement without rows reports; a query that returns rows leaves the log
// empty.
const std::string kDone = "Comando executado com sucesso.";

QsciScintilla* Editor(TF_Main& w) { return w.findChild<QsciScintilla*>("SynEdit"); }
QString RowCount(TF_Main& w) { return w.findChild<QLabel*>("sbi_Registros")->text(); }
// Counts the rows of the grid's model, which can differ from the result table's count after a
// failure.
int GridRows(TF_Main& w) { return w.findChild<QTableView*>("dbg_Lista")->model()->rowCount(); }

// Chooses the mode (index 1 for JSON, 0 otherwise), replaces the editor's text and triggers
// Execute. trigger returns only after the request has ended, so the log then holds every message
// of the run.
std::vector<std::string> Execute(TF_Main& w, const QString& script, bool json = false) {
  w.findChild<ui::TRadioGroup*>("rg_Mode")->SetItemIndex(json ? 1 : 0);
  Editor(w)->setText(script);
  MessageLog log;
  w.findChild<QAction*>("ai_Execute")->trigger();
  return log.Texts;
}

// The schema browser's entry for `aTable` (matched without letter case), or an empty one.
SchemaTable Find(const std::vector<SchemaTable>& aSchema, const std::string& aTable) {
  // Returns the first match; with no match it returns a default SchemaTable, whose empty column
  // list makes the later comparisons fail instead of crashing.
  for (const SchemaTable& t : aSchema)
    if (QString::fromStdString(t.name).compare(QString::fromStdString(aTable), Qt::CaseInsensitive) == 0) return t;
  return {};
}

QString Lower(const std::string& aText) { return QString::fromStdString(aText).toLower(); }

// "name:type" of each column, lower case.
QStringList Columns(const SchemaTable& aTable) {
  QStringList out;
  // Names and types are lower-cased so that one expected list can be compared whatever letter case
  // the catalog reports.
  for (const SchemaColumn& c : aTable.columns) out << Lower(c.name) + ":" + Lower(c.type);
  return out;
}

}  // namespace

class ClientFeaturesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QueryServer> server_;
  QTemporaryDir dir_;
  std::string sqlite_;
  // The process id in the table names keeps runs that share one database server from dropping each
  // other's tables.
  const QString prefix_ = QStringLiteral("wt_client_%1_").arg(getpid());

  // SQLite needs only the file: host, port, user and password stay empty or 0.
  void UseSQLite() {
    WriteServerSettings(server_->Url());
    WriteDatabaseSettings(tpSQLite, "", 0, sqlite_, "", "");
  }

  // Settings for the database server named by BRAMBLE_<aKey>_*; false when it is not set.
  bool UseServer(const char* aKey, TTipoSgdb aKind) {
    const std::string key = aKey;
    const std::string host = Env(("BRAMBLE_" + key + "_HOST").c_str());
    if (host.empty()) return false;
    WriteServerSettings(server_->Url());
    WriteDatabaseSettings(aKind, host, std::stoi(Env(("BRAMBLE_" + key + "_PORT").c_str())),
                          Env(("BRAMBLE_" + key + "_DATABASE").c_str()), Env(("BRAMBLE_" + key + "_USER").c_str()),
                          Env(("BRAMBLE_" + key + "_PASSWORD").c_str()));
    return true;
  }

 private slots:
  void initTestCase() {
    server_ = std::make_unique<QueryServer>();
    QVERIFY2(server_->Started(), server_->Log().c_str());
    // Every SQLite test uses this one file, so tables persist from test to test; hence the IF
    // EXISTS and IF NOT EXISTS clauses below.
    sqlite_ = dir_.filePath(QStringLiteral("features.db")).toStdString();
  }
  void cleanupTestCase() {
    server_.reset();
    RemoveSettings();
    std::remove(QueryHistory::DefaultPath().c_str());
  }
  // Runs before each test function, so each test starts without the settings or history left by
  // the one before.
  void init() {
    RemoveSettings();
    std::remove(QueryHistory::DefaultPath().c_str());
  }

  void rowCountOfEveryQuery_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("rows");
    // A recursive CTE counting up from 1, stopped by LIMIT: arg(100000) yields the rows 1 to
    // 100000.
    const QString series = QStringLiteral(
        "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s LIMIT %1) SELECT x FROM s");
    // Zero, one and 100000 rows, with the large count checked in both the binary and the JSON
    // mode.
    QTest::newRow("none") << QStringLiteral("SELECT 1 AS x WHERE 1 = 0") << false << 0;
    QTest::newRow("one") << QStringLiteral("SELECT 1 AS x") << true << 1;
    QTest::newRow("100k binary") << series.arg(100000) << false << 100000;
    QTest::newRow("100k json") << series.arg(100000) << true << 100000;
  }
  void rowCountOfEveryQuery() {
    QFETCH(QString, sql);
    QFETCH(bool, json);
    QFETCH(int, rows);
    UseSQLite();
    TF_Main w;
    QCOMPARE(RowCount(w), QString());
    QCOMPARE(Execute(w, sql, json), std::vector<std::string>{});
    // Zero rows still shows "Registros: 0"; the pane is blank only before any query and after a
    // statement.
    QCOMPARE(RowCount(w), QStringLiteral("Registros: %1").arg(rows));
    QCOMPARE(GridRows(w), rows);
    // A statement afterwards has no rows to count.
    QCOMPARE(Execute(w, QStringLiteral("CREATE TABLE IF NOT EXISTS rc (a INT)")), std::vector<std::string>{kDone});
    QCOMPARE(RowCount(w), QString());
  }

  // A failed query empties the grid: rows left from the previous query would read as the
  // answer to the one that failed.
  void failureEmptiesTheGrid() {
    UseSQLite();
    TF_Main w;
    QCOMPARE(Execute(w, QStringLiteral("SELECT 1 AS a UNION ALL SELECT 2")), std::vector<std::string>{});
    QCOMPARE(GridRows(w), 2);
    const auto messages = Execute(w, QStringLiteral("SELECT * FROM no_such_table"));
    // Exactly one message, which must name the missing table.
    QCOMPARE(messages.size(), std::size_t{1});
    QVERIFY2(messages[0].find("no_such_table") != std::string::npos, messages[0].c_str());
    QCOMPARE(GridRows(w), 0);
    QVERIFY(!w.ResultTable().Active());
    QCOMPARE(RowCount(w), QString());
  }

  // Uses no database settings: each case writes only the server address.
  void connectionFailuresSayWhatToCheck() {
    TF_Main w;
    Editor(w)->setText(QStringLiteral("SELECT 1"));
    struct Case {
      std::string host;
      std::string start;
    };
    // Each case pairs an address with the required start of the message: no address, an address
    // where nothing answers, and an address that cannot be parsed.
    const Case cases[] = {
        {"", "No server address is set \xE2\x80\x94 enter it in Config."},
        {"http://127.0.0.1:9", "The server at http://127.0.0.1:9 did not answer \xE2\x80\x94 check the address in Config"},
        {"http://bad host", "The server address \"http://bad host\" is not a valid address \xE2\x80\x94 check the address in Config."},
    };
    for (const Case& c : cases) {
      WriteServerSettings(c.host);
      // Executing and testing the database must report a failed connection in the same words.
      for (const char* action : {"ai_Execute", "ai_TesteDB"}) {
        MessageLog log;
        w.findChild<QAction*>(action)->trigger();
        const std::string text = log.Only();
        // rfind from position 0 matches only at the start, so this is a prefix test.
        QVERIFY2(text.rfind(c.start, 0) == 0, text.c_str());
        // libcurl's own text follows, in brackets on a line of its own.
        QVERIFY2(text.find("\n(") != std::string::npos && text.back() == ')', text.c_str());
      }
    }
  }

  void keysRunAndRunTheSelection() {
    UseSQLite();
    TF_Main w;
    // keyClick goes to the editor, but the window must be active before its shortcuts react.
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QsciScintilla* editor = Editor(w);
    editor->setFocus();
    // F5, Ctrl+Return and Ctrl+Enter (the keypad key) must all run the script; n makes each result
    // distinct: 1, 2, 3.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_F5, Qt::NoModifier}, {Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_Enter, Qt::ControlModifier}};
    int n = 0;
    for (const auto& [key, modifiers] : keys) {
      ++n;
      editor->setText(QStringLiteral("SELECT %1 AS n").arg(n));
      MessageLog log;
      QTest::keyClick(editor, key, modifiers);
      QVERIFY2(log.Texts.empty(), log.Only().c_str());
      QCOMPARE(w.ResultTable().Fields(0)->AsInteger(), n);
      // Shows that Ctrl+Return was taken as a shortcut and not typed into the editor.
      QCOMPARE(editor->text(), QStringLiteral("SELECT %1 AS n").arg(n));  // no line break typed
    }

    // With a selection only the selection runs, and its text chooses the route: the first
    // line goes to the statement route although the whole text holds a query.
    editor->setText(QStringLiteral("CREATE TABLE sel_t (a INT)\nSELECT a FROM sel_t"));
    editor->setSelection(0, 0, 0, 26);
    {
      MessageLog log;
      QTest::keyClick(editor, Qt::Key_F5);
      QCOMPARE(log.Texts, std::vector<std::string>{kDone});
    }
    QCOMPARE(Execute(w, QStringLiteral("INSERT INTO sel_t VALUES (5)")), std::vector<std::string>{kDone});
    editor->setText(QStringLiteral("DROP TABLE sel_t\nSELECT a FROM sel_t"));
    editor->setSelection(1, 0, 1, 19);
    {
      MessageLog log;
      QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
      QVERIFY2(log.Texts.empty(), log.Only().c_str());
    }
    // One row holding 5 shows the table survived, so the DROP really was left out.
    QCOMPARE(w.ResultTable().RecordCount(), 1);
    QCOMPARE(w.ResultTable().Fields(0)->AsInteger(), 5);

    // A selection of blanks alone runs the whole script.
    editor->setText(QStringLiteral("SELECT 9 AS n\n   \n"));
    editor->setSelection(1, 0, 1, 3);
    {
      MessageLog log;
      QTest::keyClick(editor, Qt::Key_F5);
      QVERIFY2(log.Texts.empty(), log.Only().c_str());
    }
    QCOMPARE(w.ResultTable().Fields(0)->AsInteger(), 9);
  }

  void escapeCancelsTheRunningRequest() {
    if (!UseServer("PG", tpPG)) {
      if (ServersRequired()) QFAIL("BRAMBLE_PG_* not set although BRAMBLE_DB_REQUIRED=1");
      QSKIP("PostgreSQL server not configured (BRAMBLE_PG_*)");
    }
    TF_Main w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Editor(w)->setText(QStringLiteral("SELECT pg_sleep(30)"));
    Editor(w)->setFocus();
    // pressed ensures the keys are sent only once, on the first tick that finds the window busy.
    bool pressed = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, [&] {
      if (!w.Busy() || pressed) return;
      pressed = true;
      // F5 while busy must not cancel; Escape does.
      QTest::keyClick(Editor(w), Qt::Key_F5);
      // If F5 ended the request, Escape is never sent and the message check below fails.
      if (!w.Busy()) return;
      QTest::keyClick(Editor(w), Qt::Key_Escape);
    });
    watch.start();
    MessageLog log;
    // This F5 starts the request and returns only when it ends; the watch timer fires during it.
    QTest::keyClick(Editor(w), Qt::Key_F5);
    watch.stop();
    QVERIFY(pressed);
    QVERIFY2(log.Texts == std::vector<std::string>{"Consulta cancelada!"}, log.Only().c_str());
    QVERIFY(!w.Busy());
  }

  // CSV in each separator and JSON, of values with NULLs, quotes, separators, line breaks and
  // non-ASCII text, read back with Python's csv and json modules.
  void exportReadBackByPython() {
    UseSQLite();
    TF_Main w;
    // Dropping first lets the test run again against the shared SQLite file.
    QCOMPARE(Execute(w, QStringLiteral("DROP TABLE IF EXISTS ex")), std::vector<std::string>{kDone});
    QCOMPARE(Execute(w, QStringLiteral("CREATE TABLE ex (id INTEGER, t TEXT, r REAL)")), std::vector<std::string>{kDone});
    // The rows hold NULLs in two columns, all three separators, double quotes, LF and CR LF
    // breaks, and non-ASCII text.
    QCOMPARE(Execute(w, QStringLiteral(
        "INSERT INTO ex VALUES (1, 'plain', 1.5), (2, NULL, NULL), (3, 'a,b;c\td', -2), "
        "(4, 'say \"hi\"', 0), (5, 'line1' || char(10) || 'line2' || char(13) || char(10) || 'x', 3.25), "
        "(6, 'a\u00E7\u00E3o \u65E5\u672C \U0001F600', 7)")),
             std::vector<std::string>{kDone});
    // The same rows are exported after a query in each mode, so both ways of filling the result
    // table are checked.
    for (bool json : {false, true}) {
      QCOMPARE(Execute(w, QStringLiteral("SELECT id, t, r FROM ex ORDER BY id"), json), std::vector<std::string>{});
      const QString csvComma = dir_.filePath(QStringLiteral("comma.csv"));
      const QString csvSemi = dir_.filePath(QStringLiteral("semi.csv"));
      const QString csvTab = dir_.filePath(QStringLiteral("tab.tsv"));
      const QString jsonFile = dir_.filePath(QStringLiteral("out.json"));
      w.ExportCsv(csvComma, ',');
      w.ExportCsv(csvSemi, ';');
      w.ExportCsv(csvTab, '\t');
      w.ExportJson(jsonFile);
      QProcess python;
      // EXPORT_READBACK_PY is a build-time path to the checking script; any exit code other than 0
      // fails the test, with the script's error output as the message.
      python.start(QStringLiteral("python3"), {QStringLiteral(EXPORT_READBACK_PY), csvComma, csvSemi, csvTab, jsonFile});
      QVERIFY(python.waitForFinished(30000));
      QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    }
  }

  void copyRowsWithHeader() {
    UseSQLite();
    TF_Main w;
    w.show();
    QCOMPARE(Execute(w, QStringLiteral(
        "SELECT 1 AS id, 'a' AS t UNION ALL SELECT 2, 'b' || char(9) || 'c' UNION ALL SELECT 3, NULL")),
             std::vector<std::string>{});
    auto* grid = w.findChild<QTableView*>("dbg_Lista");
    // Selects one cell in row 0 and one in row 2; copying takes both whole rows, in row order,
    // after the header.
    grid->selectionModel()->select(grid->model()->index(0, 1), QItemSelectionModel::Select);
    grid->selectionModel()->select(grid->model()->index(2, 0), QItemSelectionModel::Select);
    w.findChild<QAction*>("ai_CopyRows")->trigger();
    // The NULL of row 3 becomes an empty field.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("id\tt\n1\ta\n3\t\n"));
    grid->clearSelection();
    // With no selection the current row is copied. Its tab inside a value comes out as a blank ("b
    // c"), so the columns stay aligned.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    grid->selectionModel()->clearSelection();
    w.findChild<QAction*>("ai_CopyRows")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("id\tt\n2\tb c\n"));
  }

  void historyKeptAcrossRestart() {
    UseSQLite();
    {
      TF_Main w;
      Execute(w, QStringLiteral("SELECT 1 AS a"));
      Execute(w, QStringLiteral("SELECT 2 AS a\nFROM (SELECT 1)"));
      // Running a script again moves it to the front instead of adding a second entry.
      Execute(w, QStringLiteral("SELECT 1 AS a"));  // folded into the first entry, now newest
      Execute(w, QStringLiteral("  "));             // blank: not kept
    }
    TF_Main w;
    // Entries run from newest to oldest.
    const std::vector<std::string> want{"SELECT 1 AS a", "SELECT 2 AS a\nFROM (SELECT 1)"};
    QCOMPARE(w.History().Entries(), want);
    auto* list = w.findChild<QListWidget*>("lst_History");
    QCOMPARE(list->count(), 2);
    // The list shows a script on one line, with its line break as a blank; activating the entry
    // restores the original text, break included.
    QCOMPARE(list->item(1)->text(), QStringLiteral("SELECT 2 AS a FROM (SELECT 1)"));
    Editor(w)->setText(QString());
    emit list->itemActivated(list->item(1));
    QCOMPARE(Editor(w)->text(), QStringLiteral("SELECT 2 AS a\nFROM (SELECT 1)"));
  }

  void historyIsBounded() {
    QueryHistory history(dir_.filePath(QStringLiteral("bounded.history")).toStdString());
    // Adds 20 more entries than the limit; Add returns true here too, so true does not mean the
    // entry was kept.
    for (std::size_t i = 0; i < QueryHistory::kMaxEntries + 20; ++i) QVERIFY(history.Add("SELECT " + std::to_string(i)));
    QVERIFY(history.Add(std::string(QueryHistory::kMaxScriptBytes + 1, 'x')));  // too long: not kept
    QueryHistory reread(history.Path());
    // Only the newest kMaxEntries remain, and the newest is number kMaxEntries + 19.
    QCOMPARE(reread.Entries().size(), QueryHistory::kMaxEntries);
    QCOMPARE(reread.Entries().front(), "SELECT " + std::to_string(QueryHistory::kMaxEntries + 19));
    // Large scripts push the oldest out once all together pass the total.
    const std::string big(QueryHistory::kMaxScriptBytes - 1, 'b');
    // Seventeen scripts each one byte under the size limit, told apart by their last character.
    for (char c : std::string("0123456789abcdefg")) QVERIFY(history.Add(big + c));
    QCOMPARE(history.Entries().size(), QueryHistory::kMaxTotalBytes / QueryHistory::kMaxScriptBytes);
    QCOMPARE(history.Entries().front(), big + 'g');
    // A damaged file gives an empty history instead of an error.
    std::FILE* f = std::fopen(history.Path().c_str(), "wb");
    std::fputs("[\"unterminated", f);
    std::fclose(f);
    QVERIFY(QueryHistory(history.Path()).Entries().empty());
  }

  // The keys PG, MY and FB choose the BRAMBLE_<key>_* variables read by UseServer.
  void schemaBrowser_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("SQLite") << QStringLiteral("SQLite");
    QTest::newRow("PostgreSQL") << QStringLiteral("PG");
    QTest::newRow("MariaDB") << QStringLiteral("MY");
    QTest::newRow("Firebird") << QStringLiteral("FB");
  }
  void schemaBrowser() {
    QFETCH(QString, kind);
    const std::pair<QString, TTipoSgdb> kinds[] = {{"PG", tpPG}, {"MY", tpMySQL}, {"FB", tpFB}};
    if (kind == "SQLite") {
      UseSQLite();
    } else {
      bool configured = false;
      for (const auto& [key, tipo] : kinds)
        if (key == kind) configured = UseServer(key.toLatin1().constData(), tipo);
      if (!configured) {
        if (ServersRequired()) QFAIL("database server not set although BRAMBLE_DB_REQUIRED=1");
        QSKIP("database server not configured");
      }
    }
    TF_Main w;
    const QString people = prefix_ + "people";
    const QString orders = prefix_ + "orders";
    const QString view = prefix_ + "names";
    // Removes leftovers of an earlier run, unchecked because the objects may not exist. The view
    // goes first because it reads from people.
    Execute(w, QStringLiteral("DROP VIEW %1").arg(view));
    Execute(w, QStringLiteral("DROP TABLE %1").arg(orders));
    Execute(w, QStringLiteral("DROP TABLE %1").arg(people));
    QCOMPARE(Execute(w, QStringLiteral("CREATE TABLE %1 (id INTEGER, name VARCHAR(30))").arg(people)),
             std::vector<std::string>{kDone});
    QCOMPARE(Execute(w, QStringLiteral("CREATE TABLE %1 (num INTEGER, total DOUBLE PRECISION, note VARCHAR(10))").arg(orders)),
             std::vector<std::string>{kDone});
    // Holding "select", the view's definition goes to the query route, which reports it as a
    // result without fields.
    Execute(w, QStringLiteral("CREATE VIEW %1 AS SELECT name FROM %2").arg(view, people));

    w.findChild<QAction*>("ai_RefreshSchema")->trigger();
    // The snapshot is taken while the objects exist; they are dropped right after, and the checks
    // use this copy.
    const std::vector<SchemaTable> schema = w.Schema();
    Execute(w, QStringLiteral("DROP VIEW %1").arg(view));
    Execute(w, QStringLiteral("DROP TABLE %1").arg(orders));
    Execute(w, QStringLiteral("DROP TABLE %1").arg(people));

    // The types each catalog records for the declared ones.
    QString integer = "integer", varchar = "character varying", dbl = "double precision";
    if (kind == "SQLite") varchar = "varchar(30)";
    if (kind == "MY") integer = "int", varchar = "varchar", dbl = "double";
    if (kind == "FB") varchar = "varchar";
    const SchemaTable p = Find(schema, people.toStdString());
    const SchemaTable o = Find(schema, orders.toStdString());
    const SchemaTable v = Find(schema, view.toStdString());
    QCOMPARE(Columns(p), (QStringList{"id:" + integer, "name:" + varchar}));
    QVERIFY(!p.view);
    QCOMPARE(Columns(o), (QStringList{"num:" + integer, "total:" + dbl,
                                      "note:" + (kind == "SQLite" ? QStringLiteral("varchar(10)") : varchar)}));
    QVERIFY(v.view);
    QCOMPARE(Columns(v).size(), 1);
    QVERIFY(Columns(v)[0].startsWith("name:"));

    // The tree shows the same, and a double-click puts a name into the editor.
    auto* tree = w.findChild<QTreeWidget*>("tv_Schema");
    // One top-level item per table or view in the snapshot.
    QCOMPARE(tree->topLevelItemCount(), static_cast<int>(schema.size()));
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->text(0).compare(orders, Qt::CaseInsensitive) == 0) item = tree->topLevelItem(i);
    QVERIFY(item != nullptr);
    item->setExpanded(true);
    QStringList shown;
    for (int i = 0; i < item->childCount(); ++i)
      shown << item->child(i)->text(0).toLower() + ":" + item->child(i)->text(1).toLower();
    QCOMPARE(shown, Columns(o));
    Editor(w)->setText(QStringLiteral("SELECT * FROM "));
    // Column 14 is the end of the 14 characters of "SELECT * FROM "; the double-clicked name is
    // inserted there.
    Editor(w)->setCursorPosition(0, 14);
    emit tree->itemDoubleClicked(item, 0);
    QCOMPARE(Editor(w)->text(), QStringLiteral("SELECT * FROM ") + item->text(0));
  }

  void schemaBrowserShowsWhyItIsEmpty() {
    // Nothing answers at this address; the failure then shows as the tree's only item, not as a
    // message.
    WriteServerSettings("http://127.0.0.1:9");
    TF_Main w;
    MessageLog log;
    w.findChild<QAction*>("ai_RefreshSchema")->trigger();
    QVERIFY(log.Texts.empty());
    auto* tree = w.findChild<QTreeWidget*>("tv_Schema");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QVERIFY2(tree->topLevelItem(0)->text(0).startsWith("The server at http://127.0.0.1:9 did not answer"),
             qPrintable(tree->topLevelItem(0)->text(0)));
  }
};

QTEST_MAIN(ClientFeaturesTest)
#include "ClientFeaturesTest.moc"
