#pragma once
// The main thread's loop with a count of the tasks posted to it, for tests that must know a
// task has been queued without letting the loop run it. It can also hold a posting thread once
// its task is queued, so that what the thread would see next piles up meanwhile.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "serial/headless_event_loop.h"
#include "serial/main_thread_queue.h"

namespace ethconf {

class TCountingQueue final : public IMainThreadQueue {
 public:
  explicit TCountingQueue(THeadlessEventLoop& loop) : m_loop(loop) {}

  void Post(std::function<void()> task) override {
    m_loop.Post(std::move(task));
    std::unique_lock lock(m_mutex);
    ++m_posts;
    m_posted.notify_all();
    m_posted.wait(lock, [this] { return !m_holding; });
  }
  void ProcessPending() override { m_loop.ProcessPending(); }

  // The tasks posted so far.
  int Posts() {
    std::lock_guard lock(m_mutex);
    return m_posts;
  }
  // Waits until count tasks in all have been posted; false when the limit passed first.
  bool WaitForPosts(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_mutex);
    return m_posted.wait_for(lock, limit, [&] { return m_posts >= count; });
  }
  // From now on a thread that posts waits in Post, its task queued, until Release.
  void Hold() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
  }
  void Release() {
    {
      std::lock_guard lock(m_mutex);
      m_holding = false;
    }
    m_posted.notify_all();
  }

 private:
  THeadlessEventLoop& m_loop;
  std::mutex m_mutex;
  std::condition_variable m_posted;
  int m_posts = 0;
  bool m_holding = false;
};

}  // namespace ethconf
