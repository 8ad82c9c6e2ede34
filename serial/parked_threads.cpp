// The parked threads: each waits for the next job number, runs the job and reports it done.

#include "serial/parked_threads.h"

#include <utility>

namespace ethconf {

TParkedThreads::TParkedThreads(int count) {
  try {
    for (int index = 0; index < count; ++index) {
      m_threads.emplace_back([this, index] { Park(index); });
    }
  } catch (...) {
    End();
    throw;
  }
}

TParkedThreads::~TParkedThreads() {
  WaitIdle();
  End();
}

void TParkedThreads::Run(TJob job) {
  {
    std::lock_guard lock(m_mutex);
    m_job = std::move(job);
    ++m_jobNumber;
    m_busy = static_cast<int>(m_threads.size());
  }
  m_changed.notify_all();
}

void TParkedThreads::WaitIdle() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_busy == 0; });
}

void TParkedThreads::Park(int index) {
  unsigned long long done = 0;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this, done] { return m_end || m_jobNumber != done; });
    if (m_end) {
      return;
    }
    done = m_jobNumber;
    // The job stays put until every thread has finished it, so it runs without the lock.
    const TJob& job = m_job;
    lock.unlock();
    job(index);
    lock.lock();
    // Notified under the lock: the waiter may free what the job touched as soon as it sees the
    // count reach zero.
    if (--m_busy == 0) {
      m_changed.notify_all();
    }
  }
}

void TParkedThreads::End() {
  {
    std::lock_guard lock(m_mutex);
    m_end = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads) {
    thread.join();
  }
}

}  // namespace ethconf
