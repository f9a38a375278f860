#pragma once
// An image list whose images are glyphs of the icon font compiled into the program, all drawn
// in one colour on a transparent background.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <vector>

namespace bramble::ui {

class TCharImageList {
 public:
  // Loads the icon font (once per process). `aSize` is the images' width and height.
  explicit TCharImageList(int aSize = 24, QColor aColor = QColor(0x00, 0x74, 0xAE));

  // Appends the glyph at `aCodePoint`; returns its index.
  int Add(char32_t aCodePoint);
  int Count() const { return static_cast<int>(codePoints_.size()); }
  char32_t CodePoint(int aIndex) const { return codePoints_.at(static_cast<std::size_t>(aIndex)); }
  QColor Color() const { return color_; }
  int Size() const { return size_; }

  // The glyph drawn at the list's size (or `aSize` when given).
  QPixmap Pixmap(int aIndex, int aSize = 0) const;
  QIcon Icon(int aIndex) const { return QIcon(Pixmap(aIndex)); }

  // The family name under which the icon font was registered; empty when it failed to load.
  static QString FontFamily();

 private:
  int size_;
  QColor color_;
  std::vector<char32_t> codePoints_;
};

}  // namespace bramble::ui
