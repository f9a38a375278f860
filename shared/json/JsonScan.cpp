#include "shared/json/JsonScan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "shared/json/JsonTypes.h"

namespace bramble::json_detail {
namespace {

// The characters that matter inside an array or object skip.
constexpr std::array<bool, 256> MakeBracketSpecial() {
  std::array<bool, 256> t{};
  t['"'] = t['['] = t[']'] = t['{'] = t['}'] = true;
  return t;
}
constexpr std::array<bool, 256> kBracketSpecial = MakeBracketSpecial();

constexpr std::uint32_t kNoSlot = UINT32_MAX;

struct TOpenSkip {
  std::uint32_t Slot;  // the skip's place in the index being built (unused elsewhere)
  char Closer;
};

// The skips open at one moment: the common shallow case lives on the call stack, deeper
// nesting (untrusted texts can nest arbitrarily) spills into the heap.
class TSkipStack {
 public:
  bool Empty() const { return FSize == 0; }
  std::size_t Size() const { return FSize; }
  TOpenSkip& Top() { return FSize <= kInline ? FInline[FSize - 1] : FSpill[FSize - kInline - 1]; }
  void Push(TOpenSkip s) {
    if (FSize < kInline) {
      FInline[FSize] = s;
    } else {
      FSpill.push_back(s);
    }
    ++FSize;
  }
  void Pop() {
    if (FSize > kInline) FSpill.pop_back();
    --FSize;
  }

 private:
  static constexpr std::size_t kInline = 32;
  std::array<TOpenSkip, kInline> FInline{};
  std::vector<TOpenSkip> FSpill;
  std::size_t FSize = 0;
};

}  // namespace

const char* BracketSkipEnd(const char* P, const char* End) {
  TSkipStack open;
  open.Push({0, *P == '[' ? ']' : '}'});
  const char* p = P + 1;
  while (p < End) {
    const char c = *p;
    if (!kBracketSpecial[static_cast<unsigned char>(c)]) {
      ++p;
      continue;
    }
    if (c == open.Top().Closer) {
      ++p;
      open.Pop();
      if (open.Empty()) return p;
    } else if (c == '"') {
      p = StringSkipEnd(p, End);
    } else if (c == '[' || c == '{') {
      open.Push({0, c == '[' ? ']' : '}'});
      ++p;
    } else {
      ++p;  // a closer of the other kind is an ordinary character here
    }
  }
  return End;
}

TParseContext::TParseContext(std::string_view aText)
    : FBase(aText.data()), FValuesLeft(JsonParseValueLimit()) {
  // Offsets are 32-bit; a longer text (far beyond any body the programs accept) is split
  // without the index, walking each skip again.
  if (aText.size() >= UINT32_MAX) return;
  // Deep nesting can open a skip every other character. Under a value limit the index is
  // bounded to half the text's size (three quarters while it grows), since the parse stops
  // early anyway, and skips beyond it are walked when split; without one it takes every skip,
  // a small part of what the tree of such a text takes.
  const std::size_t maxEntries = FValuesLeft == SIZE_MAX ? aText.size() / 2 + 64
                                                         : aText.size() / (2 * sizeof(TSkip)) + 64;
  // One walk with the rules of a bracket skip, over the whole text: a skip opened anywhere
  // ends where this walk closes it, since its end depends only on the characters after it.
  // Strings are skipped wherever they start, as every split does.
  TSkipStack open;
  const char* p = aText.data();
  const char* const end = p + aText.size();
  while (p < end) {
    const char c = *p;
    if (!kBracketSpecial[static_cast<unsigned char>(c)]) {
      ++p;
    } else if (c == '"') {
      p = StringSkipEnd(p, end);
    } else if (c == '[' || c == '{') {
      // Slots are taken in opening order, so the index stays sorted by opener. A full index
      // takes no more (those skips are walked when split), but the walk goes on: the skips
      // already in it still need their ends.
      std::uint32_t slot = kNoSlot;
      if (FSkips.size() < maxEntries) {
        if (FSkips.size() == FSkips.capacity())
          FSkips.reserve(std::min(maxEntries, std::max<std::size_t>(64, FSkips.size() * 2)));
        slot = static_cast<std::uint32_t>(FSkips.size());
        FSkips.push_back({static_cast<std::uint32_t>(p - FBase), 0});
      }
      open.Push({slot, c == '[' ? ']' : '}'});
      ++p;
    } else {
      if (!open.Empty() && c == open.Top().Closer) {
        const std::uint32_t slot = open.Top().Slot;
        const auto after = static_cast<std::uint32_t>(p + 1 - FBase);
        if (slot != kNoSlot) {
          // A short skip holds no long one, so its slot is the last: it is dropped again.
          if (after - FSkips[slot].Opener < kMinLength && slot + 1 == FSkips.size())
            FSkips.pop_back();
          else
            FSkips[slot].End = after;
        }
        open.Pop();
      }
      ++p;
    }
  }
  for (; !open.Empty(); open.Pop())
    if (open.Top().Slot != kNoSlot) FSkips[open.Top().Slot].End = static_cast<std::uint32_t>(aText.size());
}

const char* TParseContext::Find(const char* aOpener) const {
  if (FSkips.empty() || aOpener < FBase) return nullptr;
  const auto offset = static_cast<std::size_t>(aOpener - FBase);
  const auto it = std::lower_bound(FSkips.begin(), FSkips.end(), offset,
                                   [](const TSkip& a, std::size_t b) { return a.Opener < b; });
  if (it == FSkips.end() || it->Opener != offset) return nullptr;
  return FBase + it->End;
}

}  // namespace bramble::json_detail

namespace bramble {
namespace {
std::atomic<std::size_t> gParseValueLimit{0};
}  // namespace

void SetJsonParseValueLimit(std::size_t aValues) {
  gParseValueLimit.store(aValues, std::memory_order_relaxed);
}

std::size_t JsonParseValueLimit() {
  const std::size_t limit = gParseValueLimit.load(std::memory_order_relaxed);
  return limit == 0 ? SIZE_MAX : limit;
}

}  // namespace bramble
