#pragma once
namespace bramble {

// Makes SIGTERM, SIGINT, SIGHUP and SIGQUIT end the process with their default action,
// whatever handlers a database client library installs later (the Firebird client catches
// SIGTERM and SIGINT and then lets the process run on). Must be called before any other thread
// starts: the signals are blocked in the calling thread, so every thread made afterwards
// inherits the block, and one thread of its own waits for them.
void EndOnTerminationSignals();

}  // namespace bramble
