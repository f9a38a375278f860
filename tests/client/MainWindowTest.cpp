// The main window against a scripted server of the test's own: start state, layout, the
// request check, the route choice, every failure of a run and its timing panes, the
// transports, Open / Close and Teste DB.
#include <Qsci/qsciscintilla.h>

#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include "ClientTestSupport.h"
#include "client/u_Main.h"
// moc reads this file: plain string literals only (it mis-reads raw ones).
#include "platform/ui/CharImageList.h"
#include "platform/ui/DBNavigator.h"
#include "platform/ui/RadioGroup.h"
#include "shared/settings/u_Consts.h"

using namespace bramble;
using namespace bramble::clienttest;

namespace {

// Two fields: id as an integer, and nome as a wide string of size 20.
const char* const kFields =
    "[{\"fieldName\":\"id\",\"dataType\":\"ftInteger\",\"size\":0},"
    "{\"fieldName\":\"nome\",\"dataType\":\"ftWideString\",\"size\":20}]";
// The second row's nome is null, and it shows in the grid as an empty cell ("2|").
const char* const kRecords = "[{\"id\":1,\"nome\":\"Ana\"},{\"id\":2,\"nome\":null}]";
// The default x-response header value: success with a message.
const char* const kOk = "{\"success\":true,\"message\":\"2 registros\"}";

// The JSON transport's answer: the field structure followed by the rows under "data".
std::string JsonAnswer() { return std::string("{\"structure\":") + kFields + ",\"data\":" + kRecords + "}"; }

// The same two rows as the binary dataset stream.
std::string BinaryAnswer() {
  // The second row is posted without assigning nome, which mirrors the null in kRecords.
  TFDMemTable table;
  table.FieldDefs().Add("id", TFieldType::ftInteger);
  table.FieldDefs().Add("nome", TFieldType::ftWideString, 20);
  table.Open();
  table.Append();
  table.FieldByName("id")->SetAsInteger(1);
  table.FieldByName("nome")->SetAsString("Ana");
  table.Post();
  table.Append();
  table.FieldByName("id")->SetAsInteger(2);
  table.Post();
  return table.SaveToBytes();
}

// Describes how the fake server answers. The default check answer has can_header false, so the
// client does not ask for the binary transport. The default query answer is status 200 with kOk as
// its header.
struct Script {
  int checkStatus = 200;
  std::string checkBody = "{\"can_header\":false,\"ide\":\"x\"}";
  int status = 200;
  bool sendStatusHeader = true;
  std::string statusHeader = kOk;
  std::string body;  // empty: the JSON answer
};

// The Script is captured by value, so the route does not depend on the caller's Script after
// construction; the request is ignored.
FakeServer::Route CheckRoute(const Script& s) {
  return [s](http::Request&, http::Response& res) { res.Status(s.checkStatus).Send(s.checkBody); };
}

// An empty scripted body on /select becomes the binary or the JSON answer, depending on whether
// the request body contains "binario":true. Any other path, or a non-empty script body, is sent
// exactly as scripted.
FakeServer::Route QueryRoute(const Script& s) {
  return [s](http::Request& req, http::Response& res) {
    if (s.sendStatusHeader) res.SetHeader("x-response", s.statusHeader);
    std::string body = s.body;
    if (body.empty() && req.Path() == "/select")
      body = req.Body().find("\"binario\":true") != std::string::npos ? BinaryAnswer() : JsonAnswer();
    res.Status(s.status).Send(body);
  };
}

QString Pane(TF_Main& w, const char* name) { return w.findChild<QLabel*>(name)->text(); }

// Matches a measured time such as "12 ms". The untouched text "0 ms " has a trailing space and
// does not match, which is how the tests tell a set pane from an unset one.
bool IsMs(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^\\d+ ms$"));
  return pattern.match(text).hasMatch();
}

// The grid's cells, row by row, "|" between cells.
QStringList GridRows(TF_Main& w) {
  auto* grid = w.findChild<QTableView*>("dbg_Lista");
  QStringList rows;
  for (int r = 0; r < grid->model()->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
      cells << grid->model()->index(r, c).data().toString();
    rows << cells.join('|');
  }
  return rows;
}

void SetScript(TF_Main& w, const QString& text) { w.findChild<QsciScintilla*>("SynEdit")->setText(text); }
void Run(TF_Main& w, const char* action) { w.findChild<QAction*>(action)->trigger(); }
// Item 1 is JSON and item 0 is binary, as the labels checked in startStateAndLayout show.
void ChooseJson(TF_Main& w, bool json) { w.findChild<ui::TRadioGroup*>("rg_Mode")->SetItemIndex(json ? 1 : 0); }

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Every case starts from a fresh settings file holding only a tpSQLite database section. Each
  // case then writes the server section itself with its own fake server's URL.
  void init() {
    RemoveSettings();
    WriteDatabaseSettings(tpSQLite, "", 0, "/tmp/none.db", "", "");
  }

