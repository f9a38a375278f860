// The configuration dialog on the test program's own settings file: what it shows, what it
// writes, and when it writes nothing.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ClientTestSupport.h"
#include "client/u_Config.h"
#include "platform/ini/IniFile.h"
#include "shared/settings/u_ParamsSrv.h"

using namespace bramble;
using namespace bramble::clienttest;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray SettingsBytes() {
  QFile file(QString::fromStdString(SettingsPath()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// findChild gives nullptr for an unknown name, and these helpers dereference it without checking,
// so a misspelled name crashes the test rather than failing it.
QLineEdit* EditOf(QWidget& d, const char* name) { return d.findChild<QLineEdit*>(name); }
QString TextOf(QWidget& d, const char* name) { return EditOf(d, name)->text(); }
QComboBox* Kinds(QWidget& d) { return d.findChild<QComboBox*>("cmb_Sgdb_db"); }
void Click(QWidget& d, const char* name) { d.findChild<QPushButton*>(name)->click(); }

// Finds the label whose buddy is the given widget; returns an empty string when none is found, so
// the QCOMPARE fails and shows an empty value.
QString LabelOf(QWidget& d, QWidget* edit) {
  for (QLabel* label : d.findChildren<QLabel*>())
    if (label->buddy() == edit) return label->text();
  return {};
}

}  // namespace

// Each private slot is one test case. init runs before every case and cleanupTestCase runs once
// after the last one.
class ConfigDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Each case starts with no settings file at all.
  void init() { RemoveSettings(); }
  void cleanupTestCase() { RemoveSettings(); }


  void layoutLabelsAndTabOrder() {
    TF_Config d;
    QCOMPARE(d.windowTitle(), QStringLiteral("Config"));
    QCOMPARE(d.size(), QSize(392, 487));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(d.minimumSize(), d.maximumSize());
    const std::pair<const char*, const char*> edits[] = {
        {"edt_Host_Srv", "URL Conex\u00E3o"}, {"edt_User_Srv", "Usu\u00E1rio"}, {"edt_Pass_Srv", "Password"},
        {"edt_Host_db", "Host"}, {"edt_Porta_db", "Porta"}, {"edt_Database_db", "Database"},
        {"edt_User_db", "Usu\u00E1rio"}, {"edt_Pass_db", "Password"}, {"edt_Catalog_db", "Catalog"},
        {"edt_CharSet_db", "CharacterSet"}, {"edt_Dll_db", "DLL"}};
    for (const auto& [name, label] : edits) {
      QVERIFY2(EditOf(d, name) != nullptr, name);
      QCOMPARE(LabelOf(d, EditOf(d, name)), QString::fromUtf8(label));
    }
    QCOMPARE(LabelOf(d, Kinds(d)), QStringLiteral("SGDB"));
    QCOMPARE(EditOf(d, "edt_Pass_Srv")->echoMode(), QLineEdit::Password);
    QCOMPARE(EditOf(d, "edt_Pass_db")->echoMode(), QLineEdit::Password);
    QVERIFY(d.findChild<QWidget*>("gb_Server") && d.findChild<QWidget*>("gb_Database"));

    // Tab walks the server group first, then the database group, row by row.
    d.show();
    // Key clicks only move focus inside the active window, so the dialog is shown and activated
    // before Tab is pressed.
    QApplication::setActiveWindow(&d);
    QVERIFY(QTest::qWaitForWindowActive(&d));
    const char* order[] = {"edt_Host_Srv", "edt_User_Srv", "edt_Pass_Srv", "cmb_Sgdb_db",
                           "edt_Host_db", "edt_Porta_db", "edt_Database_db", "edt_User_db",
                           "edt_Pass_db", "edt_Catalog_db", "edt_CharSet_db", "edt_Dll_db"};
    // Focus starts on the first name, and each of the 11 Tab presses must land on the next name in
    // the array.
    d.findChild<QWidget*>(order[0])->setFocus();
    for (std::size_t i = 1; i < std::size(order); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(order[i]));
    }
  }

  // No settings file: opening creates it and shows the getters' defaults; saving unchanged
  // writes those defaults and a server port of 0.
  void firstOpeningAndSavingDefaults() {
    TF_Config d;
    // Constructing the dialog is enough to create the file.
    QVERIFY(QFile::exists(QString::fromStdString(SettingsPath())));
    QCOMPARE(TextOf(d, "edt_Host_Srv"), QString());
    QCOMPARE(TextOf(d, "edt_User_Srv"), QStringLiteral("admin"));
    QCOMPARE(TextOf(d, "edt_Pass_Srv"), QStringLiteral("plovr"));
    QCOMPARE(Kinds(d)->count(), 6);
    QCOMPARE(Kinds(d)->itemText(5), QStringLiteral("SQLite"));
    QCOMPARE(Kinds(d)->currentText(), QStringLiteral("Firebird"));
    QCOMPARE(TextOf(d, "edt_Porta_db"), QStringLiteral("0"));
    for (const char* name : {"edt_Host_db", "edt_Database_db", "edt_User_db", "edt_Pass_db",
                             "edt_Catalog_db", "edt_CharSet_db", "edt_Dll_db"})
      QCOMPARE(TextOf(d, name), QString());

    // Saving requires a non-blank server address, as blankAddressWritesNothing shows.
    EditOf(d, "edt_Host_Srv")->setText(QStringLiteral("http://127.0.0.1:9095"));
    // The log is created after the dialog, so it only catches the messages from saving.
    MessageLog log;
    Click(d, "btn_Save");
    QCOMPARE(log.Only(), std::string("Salvo com sucesso!"));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const QByteArray file = SettingsBytes();
    for (const char* line : {"User=admin", "Pass=plovr", "Sgdb=0"})
      QVERIFY2(file.contains(line), file.constData());
    // "Port=0" must appear twice: once for the server section and once for the database section's
    // default port.
    QVERIFY(file.count("Port=0") == 2);
  }

  void showsAndSavesEveryValue() {
    WriteServerSettings("http://srv:9000", "bob", "s3gredo");
    WriteDatabaseSettings(tpPG, "db.local", 5432, "vendas", "ana", "senha");
    // The database section is read back and extended so the three extra fields are set on top of
    // what was just written.
    TParamsDB::New("db")->ReadIni()->Catalog("cat")->CharacterSet("UTF8")->LibPath("/usr/lib/libpq.so.5")->WriteIni();
    // A key the dialog does not show (the https server's CA file) survives its saving.
    ini::IniFile(SettingsPath()).WriteString("srv", "CAFile", "certs/ca.pem");
    TF_Config d;
    QCOMPARE(TextOf(d, "edt_Host_Srv"), QStringLiteral("http://srv:9000"));
    QCOMPARE(TextOf(d, "edt_User_Srv"), QStringLiteral("bob"));
    // The tpPG kind written above is expected to select combo index 2.
    QCOMPARE(Kinds(d)->currentIndex(), 2);
    QCOMPARE(TextOf(d, "edt_Porta_db"), QStringLiteral("5432"));
    QCOMPARE(TextOf(d, "edt_Dll_db"), QStringLiteral("/usr/lib/libpq.so.5"));

    Kinds(d)->setCurrentIndex(5);
    EditOf(d, "edt_Porta_db")->clear();
    // The keys are typed one by one and the edit drops everything except digits, so "3a0-5 0"
    // leaves "3050".
    QTest::keyClicks(EditOf(d, "edt_Porta_db"), QStringLiteral("3a0-5 0"));  // digits only
    QCOMPARE(TextOf(d, "edt_Porta_db"), QStringLiteral("3050"));
    EditOf(d, "edt_User_Srv")->setText(QStringLiteral("carla"));
    MessageLog log;
    Click(d, "btn_Save");
    QCOMPARE(log.Only(), std::string("Salvo com sucesso!"));
    iParamsDB::Ptr db = TParamsDB::New("db")->ReadIni();
    // Combo index 5 ("SQLite", as firstOpeningAndSavingDefaults shows) is saved as kind 5.
    QCOMPARE(int(db->TipoSgdb()), 5);
    QCOMPARE(db->Port(), 3050);
    // The database name and catalog were not touched in the dialog, and they must survive the
    // save.
    QCOMPARE(db->Database(), std::string("vendas"));
    QCOMPARE(db->Catalog(), std::string("cat"));
    // The server port is always written as 0.
    QVERIFY(SettingsBytes().contains("[srv]\nHost=http://srv:9000\nPort=0\nUser=carla\n"));
    QCOMPARE(ini::IniFile(SettingsPath()).ReadString("srv", "CAFile", ""), std::string("certs/ca.pem"));
  }

  // An empty port edit saves as 0, and no chosen kind (index -1) saves kind 255 with an empty
  // driver.
  void emptyPortAndNoKindChosen() {
    TF_Config d;
    EditOf(d, "edt_Host_Srv")->setText(QStringLiteral("http://h"));
    EditOf(d, "edt_Porta_db")->clear();
    Kinds(d)->setCurrentIndex(-1);
    // Here the log only diverts any message away from the previous handler; its texts are not
    // checked.
    MessageLog log;
    Click(d, "btn_Save");
    iParamsDB::Ptr db = TParamsDB::New("db")->ReadIni();
    QCOMPARE(db->Port(), 0);
    QCOMPARE(int(db->TipoSgdb()), 255);
    QCOMPARE(db->Driver(), std::string());
  }

  void blankAddressWritesNothing() {
    TF_Config d;
    // The snapshot is taken after construction, because constructing the dialog may itself create
    // or write the file.
    const QByteArray before = SettingsBytes();
    // Spaces and a tab count as a blank address, so nothing is written, not even the changed
    // database name.
    EditOf(d, "edt_Host_Srv")->setText(QStringLiteral(" \t "));
    EditOf(d, "edt_Database_db")->setText(QStringLiteral("outra"));
    MessageLog log;
    Click(d, "btn_Save");
    QCOMPARE(log.Only(), std::string("URL de conex\xC3\xA3o n\xC3\xA3o informado!"));
    QCOMPARE(SettingsBytes(), before);
    QCOMPARE(d.result(), int(QDialog::Rejected));
  }

  void cancelAndTitleBarCloseWriteNothing() {
    { TF_Config opened; }
    const QByteArray before = SettingsBytes();
    // The first round presses Cancel and the second closes the window the way a title-bar close
    // does.
    for (bool titleBar : {false, true}) {
      TF_Config d;
      d.show();
      EditOf(d, "edt_Host_Srv")->setText(QStringLiteral("http://mudou"));
      MessageLog log;
      if (titleBar) {
        d.close();
      } else {
        Click(d, "btn_Cancel");
      }
      QVERIFY(!d.isVisible());
      QVERIFY(log.Texts.empty());
      QCOMPARE(SettingsBytes(), before);
    }
  }

  // A write that fails: no message, the dialog stays open.
  void failedSaveShowsNothing() {
    TF_Config d;
    d.show();
    EditOf(d, "edt_Host_Srv")->setText(QStringLiteral("http://h"));
    const QString path = QString::fromStdString(SettingsPath());
    QFile::remove(path);
    // With a folder in the file's place the write fails, which is the failing save under test.
    QVERIFY(QDir().mkdir(path));  // the settings file's place is taken by a folder
    MessageLog log;
    Click(d, "btn_Save");
    // The folder is removed before the checks, because a failed QVERIFY returns at once and would
    // leave it behind for the next cases.
    QDir().rmdir(path);
    QVERIFY(log.Texts.empty());
    QVERIFY(d.isVisible());
  }

  // Execute shows the dialog modally, holds it in F_Config while open and frees it after.
  void executeHoldsTheGlobalReferenceWhileOpen() {
    QVERIFY(F_Config == nullptr);
    bool seen = false;
    // Execute blocks in its modal loop, so a zero-delay timer is the way to run code while the
    // dialog is open. The lambda records what it saw and presses Cancel so that Execute returns.
    QTimer::singleShot(0, [&] {
      seen = F_Config != nullptr && QApplication::activeModalWidget() == F_Config;
      if (F_Config != nullptr) F_Config->findChild<QPushButton*>("btn_Cancel")->click();
    });
    TF_Config::Execute();
    QVERIFY(seen);
    QVERIFY(F_Config == nullptr);
  }
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(ConfigDialogTest)
#include "ConfigDialogTest.moc"
