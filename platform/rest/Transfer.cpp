#include "platform/rest/Transfer.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <new>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/Exception.h"
#include "platform/rest/Abort.h"
#include "platform/rest/Request.h"
#include "platform/rest/Response.h"

namespace bramble::rest {

namespace {

void GlobalInit() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    CURLcode Code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (Code != CURLE_OK)
      throw Exception(std::string("HTTP client initialisation failed: ") +
                      curl_easy_strerror(Code));
  });
}

// TLS sessions are kept across the exchanges of this process: a server may close the
// connection after every answer, and without them each request would pay a full handshake.
// libcurl resumes a session only for the same host and port with the same TLS settings (the
// trusted authorities among them), and the locks let exchanges on several threads share them.
std::mutex ShareLocks[CURL_LOCK_DATA_LAST];

void LockShare(CURL*, curl_lock_data Data, curl_lock_access, void*) noexcept {
  ShareLocks[Data].lock();
}

void UnlockShare(CURL*, curl_lock_data Data, void*) noexcept { ShareLocks[Data].unlock(); }

// The process's share of TLS sessions (never freed: exchanges may run until the process ends);
// nullptr when libcurl could not make one, and every exchange then starts afresh.
CURLSH* SharedSessions() {
  static CURLSH* const Share = [] {
    CURLSH* S = curl_share_init();
    if (S != nullptr &&
        (curl_share_setopt(S, CURLSHOPT_LOCKFUNC, LockShare) != CURLSHE_OK ||
         curl_share_setopt(S, CURLSHOPT_UNLOCKFUNC, UnlockShare) != CURLSHE_OK ||
         curl_share_setopt(S, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)) {
      curl_share_cleanup(S);
      S = nullptr;
    }
    return S;
  }();
  return Share;
}

struct EasyDeleter {
  void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};
struct MimeDeleter {
  void operator()(curl_mime* Mime) const { curl_mime_free(Mime); }
};

// State shared with libcurl's callbacks during one exchange.
struct Sink {
  Response* Out = nullptr;
  std::size_t MaxBodyBytes = 0;
  std::size_t HeaderBytes = 0;
  std::string Failure;  // set when a callback stops the transfer
  bool OutOfMemory = false;  // a callback failed and its message could not be kept either

  // Records why a callback stops the transfer; never throws.
  void Fail(const char* Why) noexcept {
    try {
      Failure = Why;
    } catch (...) {
      OutOfMemory = true;
    }
  }
};

// Runs a callback's work for libcurl: an exception must not cross libcurl's C frames, so any
// failure (an allocation that fails, for one) stops this transfer with its message instead.
template <typename F>
size_t Guarded(void* User, F&& Work) noexcept {
  auto* S = static_cast<Sink*>(User);
  try {
    return Work(*S);
  } catch (const std::bad_alloc&) {
    S->Fail("HTTP client: out of memory while receiving the response");
  } catch (const std::exception& E) {
    S->Fail(E.what());
  } catch (...) {
    S->Fail("unknown error while receiving the response");
  }
  return 0;
}

std::string_view TrimLine(std::string_view S) {
  while (!S.empty() &&
         (S.back() == '\r' || S.back() == '\n' || S.back() == ' ' || S.back() == '\t'))
    S.remove_suffix(1);
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  return S;
}

// Reads "HTTP/1.1 404 Not Found"; false when the line is no status line.
bool ParseStatusLine(std::string_view Line, int& Code, std::string& Text) {
  if (Line.substr(0, 5) != "HTTP/") return false;
  std::size_t Space = Line.find(' ');
  if (Space == std::string_view::npos) return false;
  std::string_view Rest = Line.substr(Space + 1);
  if (Rest.size() < 3) return false;
  Code = 0;
  for (int I = 0; I < 3; ++I) {
    if (Rest[I] < '0' || Rest[I] > '9') return false;
    Code = Code * 10 + (Rest[I] - '0');
  }
  Text = std::string(TrimLine(Rest.substr(3)));
  return true;
}

size_t ReceiveHeader(Sink* S, char* Data, size_t Bytes) {
  S->HeaderBytes += Bytes;
  if (S->HeaderBytes > Request::kMaxResponseHeaderBytes) {
    S->Failure =
        "Response headers exceed " + std::to_string(Request::kMaxResponseHeaderBytes) + " bytes";
    return 0;
  }
  std::string_view Line = TrimLine(std::string_view(Data, Bytes));
  int Code = 0;
  std::string Text;
  if (ParseStatusLine(Line, Code, Text)) {
    // A new answer begins (after a redirect or an interim 1xx): keep only the last one.
    S->Out->SetStatus(Code, std::move(Text));
    S->Out->ClearHeaders();
    return Bytes;
  }
  std::size_t Colon = Line.find(':');
  if (Colon != std::string_view::npos && Colon > 0)
    S->Out->AddHeader(TrimLine(Line.substr(0, Colon)), TrimLine(Line.substr(Colon + 1)));
  return Bytes;
}

size_t ReceiveBody(Sink* S, char* Data, size_t Bytes) {
  if (S->Out->RawBytes().size() + Bytes > S->MaxBodyBytes) {
    S->Failure = "Response body exceeds " + std::to_string(S->MaxBodyBytes) + " bytes";
    return 0;
  }
  S->Out->AppendBody(Data, Bytes);
  return Bytes;
}

size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
  return Guarded(User, [&](Sink& S) { return ReceiveHeader(&S, Data, Size * Count); });
}

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
  return Guarded(User, [&](Sink& S) { return ReceiveBody(&S, Data, Size * Count); });
}

