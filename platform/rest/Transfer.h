#pragma once
// One HTTP exchange over libcurl, described completely by a Wire. Request builds the Wire;
// Perform sends it and fills a Response.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/rest/Client.h"
#include "platform/rest/Types.h"

namespace bramble::rest {

class Response;

// Why an exchange failed below HTTP, in the terms a user can act on.
enum class TransferFailureKind : std::uint8_t {
  BadAddress,   // the URL is missing or malformed, or names an unsupported scheme
  UnknownHost,  // the host name could not be resolved
  NoAnswer,     // nothing accepted the connection at that address and port
  TimedOut,     // the server took too long to answer
  Broken,       // the connection failed or dropped during the exchange
  Certificate,  // the server's certificate was not trusted (issuer, host name, dates) or the
                // file of trusted authorities could not be used
  Handshake,    // no secure connection could be set up (no TLS server there, or no common
                // protocol version)
  NoReply,      // the server closed the connection without a word (as a server that
                // speaks HTTPS does with a plain HTTP request)
};

// A failure below HTTP: the message is the transport's own text.
class TransferFailure : public Exception {
 public:
  TransferFailure(const std::string& aMessage, TransferFailureKind aKind)
      : Exception(aMessage), kind_(aKind) {}
  TransferFailureKind Kind() const { return kind_; }

 private:
  TransferFailureKind kind_;
};

struct MultipartPart {
  std::string Name;
  std::string Data;
  std::string FileName;     // "" for a plain field
  std::string ContentType;  // "" for none
  bool IsFile = false;
};

struct Wire {
  std::string Url;
  rest::Method Method = rest::Method::Get;
  std::vector<std::string> Headers;  // complete "Name: value" lines
  std::string Cookie;                // "a=1; b=2", "" for none
  std::string UserAgent;
  std::string AcceptEncoding;  // "" for none
  bool SendsBody = false;      // a body (possibly empty) follows the header
  bool Multipart = false;      // body made of Parts, else of RawBody
  std::string RawBody;
  std::vector<MultipartPart> Parts;
  std::int32_t TimeoutMs = 0;
  std::size_t MaxBodyBytes = 0;  // a longer answer fails the exchange
  ProxySettings Proxy;
  std::string CAFile;  // "" for the system's authorities
};

// Runs the exchange; Out must be empty. Raises bramble::Exception with the transport's
// message when no complete answer arrived.
void Perform(const Wire& AWire, Response& Out);

}  // namespace bramble::rest
