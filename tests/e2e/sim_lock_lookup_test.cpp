/*
 * Tests TLockLookup, which runs a supplied lookup function away from the asker and queues each
 * result with the purpose it was asked for. Answered() is a descriptor that polls readable while
 * answers wait, and TakeAnswers() drains them. The first test holds the lookup on a promise to
 * show that Ask returns at once and that answers keep the asking order. The second shows that a
 * lookup that throws queues nothing, instead of an empty holder list.
 */
#include "tools/sim/lock_lookup.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

namespace ethconf::sim {
namespace {

using TPurpose = TLockLookup::TPurpose;

// True only when poll reports exactly one ready descriptor within timeoutMs; a timeout (0) or an
// error (-1) both give false.
bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

TEST(LockLookup, AnswersLaterInTheOrderAskedWhileTheAskerGoesOn) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int calls = 0;
  // Every call blocks until the promise is set and then returns 101, 102 and so on, so the holders
  // show which call answered which Ask.
  TLockLookup lookup([&] {
    released.wait();
    return std::vector<int>{100 + ++calls};
  });

  // Asking returns at once, however long the lookup takes.
  lookup.Ask(TPurpose::Client);
  lookup.Ask(TPurpose::SessionEnd);
  EXPECT_FALSE(Readable(lookup.Answered(), 50));
  EXPECT_TRUE(lookup.TakeAnswers().empty());

  release.set_value();
  std::vector<TLockLookup::TAnswer> answers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Answers may come in more than one batch, so the loop keeps draining until both are in or ten
  // seconds pass.
  while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    if (Readable(lookup.Answered(), 100)) {
      for (TLockLookup::TAnswer& a : lookup.TakeAnswers()) {
        answers.push_back(std::move(a));
      }
    }
  }
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[0].purpose, TPurpose::Client);
  EXPECT_EQ(answers[0].holders, std::vector<int>{101});
  EXPECT_EQ(answers[1].purpose, TPurpose::SessionEnd);
  EXPECT_EQ(answers[1].holders, std::vector<int>{102});
  // Taken answers leave nothing that reads as ready.
  EXPECT_FALSE(Readable(lookup.Answered(), 0));
}

TEST(LockLookup, AFailedLookupGivesNoAnswerRatherThanAnEmptyTable) {
  bool fail = true;
  TLockLookup lookup([&] {
    // std::exchange makes only the first call throw. The second returns {7}, so exactly one answer
    // is expected, with holders {7}.
    if (std::exchange(fail, false)) {
      throw std::runtime_error("no lock table");
    }
    return std::vector<int>{7};
  });
  lookup.Ask(TPurpose::SessionEnd);
  lookup.Ask(TPurpose::SessionEnd);
  ASSERT_TRUE(Readable(lookup.Answered(), 10000));
  const std::vector<TLockLookup::TAnswer> answers = lookup.TakeAnswers();
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].holders, std::vector<int>{7});
}

}  // namespace
}  // namespace ethconf::sim
