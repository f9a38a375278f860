// Requests per second for GET "/" and a pooled "SELECT 1" on PostgreSQL ("/select"), each
// request a connection of its own as Bramble_srv answers them, over:
//   plain HTTP                 a Bramble_srv without TLS
//   Bramble TLS, resumed       the same program with CertFile/KeyFile, clients resuming sessions
//   Bramble TLS, full          the same, every connection a full handshake
//   nginx TLS, resumed / full  nginx (docs/deploy/bramble-https.conf, one process) terminating
//                              TLS in front of the plain Bramble_srv
// Clients are threads of this program, one request at a time each, over blocking sockets and
// OpenSSL with one context for all their connections (certificate and name verified against
// the test CA); every answer is checked. libcurl, which the client program uses, sets up a new
// TLS context per connection, which on this machine costs more than the server's side of the
// handshake, so it would measure itself. Ratios are against plain HTTP of the same run.
//   eval "$(scripts/dbservers env)"; build/release/bench/bench_tls [seconds per case] [clients]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/http/HttpTestClient.h"
#include "tests/integration/load/LoadRun.h"
#include "tests/integration/load/ServerProcess.h"
#include "tests/integration/nginx/NginxProcess.h"

namespace {

using namespace bramble;
using Clock = std::chrono::steady_clock;

struct Case {
  std::uint16_t port = 0;
  bool tls = false;
  bool resume = true;
};

struct Figures {
  double perSecond = 0;
  long wrong = 0;
  std::string firstError;
};

int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request on a new connection; the whole answer (read until the server closes), or "" when
// the exchange failed. `session` is the session to resume and is replaced by the new one.
std::string Exchange(const Case& c, SSL_CTX* ctx, SSL_SESSION*& session,
                     const std::string& request) {
  const int fd = Connect(c.port);
  if (fd < 0) return {};
  std::string answer;
  char buffer[16384];
  if (!c.tls) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
  }
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
  if (c.resume && session != nullptr) SSL_set_session(ssl, session);
  if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) ==
                                   static_cast<int>(request.size())) {
    for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(n));
    if (c.resume) {
      // Under TLS 1.3 the tickets arrive after the handshake: the session is taken now.
      if (session != nullptr) SSL_SESSION_free(session);
      session = SSL_get1_session(ssl);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ::close(fd);
  return answer;
}

// `clients` threads sending the request for `seconds`; every answer must be a 200 (with a
// successful status object for "/select").
Figures Run(const Case& c, const std::string& route, const std::string& body, int clients,
            int seconds) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_load_verify_locations(ctx, nginxtest::TlsFile("ca.pem").c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  std::string request = (body.empty() ? "GET " : "POST ") + route +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "Authorization: " + testing::BasicCredentials("admin", "plovr") + "\r\n";
  if (!body.empty())
    request +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "Connection: close\r\n\r\n" + body;

  std::atomic<long> done{0};
  std::atomic<long> wrong{0};
  std::string firstError;
  std::atomic<bool> errorTaken{false};
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&] {
      SSL_SESSION* session = nullptr;
      while (Clock::now() < end) {
        const std::string answer = Exchange(c, ctx, session, request);
        const bool ok = answer.rfind("HTTP/1.1 200", 0) == 0 &&
                        (body.empty() || answer.find("\"success\":true") != std::string::npos);
        if (ok) {
          ++done;
          continue;
        }
        ++wrong;
        if (!errorTaken.exchange(true))
          firstError = answer.empty() ? "no answer"
                                      : answer.substr(0, std::min<std::size_t>(answer.size(), 200));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (session != nullptr) SSL_SESSION_free(session);
    });
  }
  for (std::thread& t : threads) t.join();
  SSL_CTX_free(ctx);
  return {static_cast<double>(done) / seconds, wrong, firstError};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bramble::loadtest;
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;

  const Target pg = PostgresTargetFromEnvironment();
  const std::string selectBody = pg.params.empty() ? "" : QueryBody(pg, "SELECT 1", "false");
  if (pg.params.empty()) std::cerr << "BRAMBLE_PG_* not set: GET \"/\" only\n";

  // Each server writes its access log to a file in its own folder, as nginx does: the harness
  // closes a server's standard output once the banner is read, and a log written there would
  // only fail.
  const std::string common = "Listen=127.0.0.1\nAccessLog=access.log\n";
  ServerProcess plain(BRAMBLE_SRV_PATH, common);
  ServerProcess tls(BRAMBLE_SRV_PATH, common + "CertFile=" + nginxtest::TlsFile("server.pem") +
                                          "\nKeyFile=" + nginxtest::TlsFile("server.key") + "\n");
  if (!plain.Ready() || !tls.Ready()) {
    std::cerr << "a server did not start\n";
    return 1;
  }
  const std::uint16_t nginxPort = nginxtest::FreeLoopbackPort();
  const std::string backend = "127.0.0.1:" + std::to_string(plain.Port());
  nginxtest::NginxProcess nginx(
      nginxtest::DeployTemplate(
          "bramble-https.conf",
          {{"127.0.0.1:9095", backend},
           {"server 127.0.0.1:9096 max_fails=1 fail_timeout=10s;\n", ""},
           {"listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(nginxPort) + " ssl;"},
           {"/etc/ssl/bramble/server.pem", nginxtest::TlsFile("server.pem")},
           {"/etc/ssl/bramble/server.key", nginxtest::TlsFile("server.key")},
           {"/var/log/nginx/", "{dir}/"}}),
      "", nginxPort);
  if (!nginx.Ready()) {
    std::cerr << "nginx did not start:\n" << nginx.Log();
    return 1;
  }

  const std::pair<const char*, Case> cases[] = {
      {"plain HTTP", {plain.Port(), false, false}},
      {"Bramble TLS, resumed", {tls.Port(), true, true}},
      {"Bramble TLS, full handshakes", {tls.Port(), true, false}},
      {"nginx TLS, resumed", {nginxPort, true, true}},
      {"nginx TLS, full handshakes", {nginxPort, true, false}},
  };
  // A Bramble_srv without TLS of its own ignores CertFile and KeyFile: its cases are left out.
  const Figures probe = Run({tls.Port(), true, true}, "/", "", 1, 1);
  const bool brambleTls = probe.wrong == 0;
  std::cout << clients << " clients, " << seconds << " s per case, one connection per request\n";
  bool bad = false;
  for (const auto& [route, body] :
       {std::pair<std::string, std::string>{"/", ""}, {"/select", selectBody}}) {
    if (route == "/select" && body.empty()) continue;
    std::cout << (route == "/" ? "GET \"/\"" : "POST \"/select\" SELECT 1 (PostgreSQL, pooled)")
              << "\n";
    double base = 0;
    for (const auto& [name, c] : cases) {
      if (c.port == tls.Port() && !brambleTls) {
        std::printf("  %-30s not available (%s)\n", name, probe.firstError.c_str());
        continue;
      }
      const Figures f = Run(c, route, body, clients, seconds);
      if (base == 0) base = f.perSecond;
      std::printf("  %-30s %9.0f requests/s  %5.2fx", name, f.perSecond,
                  base > 0 ? f.perSecond / base : 0.0);
      if (f.wrong != 0) {
        std::printf("  %ld failed (%s)", f.wrong, f.firstError.c_str());
        bad = true;
      }
      std::printf("\n");
    }
  }
  return bad ? 1 : 0;
}
