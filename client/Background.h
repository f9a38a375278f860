#pragma once
// Runs the HTTP work of an action on a thread of its own while the user-interface thread
// keeps processing events (repaints, resizes, timers, the Cancel click), and returns when the
// work is done, so the action's steps stay in their order. `abort` stops the work's HTTP
// exchanges at once; the work then raises kCancelledText.
#include <QEventLoop>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "platform/core/Exception.h"
#include "platform/rest/Abort.h"

namespace bramble {

inline constexpr const char* kCancelledText = "Consulta cancelada!";

template <class Work>
auto RunInBackground(rest::TransferAbort& abort, Work&& work) -> decltype(work()) {
  using Result = decltype(work());
  std::optional<Result> result;
  std::exception_ptr error;
  QEventLoop loop;
  std::thread worker([&] {
    rest::AbortScope scope(abort);
    try {
      result.emplace(work());
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (abort.Aborted()) throw Exception(kCancelledText);
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

}  // namespace bramble
