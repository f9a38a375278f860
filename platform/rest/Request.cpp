/*
 * Turns a request's parameters into one HTTP exchange. Parameters are kept in insertion order:
 * add-by-name reuses an entry whose name matches ignoring ASCII case, while body parts are always
 * appended under generated names. FullRequestURL joins the client's base address with the resource
 * and suffix, fills {name} segments and, when asked, appends the query. Execute uses LayoutOf to
 * decide where get-or-post parameters go and builds a Wire of header lines, cookie and body. It
 * refuses header lines holding line breaks, hands the Wire to Perform, then fires the callbacks
 * and the status-500 exception.
 */
#include "platform/rest/Request.h"

#include <algorithm>

#include "platform/core/AsciiCase.h"
#include "platform/core/Exception.h"
#include "platform/rest/BasicAuthenticator.h"
#include "platform/rest/Client.h"
#include "platform/rest/Response.h"
#include "platform/rest/Transfer.h"

namespace bramble::rest {

namespace {

// Joins two address pieces with exactly one "/" between them.
std::string JoinPath(std::string_view Left, std::string_view Right) {
  // An empty piece adds no slash: the other piece comes back unchanged, trailing or leading
  // slashes included.
  if (Right.empty()) return std::string(Left);
  if (Left.empty()) return std::string(Right);
  while (!Left.empty() && Left.back() == '/') Left.remove_suffix(1);
  while (!Right.empty() && Right.front() == '/') Right.remove_prefix(1);
  std::string Out(Left);
  Out += '/';
  Out += Right;
  return Out;
}

std::string Encoded(const Parameter& P, std::string_view Text) {
  // Used for names and values alike: a parameter flagged poDoNotEncode goes out verbatim, every
  // other one through UrlEncode.
  return P.Options.Contains(ParameterOption::poDoNotEncode) ? std::string(Text) : UrlEncode(Text);
}

void ReplaceAll(std::string& Text, std::string_view From, std::string_view To) {
  // An empty pattern would match at every position without advancing, so it is ignored.
  if (From.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // expanded again: "{id}" replaced by "{id}x" happens once per occurrence.
  for (std::size_t Pos = Text.find(From); Pos != std::string::npos;
       Pos = Text.find(From, Pos + To.size()))
    Text.replace(Pos, From.size(), To);
}

bool MethodTakesForm(Method M) {
  return M != Method::Get;
}

// How the parameters of a request split between address and body.
struct Layout {
  bool HasFiles = false;
  std::size_t BodyParts = 0;
  bool FormInBody = false;  // get-or-post parameters travel in the body
};

Layout LayoutOf(const std::vector<Parameter>& Params, Method M) {
  Layout L;
  bool HasGetOrPost = false;
  for (const Parameter& P : Params) {
    L.HasFiles |= P.Kind == ParameterKind::File;
    L.BodyParts += P.Kind == ParameterKind::RequestBody;
    HasGetOrPost |= P.Kind == ParameterKind::GetOrPost;
  }
  // Get-or-post fields go in the body only for a non-GET method, and only when the body is not one
  // or more raw parts alone. Examples: POST with fields and no body part puts them in the body;
  // with one or two body parts and no file they go to the query; adding a file brings them back
  // into the body.
  L.FormInBody = MethodTakesForm(M) && HasGetOrPost && (L.HasFiles || L.BodyParts == 0);
  return L;
}

// A header line travels as given; a line break inside it would start another header or the
// body, so such a line is refused rather than sent.
void CheckHeaderLine(const std::string& Line) {
  // The view has length 3 so the NUL is part of the searched set; a plain literal would end at the
  // NUL.
  if (Line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw Exception("Invalid header: a header name or value holds a line break or NUL");
}

}  // namespace

std::string UrlEncode(std::string_view Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    unsigned char U = static_cast<unsigned char>(C);
    bool Unreserved = (U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') || (U >= '0' && U <= '9') ||
                      U == '-' || U == '.' || U == '_' || U == '~';
    if (Unreserved) {
      Out += C;
    } else {
      Out += '%';
      // Every other byte becomes "%" and two upper-case hex digits: a space (0x20) gives "%20",
      // "/" (0x2F) gives "%2F".
      Out += kHex[U >> 4];
      Out += kHex[U & 15];
    }
  }
  return Out;
}

Parameter& Request::AddItem(std::string_view Name, std::string_view Value, ParameterKind Kind,
                            ParameterOptions Options) {
  // A parameter of the same name is reused in place, keeping its position and its original
  // spelling of the name; content and content type are reset below, so turning a file part into a
  // plain item drops its bytes.
  Parameter* P = ParameterByName(Name);
  if (P == nullptr) {
    P = &FParams.emplace_back();
    P->Name = std::string(Name);
  }
  P->Value = std::string(Value);
  P->Kind = Kind;
  P->Options = Options;
  P->ContentType = rest::ContentType::None;
  P->Content.clear();
  P->HasContent = false;
  return *P;
}

Parameter* Request::ParameterByName(std::string_view Name) {
  // Returns the first match in insertion order.
  for (Parameter& P : FParams)
    if (EqualsIgnoringCase(P.Name, Name)) return &P;
  return nullptr;
}

void Request::DeleteParameter(std::string_view Name) {
  std::erase_if(FParams, [&](const Parameter& P) { return EqualsIgnoringCase(P.Name, Name); });
}

void Request::AddBody(std::string Content, rest::ContentType Type) {
  Parameter& P = FParams.emplace_back();
  // The counter is never reset, so ClearBody followed by AddBody still yields a fresh name: body1,
  // body2, then body3.
  P.Name = "body" + std::to_string(++FBodyCounter);
  P.Kind = ParameterKind::RequestBody;
  P.ContentType = Type;
  P.Content = std::move(Content);
  P.HasContent = true;
}

void Request::AddFile(std::string_view Name, std::string_view FileName, std::string Content,
                      rest::ContentType Type) {
  // AddItem replaces any parameter of that name, so a second file under the same field name
  // overwrites the first; the value holds the file name.
  Parameter& P = AddItem(Name, FileName, ParameterKind::File);
  P.ContentType = Type;
  P.Content = std::move(Content);
  P.HasContent = true;
}

void Request::ClearBody() {
  // Only raw body parts go; file parts and all other parameters remain.
  std::erase_if(FParams, [](const Parameter& P) { return P.Kind == ParameterKind::RequestBody; });
}

std::string Request::FullRequestURL(bool IncludeParams) const {
  // Without a client the base address is empty and the result starts with the resource.
  std::string Url =
      JoinPath(JoinPath(Client ? Client->BaseURL : std::string(), Resource), ResourceSuffix);
  for (const Parameter& P : FParams)
    if (P.Kind == ParameterKind::UrlSegment)
      ReplaceAll(Url, "{" + P.Name + "}", Encoded(P, P.Value));
  if (!IncludeParams) return Url;

  Layout L = LayoutOf(FParams, Method);
  std::string Query;
  for (const Parameter& P : FParams) {
    // Query parameters always land here; get-or-post ones only when LayoutOf keeps them out of the
    // body, as on every GET.
    bool InQuery =
        P.Kind == ParameterKind::Query || (P.Kind == ParameterKind::GetOrPost && !L.FormInBody);
    if (!InQuery) continue;
    if (!Query.empty()) Query += '&';
    Query += Encoded(P, P.Name);
    Query += '=';
    Query += Encoded(P, P.Value);
  }
  if (!Query.empty()) {
    // If the address already carries a "?", the new pairs are joined with "&" instead.
    Url += Url.find('?') == std::string::npos ? '?' : '&';
    Url += Query;
  }
  return Url;
}

void Request::Execute() {
  if (Client == nullptr || Response == nullptr)
    throw Exception("Request has no client or no response");
  // The response is emptied first, as Perform expects, and the client's fallback charset applies
  // when the answer names none.
  Response->Reset();
  Response->SetFallbackCharset(Client->FallbackCharsetEncoding);

  Wire W;
  W.Url = FullRequestURL(true);
  W.Method = Method;
  W.UserAgent = Client->UserAgent;
  W.AcceptEncoding = AcceptEncoding;
  W.TimeoutMs = Timeout;
  // The per-request limit is capped by the class limit: asking for 2^31 bytes still allows only
  // 2^30.
  W.MaxBodyBytes = std::min(MaxResponseBodyBytes, kMaxResponseBodyBytes);
  W.Proxy = Client->Proxy;
  W.CAFile = Client->CAFile;

  if (!Accept.empty()) W.Headers.push_back("Accept: " + Accept);
  if (!AcceptCharset.empty()) W.Headers.push_back("Accept-Charset: " + AcceptCharset);

  bool ExplicitContentType = false;
  std::string Cookie;
  for (const Parameter& P : FParams) {
    if (P.Kind == ParameterKind::HttpHeader) {
      // With an authenticator present, an Authorization header parameter is skipped so only one
      // Authorization line goes out.
      if (Client->Authenticator != nullptr && EqualsIgnoringCase(P.Name, "Authorization")) {
        continue;  // the authenticator's credentials take its place
      }
      ExplicitContentType |= EqualsIgnoringCase(P.Name, "Content-Type");
      // Header values are percent-encoded unless flagged poDoNotEncode; the name is sent as given.
      W.Headers.push_back(P.Name + ": " + Encoded(P, P.Value));
    } else if (P.Kind == ParameterKind::Cookie && !P.Name.empty()) {
      // Cookie parameters are joined as "a=1; b=2"; those with an empty name are dropped.
      if (!Cookie.empty()) Cookie += "; ";
      Cookie += P.Name + "=" + Encoded(P, P.Value);
    }
  }
  if (Client->Authenticator != nullptr)
    W.Headers.push_back("Authorization: " + Client->Authenticator->AuthorizationValue());
  W.Cookie = Cookie;

  // Body.
  Layout L = LayoutOf(FParams, Method);
  std::string BodyType;
  // A GET never carries a body: its parts, files and form fields stay behind.
  const bool CarriesBody = Method != rest::Method::Get;
  // Files or more than one body part force a multipart body; get-or-post fields join it only when
  // LayoutOf placed them in the body.
  if (CarriesBody && (L.HasFiles || L.BodyParts > 1)) {
    W.SendsBody = true;
    W.Multipart = true;
    for (const Parameter& P : FParams) {
      if (P.Kind == ParameterKind::File) {
        W.Parts.push_back(
            {P.Name, P.Content, P.Value, std::string(ContentTypeText(P.ContentType)), true});
      } else if (P.Kind == ParameterKind::RequestBody) {
        // A body part without content bytes sends its value text instead.
        W.Parts.push_back({P.Name, P.HasContent ? P.Content : P.Value, "",
                           std::string(ContentTypeText(P.ContentType)), false});
      } else if (P.Kind == ParameterKind::GetOrPost && L.FormInBody) {
        W.Parts.push_back({P.Name, P.Value, "", "", false});
      }
    }
  } else if (CarriesBody && L.BodyParts > 0) {
    W.SendsBody = true;
    for (const Parameter& P : FParams) {
      if (P.Kind != ParameterKind::RequestBody) continue;
      // Exactly one raw body part exists here, since the branch above took every case with more or
      // with files.
      W.RawBody = P.HasContent ? P.Content : P.Value;
      BodyType = ContentTypeText(P.ContentType);
    }
  } else if (L.FormInBody) {
    W.SendsBody = true;
    BodyType = ContentTypeText(rest::ContentType::ApplicationFormUrlEncoded);
    for (const Parameter& P : FParams) {
      if (P.Kind != ParameterKind::GetOrPost) continue;
      if (!W.RawBody.empty()) W.RawBody += '&';
      W.RawBody += Encoded(P, P.Name) + "=" + Encoded(P, P.Value);
    }
  } else if (Method != rest::Method::Get && Method != rest::Method::Delete) {
    W.SendsBody = true;  // an empty body, announced with Content-Length: 0
  }
  // A multipart body gets its type and boundary from the transport, so only a plain body gets a
  // Content-Type here, never over one given as a header parameter; the bare "Content-Type:" line
  // makes libcurl send no Content-Type at all.
  if (!W.Multipart && W.SendsBody && !ExplicitContentType)
    W.Headers.push_back(BodyType.empty() ? std::string("Content-Type:")
                                         : "Content-Type: " + BodyType);
  // Large bodies go out at once instead of waiting for "100 Continue".
  W.Headers.push_back("Expect:");

  // Lines are checked after encoding, so a break can only come from unencoded values, header
  // names, or the request and client fields.
  for (const std::string& Line : W.Headers) CheckHeaderLine(Line);
  CheckHeaderLine(W.Cookie);
  CheckHeaderLine(W.UserAgent);
  CheckHeaderLine(W.AcceptEncoding);

  Perform(W, *Response);

  // Both callbacks run before the status-500 exception; a failure inside Perform throws before
  // either runs.
  if (OnAfterExecute) OnAfterExecute();
  if (Response->StatusCode() >= 400 && OnHTTPProtocolError) OnHTTPProtocolError();
  // Example: a 503 "Service Unavailable" with RaiseExceptionOn500 set raises "HTTP error 503:
  // Service Unavailable" after both callbacks.
  if (Client->RaiseExceptionOn500 && Response->StatusCode() >= 500) {
    std::string Message = "HTTP error " + std::to_string(Response->StatusCode());
    if (!Response->StatusText().empty()) Message += ": " + Response->StatusText();
    throw Exception(Message);
  }
}

}  // namespace bramble::rest