  void startStateAndLayout() {
    TF_Main w;
    w.show();
    QCOMPARE(w.objectName(), QStringLiteral("F_Main"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Bramble"));
    for (const char* name : {"pnl_Main", "SynEdit", "pnl_ButtonA", "pnl_ButtonB", "pnl_Botton",
                             "sDBNavigator1", "rg_Mode", "dbg_Lista", "stb_Main", "sbi_Site",
                             "sbi_TempoRequest", "sbi_LabelTempoRequest", "sbi_TempoTotal",
                             "sbi_LabelTempoTotal", "sbi_Relogio", "btn_Config", "btn_TesteDB",
                             "btn_OpenClose", "btn_Clear", "btn_Execute", "btn_Close", "ActionList"})
      QVERIFY2(w.findChild<QObject*>(name) != nullptr, name);
    const std::pair<const char*, const char*> actions[] = {
        {"ai_Config", "Config"}, {"ai_TesteDB", "Teste DB"}, {"ai_OpenClose", "Open / Close"},
        {"ai_Clear", "Clear"}, {"ai_Execute", "Execute"}, {"ai_Close", "Close"}};
    for (const auto& [name, caption] : actions) {
      auto* action = w.findChild<QAction*>(name);
      QVERIFY2(action != nullptr, name);
      QCOMPARE(action->text(), QString::fromUtf8(caption));
      QVERIFY(!action->icon().isNull());
      // Only Execute has keys: Ctrl+Enter (either Enter key) and F5.
      if (QString::fromLatin1(name) == QStringLiteral("ai_Execute"))
        QCOMPARE(action->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Return),
                                                           QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                                           QKeySequence(Qt::Key_F5)}));
      else
        QVERIFY(action->shortcut().isEmpty());
    }
    QCOMPARE(w.findChild<QsciScintilla*>("SynEdit")->text(), QStringLiteral("SELECT * FROM "));
    // Before any run the value panes hold "0"; a refused or failed run leaves them at "0 ms "
    // instead.
    QCOMPARE(Pane(w, "sbi_LabelTempoRequest"), QStringLiteral("0"));
    QCOMPARE(Pane(w, "sbi_LabelTempoTotal"), QStringLiteral("0"));
    QCOMPARE(Pane(w, "sbi_TempoRequest"), QStringLiteral("Tempo Request: "));
    QCOMPARE(Pane(w, "sbi_TempoTotal"), QStringLiteral("Tempo total:"));
    auto* mode = w.findChild<ui::TRadioGroup*>("rg_Mode");
    QCOMPARE(mode->title(), QStringLiteral("Modo"));
    QCOMPARE(mode->Item(0)->text(), QStringLiteral("Bin\u00E1rio"));
    QCOMPARE(mode->Item(1)->text(), QStringLiteral("JSON"));
    // Binary is the default mode.
    QCOMPARE(mode->ItemIndex(), 0);
    QVERIFY(!w.ResultTable().Active());
    QCOMPARE(w.findChild<QTableView*>("dbg_Lista")->model()->rowCount(), 0);
    auto* navigator = w.findChild<ui::TDBNavigator*>("sDBNavigator1");
    // With no open result, none of the movement buttons is enabled.
    for (auto button : {ui::TDBNavigator::nbFirst, ui::TDBNavigator::nbPrior,
                        ui::TDBNavigator::nbNext, ui::TDBNavigator::nbLast})
      QVERIFY(!navigator->Button(button)->isEnabled());
  }

  // The images are glyphs of the icon font compiled into the program, in one opaque blue.
  void iconFontImages() {
    QCOMPARE(ui::TCharImageList::FontFamily(), QStringLiteral("FontAwesome"));
    ui::TCharImageList images(32);
    // Adds the glyph at code point 0xF085 and renders it at size 32.
    const int gears = images.Add(0xF085);
    const QImage image = images.Pixmap(gears).toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Only fully opaque pixels are checked, because edge pixels are partly transparent and
        // blend the color.
        if (pixel.alpha() != 255) continue;
        ++opaque;
        QCOMPARE(pixel.rgb() & 0xFFFFFF, QRgb(0x0074AE));
      }
    }
    // More than 100 opaque pixels at size 32 shows that a glyph was actually drawn, not just a few
    // stray dots.
    QVERIFY2(opaque > 100, "the glyph was not drawn");
  }

  // Restored, the window keeps its design size and a larger size is undone, but its greatest
  // size stays open so that window managers keep offering maximize.
  void restoredWindowKeepsItsSizeAndCanBeMaximizedAgain() {
    TF_Main w;
    w.ShowMaximizedFixed();
    // The QTRY_ macros retry until a timeout because the window manager applies state changes
    // asynchronously.
    QTRY_VERIFY(w.isMaximized());
    // Two rounds show that maximizing still works after the window has been restored once.
    for (int round = 0; round < 2; ++round) {
      w.showNormal();
      QTRY_COMPARE(w.size(), QSize(951, 700));
      QTRY_COMPARE(w.minimumSize(), QSize(951, 700));
      QCOMPARE(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
      // A larger size is undone, returning the window to 951 by 700.
      w.resize(1100, 800);
      QTRY_COMPARE(w.size(), QSize(951, 700));
      w.showMaximized();
      QTRY_VERIFY(w.isMaximized());
    }
  }

  void blankScriptSendsNothing() {
    int checks = 0;
    // The check route counts its calls so the test can prove that no request was made.
    FakeServer server([&](http::Request&, http::Response& res) { ++checks; res.Send("{}"); },
                      QueryRoute({}));
    WriteServerSettings(server.Url());
    TF_Main w;
    // The script holds only spaces, tabs and line breaks, which counts as no script.
    SetScript(w, QStringLiteral("  \n\t \r\n "));
    MessageLog log;
    Run(w, "ai_Execute");
    QCOMPARE(log.Only(), std::string("Script n\xC3\xA3o informado!"));
    QCOMPARE(checks, 0);
    QVERIFY(server.Bodies().empty());
    QCOMPARE(Pane(w, "sbi_LabelTempoRequest"), QStringLiteral("0 ms "));
    QCOMPARE(Pane(w, "sbi_LabelTempoTotal"), QStringLiteral("0 ms "));
  }

  // The rows expect "select" in any case and anywhere in the text, even inside a sub-query, a
  // column name or a comment, to send the script to /select; only scripts without it go to /exec.
  void scriptGoesToItsRoute_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("query");
    QTest::newRow("select") << "Select 1" << true;
    QTest::newRow("blanks then SELECT") << "   SELECT * FROM t" << true;
    QTest::newRow("update") << "UPDATE t SET a = 1" << false;
    QTest::newRow("insert from sub-query") << "INSERT INTO t SELECT * FROM u" << true;
    QTest::newRow("column named selected") << "UPDATE t SET selected = 1" << true;
    QTest::newRow("comment line") << "-- select\nDELETE FROM t" << true;
  }
  void scriptGoesToItsRoute() {
    QFETCH(QString, script);
    QFETCH(bool, query);
    std::vector<std::string> paths;
    std::mutex mutex;
    Script s;
    s.statusHeader = "{\"success\":true,\"message\":\"ok\"}";
    // The query route is wrapped so it records each path under its own mutex, the same way
    // FakeServer guards its bodies, before giving the scripted answer.
    FakeServer server(CheckRoute(s), [&](http::Request& req, http::Response& res) {
      {
        std::lock_guard lock(mutex);
        paths.push_back(req.Path());
      }
      QueryRoute(s)(req, res);
    });
    WriteServerSettings(server.Url());
    TF_Main w;
    SetScript(w, script);
    MessageLog log;
    Run(w, "ai_Execute");
    // Exactly one query request must be made, on the expected route.
    QCOMPARE(paths, std::vector<std::string>{query ? "/select" : "/exec"});
    // The body carries the database settings, the script as typed and the transport flag.
    const std::string body = server.Bodies().at(0);
    // rfind at position 0 is a starts-with test; tipo_sgdb 5 is the tpSQLite kind that init
    // writes.
    QVERIFY2(body.rfind("{\"params\":{\"tipo_sgdb\":5,", 0) == 0, body.c_str());
    // The default check answer has can_header false, so the flag is false, and it is the last key
    // of the object.
    QVERIFY2(body.find("\"binario\":false}") != std::string::npos, body.c_str());
  }

  // Every way a run can fail or be refused, with its message and the timing panes.
  void failures_data() {
    QTest::addColumn<int>("checkStatus");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sendHeader");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message");
    // requestSet and totalSet say whether each timing pane must show a measured time rather than
    // "0 ms ".
    QTest::addColumn<bool>("requestSet");
    QTest::addColumn<bool>("totalSet");
    const QString ok = QString::fromLatin1(kOk);
    // A missing, empty or non-object x-response header stops the run after the request: the
    // request time is set but the total time is not.
    QTest::newRow("x-response missing") << 200 << 200 << false << "" << "" << "Response vazio!" << true << false;
    QTest::newRow("x-response empty") << 200 << 200 << true << "" << "" << "Response vazio!" << true << false;
    QTest::newRow("x-response an array") << 200 << 200 << true << "[1]" << "" << "Json invalid!" << true << false;
    QTest::newRow("x-response a string") << 200 << 200 << true << "\"ok\"" << "" << "Json invalid!" << true << false;
    // Any status other than 200 shows the body text as the message and still sets both panes.
    QTest::newRow("201") << 200 << 201 << true << ok << "criado" << "criado" << true << true;
    QTest::newRow("202") << 200 << 202 << true << ok << "aceito" << "aceito" << true << true;
    QTest::newRow("500") << 200 << 500 << true << ok << "falhou no servidor" << "falhou no servidor" << true << true;
    QTest::newRow("success false") << 200 << 200 << true << "{\"success\":false,\"message\":\"no such table: t\"}"
                                   << "" << "no such table: t" << true << true;
    // A 401 from the check refuses the run before any query is sent, so no body is recorded and
    // neither pane is set.
    QTest::newRow("check 401") << 401 << 200 << true << ok << "" << "N\u00E3o autorizado!" << false << false;
    // "*": the loader's own message, whatever its text.
    QTest::newRow("answer not a result") << 200 << 200 << true << ok << "[1,2]" << "*" << true << false;
  }
  void failures() {
    QFETCH(int, checkStatus);
    QFETCH(int, status);
    QFETCH(bool, sendHeader);
    QFETCH(QString, header);
    QFETCH(QString, body);
    QFETCH(QString, message);
    QFETCH(bool, requestSet);
    QFETCH(bool, totalSet);
    Script s;
    s.checkStatus = checkStatus;
    s.status = status;
    s.sendStatusHeader = sendHeader;
    s.statusHeader = header.toStdString();
    s.body = body.toStdString();
    FakeServer server(CheckRoute(s), QueryRoute(s));
    WriteServerSettings(server.Url());
    TF_Main w;
    SetScript(w, QStringLiteral("SELECT * FROM t"));
    MessageLog log;
    Run(w, "ai_Execute");
    QCOMPARE(log.Texts.size(), std::size_t{1});
    if (message == "*") {
      QVERIFY(!log.Texts[0].empty());
    } else {
      QCOMPARE(QString::fromStdString(log.Texts[0]), message);
    }
    // The check route is never recorded, so only the query request counts here.
    QCOMPARE(server.Bodies().size(), std::size_t{checkStatus == 401 ? 0u : 1u});
    QVERIFY(requestSet ? IsMs(Pane(w, "sbi_LabelTempoRequest")) : Pane(w, "sbi_LabelTempoRequest") == "0 ms ");
    QVERIFY(totalSet ? IsMs(Pane(w, "sbi_LabelTempoTotal")) : Pane(w, "sbi_LabelTempoTotal") == "0 ms ");
    // The result table may be open only in the cases where the total time was measured.
    QVERIFY(!w.ResultTable().Active() || totalSet);
  }

  void unreachableServerShowsTheTransportError() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    // The probe is closed so nothing listens on that port, and the connection fails.
    probe.close();
    WriteServerSettings("http://127.0.0.1:" + std::to_string(port));
    TF_Main w;
    SetScript(w, QStringLiteral("SELECT 1"));
    MessageLog log;
    Run(w, "ai_Execute");
    QCOMPARE(log.Texts.size(), std::size_t{1});
    QVERIFY(!log.Texts[0].empty());
    // A transport error leaves both panes untouched at "0 ms ".
    QCOMPARE(Pane(w, "sbi_LabelTempoRequest"), QStringLiteral("0 ms "));
    QCOMPARE(Pane(w, "sbi_LabelTempoTotal"), QStringLiteral("0 ms "));
  }

  // Which transport is asked for and loaded, by the check's answer and the user's choice.
  void transports_data() {
    QTest::addColumn<int>("checkStatus");
    QTest::addColumn<QString>("checkBody");
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("flag");    // what the check found
    QTest::addColumn<bool>("binary");  // what the body asks for
    const QString sameIde = QStringLiteral("{\"can_header\":true,\"ide\":\"%1\"}");
    // The check must match ide case-insensitively, so the lowercase name still offers the binary
    // transport.
    QTest::newRow("binary offered, ide in other case")
        << 200 << sameIde.arg(QString::fromStdString(IdeName()).toLower()) << false << true << true;
    // Choosing JSON asks for "binario":false even though the check found binary available.
    QTest::newRow("binary offered, JSON chosen") << 200 << sameIde.arg(QString::fromStdString(IdeName())) << true << true << false;
    QTest::newRow("other ide") << 200 << sameIde.arg(QStringLiteral("Outro")) << false << false << false;
    QTest::newRow("can_header false") << 200 << QStringLiteral("{\"can_header\":false,\"ide\":\"%1\"}").arg(QString::fromStdString(IdeName())) << false << false << false;
    // A failed or blank check answer does not refuse the run; it only leaves the flag false.
    QTest::newRow("check 404") << 404 << QStringLiteral("Not Found") << false << false << false;
    QTest::newRow("check 200, blank") << 200 << QStringLiteral("  ") << false << false << false;
  }
  void transports() {
    QFETCH(int, checkStatus);
    QFETCH(QString, checkBody);
    QFETCH(bool, json);
    QFETCH(bool, flag);
    QFETCH(bool, binary);
    Script s;
    s.checkStatus = checkStatus;
    s.checkBody = checkBody.toStdString();
    FakeServer server(CheckRoute(s), QueryRoute(s));
    WriteServerSettings(server.Url());
    TF_Main w;
    ChooseJson(w, json);
    SetScript(w, QStringLiteral("select * from t"));
    MessageLog log;
    Run(w, "ai_Execute");
    // "<0 messages>" is Only's note for no messages, so this asserts that the run showed nothing.
    QCOMPARE(log.Only(), std::string("<0 messages>"));
    QCOMPARE(w.BinaryRequest(), flag);
    const std::string body = server.Bodies().at(0);
    QVERIFY2(body.find(binary ? "\"binario\":true}" : "\"binario\":false}") != std::string::npos, body.c_str());
    // Both transports must load the same two rows and leave the first record current.
    QCOMPARE(GridRows(w), (QStringList{"1|Ana", "2|"}));
    QCOMPARE(w.ResultTable().RecNo(), 1);
    QVERIFY(IsMs(Pane(w, "sbi_LabelTempoRequest")) && IsMs(Pane(w, "sbi_LabelTempoTotal")));
  }

  void statementEmptiesTheGrid() {
    Script s;
    // Only /exec is overridden: it answers with a message and an empty body; /select keeps the
    // default answer.
    FakeServer server(CheckRoute(s), [&](http::Request& req, http::Response& res) {
      if (req.Path() == "/exec") {
        res.SetHeader("x-response", "{\"success\":true,\"message\":\"Comando executado com sucesso.\"}");
        res.Send("");
      } else {
        QueryRoute(s)(req, res);
      }
    });
    WriteServerSettings(server.Url());
    TF_Main w;
    MessageLog log;
    SetScript(w, QStringLiteral("SELECT * FROM t"));
    Run(w, "ai_Execute");
    // The select fills the grid first, so the checks below show that the statement empties it.
    QCOMPARE(GridRows(w).size(), 2);
    SetScript(w, QStringLiteral("DELETE FROM t"));
    Run(w, "ai_Execute");
    QCOMPARE(log.Only(), std::string("Comando executado com sucesso."));
    QVERIFY(!w.ResultTable().Active());
    QCOMPARE(w.ResultTable().FieldCount(), 0);
    QCOMPARE(GridRows(w).size(), 0);
  }

  // A command that reached the query route: its result has no fields. Its message is shown as
  // for a statement and the grid stays closed and empty, in both transports.
  void queryRouteResultWithoutFields_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("binary") << false;
    QTest::newRow("JSON") << true;
  }
  void queryRouteResultWithoutFields() {
    QFETCH(bool, json);
    Script s;
    // The check offers the binary transport, so the binary case really sends the binary stream.
    s.checkBody = "{\"can_header\":true,\"ide\":\"" + IdeName() + "\"}";
    s.statusHeader = "{\"success\":true,\"message\":\"0 registros\"}";
    s.body = json ? "{\"structure\":[],\"data\":[]}" : std::string();
    FakeServer server(CheckRoute(s), [&](http::Request& req, http::Response& res) {
      res.SetHeader("x-response", s.statusHeader);
      if (json) {
        res.Send(s.body);
      } else {
        // The table is opened with no field definitions, which gives a binary result without
        // fields.
        TFDMemTable none;
        none.Open();
        res.Send(none.SaveToBytes());
      }
      (void)req;
    });
    WriteServerSettings(server.Url());
    TF_Main w;
    ChooseJson(w, json);
    SetScript(w, QStringLiteral("insert into t select 1"));
    MessageLog log;
    Run(w, "ai_Execute");
    // The header's message is shown as it is for a statement.
    QCOMPARE(QString::fromStdString(log.Only()), QStringLiteral("0 registros"));
    QVERIFY(!w.ResultTable().Active());
    QCOMPARE(w.ResultTable().FieldCount(), 0);
    QVERIFY(IsMs(Pane(w, "sbi_LabelTempoTotal")));
  }

  void totalTimeIncludesTheMessageBox() {
    Script s;
    s.statusHeader = "{\"success\":false,\"message\":\"x\"}";
    FakeServer server(CheckRoute(s), QueryRoute(s));
    WriteServerSettings(server.Url());
    TF_Main w;
    SetScript(w, QStringLiteral("select 1"));
    // The handler is replaced directly, without a MessageLog, and sleeps 300 ms to stand for a
    // user reading the message box; the old handler is restored right after the run.
    const ui::MessageBoxHandler previous = ui::SetMessageBoxHandler([](const std::string&) { QThread::msleep(300); });
    Run(w, "ai_Execute");
    ui::SetMessageBoxHandler(previous);
    // The number is taken from "N ms" by splitting on the first space.
    const int request = Pane(w, "sbi_LabelTempoRequest").split(' ')[0].toInt();
    const int total = Pane(w, "sbi_LabelTempoTotal").split(' ')[0].toInt();
    // The request time must stay below 300 ms while the total reaches 300 ms, which proves the
    // total is measured after the message box returns.
    QVERIFY2(request < 300 && total >= 300, qPrintable(QStringLiteral("%1 / %2").arg(request).arg(total)));
  }

  void openCloseAndClear() {
    Script s;
    FakeServer server(CheckRoute(s), QueryRoute(s));
    WriteServerSettings(server.Url());
    TF_Main w;
    MessageLog log;
    Run(w, "ai_OpenClose");
    // Opening with no fields yet only shows this message.
    QCOMPARE(log.Only(), std::string("Nenhum Field no DataSet local!"));
    // Cleared so the empty check further down covers only the later actions.
    log.Texts.clear();
    SetScript(w, QStringLiteral("select * from t"));
    Run(w, "ai_Execute");
    auto* navigator = w.findChild<ui::TDBNavigator*>("sDBNavigator1");
    QVERIFY(navigator->Button(ui::TDBNavigator::nbNext)->isEnabled());
    // After loading, the first record is current: Next is enabled and First is not.
    QVERIFY(!navigator->Button(ui::TDBNavigator::nbFirst)->isEnabled());
    navigator->Button(ui::TDBNavigator::nbLast)->click();
    QCOMPARE(w.ResultTable().RecNo(), 2);
    // RecNo counts from 1 while the grid row counts from 0, so record 2 is row 1.
    QCOMPARE(w.findChild<QTableView*>("dbg_Lista")->currentIndex().row(), 1);
    Run(w, "ai_OpenClose");  // closes: rows gone
    QVERIFY(!w.ResultTable().Active());
    QCOMPARE(GridRows(w).size(), 0);
    QVERIFY(!navigator->Button(ui::TDBNavigator::nbNext)->isEnabled());
    Run(w, "ai_OpenClose");  // opens again: same fields, no rows
    QVERIFY(w.ResultTable().Active());
    QCOMPARE(w.ResultTable().FieldCount(), 2);
    QCOMPARE(w.ResultTable().RecordCount(), 0);
    QVERIFY(log.Texts.empty());
    Run(w, "ai_Clear");
    QCOMPARE(w.findChild<QsciScintilla*>("SynEdit")->text(), QString());
    // Clear empties only the editor and leaves the result table open.
    QVERIFY(w.ResultTable().Active());
  }

  void testeDb_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("good") << 200 << "{\"success\":true,\"message\":\"Teste ok\"}" << "Teste ok";
    QTest::newRow("bad") << 200 << "{\"success\":false,\"message\":\"unable to open database file\"}"
                         << "unable to open database file";
    QTest::newRow("401") << 401 << "" << "N\u00E3o autorizado!";
    // A 500 status or a blank 200 answer shows no message at all.
    QTest::newRow("500") << 500 << "boom" << "";
    QTest::newRow("200 blank") << 200 << " " << "";
  }
  void testeDb() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, message);
    // The QFETCH locals are captured by reference; they are declared before the server, so they
    // outlive it.
    FakeServer server(CheckRoute({}), [&](http::Request&, http::Response& res) {
      res.Status(status).Send(body.toStdString());
    });
    WriteServerSettings(server.Url());
    TF_Main w;
    MessageLog log;
    Run(w, "ai_TesteDB");
    QCOMPARE(log.Texts.size(), std::size_t{message.isEmpty() ? 0u : 1u});
    if (!message.isEmpty()) QCOMPARE(QString::fromStdString(log.Texts[0]), message);
    // The body is the database parameters object itself.
    QVERIFY(server.Bodies().at(0).rfind("{\"tipo_sgdb\":5,\"host\":\"\",\"port\":0,", 0) == 0);
    // The pane keeps its start value "0", and the transport flag stays false.
    QCOMPARE(Pane(w, "sbi_LabelTempoRequest"), QStringLiteral("0"));
    QVERIFY(!w.BinaryRequest());
  }
};

// As with the dialog tests, QTEST_MAIN provides main and the moc include builds the Q_OBJECT class
// defined in this file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
