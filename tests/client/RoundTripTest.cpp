// The main window against the real query server on 127.0.0.1: statements and queries through
// the window's own actions, both transports, on SQLite and on PostgreSQL.
#include <Qsci/qsciscintilla.h>

#include <QLabel>
#include <QTableView>
#include <QTest>
#include <unistd.h>

#include <filesystem>

#include "ClientTestSupport.h"
#include "client/u_Main.h"
#include "platform/data/FieldType.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/RadioGroup.h"

using namespace bramble;
using namespace bramble::clienttest;

namespace {

// Holds what the results grid shows: the header titles, the field kind behind each column as read
// from the result table, and each row's cell texts. Tests compare whole Grids to check that the
// two transports agree.
struct Grid {
  QStringList titles;
  QStringList kinds;
  QList<QStringList> rows;
};

// Titles and cells come from the model of the view named dbg_Lista, but kinds come from
// ResultTable() by the same column index. This assumes the view's column c is the table's field c.
Grid ReadGrid(TF_Main& w) {
  Grid grid;
  auto* model = w.findChild<QTableView*>("dbg_Lista")->model();
  TFDMemTable& table = w.ResultTable();
  for (int c = 0; c < model->columnCount(); ++c) {
    grid.titles << model->headerData(c, Qt::Horizontal).toString();
    grid.kinds << QString::fromStdString(std::string(FieldTypeName(table.Fields(c)->DataType())));
  }
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
    grid.rows << cells;
  }
  return grid;
}

// Runs `script` through the Execute action; returns the messages shown.
std::vector<std::string> Execute(TF_Main& w, const QString& script, bool json = false) {
  // Index 0 is chosen for the binary transport and 1 for JSON. QueryBothWays relies on this to run
  // one query each way.
  w.findChild<ui::TRadioGroup*>("rg_Mode")->SetItemIndex(json ? 1 : 0);
  w.findChild<QsciScintilla*>("SynEdit")->setText(script);
  // The log is created before the action fires so that it catches every message the action shows.
  // Its texts are read only after trigger() returns.
  MessageLog log;
  w.findChild<QAction*>("ai_Execute")->trigger();
  return log.Texts;
}

// Runs the database test action and returns what log.Only() gives for the messages it showed.
std::string TesteDb(TF_Main& w) {
  MessageLog log;
  w.findChild<QAction*>("ai_TesteDB")->trigger();
  return log.Only();
}

// The message expected after a statement that returns no rows succeeds. Tests compare against a
// vector holding just this, so any extra message fails them.
const std::string kDone = "Comando executado com sucesso.";

}  // namespace

class RoundTripTest : public QObject {
  Q_OBJECT

 private:
  // Started once in initTestCase and shared by every test function, then released in
  // cleanupTestCase.
  std::unique_ptr<QueryServer> server_;
  QTemporaryDir dir_;
  // The SQLite file lives in dir_ for the whole run. Tables created in one test therefore remain
  // for later tests.
  std::string sqlite_;

  // init() removes the settings before each test, so every test must write the server and database
  // settings again.
  void UseSQLite() {
    WriteServerSettings(server_->Url());
    WriteDatabaseSettings(tpSQLite, "", 0, sqlite_, "", "");
  }

  // Both transports give the same grid; returns it. (Decimals are chosen without trailing
  // zeros: the JSON form carries a decimal as a number, which keeps its value, not its digits.)
  Grid QueryBothWays(TF_Main& w, const QString& sql) {
    const auto binaryMessages = Execute(w, sql, false);
    // The check sits in a lambda because Qt's QVERIFY2 returns from the enclosing function on
    // failure. In a function that returns Grid, that return would not compile. A failure ends only
    // the lambda and is still recorded.
    [&] { QVERIFY2(binaryMessages.empty(), binaryMessages.empty() ? "" : binaryMessages[0].c_str()); }();
    const Grid binary = ReadGrid(w);
    const auto jsonMessages = Execute(w, sql, true);
    [&] { QVERIFY2(jsonMessages.empty(), jsonMessages.empty() ? "" : jsonMessages[0].c_str()); }();
    // The JSON grid is read last, so the window keeps the JSON result afterwards.
    Grid json = ReadGrid(w);
    [&] {
      QCOMPARE(json.titles, binary.titles);
      QCOMPARE(json.kinds, binary.kinds);
      QCOMPARE(json.rows, binary.rows);
    }();
    return json;
  }

