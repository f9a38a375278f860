#include "platform/core/CancelSignal.h"

namespace bramble {

CancelSignal::Hook::~Hook() {
  if (signal_) signal_->Unhook();
}

CancelSignal::~CancelSignal() { Unhook(); }

void CancelSignal::Fire() noexcept {
  // Only the first call takes the lock, so a later one never waits for a running action.
  if (fired_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  if (action_) StartLocked();
}

bool CancelSignal::Fired() const { return fired_; }

CancelSignal::Hook CancelSignal::OnFire(std::function<void()> action) {
  if (onFirstHook_) std::exchange(onFirstHook_, nullptr)();
  Unhook();
  std::lock_guard lock(mutex_);
  action_ = std::move(action);
  if (fired_) StartLocked();
  return Hook(this);
}

void CancelSignal::StartLocked() {
  if (runner_.joinable()) return;
  try {
    runner_ = std::thread([this] { Run(); });
  } catch (...) {
    // No thread to be had: the action runs once here instead.
    action_();
  }
}

void CancelSignal::Run() {
  std::unique_lock lock(mutex_);
  while (action_) {
    // The action runs under the lock, so Unhook cannot return while it runs.
    action_();
    unhooked_.wait_for(lock, kRepeat, [this] { return !action_; });
  }
}

void CancelSignal::Unhook() noexcept {
  std::thread runner;
  {
    std::lock_guard lock(mutex_);
    action_ = nullptr;
    runner = std::move(runner_);
  }
  unhooked_.notify_all();
  if (runner.joinable()) runner.join();
}

}  // namespace bramble
