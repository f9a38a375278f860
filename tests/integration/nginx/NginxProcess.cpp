/*
 * Runs nginx as a child owned by a test, with helpers to find the program, pick a free loopback
 * port and build configurations. The constructor writes a complete nginx.conf into a fresh
 * temporary folder that holds the pid file, the logs and the temp paths, replacing "{dir}" in the
 * given blocks with that folder. It then starts nginx in the foreground with its console output in
 * console.log and polls until the given port accepts a connection or the process ends. The
 * destructor stops nginx with SIGTERM, falls back to SIGKILL after 5 s, and removes the folder.
 */
#include "tests/integration/nginx/NginxProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef BRAMBLE_SOURCE_ROOT
#error "BRAMBLE_SOURCE_ROOT must name the project's folder"
#endif

extern char** environ;

namespace bramble::nginxtest {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, which DeployTemplate treats as missing and
// which lets Log return what exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The next search starts after the inserted text, so a `to` that contains `from` is not replaced
// again: "{dir}/a" becomes "/tmp/x/a" in one pass.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool Accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

// An empty result means nginx is not installed: tests skip on it, and the constructor then leaves
// pid_ at -1.
std::string NginxProgram() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (::access(candidate, X_OK) == 0) return candidate;
  return {};
}

// Binding to port 0 lets the kernel choose; the socket is closed before returning, so the port is
// free only at that moment.
std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::string TlsFile(const std::string& name) {
  return (fs::path(BRAMBLE_SOURCE_ROOT) / "tests/support/tls" / name).string();
}

// Replacements run in order, each on the result of the ones before. Any `from` no longer in the
// template throws, so a changed template fails the test instead of leaving a deploy value such as
// "listen 443" in place.
std::string DeployTemplate(const std::string& name,
                           const std::vector<std::pair<std::string, std::string>>& replacements) {
  std::string text = ReadFile(fs::path(BRAMBLE_SOURCE_ROOT) / "docs/deploy" / name);
  if (text.empty()) throw std::runtime_error("docs/deploy/" + name + " is missing or empty");
  for (const auto& [from, to] : replacements) {
    if (text.find(from) == std::string::npos)
      throw std::runtime_error("docs/deploy/" + name + " no longer holds \"" + from + "\"");
    ReplaceAll(text, from, to);
  }
  return text;
}

std::string TlsProxyBlock(std::uint16_t port, std::uint16_t backendPort) {
  return "server {\n  listen 127.0.0.1:" + std::to_string(port) + " ssl;\n" +
         "  listen 127.0.0.2:" + std::to_string(port) + " ssl;\n" +
         "  ssl_certificate " + TlsFile("server.pem") + ";\n" +
         "  ssl_certificate_key " + TlsFile("server.key") + ";\n" +
         "  ssl_protocols TLSv1.2 TLSv1.3;\n  client_max_body_size 64m;\n" +
         "  access_log {dir}/tls.log tls;\n" +
         "  location / {\n    proxy_pass http://127.0.0.1:" + std::to_string(backendPort) + ";\n" +
         "    proxy_http_version 1.1;\n    proxy_buffering off;\n    proxy_read_timeout 600s;\n  }\n}\n";
}

NginxProcess::NginxProcess(const std::string& httpBlock, const std::string& streamBlock,
                           std::uint16_t port) {
  std::random_device random;
  folder_ = fs::temp_directory_path() /
            ("bramble-nginx-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(folder_);
  const std::string dir = folder_.string();
  std::string http = httpBlock;
  std::string stream = streamBlock;
  ReplaceAll(http, "{dir}", dir);
  ReplaceAll(stream, "{dir}", dir);

  // One process that stays in the foreground: no workers that would run as another user and
  // could not write into this folder.
  std::ofstream conf(folder_ / "nginx.conf");
  // The module is loaded only when there is a stream block and the file exists at this path;
  // otherwise the stream block needs nginx to have stream support built in.
  if (!stream.empty() && fs::exists("/usr/lib/nginx/modules/ngx_stream_module.so"))
    conf << "load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n";
  conf << "master_process off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
       << "/error.log info;\nevents { worker_connections 256; }\n";
  if (!http.empty()) {
    // "upstreams" tells which servers a request was sent to, in the order they were tried;
    // "tls" the protocol and whether the client resumed a session ("r") or not (".").
    conf << "http {\n  log_format upstreams '$request_method $uri $status $upstream_addr';\n"
         << "  log_format tls '$ssl_protocol $ssl_session_reused';\n"
         << "  access_log " << dir << "/access.log upstreams;\n";
    // Every temp path points into the folder, so nginx needs no write access to its system
    // defaults.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf << "  " << temp << "_temp_path " << dir << "/" << temp << ";\n";
    conf << http << "\n}\n";
  }
  if (!stream.empty()) conf << stream << "\n";
  conf.close();

  const std::string program = NginxProgram();
  const std::string console = dir + "/console.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error is duplicated from descriptor 1 after it has been opened on console.log, so
  // both streams land in the one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string confPath = dir + "/nginx.conf";
  const std::string errorLog = dir + "/error.log";
  // "-e" puts errors raised before the configuration is read into the folder too, and "daemon
  // off;" keeps nginx itself as the child, so pid_ and waitpid refer to it.
  std::vector<std::string> args = {program, "-p", dir + "/", "-c", confPath, "-e", errorLog,
                                   "-g", "daemon off;"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (program.empty() ||
      ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The exit check comes first, so a configuration error ends the wait at once. If the port has
  // still not accepted when the 15 s run out, ready_ stays false while pid_ keeps the running
  // process for the destructor.
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;  // it ended: a configuration error, told by Log()
      break;
    }
    if (Accepts(port)) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

NginxProcess::~NginxProcess() {
  // SIGTERM lets nginx finish its logs; the loop checks every 10 ms for up to 5 s before killing
  // it.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, nullptr, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// The console output comes first, then the error log; either one may be empty.
std::string NginxProcess::Log() const {
  return ReadFile(folder_ / "console.log") + ReadFile(folder_ / "error.log");
}

}  // namespace bramble::nginxtest
