/*
 * Resolves a wanted family list against the installed fonts, falling back to the system's general
 * or fixed face.
 */
#include "platform/ui/FontFallback.h"

#include <QFontDatabase>

namespace bramble::ui {

QString InstalledFamily(const QStringList& aWanted, bool aFixedPitch) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : aWanted) {
    // The match ignores case but returns the caller's spelling.
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  }
  // An empty list, or one with no installed family, reaches here.
  return QFontDatabase::systemFont(aFixedPitch ? QFontDatabase::FixedFont
                                               : QFontDatabase::GeneralFont)
      .family();
}

QFont PickFont(const QStringList& aWanted, int aPixelSize, bool aFixedPitch, bool aBold) {
  QFont font(InstalledFamily(aWanted, aFixedPitch));
  font.setPixelSize(aPixelSize);
  font.setFixedPitch(aFixedPitch);
  font.setBold(aBold);
  return font;
}

}  // namespace bramble::ui