// Sockets of an exchange that may be aborted are known to its TransferAbort while open.
curl_socket_t OnOpenSocket(void* User, curlsocktype, curl_sockaddr* Address) noexcept {
  auto* Abort = static_cast<TransferAbort*>(User);
  const int Fd = ::socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
  if (Fd < 0) return CURL_SOCKET_BAD;
  bool Added = false;
  try {
    Added = Abort->AddSocket(Fd);
  } catch (...) {
  }
  if (!Added) {
    ::close(Fd);
    return CURL_SOCKET_BAD;
  }
  return Fd;
}

int OnCloseSocket(void* User, curl_socket_t Fd) noexcept {
  static_cast<TransferAbort*>(User)->RemoveSocket(Fd);
  return ::close(Fd);
}

int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<TransferAbort*>(User)->Aborted() ? 1 : 0;
}

TransferFailureKind FailureKind(CURLcode Code) {
  switch (Code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransferFailureKind::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferFailureKind::UnknownHost;
    case CURLE_COULDNT_CONNECT:
      return TransferFailureKind::NoAnswer;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferFailureKind::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransferFailureKind::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
      return TransferFailureKind::Handshake;
    case CURLE_GOT_NOTHING:
      return TransferFailureKind::NoReply;
    default:
      return TransferFailureKind::Broken;
  }
}

void Check(CURLcode Code) {
  if (Code != CURLE_OK) throw Exception(std::string("HTTP client: ") + curl_easy_strerror(Code));
}

}  // namespace

