#pragma once
namespace bramble {

// The query server's program body: installs the stages and routes, reads the port from the
// "srv" settings, listens on every IPv4 interface, prints the banner and serves until SIGTERM
// asks for a graceful stop (0 once the requests in progress are done) or a signal ends the
// process. Returns a non-zero exit code when it cannot start.
int RunServer();

}  // namespace bramble
