// Requests per second for GET "/" and a pooled "SELECT 1" on PostgreSQL ("/select"), each
// request a connection of its own as Bramble_srv answers them, over:
//   plain HTTP                 a Bramble_srv without TLS
//   Bramble TLS, resumed       the same program with CertFile/KeyFile, clients resuming sessions
//   Bramble TLS, full          the same, every connection a full handshake
//   nginx TLS, resumed / full  nginx (docs/deploy/bramble-https.conf, one process) terminating
//                              TLS in front of the plain Bramble_srv
// Clients are threads of this program using libcurl, one request at a time each; every answer
// is checked. Ratios are against plain HTTP of the same run.
//   eval "$(scripts/dbservers env)"; build/release/bench/bench_tls [seconds per case] [clients]
#include <curl/curl.h>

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
  std::string url;  // base address
  bool resume = true;
};

struct Figures {
  double perSecond = 0;
  long wrong = 0;
  std::string firstError;
};

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  if (line.rfind("x-response:", 0) == 0 || line.rfind("X-Response:", 0) == 0)
    static_cast<std::string*>(out)->append(line);
  return size * count;
}

// `clients` threads sending the request for `seconds`; every answer must be a 200 (with a
// successful status object when `body` is given).
Figures Run(const Case& c, const std::string& route, const std::string& body, int clients, int seconds) {
  std::atomic<long> done{0};
  std::atomic<long> wrong{0};
  std::string firstError;
  std::atomic<bool> errorTaken{false};
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  const std::string credentials = "Authorization: " + testing::BasicCredentials("admin", "plovr");
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&] {
      CURL* h = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, credentials.c_str());
      headers = curl_slist_append(headers, "Content-Type: application/json");
      const std::string url = c.url + route;
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(h, CURLOPT_CAINFO, nginxtest::TlsFile("ca.pem").c_str());
      curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, c.resume ? 1L : 0L);
      if (!body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      }
      std::string answer, status;
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CollectHeader);
      curl_easy_setopt(h, CURLOPT_HEADERDATA, &status);
      while (Clock::now() < end) {
        answer.clear();
        status.clear();
        const CURLcode code = curl_easy_perform(h);
        long http = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &http);
        const bool ok = code == CURLE_OK && http == 200 &&
                        (body.empty() || status.find("\"success\":true") != std::string::npos);
        if (ok) {
          ++done;
          continue;
        }
        ++wrong;
        if (!errorTaken.exchange(true))
          firstError = code != CURLE_OK ? curl_easy_strerror(code)
                                        : "status " + std::to_string(http) + " " + status + answer.substr(0, 200);
        if (code != CURLE_OK) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      curl_slist_free_all(headers);
      curl_easy_cleanup(h);
    });
  }
  for (std::thread& t : threads) t.join();
  return {static_cast<double>(done) / seconds, wrong, firstError};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bramble::loadtest;
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const Target pg = PostgresTargetFromEnvironment();
  const std::string selectBody = pg.params.empty() ? "" : QueryBody(pg, "SELECT 1", "false");
  if (pg.params.empty()) std::cerr << "BRAMBLE_PG_* not set: GET \"/\" only\n";

  ServerProcess plain(BRAMBLE_SRV_PATH, "Listen=127.0.0.1\n");
  ServerProcess tls(BRAMBLE_SRV_PATH, "Listen=127.0.0.1\nCertFile=" + nginxtest::TlsFile("server.pem") +
                                          "\nKeyFile=" + nginxtest::TlsFile("server.key") + "\n");
  if (!plain.Ready() || !tls.Ready()) {
    std::cerr << "a server did not start\n";
    return 1;
  }
  const std::uint16_t nginxPort = nginxtest::FreeLoopbackPort();
  const std::string backend = "127.0.0.1:" + std::to_string(plain.Port());
  nginxtest::NginxProcess nginx(
      nginxtest::DeployTemplate("bramble-https.conf",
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

  const std::string bramble = "https://127.0.0.1:" + std::to_string(tls.Port());
  const std::string viaNginx = "https://127.0.0.1:" + std::to_string(nginxPort);
  const std::pair<const char*, Case> cases[] = {
      {"plain HTTP", {"http://127.0.0.1:" + std::to_string(plain.Port()), true}},
      {"Bramble TLS, resumed", {bramble, true}},
      {"Bramble TLS, full handshakes", {bramble, false}},
      {"nginx TLS, resumed", {viaNginx, true}},
      {"nginx TLS, full handshakes", {viaNginx, false}},
  };
  // A Bramble_srv without TLS of its own ignores CertFile and KeyFile: its cases are left out.
  const Figures probe = Run({bramble, true}, "/", "", 1, 1);
  const bool brambleTls = probe.wrong == 0;
  std::cout << clients << " clients, " << seconds << " s per case, one connection per request\n";
  bool bad = false;
  for (const auto& [route, body] : {std::pair<std::string, std::string>{"/", ""}, {"/select", selectBody}}) {
    if (route == "/select" && body.empty()) continue;
    std::cout << (route == "/" ? "GET \"/\"" : "POST \"/select\" SELECT 1 (PostgreSQL, pooled)") << "\n";
    double base = 0;
    for (const auto& [name, c] : cases) {
      if (c.url == bramble && !brambleTls) {
        std::printf("  %-30s not available (%s)\n", name, probe.firstError.c_str());
        continue;
      }
      const Figures f = Run(c, route, body, clients, seconds);
      if (base == 0) base = f.perSecond;
      std::printf("  %-30s %9.0f requests/s  %5.2fx", name, f.perSecond, base > 0 ? f.perSecond / base : 0.0);
      if (f.wrong != 0) {
        std::printf("  %ld failed (%s)", f.wrong, f.firstError.c_str());
        bad = true;
      }
      std::printf("\n");
    }
  }
  curl_global_cleanup();
  return bad ? 1 : 0;
}