 private slots:
  void initTestCase() {
    server_ = std::make_unique<QueryServer>();
    // If the server did not start, the whole run stops with the server's log as the message.
    QVERIFY2(server_->Started(), server_->Log().c_str());
    sqlite_ = dir_.filePath(QStringLiteral("roundtrip.db")).toStdString();
  }
  void cleanupTestCase() {
    server_.reset();
    RemoveSettings();
  }
  void init() { RemoveSettings(); }

  void sqliteStatementsAndQuery() {
    UseSQLite();
    TF_Main w;
    QCOMPARE(Execute(w, QStringLiteral(
        "CREATE TABLE kinds (id INTEGER, name VARCHAR(20), price NUMERIC(10,2), ratio REAL, "
        "note TEXT, born DATE, data BLOB)")), std::vector<std::string>{kDone});
    QCOMPARE(Execute(w, QStringLiteral(
        "INSERT INTO kinds VALUES (1, 'Ana', 12.75, 0.25, 'a\u00E7\u00E3o', '1990-05-17', x'0102'), "
        "(2, NULL, NULL, NULL, NULL, NULL, NULL)")), std::vector<std::string>{kDone});
    // The total-time pane must show a nonzero millisecond count after a statement.
    QVERIFY(IsMs(w, "sbi_LabelTempoTotal"));

    const Grid grid = QueryBothWays(w, QStringLiteral("SELECT * FROM kinds ORDER BY id"));
    QCOMPARE(grid.titles, (QStringList{"id", "name", "price", "ratio", "note", "born", "data"}));
    QCOMPARE(grid.rows.size(), 2);
    // A BLOB cell shows "(BLOB)" rather than its bytes.
    QCOMPARE(grid.rows[0], (QStringList{"1", "Ana", "12.75", "0.25", QStringLiteral("a\u00E7\u00E3o"), "1990-05-17", "(BLOB)"}));
    // NULL shows as an empty cell, whatever the kind.
    QCOMPARE(grid.rows[1], (QStringList{"2", "", "", "", "", "", ""}));
    QVERIFY(w.BinaryRequest());
    // After a query the result table stands on its first record.
    QCOMPARE(w.ResultTable().RecNo(), 1);

    // A statement afterwards empties the grid.
    QCOMPARE(Execute(w, QStringLiteral("DELETE FROM kinds WHERE id = 2")), std::vector<std::string>{kDone});
    // A statement with no rows closes the result table, so the grid shows no rows.
    QVERIFY(!w.ResultTable().Active());
    QCOMPARE(ReadGrid(w).rows.size(), 0);
  }

  void sqliteFailingStatementShowsTheDatabaseError() {
    UseSQLite();
    TF_Main w;
    const auto messages = Execute(w, QStringLiteral("INSERT INTO missing_table VALUES (1)"));
    QCOMPARE(messages.size(), std::size_t{1});
    // The database's own error text is passed through in the single message.
    QVERIFY2(messages[0].find("no such table: missing_table") != std::string::npos, messages[0].c_str());
    QVERIFY(IsMs(w, "sbi_LabelTempoRequest") && IsMs(w, "sbi_LabelTempoTotal"));
  }

  void blankScriptAndWrongCredentials() {
    UseSQLite();
    TF_Main w;
    // A script of only blanks and line breaks is refused before any request is sent.
    QCOMPARE(Execute(w, QStringLiteral(" \n ")), std::vector<std::string>{"Script n\xC3\xA3o informado!"});
    WriteServerSettings(server_->Url(), "admin", "errada");
    // Wrong credentials are refused. The request pane then reads "0 ms ", which IsMs does not
    // count as timed.
    QCOMPARE(Execute(w, QStringLiteral("SELECT 1")), std::vector<std::string>{"N\xC3\xA3o autorizado!"});
    QCOMPARE(w.findChild<QLabel*>("sbi_LabelTempoRequest")->text(), QStringLiteral("0 ms "));
    QCOMPARE(TesteDb(w), std::string("N\xC3\xA3o autorizado!"));
  }

