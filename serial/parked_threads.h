#pragma once
// A fixed set of threads that wait, parked, between jobs.

#include <functional>
#include <thread>
#include <vector>

#include "serial/sync.h"

namespace ethconf {

// The threads are started once, when the set is made, and ended when it goes. Run hands them
// one job, which every thread runs once with its own index (0 to count - 1); WaitIdle waits until
// all of them have finished it. A new thread first runs several milliseconds after it was
// created on a busy machine, and more under wine; a parked one takes up its job at once.
class TParkedThreads {
 public:
  using TJob = std::function<void(int index)>;

  // Throws std::system_error when a thread cannot be started; none is left running then.
  explicit TParkedThreads(int count);
  // Waits for the job in progress, then ends the threads.
  ~TParkedThreads();
  TParkedThreads(const TParkedThreads&) = delete;
  TParkedThreads& operator=(const TParkedThreads&) = delete;

  // Hands the job, which must not throw, to every thread. The previous job must have finished
  // (WaitIdle).
  void Run(TJob job);
  // Waits until every thread has finished the job handed to it last; at once when none was.
  void WaitIdle();

 private:
  void Park(int index);
  void End();

  TMutex m_mutex;
  TCondition m_changed;
  TJob m_job;
  unsigned long long m_jobNumber = 0;
  int m_busy = 0;  // threads that have not yet finished the current job
  bool m_end = false;
  std::vector<std::thread> m_threads;
};

}  // namespace ethconf
