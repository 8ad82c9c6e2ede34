// The console's close on Windows: the system ends the process as soon as the control handler
// returns, so the handler holds it until the command has closed its ports and recorded what it
// was doing, which it does once the handler has told it to stop.

#include <gtest/gtest.h>

#include <chrono>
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

TEST(ConsoleEvents, AClosedConsoleWaitsForTheCommandToEndCtrlCDoesNot) {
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
    EXPECT_TRUE(OnConsoleEvent(CTRL_CLOSE_EVENT));
    note("handler returned");
  });
  told.get_future().wait();
  EXPECT_EQ(InterruptSignal(), 1);  // SIGHUP's number, exit status 129
  note("ports closed and units recorded");
  watch.reset();
  systemThread.join();
  EXPECT_EQ(order,
            (std::vector<std::string>{"ports closed and units recorded", "handler returned"}));

  // Ctrl+C leaves the process running, so its handler returns at once, while the watch lives.
  watch = std::make_unique<TInterruptWatch>();
  told = {};
  EXPECT_TRUE(OnConsoleEvent(CTRL_C_EVENT));
  EXPECT_EQ(told.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(OnConsoleEvent(0xFF));
}

}  // namespace
}  // namespace ethconf::cli
