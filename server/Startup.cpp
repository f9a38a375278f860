#include "server/Startup.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <memory>
#include <thread>

#include "platform/core/Exception.h"
#include "platform/data/connection/ConnectionPool.h"
#include "platform/http/Server.h"
#include "server/AccessLog.h"
#include "server/Base.Router.h"
#include "server/DatabaseShare.h"
#include "server/DescriptorLimit.h"
#include "server/EndSignals.h"
#include "server/FreedMemoryTrim.h"
#include "server/Metrics.h"
#include "server/Stages.h"
#include "shared/settings/u_Consts.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

namespace {

// How long a graceful stop lets the requests in progress run on, unless "StopSeconds" says.
constexpr std::chrono::milliseconds kDefaultStopLimit = std::chrono::seconds(30);
// Every interface, unless the settings' "Listen" key names one address.
constexpr const char* kDefaultListenAddress = "0.0.0.0";
// Used when the settings hold a port below 1.
constexpr int kFallbackPort = 9000;
constexpr int kMaxPort = std::numeric_limits<std::uint16_t>::max();

void PrintBanner(const std::string& address, int port) {
  std::printf("Servidor ativo %s:%d - %s\n", address.c_str(), port, PlatformDescription().c_str());
  std::fflush(stdout);
}

// Prints why listening could not start, then leaves it on screen until the operator answers
// (or the input ends). Returns the program's exit code.
int ReportStartFailure(const char* kind, const std::exception& error) {
  std::printf("%s: %s\n", kind, error.what());
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  return 1;
}

// Every request fetches its rows into fresh memory on its own thread. With glibc's defaults
// (up to eight arenas per core, thresholds that slide with use) the pages a large result used
// are handed back to the system after the request and faulted in afresh by the next one,
// which on a virtual machine costs more than the fetch itself. Fixed thresholds, large blocks
// taken from the arenas and freed memory kept up to kKeptBytes let each request reuse the
// pages of earlier ones. One arena for all threads: glibc's trim gives back the free top of
// the main arena only, so what a request left at the top of any other arena stayed resident
// for good once the server fell idle (the periodic trim below could not reach it). Small
// allocations do not take the arena's lock (each thread caches its own), and the fetch and
// the answer allocate in large blocks.
constexpr int kMmapThresholdBytes = 32 << 20;
constexpr int kKeptBytes = 256 << 20;
// Freed memory beyond this is given back every kTrimPeriod (a page fault per kept page once
// per period at most, against a resident size that would otherwise creep up under long load).
constexpr auto kTrimPeriod = std::chrono::seconds(10);
constexpr std::size_t kTrimFreeBytes = 1 << 20;

// Called before any thread starts, so mallopt's lack of thread safety does not matter.
void KeepMemoryBetweenRequests() {
  mallopt(M_ARENA_MAX, 1);                         // NOLINT(concurrency-mt-unsafe): no threads yet
  mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);  // NOLINT(concurrency-mt-unsafe): no threads yet
  mallopt(M_TRIM_THRESHOLD, kKeptBytes);           // NOLINT(concurrency-mt-unsafe): no threads yet
}

// The pool's defaults, with the values the settings hold in place of them.
ConnectionPoolLimits PoolLimits(iParamsSrv& settings) {
  ConnectionPoolLimits limits;
  limits.idlePerKey = settings.PoolMaxIdle().value_or(limits.idlePerKey);
  limits.idleTotal = settings.PoolMaxIdleTotal().value_or(limits.idleTotal);
  if (auto seconds = settings.PoolIdleSeconds()) limits.idleTime = std::chrono::seconds(*seconds);
  if (auto seconds = settings.PoolMaxAgeSeconds()) limits.maxAge = std::chrono::seconds(*seconds);
  return limits;
}

// What the settings say beyond the port and the address.
struct OperatorSettings {
  std::chrono::milliseconds stopLimit = kDefaultStopLimit;
  std::string metricsPath;  // empty: no metrics route
};

