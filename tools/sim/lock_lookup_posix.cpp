#include "tools/sim/lock_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace ethconf::sim {

TLockLookup::TLockLookup(std::function<std::vector<int>()> lookUp) : m_lookUp(std::move(lookUp)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  m_answeredRead = fds[0];
  m_answeredWrite = fds[1];
  m_thread = std::thread([this] { Run(); });
}

TLockLookup::~TLockLookup() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_asked.notify_one();
  m_thread.join();
  close(m_answeredRead);
  close(m_answeredWrite);
}

void TLockLookup::Ask(TPurpose purpose) {
  {
    const std::lock_guard lock(m_mutex);
    m_questions.push_back(purpose);
  }
  m_asked.notify_one();
}

std::vector<TLockLookup::TAnswer> TLockLookup::TakeAnswers() {
  // Answers and their wake-up bytes come together under the lock, so none is left readable
  // without an answer behind it.
  const std::lock_guard lock(m_mutex);
  char drained[64];
  while (read(m_answeredRead, drained, sizeof drained) > 0) {
  }
  return std::exchange(m_answers, {});
}

void TLockLookup::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_asked.wait(lock, [this] { return m_stop || !m_questions.empty(); });
    if (m_stop) {
      return;
    }
    const TPurpose purpose = m_questions.front();
    m_questions.pop_front();
    lock.unlock();
    std::vector<int> holders;
    bool looked = true;
    try {
      holders = m_lookUp();
    } catch (const std::exception&) {
      // No answer rather than a wrong one: the session end's wait gives up in time.
      looked = false;
    }
    lock.lock();
    if (!looked) {
      continue;
    }
    m_answers.push_back({purpose, std::move(holders)});
    // A full pipe already says that answers wait.
    const char ready = 1;
    [[maybe_unused]] const ssize_t written = write(m_answeredWrite, &ready, 1);
  }
}

}  // namespace ethconf::sim
