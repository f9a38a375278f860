/*
 * Decides where the client's settings file lives before any settings are read. ClientSettingsFile
 * holds the rule and can be tested, and ChooseClientSettingsFile applies it to the running
 * program; when the rule returns empty, the default location is left as it is.
 */
#include "client/SettingsLocation.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

QString ClientSettingsFile(const QString& programFolder, const QString& configFolder,
                           const QString& fileName) {
  // access() rather than QFileInfo::isWritable: it asks the kernel, so it also sees a
  // read-only mount.
  if (::access(QFile::encodeName(programFolder).constData(), W_OK) == 0) return {};
  // For example "/usr/bin" with config "/home/u/.config/Bramble" and "client.ini" gives
  // "/home/u/.config/Bramble/client.ini".
  return QDir(configFolder).filePath(fileName);
}

void ChooseClientSettingsFile() {
  const QFileInfo program(QCoreApplication::applicationFilePath());
  const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  const QString file = ClientSettingsFile(program.absolutePath(), configFolder,
                                          program.completeBaseName() + QStringLiteral(".ini"));
  if (file.isEmpty()) return;
  // The folder is created before the path is set, so the first write of the settings finds it.
  QDir().mkpath(configFolder);
  SetSettingsFile(QFile::encodeName(file).toStdString());
}

}  // namespace bramble
