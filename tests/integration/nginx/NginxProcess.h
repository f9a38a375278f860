#pragma once
// An nginx of the test's own: a main configuration written into a temporary folder around the
// given http and stream blocks' contents, with its logs, pid file and temporary files inside
// that folder, run in the foreground as one process and ended by the destructor. The http
// block knows the log formats "upstreams" (method, path, status and the servers tried) and
// "tls" (protocol, and "r" for a resumed session or ".").
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bramble::nginxtest {

// The nginx program on the PATH; "" when none is installed.
std::string NginxProgram();

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeLoopbackPort();

// The test CA, the server certificate (localhost, 127.0.0.1) and its key.
std::string TlsFile(const std::string& name);

// The text of docs/deploy/`name` with each pair's first text replaced by its second. Throws
// when a text to replace is not there, so that the recipe and its test cannot drift apart.
std::string DeployTemplate(const std::string& name,
                           const std::vector<std::pair<std::string, std::string>>& replacements);

// An http block's content for nginx terminating TLS on 127.0.0.1:`port` with the test
// certificate in front of one plain HTTP server on 127.0.0.1:`backendPort`. It listens on
// 127.0.0.2:`port` as well, an address the certificate does not name. Each request's TLS
// protocol and whether its session was resumed go to the line "<protocol> r|." of tls.log.
std::string TlsProxyBlock(std::uint16_t port, std::uint16_t backendPort);

class NginxProcess {
 public:
  // Writes the configuration, starts nginx and waits until 127.0.0.1:`port` accepts
  // connections; Ready() tells whether it did. "{dir}" in either block stands for the folder.
  NginxProcess(const std::string& httpBlock, const std::string& streamBlock, std::uint16_t port);
  ~NginxProcess();
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  bool Ready() const { return ready_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // What nginx wrote to its error log and its console so far.
  std::string Log() const;

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace bramble::nginxtest
