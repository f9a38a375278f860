/*
 * Draws glyphs of a bundled icon font as square pixmaps for toolbar and button icons. The font is
 * registered once per process on first use, and every list shares that family. Each list keeps its
 * own code points, pixel size and pen colour, and renders a glyph on demand when a pixmap or icon
 * is asked for.
 */
#include "platform/ui/CharImageList.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

static void LoadIconFontResource() { Q_INIT_RESOURCE(IconFont); }

namespace bramble::ui {

QString TCharImageList::FontFamily() {
  // The lambda runs once, on the first call, under C++'s thread-safe static initialisation. A
  // failed registration caches an empty family for the rest of the process.
  static const QString family = [] {
    // The resource lives in a static library: it must be registered by hand.
    LoadIconFontResource();
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/fontawesome.ttf"));
    const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString{} : families.first();
  }();
  return family;
}

TCharImageList::TCharImageList(int aSize, QColor aColor) : size_(aSize), color_(aColor) {
  // Called only so that the font is registered before the first pixmap is drawn.
  FontFamily();
}

int TCharImageList::Add(char32_t aCodePoint) {
  codePoints_.push_back(aCodePoint);
  // Duplicates are kept, so the same code point can occupy several indices.
  return Count() - 1;
}

QPixmap TCharImageList::Pixmap(int aIndex, int aSize) const {
  // A size of zero or less falls back to the list's own size.
  const int size = aSize > 0 ? aSize : size_;
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QFont font(FontFamily());
  // Another family's glyph must never stand in for a missing icon.
  font.setStyleStrategy(QFont::NoFontMerging);
  // The glyph fills 7/8 of the square: 24 pixels gives 21, and 16 gives 14.
  font.setPixelSize(size * 7 / 8);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(color_);
  // An out-of-range index throws std::out_of_range from at().
  const char32_t codePoint = CodePoint(aIndex);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
  return pixmap;
}

}  // namespace bramble::ui
