/*
 * Holds one HTTP answer: the transport sets status, headers and raw bytes, and the accessors read
 * them back, decoding the body to UTF-8 with the charset named in Content-Type or else the
 * fallback.
 */
#include "platform/rest/Response.h"

#include <charconv>

#include "platform/core/AsciiCase.h"
#include "platform/rest/Charset.h"

namespace bramble::rest {

namespace {

// Every byte up to and including the space counts as blank, so tabs, CR and LF are trimmed too.
std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

}  // namespace

void Response::Reset() {
  FStatusCode = 0;
  FStatusText.clear();
  FHeaders.Clear();
  FRawBytes.clear();
}

void Response::SetStatus(int Code, std::string Text) {
  FStatusCode = Code;
  FStatusText = std::move(Text);
}

std::string Response::ContentType() const {
  std::string Value = FHeaders.Values("Content-Type");
  // Parameters are cut at the first ";": "text/html; charset=utf-8" gives "text/html".
  return std::string(TrimBlanks(std::string_view(Value).substr(0, Value.find(';'))));
}

std::string Response::ContentCharset() const {
  return ContentTypeCharset(FHeaders.Values("Content-Type"));
}

std::uint64_t Response::ContentLength() const {
  std::string Value = FHeaders.Values("Content-Length");
  std::string_view Digits = TrimBlanks(Value);
  std::uint64_t Length = 0;
  auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Length);
  // A missing, empty or partly numeric value such as "12abc" falls back to the number of bytes
  // received.
  if (Digits.empty() || Error != std::errc() || End != Digits.data() + Digits.size())
    return FRawBytes.size();
  return Length;
}

std::string Response::Content() const {
  std::string Charset = ContentCharset();
  if (Charset.empty()) Charset = FFallbackCharset;
  std::string_view Bytes(reinterpret_cast<const char*>(FRawBytes.data()), FRawBytes.size());
  return DecodeToUtf8(Bytes, Charset);
}

}  // namespace bramble::rest
