// Requests over HTTPS through nginx terminating TLS with the test certificate: trusted through
// the test CA's file, and each reason for distrust reported with its kind and libcurl's text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/request/Request.h"
#include "platform/rest/Transfer.h"
#include "tests/integration/nginx/NginxProcess.h"
#include "tests/integration/rest/EchoServer.h"

namespace bramble {
namespace {

using nginxtest::TlsFile;
using ::testing::HasSubstr;
using Kind = rest::TransferFailureKind;

class Https : public ::testing::Test {
 protected:
  void SetUp() override {
    if (nginxtest::NginxProgram().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    port_ = nginxtest::FreeLoopbackPort();
    plainPort_ = nginxtest::FreeLoopbackPort();
    // Beside the TLS proxy, a plain HTTP server that answers a ClientHello with its 400.
    nginx_ = std::make_unique<nginxtest::NginxProcess>(
        nginxtest::TlsProxyBlock(port_, static_cast<std::uint16_t>(echo_.Port())) +
            "server { listen 127.0.0.1:" + std::to_string(plainPort_) + "; return 200 plain; }\n",
        "", port_);
    ASSERT_TRUE(nginx_->Ready()) << nginx_->Log();
  }
  std::string Url(const char* host = "127.0.0.1") const {
    return std::string("https://") + host + ":" + std::to_string(port_);
  }

  testing::EchoServer echo_;
  std::uint16_t port_ = 0;
  std::uint16_t plainPort_ = 0;
  std::unique_ptr<nginxtest::NginxProcess> nginx_;
};

TEST_F(Https, TrustedThroughTheCAFile) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    IResponse::Ptr response = TRequest::New()
                                  ->BaseURL(Url(host) + "/a")
                                  ->CAFile(TlsFile("ca.pem"))
                                  ->BasicAuthentication("admin", "plovr")
                                  ->AddBody("{}", rest::ContentType::ApplicationJson)
                                  ->Post();
    EXPECT_EQ(response->StatusCode(), 200) << host;
    EXPECT_EQ(response->Content(), "ok");
    EXPECT_EQ(echo_.Last().Header("Authorization"), "Basic YWRtaW46cGxvdnI=");
    EXPECT_EQ(echo_.Last().Body, "{}");
  }
}

TEST_F(Https, LaterRequestsResumeTheTlsSession) {
  // Every request is a connection of its own; after the first, each resumes the session.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(TRequest::New()->BaseURL(Url() + "/a")->CAFile(TlsFile("ca.pem"))->Get()->StatusCode(), 200);
  // nginx writes a request's line just after its answer.
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < 500 && lines.size() < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines.clear();
    std::ifstream log(nginx_->Folder() / "tls.log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
  }
  EXPECT_THAT(lines, ::testing::ElementsAre("TLSv1.3 .", "TLSv1.3 r", "TLSv1.3 r"));
}

TEST_F(Https, DistrustIsAnErrorWithItsReason) {
  struct Case {
    const char* what;
    std::string url, caFile;
    Kind kind;
    std::string reason;  // in libcurl's text
  };
  const Case cases[] = {
      {"issuer not trusted", Url(), "", Kind::Certificate, "certificate"},
      {"name not on the certificate", Url("127.0.0.2"), TlsFile("ca.pem"), Kind::Certificate, "127.0.0.2"},
      {"CA file missing", Url(), "/nonexistent/ca.pem", Kind::Certificate, "/nonexistent/ca.pem"},
      {"not a CA of this server", Url(), TlsFile("server.key"), Kind::Certificate, ""},
      {"no TLS at that address", "https://127.0.0.1:" + std::to_string(plainPort_), TlsFile("ca.pem"),
       Kind::Handshake, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = echo_.Requests().size();
    try {
      TRequest::New()
          ->BaseURL(c.url + "/a")
          ->CAFile(c.caFile)
          ->BasicAuthentication("admin", "plovr")
          ->Timeout(10000)
          ->Get();
      ADD_FAILURE() << "no error";
    } catch (const rest::TransferFailure& e) {
      EXPECT_EQ(e.Kind(), c.kind) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
    // Nothing, credentials least of all, went to the server behind the untrusted one.
    EXPECT_EQ(echo_.Requests().size(), before);
  }
}

}  // namespace
}  // namespace bramble