  void testeDbGoodAndBad() {
    UseSQLite();
    TF_Main w;
    const std::string good = TesteDb(w);
    QVERIFY2(good.find("ok") != std::string::npos, good.c_str());
    // A path inside a folder that does not exist makes SQLite fail to open, which gives a message
    // other than the good one.
    WriteDatabaseSettings(tpSQLite, "", 0, dir_.filePath("no/such/folder/x.db").toStdString(), "", "");
    const std::string bad = TesteDb(w);
    QVERIFY2(!bad.empty() && bad != good, bad.c_str());
    // Port 1 on the local host has nothing listening, so the PostgreSQL connection is refused.
    WriteDatabaseSettings(tpPG, "127.0.0.1", 1, "x", "y", "z");
    const std::string refused = TesteDb(w);
    QVERIFY2(!refused.empty() && refused != good, refused.c_str());
  }

  // The server over HTTPS with the test certificate: trusted through the settings' CA file (a
  // path relative to the settings file's folder), refused with a message that names the
  // server and the reason without it.
  void overHttps() {
    QueryServer tls(true);
    QVERIFY2(tls.Started(), tls.Log().c_str());
    const std::string url = tls.Url();
    WriteServerSettings(url);
    WriteDatabaseSettings(tpSQLite, "", 0, sqlite_, "", "");
    namespace fs = std::filesystem;
    const fs::path settingsFolder = fs::path(SettingsPath()).parent_path();
    ini::IniFile settings(SettingsPath());
    // The CA file is stored relative to the settings file's folder, which tests that relative
    // paths are resolved against that folder.
    settings.WriteString("srv", "CAFile", fs::relative(TlsFile("ca.pem"), settingsFolder).string());
    {
      TF_Main w;
      QCOMPARE(Execute(w, QStringLiteral("CREATE TABLE https_rows (v TEXT)")), std::vector<std::string>{kDone});
      QCOMPARE(Execute(w, QStringLiteral("INSERT INTO https_rows VALUES ('tls')")), std::vector<std::string>{kDone});
      const Grid grid = QueryBothWays(w, QStringLiteral("SELECT v FROM https_rows"));
      QCOMPARE(grid.rows, QList<QStringList>{QStringList{"tls"}});
      QVERIFY(w.BinaryRequest());
      const std::string tested = TesteDb(w);
      QVERIFY2(tested.find("ok") != std::string::npos, tested.c_str());
    }
    const std::string untrusted = "The certificate of the server at " + url + " could not be verified";
    // An empty CA setting and one naming a missing file must both end in the same untrusted
    // message.
    for (const std::string& caFile : {std::string(), std::string("no-such-ca.pem")}) {
      settings.WriteString("srv", "CAFile", caFile);
      TF_Main w;
      const auto messages = Execute(w, QStringLiteral("SELECT v FROM https_rows"));
      QCOMPARE(messages.size(), std::size_t{1});
      QVERIFY2(messages[0].rfind(untrusted, 0) == 0, messages[0].c_str());
      // libcurl's reason follows: the certificate problem, or the CA file it could not use.
      const std::string reason = caFile.empty() ? "certificate" : (settingsFolder / caFile).string();
      // The reason must appear after the "\n(" that follows the main message.
      QVERIFY2(messages[0].find("\n(") != std::string::npos &&
                   messages[0].find(reason, messages[0].find("\n(")) != std::string::npos,
               messages[0].c_str());
      QVERIFY2(TesteDb(w).rfind(untrusted, 0) == 0, messages[0].c_str());
    }
    // The same server under an http:// address: it closes such connections without a word.
    const std::string plain = "http://" + url.substr(std::string("https://").size());
    WriteServerSettings(plain);
    TF_Main w;
    const auto messages = Execute(w, QStringLiteral("SELECT v FROM https_rows"));
    QCOMPARE(messages.size(), std::size_t{1});
    QVERIFY2(messages[0].rfind("The server at " + plain + " closed the connection without an answer", 0) == 0,
             messages[0].c_str());
  }