void Perform(const Wire& W, Response& Out) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> Easy(curl_easy_init());
  if (!Easy) throw Exception("HTTP client: cannot create a transfer");
  CURL* H = Easy.get();

  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  Sink S;
  S.Out = &Out;
  S.MaxBodyBytes = W.MaxBodyBytes;

  std::unique_ptr<curl_slist, SlistDeleter> Headers;
  for (const std::string& Line : W.Headers) {
    curl_slist* Next = curl_slist_append(Headers.get(), Line.c_str());
    if (Next == nullptr) throw Exception("HTTP client: out of memory");
    (void)Headers.release();
    Headers.reset(Next);
  }

  Check(curl_easy_setopt(H, CURLOPT_ERRORBUFFER, ErrorBuffer));
  Check(curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L));
  Check(curl_easy_setopt(H, CURLOPT_URL, W.Url.c_str()));
  Check(curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, "http,https"));
  Check(curl_easy_setopt(H, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  Check(curl_easy_setopt(H, CURLOPT_FOLLOWLOCATION, 1L));
  Check(curl_easy_setopt(H, CURLOPT_MAXREDIRS, Request::kMaxRedirects));
  Check(curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers.get()));
  Check(curl_easy_setopt(H, CURLOPT_HEADERFUNCTION, OnHeader));
  Check(curl_easy_setopt(H, CURLOPT_HEADERDATA, &S));
  Check(curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, OnBody));
  Check(curl_easy_setopt(H, CURLOPT_WRITEDATA, &S));
  if (!W.UserAgent.empty()) Check(curl_easy_setopt(H, CURLOPT_USERAGENT, W.UserAgent.c_str()));
  if (!W.Cookie.empty()) Check(curl_easy_setopt(H, CURLOPT_COOKIE, W.Cookie.c_str()));
  if (!W.AcceptEncoding.empty())
    Check(curl_easy_setopt(H, CURLOPT_ACCEPT_ENCODING, W.AcceptEncoding.c_str()));
  if (W.TimeoutMs > 0)
    Check(curl_easy_setopt(H, CURLOPT_TIMEOUT_MS, static_cast<long>(W.TimeoutMs)));

  // An https server must speak TLS 1.2 or later and show a certificate that chains to a
  // trusted authority and names the host of the address; there is no switch to skip a check.
  Check(curl_easy_setopt(H, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  Check(curl_easy_setopt(H, CURLOPT_SSL_VERIFYPEER, 1L));
  Check(curl_easy_setopt(H, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!W.CAFile.empty()) Check(curl_easy_setopt(H, CURLOPT_CAINFO, W.CAFile.c_str()));
  if (CURLSH* Share = SharedSessions()) Check(curl_easy_setopt(H, CURLOPT_SHARE, Share));

  // Only the proxy configured here is used: the environment's proxy variables are ignored.
  Check(curl_easy_setopt(H, CURLOPT_PROXY, W.Proxy.Server.c_str()));
  Check(curl_easy_setopt(H, CURLOPT_NOPROXY, ""));
  if (!W.Proxy.Server.empty()) {
    if (W.Proxy.Port > 0)
      Check(curl_easy_setopt(H, CURLOPT_PROXYPORT, static_cast<long>(W.Proxy.Port)));
    if (!W.Proxy.Username.empty() || !W.Proxy.Password.empty()) {
      Check(curl_easy_setopt(H, CURLOPT_PROXYUSERNAME, W.Proxy.Username.c_str()));
      Check(curl_easy_setopt(H, CURLOPT_PROXYPASSWORD, W.Proxy.Password.c_str()));
    }
  }

  std::unique_ptr<curl_mime, MimeDeleter> Mime;
  if (W.SendsBody && W.Multipart) {
    Mime.reset(curl_mime_init(H));
    for (const MultipartPart& P : W.Parts) {
      curl_mimepart* Part = curl_mime_addpart(Mime.get());
      Check(curl_mime_name(Part, P.Name.c_str()));
      Check(curl_mime_data(Part, P.Data.data(), P.Data.size()));
      if (P.IsFile) Check(curl_mime_filename(Part, P.FileName.c_str()));
      if (!P.ContentType.empty()) Check(curl_mime_type(Part, P.ContentType.c_str()));
    }
    Check(curl_easy_setopt(H, CURLOPT_MIMEPOST, Mime.get()));
  } else if (W.SendsBody) {
    Check(curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(W.RawBody.size())));
    Check(curl_easy_setopt(H, CURLOPT_POSTFIELDS, W.RawBody.data()));
  } else {
    Check(curl_easy_setopt(H, CURLOPT_HTTPGET, 1L));
  }
  if (W.Method != Method::Get && W.Method != Method::Post)
    Check(curl_easy_setopt(H, CURLOPT_CUSTOMREQUEST, std::string(MethodText(W.Method)).c_str()));
  if (W.Method == Method::Post && !W.SendsBody) {
    Check(curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0)));
    Check(curl_easy_setopt(H, CURLOPT_POSTFIELDS, ""));
  }

  TransferAbort* Abort = AbortScope::Current();
  if (Abort) {
    if (Abort->Aborted()) throw Exception(kAbortedText);
    Check(curl_easy_setopt(H, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket));
    Check(curl_easy_setopt(H, CURLOPT_OPENSOCKETDATA, Abort));
    Check(curl_easy_setopt(H, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket));
    Check(curl_easy_setopt(H, CURLOPT_CLOSESOCKETDATA, Abort));
    Check(curl_easy_setopt(H, CURLOPT_XFERINFOFUNCTION, OnProgress));
    Check(curl_easy_setopt(H, CURLOPT_XFERINFODATA, Abort));
    Check(curl_easy_setopt(H, CURLOPT_NOPROGRESS, 0L));
  }

  CURLcode Code = curl_easy_perform(H);
  if (Code != CURLE_OK && Abort && Abort->Aborted()) {
    Out.Reset();
    throw Exception(kAbortedText);
  }
  if (Code != CURLE_OK) {
    if (S.OutOfMemory) throw Exception("HTTP client: out of memory");
    Out.Reset();
    // A limit of our own stopped the body: not a connection problem.
    if (!S.Failure.empty()) throw Exception(S.Failure);
    const std::string Message =
        ErrorBuffer[0] != 0 ? std::string(ErrorBuffer) : std::string(curl_easy_strerror(Code));
    throw TransferFailure(Message, FailureKind(Code));
  }
}

}  // namespace bramble::rest
