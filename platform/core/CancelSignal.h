#pragma once
// A one-shot signal that one thread fires to ask another thread's work to stop, and that the
// working thread hooks an action to for the time the action makes sense (e.g. "cancel the
// statement now running on this connection").
//
// Firing never blocks on the hooked action: the action runs on a thread of the signal's own,
// at once and then again every kRepeat until the hook is removed, so an action that missed
// its target (the work had not started yet when it first ran) still reaches it. Removing the
// hook waits for that thread, so no action runs after its hook is gone and no thread is left
// behind.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace bramble {

class CancelSignal {
 public:
  static constexpr std::chrono::milliseconds kRepeat{250};

  // Removes its hook when destroyed.
  class Hook {
   public:
    Hook() = default;
    Hook(Hook&& other) noexcept : signal_(std::exchange(other.signal_, nullptr)) {}
    Hook& operator=(Hook&&) = delete;
    Hook(const Hook&) = delete;
    ~Hook();

   private:
    friend class CancelSignal;
    explicit Hook(CancelSignal* signal) : signal_(signal) {}
    CancelSignal* signal_ = nullptr;
  };

  CancelSignal() = default;
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Fires the signal (later calls do nothing). Any thread; never blocks on the action.
  void Fire() noexcept;
  bool Fired() const;

  // Hooks `action` until the returned Hook is destroyed; it starts running at once when the
  // signal has fired already. One hook at a time: a second one replaces the first. `action`
  // must not throw.
  [[nodiscard]] Hook OnFire(std::function<void()> action);
  // Runs `notify` on the thread of the first OnFire call, before it hooks its action (the
  // firing side uses it to start watching only for work that can be stopped).
  void OnFirstHook(std::function<void()> notify) { onFirstHook_ = std::move(notify); }

 private:
  void StartLocked();
  void Unhook() noexcept;
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable unhooked_;
  std::atomic<bool> fired_ = false;
  std::function<void()> action_;
  std::function<void()> onFirstHook_;  // used by the hooking thread only
  std::thread runner_;
};

}  // namespace bramble
