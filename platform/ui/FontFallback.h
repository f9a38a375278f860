#pragma once
// Picks a font family that is installed: the first of the wanted families that the font
// database knows, else the closest generic face (fixed pitch or proportional). Widgets that
// take a single family name (the code editor) need a concrete one, not a fallback list.
#include <QFont>
#include <QString>
#include <QStringList>

namespace bramble::ui {

QString InstalledFamily(const QStringList& aWanted, bool aFixedPitch);

// A font of the first installed family of `aWanted`, `aPixelSize` pixels high.
QFont PickFont(const QStringList& aWanted, int aPixelSize, bool aFixedPitch = false,
               bool aBold = false);

}  // namespace bramble::ui
