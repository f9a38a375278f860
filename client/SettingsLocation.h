#pragma once
// Where the client keeps its settings file: beside the program when the program's folder is
// writable (a build tree, a copy in the user's own folder), otherwise in the user's
// configuration folder (an installed program under /usr cannot write beside itself).
#include <QString>

namespace bramble {

// The settings file to use for a program in `programFolder`: empty when that folder is
// writable (the settings stay beside the program), else `configFolder`/`fileName`.
QString ClientSettingsFile(const QString& programFolder, const QString& configFolder,
                           const QString& fileName);

// Chooses the settings file for this process (before any window reads settings) and creates
// the configuration folder when it is the one chosen.
void ChooseClientSettingsFile();

}  // namespace bramble
