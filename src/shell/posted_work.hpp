// Work handed to the UI thread from any thread, woken with one message however much is waiting.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace vh::shell {

/**
 * The queue behind a shell's post_to_ui_thread where the UI thread must be woken by a message of its own (a
 * window message on Windows). One wake stands for everything queued until the UI thread runs it, so the
 * message queue never fills up however fast work comes. Before the UI thread can be woken (no window yet)
 * work waits; opening wakes it once for all of it.
 */
class PostedWork {
 public:
  /** Queues `work`. True when the caller must send the wake (none is pending and the queue is open). */
  bool post(std::function<void()> work);
  /** The UI thread can be woken from now on. True when work is already waiting and the caller must wake it. */
  bool open();
  /** No wake can reach the UI thread any more (the window is gone); work still queued stays unrun. */
  void close();
  /** Runs everything queued so far, in order; work posted meanwhile asks for a wake of its own. UI thread. */
  void run();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool open_ = false;
  bool wake_pending_ = false;
};

}  // namespace vh::shell
