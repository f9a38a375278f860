// Raw bytes through the whole request path of the query server, in this process: a real
// listener on 127.0.0.1 with the server's own stages and routes, the bytes sent as one
// request, the answer read to the end. The handlers reach SQLite databases in a scratch
// folder, with the server's default credentials (its settings file is created beside this
// program on the first request).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/AsciiCase.h"
#include "platform/http/Headers.h"
#include "platform/http/Server.h"
#include "server/Base.Router.h"
#include "server/Stages.h"

namespace {

using namespace std::chrono_literals;

std::uint16_t gPort = 0;

// The request names the SQLite file that the handlers open or create. Keep every name inside
// the scratch folder: no "/" in the body, neither as a byte nor as a JSON escape, and no other
// character set than UTF-8 (one could spell "/" in other bytes).
bool MakeConfined(std::string& bytes) {
  if (bramble::http::AsciiLower(bytes).find("charset") != std::string::npos) return false;
  const auto headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return true;
  for (std::size_t i = headEnd + 4; i < bytes.size(); ++i) {
    if (bytes[i] == '/') bytes[i] = '_';
    if (bytes[i] == '\\' && i + 5 < bytes.size() && bytes[i + 1] == 'u' &&
        bramble::EqualsIgnoringCase(std::string_view(bytes).substr(i + 2, 4), "002f")) {
      bytes[i + 4] = '5';  // "\u005f", the underscore
    }
  }
  return true;
}

void StartServer() {
  static bramble::http::Server server;
  bramble::InstallStages(server);
  bramble::TBase::Router(server);
  bramble::http::ServerOptions options;
  options.address = "127.0.0.1";
  options.headerTimeout = 1s;
  options.bodyTimeout = 1s;
  options.writeTimeout = 2s;
  server.Start(options);
  gPort = server.Port();
}

std::string Exchange(const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(gPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The fuzzer's timer signal may interrupt any of these calls: carry on where they stopped.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) std::abort();
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, 8000) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) std::abort();
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may answer and close before reading everything
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[16384];
  // The server bounds every step with its own timeouts; no answer by then is a hang.
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) std::abort();
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

// Requests may name any database kind, but only SQLite (in process) is reached: loading a
// client library is refused here, so a request for another kind gets the driver's "cannot
// load client library" status instead of network connections to mutated host names and
// vendor code that keeps state across requests.
extern "C" void* dlopen(const char*, int) {
  return nullptr;
}

// Flags added unless given: the server answers on threads of its own, so allocations of one
// input are freed while the next one runs and the fuzzer's per-input leak check would see
// leaks that are none (leaks are still reported when the process ends); and crash files go to
// the folder the fuzzer was started in, not to the scratch folder this program works in.
void AddDefaultFlags(int* argc, char*** argv) {
  static std::vector<std::string> added;
  static std::vector<char*> args(*argv, *argv + *argc);
  const auto given = [&](std::string_view name) {
    return std::any_of(args.begin(), args.end(),
                       [&](const char* arg) { return std::string_view(arg).rfind(name, 0) == 0; });
  };
  if (!given("-detect_leaks=")) added.push_back("-detect_leaks=0");
  if (!given("-artifact_prefix=")) {
    added.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
  }
  for (auto& flag : added) args.insert(args.begin() + 1, flag.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  AddDefaultFlags(argc, argv);
  namespace fs = std::filesystem;
  // In memory when the machine offers it: the handlers' SQLite commits sync to disk.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path scratch = base / ("bramble-http-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  fs::current_path(scratch);
  static const fs::path toRemove = scratch;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(toRemove, ignored);
  });
  // Host names in requests are resolved for real: give up on unknown ones quickly.
  // No thread runs yet, so changing the environment is safe.
  // NOLINTBEGIN(concurrency-mt-unsafe)
  ::setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
  ::setenv("PGCONNECT_TIMEOUT", "2", 1);
  // NOLINTEND(concurrency-mt-unsafe)
  StartServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!MakeConfined(bytes)) return -1;
  const std::string answer = Exchange(bytes);
  // Whatever came in, an answer is an HTTP/1.1 response or nothing at all.
  if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  return 0;
}
