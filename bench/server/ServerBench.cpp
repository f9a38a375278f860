// "/select" of the fetch benchmark's 100k rows x 8 columns through a running Bramble_srv,
// timed from a libcurl client on loopback from the request being sent to the last body byte
// received, in the JSON and in the binary transport. Beside them, the two serialisations alone
// (on a query already opened in this process), so that end-to-end time splits into fetch
// (BM_*_Bramble), serialisation and transfer. Each end-to-end benchmark runs its own server
// process and reports its peak RSS against the body size.
//   eval "$(scripts/dbservers env)"; build/release/bench/bench_server --benchmark_repetitions=3
// Compare *_Select_* with *_Vendor* (the floor) and *_Bramble (our fetch alone).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/data/BinaryStream.h"
#include "platform/data/connection/FDConnection.h"
#include "platform/data/connection/FDQuery.h"
#include "shared/convert/Converter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100000;
const std::string kSql = "SELECT id, qty, name, price, ratio, day, stamp, flag FROM bench_fetch_rows";

std::string Env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

// The "params" object and the data-layer settings of a kind; empty when not configured.
struct Target {
  std::string params;
  std::string driver;
};

Target TargetFor(const std::string& kind) {
  if (kind == "SQLite")
    return {"{\"tipo_sgdb\":5,\"database\":\"/tmp/bramble-bench-fetch.sqlite\"}", "SQLite"};
  const std::string prefix = kind == "PG" ? "BRAMBLE_PG_" : "BRAMBLE_MY_";
  if (Env(prefix + "HOST").empty()) return {};
  return {"{\"tipo_sgdb\":" + std::string(kind == "PG" ? "2" : "3") + ",\"host\":\"" + Env(prefix + "HOST") +
              "\",\"port\":" + Env(prefix + "PORT") + ",\"database\":\"" + Env(prefix + "DATABASE") +
              "\",\"user\":\"" + Env(prefix + "USER") + "\",\"password\":\"" + Env(prefix + "PASSWORD") + "\"}",
          kind};
}

// A TCP port that was free a moment ago.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  const int error = errno;
  ::close(fd);
  if (!bound) throw std::system_error(error, std::generic_category(), "no free port");
  return ntohs(address.sin_port);
}

// A Bramble_srv of its own in a temporary folder, on a free port, killed on destruction.
class ServerProcess {
 public:
  ServerProcess() {
    char pattern[] = "/tmp/bramble-bench-srv-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    fs::copy_file(BRAMBLE_SRV_PATH, folder_ / "Bramble_srv");
    port_ = FreePort();
    std::ofstream(folder_ / "Bramble_srv.ini") << "[srv]\nHost=\nPort=" << port_ << "\nUser=\nPass=\n";
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = (folder_ / "Bramble_srv").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Ready once the banner line has arrived.
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
    }
    ready_ = c == '\n';
    ::close(out[0]);
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  bool Ready() const { return ready_; }
  // CPU time the process has used so far (user and system), in seconds.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold blanks) start behind its ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  int Port() const { return port_; }
  // The process's peak resident memory so far, in bytes.
  double PeakRss() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024;
    return 0;
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

size_t CountBody(char*, size_t size, size_t count, void* total) {
  *static_cast<size_t*>(total) += size * count;
  return size * count;
}

size_t KeepStatus(char* data, size_t size, size_t count, void* status) {
  std::string line(data, size * count);
  if (line.rfind("x-response:", 0) == 0) *static_cast<std::string*>(status) = line;
  return size * count;
}

void Select(benchmark::State& state, const std::string& kind, bool binary) {
  const Target target = TargetFor(kind);
  if (target.params.empty()) return state.SkipWithError("server not configured");
  ServerProcess server;
  if (!server.Ready()) return state.SkipWithError("Bramble_srv did not start");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/select";
  const std::string body =
      "{\"params\":" + target.params + ",\"sql\":\"" + kSql + "\",\"binario\":" + (binary ? "true" : "false") + "}";
  const std::string expected = "Registro(s) " + std::to_string(kRows);

  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  size_t received = 0;
  std::string status;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERPWD, "admin:plovr");
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepStatus);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &status);
  const auto request = [&] {
    received = 0;
    status.clear();
    return curl_easy_perform(curl) == CURLE_OK && status.find(expected) != std::string::npos;
  };
  if (!request()) {  // warm-up, untimed
    state.SkipWithError(("bad answer: " + status).c_str());
  } else {
    const double cpuBefore = server.CpuSeconds();
    for (auto _ : state) {
      if (!request()) {
        state.SkipWithError(("bad answer: " + status).c_str());
        break;
      }
    }
    // The server's own CPU per request: on a loaded machine it still shows what the server
    // costs, where the wall time also holds waiting for a core.
    state.counters["server_cpu_ms"] =
        (server.CpuSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    state.counters["body_MB"] = static_cast<double>(received) / 1e6;
    state.counters["peak_rss_MB"] = server.PeakRss() / 1e6;
    state.counters["rss_per_body"] = server.PeakRss() / static_cast<double>(received);
    state.SetItemsProcessed(state.iterations() * kRows);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

// One serialisation of an opened query, as the server writes it after fetching.
void Serialise(benchmark::State& state, const std::string& kind, bool binary) {
  const Target target = TargetFor(kind);
  if (target.params.empty()) return state.SkipWithError("server not configured");
  bramble::TFDConnection connection;
  connection.SetDriverName(target.driver);
  const std::string prefix = kind == "PG" ? "BRAMBLE_PG_" : "BRAMBLE_MY_";
  if (kind == "SQLite") {
    connection.Params().SetDatabase("/tmp/bramble-bench-fetch.sqlite");
  } else {
    connection.Params().SetValue("Server", Env(prefix + "HOST"));
    connection.Params().SetValue("Port", Env(prefix + "PORT"));
    connection.Params().SetDatabase(Env(prefix + "DATABASE"));
    connection.Params().SetUserName(Env(prefix + "USER"));
    connection.Params().SetPassword(Env(prefix + "PASSWORD"));
  }
  bramble::TFDQuery query(&connection);
  query.Open(kSql);
  for (auto _ : state) {
    std::string out;
    if (binary) {
      bramble::SaveDataSetBinary(query, out);
    } else {
      out = bramble::TConverter::New()->FromDataSet(&query)->RecordsToText();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

#define BRAMBLE_SERVER_BENCH(kind)                                                                           \
  void BM_##kind##_Select_Json(benchmark::State& s) { Select(s, #kind, false); }                         \
  void BM_##kind##_Select_Binary(benchmark::State& s) { Select(s, #kind, true); }                        \
  void BM_##kind##_JsonText(benchmark::State& s) { Serialise(s, #kind, false); }                         \
  void BM_##kind##_BinaryStream(benchmark::State& s) { Serialise(s, #kind, true); }                      \
  BENCHMARK(BM_##kind##_Select_Json)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();    \
  BENCHMARK(BM_##kind##_Select_Binary)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();  \
  BENCHMARK(BM_##kind##_JsonText)->Unit(benchmark::kMillisecond)->Iterations(10);                      \
  BENCHMARK(BM_##kind##_BinaryStream)->Unit(benchmark::kMillisecond)->Iterations(10);

BRAMBLE_SERVER_BENCH(SQLite)
BRAMBLE_SERVER_BENCH(PG)
BRAMBLE_SERVER_BENCH(MySQL)

}  // namespace
