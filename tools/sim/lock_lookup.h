#pragma once
// Who holds the port's lock, looked up on a thread of its own.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ethconf::sim {

// Reading the system's lock table takes the kernel's file-lock semaphore for writing, and that
// waits for a grace period: 4 to 16 ms measured here. Done on the serving thread it held up the
// reply to a new client's first request and every paced byte meanwhile, so the lookups run here
// and their answers come back in the order asked.
class TLockLookup {
 public:
  enum class TPurpose {
    Client,      // who the client is that just sent its first request
    SessionEnd,  // whether the client that closed the port still holds the lock
  };
  struct TAnswer {
    TPurpose purpose;
    std::vector<int> holders;
  };

  // lookUp lists the processes holding the lock; it runs on the lookup's thread.
  explicit TLockLookup(std::function<std::vector<int>()> lookUp);
  ~TLockLookup();
  TLockLookup(const TLockLookup&) = delete;
  TLockLookup& operator=(const TLockLookup&) = delete;

  void Ask(TPurpose purpose);
  // Readable while answers wait to be taken.
  int Answered() const { return m_answeredRead; }
  std::vector<TAnswer> TakeAnswers();

 private:
  void Run();

  std::function<std::vector<int>()> m_lookUp;
  int m_answeredRead = -1;
  int m_answeredWrite = -1;
  std::mutex m_mutex;
  std::condition_variable m_asked;
  std::deque<TPurpose> m_questions;
  std::vector<TAnswer> m_answers;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace ethconf::sim
