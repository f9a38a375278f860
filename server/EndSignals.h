#pragma once
#include <functional>

namespace bramble {

// Takes SIGTERM, SIGINT, SIGHUP and SIGQUIT away from whatever handlers a database client
// library installs later (the Firebird client catches SIGTERM and SIGINT and then lets the
// process run on). Must be called before any other thread starts: the signals are blocked in
// the calling thread, so every thread made afterwards inherits the block, and one thread of
// its own waits for them. Until the calls below say otherwise, each of them ends the process
// with its default action, exactly as it would have without anyone's handler.
void EndOnTerminationSignals();

// From now on SIGTERM asks for a graceful stop: WaitForStopRequest returns. A second SIGTERM
// while the stop is under way ends the process at once. SIGINT and SIGQUIT still end it.
void TakeTerminationAsStopRequest();
// Blocks until SIGTERM has asked for a stop (after TakeTerminationAsStopRequest).
void WaitForStopRequest();

// From now on SIGHUP runs `action` on the signal thread instead of ending the process. The
// action must be quick and must not throw; it is set once (later calls change nothing) and
// kept, with what it holds, until the process ends.
void OnHangUp(std::function<void()> action);

}  // namespace bramble
