// The main window while a slow query runs against the real query server: the window keeps
// processing events, the other actions are disabled, Execute turns into Cancel, and Cancel
// brings the window back to idle at once with its message. A query that ends by itself
// leaves the window as it always did.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "ClientTestSupport.h"
#include "client/Background.h"
#include "client/u_Main.h"
#include "platform/ui/RadioGroup.h"

using namespace bramble;
using namespace bramble::clienttest;

namespace {

// The actions that must be off while a request runs and on again once the window is idle;
// IdleState lists each with "+" for enabled or "-" for disabled.
const char* const kOtherActions[] = {"ai_Config", "ai_TesteDB", "ai_OpenClose", "ai_Clear", "ai_Close"};

// What the window shows about its state: enabled actions, Execute's caption, the cursor.
QString IdleState(TF_Main& w) {
  QStringList state;
  for (const char* name : kOtherActions)
    state << QString::fromLatin1(name) + (w.findChild<QAction*>(name)->isEnabled() ? "+" : "-");
  state << w.findChild<QAction*>("ai_Execute")->text();
  state << (w.findChild<ui::TRadioGroup*>("rg_Mode")->isEnabled() ? "mode+" : "mode-");
  // A non-null override cursor means the window has set an application-wide cursor; IdleState
  // reports it as the busy cursor.
  state << (QApplication::overrideCursor() ? "busy cursor" : "normal cursor");
  return state.join(' ');
}

// kIdle is the state both before and after a request. kBusy is what the single-shot timer must see
// in the middle of a query: all five actions off, Execute captioned "Cancel", the mode group off
// and the override cursor set.
const QString kIdle = "ai_Config+ ai_TesteDB+ ai_OpenClose+ ai_Clear+ ai_Close+ Execute mode+ normal cursor";
const QString kBusy = "ai_Config- ai_TesteDB- ai_OpenClose- ai_Clear- ai_Close- Cancel mode- busy cursor";

}  // namespace

class CancelTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QueryServer> server_;

  // Returns false without writing any settings when BRAMBLE_PG_HOST is empty. Otherwise it points
  // the client at this test's server and at the PostgreSQL database named by BRAMBLE_PG_*.
  // std::stoi throws when BRAMBLE_PG_PORT is not a number.
  bool UsePostgres() {
    const std::string host = Env("BRAMBLE_PG_HOST");
    if (host.empty()) return false;
    WriteServerSettings(server_->Url());
    WriteDatabaseSettings(tpPG, host, std::stoi(Env("BRAMBLE_PG_PORT")), Env("BRAMBLE_PG_DATABASE"),
                          Env("BRAMBLE_PG_USER"), Env("BRAMBLE_PG_PASSWORD"));
    return true;
  }

 private slots:
  void initTestCase() {
    server_ = std::make_unique<QueryServer>();
    QVERIFY2(server_->Started(), server_->Log().c_str());
    // Settings left by an earlier run are removed before UsePostgres writes new ones.
    RemoveSettings();
    if (!UsePostgres()) {
      // With BRAMBLE_DB_REQUIRED=1 a missing database fails the run instead of skipping it.
      if (ServersRequired()) QFAIL("BRAMBLE_PG_* not set although BRAMBLE_DB_REQUIRED=1");
      QSKIP("PostgreSQL server not configured (BRAMBLE_PG_*)");
    }
  }
  void cleanupTestCase() {
    server_.reset();
    RemoveSettings();
  }

  void cancelDuringSlowQuery() {
    TF_Main w;
    // A 5 s sleep lasts well past the cancel at 1500 ms, so the cancel always comes while the
    // request is still running.
    w.findChild<QsciScintilla*>("SynEdit")->setText(QStringLiteral("SELECT pg_sleep(5)"));
    QCOMPARE(IdleState(w), kIdle);

    // A timer of the window's thread ticks while the query runs.
    QElapsedTimer clock;
    // longestGap keeps the largest interval between two ticks; an event loop blocked by the
    // request would show up as one long gap.
    qint64 lastTick = -1, longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      if (lastTick >= 0) longestGap = std::max(longestGap, now - lastTick);
      lastTick = now;
      ++ticks;
    });
    QString busyState;
    qint64 cancelledAt = -1;
    // Fires while the trigger below has not yet returned. It records the busy state, then triggers
    // Execute again, now captioned Cancel, which ends the request.
    QTimer::singleShot(1500, [&] {
      busyState = IdleState(w);
      cancelledAt = clock.elapsed();
      w.findChild<QAction*>("ai_Execute")->trigger();
    });

    MessageLog log;
    clock.start();
    ticker.start();
    // trigger returns only once the request has ended; the timers firing meanwhile show that
    // events keep being processed inside this call.
    w.findChild<QAction*>("ai_Execute")->trigger();
    const qint64 returnedAt = clock.elapsed();
    ticker.stop();

    QCOMPARE(busyState, kBusy);
    QVERIFY2(cancelledAt >= 0, "the query ended before it could be cancelled");
    // The cancel must take effect within 1 s, far less than the roughly 3.5 s of pg_sleep(5) still
    // left.
    QVERIFY2(returnedAt - cancelledAt < 1000, qPrintable(QString::number(returnedAt - cancelledAt)));
    // At least 20 ticks of 50 ms (1 s of ticking), and no pause of 250 ms or more (five intervals)
    // in the event loop.
    QVERIFY2(ticks >= 20 && longestGap < 250,
             qPrintable(QStringLiteral("%1 ticks, longest gap %2 ms").arg(ticks).arg(longestGap)));
    QCOMPARE(log.Texts, std::vector<std::string>{kCancelledText});
    QCOMPARE(IdleState(w), kIdle);
    // A cancelled request leaves both time panes at "0 ms ".
    QCOMPARE(w.findChild<QLabel*>("sbi_LabelTempoRequest")->text(), QStringLiteral("0 ms "));
    QCOMPARE(w.findChild<QLabel*>("sbi_LabelTempoTotal")->text(), QStringLiteral("0 ms "));
  }

  void queryThatEndsLeavesTheUsualState() {
    TF_Main w;
    // Index 1 is the mode that Execute in ClientFeaturesTest selects for JSON.
    w.findChild<ui::TRadioGroup*>("rg_Mode")->SetItemIndex(1);
    w.findChild<QsciScintilla*>("SynEdit")->setText(QStringLiteral("SELECT 7 AS n, pg_sleep(0.3)::text AS s"));
    MessageLog log;
    w.findChild<QAction*>("ai_Execute")->trigger();
    QVERIFY2(log.Texts.empty(), log.Only().c_str());
    QCOMPARE(IdleState(w), kIdle);
    QVERIFY(w.ResultTable().Active());
    QCOMPARE(w.ResultTable().RecordCount(), 1);
    QCOMPARE(w.ResultTable().Fields(0)->AsInteger(), 7);
    for (const char* pane : {"sbi_LabelTempoRequest", "sbi_LabelTempoTotal"}) {
      const QString text = w.findChild<QLabel*>(pane)->text();
      // Each pane must end in " ms". This also rules out the "0 ms " of a cancelled request, whose
      // trailing blank fails endsWith.
      QVERIFY2(text.endsWith(" ms") && text != "0 ms ", qPrintable(text));
    }
  }
};

QTEST_MAIN(CancelTest)
#include "CancelTest.moc"