  void postgresBothTransports() {
    const std::string host = Env("BRAMBLE_PG_HOST");
    // Without BRAMBLE_PG_HOST the test is skipped, unless ServersRequired() demands the servers,
    // in which case it fails.
    if (host.empty()) {
      if (ServersRequired()) QFAIL("BRAMBLE_PG_* not set although BRAMBLE_DB_REQUIRED=1");
      QSKIP("PostgreSQL server not configured (BRAMBLE_PG_*)");
    }
    WriteServerSettings(server_->Url());
    WriteDatabaseSettings(tpPG, host, std::stoi(Env("BRAMBLE_PG_PORT")), Env("BRAMBLE_PG_DATABASE"),
                          Env("BRAMBLE_PG_USER"), Env("BRAMBLE_PG_PASSWORD"));
    TF_Main w;
    // The process id in the table name keeps concurrent runs against the same database apart.
    const QString table = QStringLiteral("client_rt_%1").arg(getpid());
    // Drops a table left over from an earlier run; its messages are ignored.
    Execute(w, QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    QCOMPARE(Execute(w, QStringLiteral(
        "CREATE TABLE %1 (i2 smallint, i4 integer, i8 bigint, num numeric(12,3), f8 double precision, "
        "ok boolean, t text, vc varchar(10), ch char(4), d date, tm time, ts timestamp, b bytea)").arg(table)),
        std::vector<std::string>{kDone});
    QCOMPARE(Execute(w, QStringLiteral(
        "INSERT INTO %1 VALUES (-7, 2147483647, 9007199254740993, 123456789.125, 2.5, true, "
        "'a\u00E7\u00E3o', 'vc', 'ab', '2024-02-29', '13:45:10', '2024-02-29 13:45:10.250', '\\x00ff'), "
        "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)").arg(table)),
        std::vector<std::string>{kDone});
    const Grid grid = QueryBothWays(w, QStringLiteral("SELECT * FROM %1 ORDER BY i4").arg(table));
    Execute(w, QStringLiteral("DROP TABLE %1").arg(table));
    QCOMPARE(grid.rows.size(), 2);
    // 9007199254740993 is 2^53+1, which a double cannot hold exactly, so the JSON path must keep
    // it as an integer. The char(4) value 'ab' comes back padded to "ab  ".
    QCOMPARE(grid.rows[0], (QStringList{"-7", "2147483647", "9007199254740993", "123456789.125", "2.5",
                                        "True", QStringLiteral("a\u00E7\u00E3o"), "vc", "ab  ", "2024-02-29",
                                        "13:45:10", "2024-02-29 13:45:10.250", "(BLOB)"}));
    // The all-NULL row shows 13 empty cells.
    QCOMPARE(grid.rows[1], QStringList(13, QString()));
    // Integers stay integers and the text columns texts, in both transports.
    QCOMPARE(grid.kinds.mid(0, 3), (QStringList{"ftSmallint", "ftInteger", "ftLargeint"}));
    // Indexes 7 and 8 are the vc and ch columns.
    QCOMPARE(grid.kinds.mid(7, 2), (QStringList{"ftWideString", "ftWideString"}));
  }

 private:
  // A pane counts as timed when its text ends in " ms" and is not the "0 ms " left when no request
  // was made.
  static bool IsMs(TF_Main& w, const char* pane) {
    return w.findChild<QLabel*>(pane)->text().endsWith(QStringLiteral(" ms")) &&
           w.findChild<QLabel*>(pane)->text() != QStringLiteral("0 ms ");
  }
};

// QTEST_MAIN supplies main(). Including the .moc file is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(RoundTripTest)
#include "RoundTripTest.moc"
