#pragma once
// Checks on a request head that the HTTP parser lets through but the HTTP standard calls
// malformed, and that matter here because a proxy in front may read the request differently
// (request smuggling) or because routing relies on them.
#include <string_view>
#include <vector>

namespace bramble::http {

struct HeadField {
  std::string_view name;
  std::string_view value;
};

// 0 when the head is acceptable, else the status to answer:
//   400 for a Transfer-Encoding other than exactly "chunked" (or any at all on HTTP/1.0),
//       Transfer-Encoding together with Content-Length, a missing, repeated or invalid Host on
//       HTTP/1.1 (repeated or invalid on HTTP/1.0), a repeated Authorization, or a target that
//       is neither an absolute path nor an absolute http(s) URI;
//   501 for a transfer coding this server does not know.
// `version` is 10 or 11.
int CheckRequestHead(unsigned version, std::string_view target,
                     const std::vector<HeadField>& fields);

// The header fields in raw field lines ("name: value" CRLF ..., up to an empty line), for when
// the parser refused a head and the fields it had not taken yet tell which answer applies.
std::vector<HeadField> RawHeadFields(std::string_view lines);

}  // namespace bramble::http