void AddMetricsRoute(http::Server& aApp, const std::string& aPath,
                     const std::shared_ptr<TAccessLog>& aLog) {
  TServerMetrics::Instance().SetMetricsPath(aPath);
  // Served on the I/O thread without a slot: the figures can be read while every slot is busy.
  aApp.Get(
      aPath,
      [&aApp, aLog](http::Request&, http::Response& aRes) {
        TMetricsMoment moment;
        moment.load = aApp.Load();
        moment.accessLogDroppedLines = aLog->DroppedLines();
        aRes.ContentType("text/plain; version=0.0.4; charset=utf-8");
        aRes.Send(TServerMetrics::Instance().Text(moment));
      },
      http::HandlerSpeed::Immediate);
}

}  // namespace

int RunServer() {
  KeepMemoryBetweenRequests();
  EndOnTerminationSignals();
  const FreedMemoryTrim trim(kTrimPeriod, kTrimFreeBytes);

  int port = 0;
  std::string address = kDefaultListenAddress;
  OperatorSettings operatorSettings;
  std::shared_ptr<TAccessLog> accessLog;
  http::TlsFiles tls;
  try {
    const auto settings = TParamsSrv::New("srv")->ReadIni();
    port = settings->Port();
    if (!settings->Listen().empty()) address = settings->Listen();
    ConnectionPool::Instance().SetLimits(PoolLimits(*settings));
    // At least one request per target; a share of 32 or more leaves only the 32 slots.
    DatabaseShare::Instance().SetPerTarget(static_cast<std::size_t>(
        std::max(1, settings->MaxPerDatabase().value_or(kDefaultDatabaseShare))));
    if (auto seconds = settings->StopSeconds())
      operatorSettings.stopLimit = std::chrono::seconds(*seconds);
    operatorSettings.metricsPath = settings->MetricsPath();
    if (!operatorSettings.metricsPath.empty()) {
      const std::string problem = MetricsPathProblem(operatorSettings.metricsPath);
      if (!problem.empty()) throw Exception(problem);
    }
    accessLog = std::make_shared<TAccessLog>(settings->AccessLog());

    tls = {settings->CertFile(), settings->KeyFile()};
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    std::fflush(stdout);
    return 1;
  }
  if (port < 1) port = kFallbackPort;

  // Declared after the log, so it is stopped (and reports its last records) before the log
  // goes.
  http::Server app;
  InstallStages(app);
  TBase::Router(app);
  if (!operatorSettings.metricsPath.empty())
    AddMetricsRoute(app, operatorSettings.metricsPath, accessLog);

  try {
    // A port beyond the TCP range would otherwise be cut to some other port without notice.
    if (port > kMaxPort) throw http::ListenError("Invalid port " + std::to_string(port));
    if (tls.certFile.empty() != tls.keyFile.empty()) {
      throw http::ListenError("HTTPS needs both CertFile and KeyFile in the settings; only " +
                              std::string(tls.certFile.empty() ? "KeyFile" : "CertFile") +
                              " is set");
    }
    http::ServerOptions options;
    options.address = address;
    options.port = static_cast<std::uint16_t>(port);
    if (!tls.certFile.empty()) options.tls = tls;
    // With the usual soft limit of 1024 descriptors and 32 slots: 1024 - (32 * 8 + 64) = 704
    // connections; with a hard limit of 4416 or more, the ceiling of 4096.
    options.maxConnections = ConnectionCap(RaiseDescriptorLimit(), options.maxInProgress);
    options.onRequestDone = [log = accessLog.get()](const http::RequestRecord& record) {
      TServerMetrics::Instance().Count(record);
      log->Write(record);
    };
    app.Start(options, [&address, port, &accessLog] {
      // Before the banner, which tells whoever started the server that it serves: from then on
      // SIGTERM stops it gracefully, and logrotate's SIGHUP makes the log go on in a new file of
      // its name.
      OnHangUp([accessLog] { accessLog->Reopen(); });
      TakeTerminationAsStopRequest();
      PrintBanner(address, port);
    });
  } catch (const http::ListenError& e) {
    return ReportStartFailure("ListenError", e);
  } catch (const std::exception& e) {
    return ReportStartFailure("Exception", e);
  }

  WaitForStopRequest();
  // Requests in progress finish (or are cancelled on their databases at the limit); nothing
  // new is answered.
  app.Drain(operatorSettings.stopLimit);
  // Idle database sessions are ended here, while every library is still in place, rather
  // than by the pool's destructor among the other exit handlers.
  ConnectionPool::Instance().CloseIdle();
  accessLog->Flush();
  return 0;
}

}  // namespace bramble
