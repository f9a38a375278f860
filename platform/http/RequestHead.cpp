/*
 * Checks a request head for framing and routing problems and returns 0, 400 or 501.
 * Transfer-Encoding is judged first: every coding in every such field must be a registered one,
 * and the only framing read is chunked alone on HTTP/1.1 with no Content-Length. Host and
 * Authorization fields are then counted, Host values are validated, and the target must be an
 * absolute path or an http(s) URI. RawHeadFields turns raw field lines into views, so that a head
 * the parser refused can be run through the same check. All returned views point into the caller's
 * text.
 */
#include "platform/http/RequestHead.h"

#include <algorithm>
#include <array>

#include "platform/core/AsciiCase.h"

namespace bramble::http {

namespace {

constexpr int kBadRequest = 400;
constexpr int kNotImplemented = 501;

// Codings registered for HTTP; any other is unknown to this server.
constexpr std::array<std::string_view, 7> kKnownCodings = {
    "chunked", "identity", "gzip", "deflate", "compress", "x-gzip", "x-compress"};

// For example, " \tgzip " yields "gzip", and a value made only of blanks yields an empty view.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Every coding named in every Transfer-Encoding field, in order.
std::vector<std::string_view> Codings(const std::vector<HeadField>& fields) {
  std::vector<std::string_view> codings;
  for (const auto& field : fields) {
    if (!EqualsIgnoringCase(field.name, "Transfer-Encoding")) continue;
    std::string_view rest = field.value;
    // "gzip ; q=1, chunked" yields "gzip" and "chunked". An empty element, as in "chunked,,",
    // yields an empty coding, which matches no known coding and so answers 501.
    for (;;) {
      const auto comma = rest.find(',');
      // Parameters (";q=...") do not change which coding it is.
      std::string_view coding = rest.substr(0, comma);
      coding = TrimBlanks(coding.substr(0, coding.find(';')));
      codings.push_back(coding);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  return codings;
}

int TransferEncodingStatus(unsigned version, const std::vector<HeadField>& fields) {
  const auto codings = Codings(fields);
  if (codings.empty()) return 0;
  // Unknown codings are looked for before the framing rules: "gzip, foo" answers 501, while "gzip,
  // chunked" answers 400 because it has more than one coding.
  for (const auto coding : codings) {
    const bool known = std::any_of(kKnownCodings.begin(), kKnownCodings.end(),
                                   [&](std::string_view k) { return EqualsIgnoringCase(coding, k); });
    if (!known) return kNotImplemented;
  }
  // Only the presence of a Content-Length field counts here, not its value.
  const bool withLength = std::any_of(fields.begin(), fields.end(), [](const HeadField& f) {
    return EqualsIgnoringCase(f.name, "Content-Length");
  });
  // Only a body framed by chunked alone is read; compressed request bodies are not decoded.
  if (version < 11 || withLength || codings.size() != 1 ||
      !EqualsIgnoringCase(codings.front(), "chunked")) {
    return kBadRequest;
  }
  return 0;
}

bool IsHostChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// host [":" port], the host a name, an IPv4 address or a bracketed IP literal.
bool IsValidHost(std::string_view value) {
  value = TrimBlanks(value);
  std::string_view host = value;
  // For "[::1]:8080" the literal is "::1" and the rest is ":8080". AllDigits of an empty text is
  // true, so "[::1]:" also passes.
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view literal = value.substr(1, close - 1);
    const bool literalOk = !literal.empty() && std::all_of(literal.begin(), literal.end(), [](char c) {
      return IsHostChar(c) || c == ':';
    });
    const std::string_view rest = value.substr(close + 1);
    return literalOk && (rest.empty() || (rest.front() == ':' && AllDigits(rest.substr(1))));
  }
  // The first colon splits off the port, so "example.com:80" leaves the host "example.com". An
  // empty value has an empty host, which passes.
  const auto colon = value.find(':');
  if (colon != std::string_view::npos) {
    if (!AllDigits(value.substr(colon + 1))) return false;
    host = value.substr(0, colon);
  }
  return std::all_of(host.begin(), host.end(), IsHostChar);
}

bool IsValidTarget(std::string_view target) {
  const bool visibleAscii = std::all_of(target.begin(), target.end(),
                                        [](char c) { return c > ' ' && c < 0x7f; });
  if (!visibleAscii || target.empty()) return false;
  if (target.front() == '/') return true;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.size() > scheme.size() &&
        EqualsIgnoringCase(target.substr(0, scheme.size()), scheme)) {
      return true;
    }
  }
  return false;
}

}  // namespace

int CheckRequestHead(unsigned version, std::string_view target,
                     const std::vector<HeadField>& fields) {
  // A Transfer-Encoding status wins over any Host or target problem.
  if (const int status = TransferEncodingStatus(version, fields)) return status;
  std::size_t hosts = 0;
  std::size_t authorizations = 0;
  for (const auto& field : fields) {
    if (EqualsIgnoringCase(field.name, "Host")) {
      ++hosts;
      if (!IsValidHost(field.value)) return kBadRequest;
    } else if (EqualsIgnoringCase(field.name, "Authorization")) {
      ++authorizations;
    }
  }
  // HTTP/1.0 may leave out Host, but may not repeat it.
  if (hosts > 1 || (version >= 11 && hosts == 0) || authorizations > 1) return kBadRequest;
  if (!IsValidTarget(target)) return kBadRequest;
  return 0;
}

std::vector<HeadField> RawHeadFields(std::string_view lines) {
  std::vector<HeadField> fields;
  for (;;) {
    // Parsing stops at the first empty line or at a final line with no CRLF, which is dropped.
    // Lines without a colon are skipped.
    const auto lineEnd = lines.find("\r\n");
    const std::string_view line = lines.substr(0, lineEnd);
    if (line.empty() || lineEnd == std::string_view::npos) break;
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      fields.push_back({line.substr(0, colon), TrimBlanks(line.substr(colon + 1))});
    }
    lines = lines.substr(lineEnd + 2);
  }
  return fields;
}

}  // namespace bramble::http
