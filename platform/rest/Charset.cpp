/*
 * Converts received bytes to UTF-8 with iconv and pulls the charset parameter out of a
 * Content-Type value. DecodeToUtf8 opens a converter for the named charset, falling back to a
 * UTF-8-to-UTF-8 one, and drains it through a fixed 16 KiB output buffer, replacing each bad byte
 * with U+FFFD. If no converter can be opened at all, the bytes are returned unchanged.
 */
#include "platform/rest/Charset.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "platform/core/AsciiCase.h"

namespace bramble::rest {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t kChunk = std::size_t{16} * 1024;

struct IconvCloser {
  void operator()(void* Cd) const { iconv_close(static_cast<iconv_t>(Cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

IconvHandle Open(std::string_view Charset) {
  std::string Name(Charset.empty() ? std::string_view("UTF-8") : Charset);
  // iconv_open's failure value is the handle (iconv_t)-1.
  const auto Failed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  iconv_t Cd = iconv_open("UTF-8", Name.c_str());
  // An unknown name falls back to converting UTF-8 to UTF-8, which still checks the bytes so
  // invalid ones are marked.
  if (Cd == Failed) Cd = iconv_open("UTF-8", "UTF-8");
  if (Cd == Failed) return nullptr;
  return IconvHandle(Cd);
}

}  // namespace

std::string DecodeToUtf8(std::string_view Bytes, std::string_view Charset) {
  IconvHandle Cd = Open(Charset);
  if (!Cd) return std::string(Bytes);
  iconv_t Handle = static_cast<iconv_t>(Cd.get());

  std::string Out;
  Out.reserve(Bytes.size());
  char Buffer[kChunk];
  char* In = const_cast<char*>(Bytes.data());
  std::size_t InLeft = Bytes.size();
  while (InLeft > 0) {
    char* OutPtr = Buffer;
    std::size_t OutLeft = sizeof Buffer;
    std::size_t Result = iconv(Handle, &In, &InLeft, &OutPtr, &OutLeft);
    Out.append(Buffer, static_cast<std::size_t>(OutPtr - Buffer));
    if (Result != static_cast<std::size_t>(-1)) break;
    // E2BIG only means Buffer filled up; its output is already appended, so the loop runs again
    // with the buffer empty.
    if (errno == E2BIG) continue;
    // An invalid or truncated sequence: mark it and go on after its first byte.
    Out += kReplacement;
    ++In;
    --InLeft;
    // Resets the converter's shift state so the conversion after the skipped byte starts from the
    // initial state.
    iconv(Handle, nullptr, nullptr, nullptr, nullptr);
  }
  return Out;
}

std::string ContentTypeCharset(std::string_view ContentType) {
  std::string_view Rest(ContentType);
  std::size_t Semi = Rest.find(';');
  // Each ';' starts a parameter; the first one named charset, in any case, wins, so "text/html;
  // Charset=\"utf-8\"" gives utf-8.
  while (Semi != std::string_view::npos) {
    Rest.remove_prefix(Semi + 1);
    Semi = Rest.find(';');
    std::string_view Param = TrimBlanks(Rest.substr(0, Semi));
    std::size_t Eq = Param.find('=');
    if (Eq == std::string_view::npos ||
        !EqualsIgnoringCase(TrimBlanks(Param.substr(0, Eq)), "charset"))
      continue;
    std::string_view Charset = TrimBlanks(Param.substr(Eq + 1));
    if (Charset.size() >= 2 && Charset.front() == '"' && Charset.back() == '"')
      Charset = Charset.substr(1, Charset.size() - 2);
    return std::string(Charset);
  }
  return std::string();
}

}  // namespace bramble::rest
