#pragma once
// The splitter behind TJsonBase::Split and every container's Parse: cuts a text at top-level
// delimiters, passing over strings, arrays and objects as whole units ("skips").
//
// A skip opened by a double quote ends at the next unescaped double quote; one opened by "["
// or "{" ends at its matching closer, with strings and further brackets nested inside (closers
// of the other kind are ordinary characters there). A skip that reaches the end of the text
// runs to the end. Where a skip ends depends only on the characters after its opener, so a
// parse finds the ends of all long skips of its text in one pass up front: the containers
// below look them up instead of walking the same characters again at every nesting level.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace bramble::json_detail {

// S without the characters at or below U+0020 at both ends.
inline std::string_view TrimView(std::string_view S) {
  std::size_t b = 0;
  std::size_t e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= 0x20) --e;
  return S.substr(b, e - b);
}

// What one Parse call shares with every container below it: the ends of the bracket skips of
// its whole text, found in one pass before the first container is split (so that no character
// is walked again at every nesting level), and how many more values the parse may create.
class TParseContext {
 public:
  // Skips shorter than this are cheaper to walk again than to look up.
  static constexpr std::size_t kMinLength = 32;

  // aText: the whole text of the parse; every container below splits a part of it.
  explicit TParseContext(std::string_view aText);

  // The end of the bracket skip opened at aOpener (a "[" or "{" inside the text), or null when
  // none is known (a short skip: walk it).
  const char* Find(const char* aOpener) const;

  std::size_t ValuesLeft() const { return FValuesLeft; }
  // Takes aCount values from the budget of the parse; false when fewer are left.
  bool TakeValues(std::size_t aCount) {
    if (aCount > FValuesLeft) return false;
    FValuesLeft -= aCount;
    return true;
  }

 private:
  const char* FBase = nullptr;
  // The skips of at least kMinLength by ascending opener: the opener's offset in the text and
  // the offset just past the skip's end (the text's end for a skip that never closes).
  struct TSkip {
    std::uint32_t Opener;
    std::uint32_t End;
  };
  std::vector<TSkip> FSkips;
  std::size_t FValuesLeft;
};

// P points at an opening double quote; returns the position after the closing one, or End.
// Inside a string a backslash hides the character after it.
inline const char* StringSkipEnd(const char* P, const char* End) {
  const char* from = P + 1;
  for (;;) {
    const void* q = std::memchr(from, '"', static_cast<std::size_t>(End - from));
    if (q == nullptr) return End;
    const char* quote = static_cast<const char*>(q);
    // The quote is escaped when an odd run of backslashes stands right before it.
    const char* b = quote;
    while (b > P + 1 && b[-1] == '\\') --b;
    if (((quote - b) & 1) == 0) return quote + 1;
    from = quote + 1;
  }
}

// P points at "[" or "{"; returns the position after the matching closer, or End.
const char* BracketSkipEnd(const char* P, const char* End);

// The end of the skip opened at P (a double quote, "[" or "{"), never beyond End.
inline const char* SkipEnd(const char* P, const char* End, const TParseContext* Context) {
  if (*P == '"') return StringSkipEnd(P, End);
  if (Context != nullptr) {
    if (const char* known = Context->Find(P)) return known <= End ? known : End;
  }
  return BracketSkipEnd(P, End);
}

// Calls OnPiece(trimmed piece) for each top-level piece of S cut at Delimiter, in order; a
// last piece that is empty is dropped. A U+0000 at top level ends the text. OnPiece returns
// false to stop the scan early.
template <class F>
void ForEachPiece(std::string_view S, char Delimiter, const TParseContext* Context, F&& OnPiece) {
  const char* p = S.data();
  const char* end = p + S.size();
  const char* start = p;
  while (p < end) {
    const char c = *p;
    if (c == Delimiter) {
      if (!OnPiece(TrimView(std::string_view(start, static_cast<std::size_t>(p - start))))) {
        return;
      }
      start = ++p;
    } else if (c == '"' || c == '[' || c == '{') {
      p = SkipEnd(p, end, Context);
    } else if (c == '\0') {
      end = p;
    } else {
      ++p;
    }
  }
  const std::string_view last =
      TrimView(std::string_view(start, static_cast<std::size_t>(end - start)));
  if (!last.empty()) OnPiece(last);
}

// The pieces of one container text, collected before the items are made so that the item
// list is allocated once. Short lists stay on the call stack.
class TPieces {
 public:
  void Add(std::string_view Piece) {
    if (FCount < kInline) {
      FInline[FCount] = Piece;
    } else {
      if (FCount == kInline) FSpill.assign(FInline, FInline + kInline);
      FSpill.push_back(Piece);
    }
    ++FCount;
  }
  std::size_t Count() const { return FCount; }
  std::string_view operator[](std::size_t i) const {
    return FCount <= kInline ? FInline[i] : FSpill[i];
  }

 private:
  static constexpr std::size_t kInline = 32;
  std::string_view FInline[kInline];
  std::vector<std::string_view> FSpill;
  std::size_t FCount = 0;
};

// Collects the items of a container's inner text (cut at top-level commas) and takes them from
// the parse's value budget; false, with the collection stopped early, when they do not fit.
inline bool CollectItems(std::string_view Inner, TParseContext& Context, TPieces& Pieces) {
  const std::size_t left = Context.ValuesLeft();
  ForEachPiece(Inner, ',', &Context, [&](std::string_view piece) {
    Pieces.Add(piece);
    return Pieces.Count() <= left;
  });
  return Context.TakeValues(Pieces.Count());
}

}  // namespace bramble::json_detail
