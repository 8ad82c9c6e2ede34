// The console's close on Windows: the system ends the process as soon as the control handler
// returns, so the handler holds it until the command has closed its ports and recorded what it
// was doing, which it does once the handler has told it to stop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/cli/console_events_win32.h"
#include "tools/cli/interrupts.h"

namespace ethconf::cli {
namespace {

// A close while a command runs, then Ctrl+C; the exit status is the number of things that went
// wrong, each also said on standard error.
int CloseWhileACommandRuns() {
  int wrong = 0;
  const auto expect = [&wrong](bool holds, const char* what) {
    if (!holds) {
      std::fprintf(stderr, "not so: %s\n", what);
      ++wrong;
    }
  };
  auto watch = std::make_unique<TInterruptWatch>();
  std::promise<void> told;
  const TInterruptListener listener([&told] { told.set_value(); });

  // The handler's steps and the command's, in the order they happen.
  std::mutex mutex;
  std::vector<std::string> order;
  const auto note = [&](const char* step) {
    const std::lock_guard lock(mutex);
    order.emplace_back(step);
  };

  std::thread systemThread([&] {
    expect(OnConsoleEvent(CTRL_CLOSE_EVENT), "the close is handled");
    note("handler returned");
  });
  told.get_future().wait();
  expect(InterruptSignal() == 1, "the close is recorded as SIGHUP, exit status 129");
  note("ports closed and units recorded");
  watch.reset();
  systemThread.join();
  expect(order == std::vector<std::string>{"ports closed and units recorded", "handler returned"},
         "the handler returns only once the command has ended");

  // Ctrl+C leaves the process running, so its handler returns at once, while the watch lives.
  watch = std::make_unique<TInterruptWatch>();
  told = {};
  expect(OnConsoleEvent(CTRL_C_EVENT), "Ctrl+C is handled");
  expect(told.get_future().wait_for(std::chrono::seconds(0)) == std::future_status::ready,
         "Ctrl+C is told at once");
  expect(!OnConsoleEvent(0xFF), "an unknown event is left to the next handler");
  return wrong;
}

// In a process of its own: the interrupt it records stays for the process's life, and would stop
// every later test that reads input.
TEST(ConsoleEvents, AClosedConsoleWaitsForTheCommandToEndCtrlCDoesNot) {
  EXPECT_EXIT(std::exit(CloseWhileACommandRuns()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ethconf::cli
