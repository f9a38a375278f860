// Where the client keeps its settings: beside the program when it can write there, in the
// user's configuration folder otherwise (an installed program).
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "client/SettingsLocation.h"

using namespace bramble;

class SettingsLocationTest : public QObject {
  Q_OBJECT

 private slots:
  void besideTheProgramOnlyWhenItsFolderIsWritable() {
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString config = QStringLiteral("/home/someone/.config/Bramble");
    const QString name = QStringLiteral("Bramble_Client.ini");
    const QString inConfig = config + QStringLiteral("/Bramble_Client.ini");

    QCOMPARE(ClientSettingsFile(program.path(), config, name), QString());
    // A folder that does not exist cannot be written, by root either.
    QCOMPARE(ClientSettingsFile(program.filePath(QStringLiteral("missing")), config, name), inConfig);
    if (::geteuid() != 0) {  // root writes into a read-only folder all the same
      QVERIFY(QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::ExeOwner));
      QCOMPARE(ClientSettingsFile(program.path(), config, name), inConfig);
      QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }
};

QTEST_MAIN(SettingsLocationTest)
#include "SettingsLocationTest.moc"
