#pragma once
// What the benchmark programs share: the --runs option, their main, the median, the line's own
// time and the sequencer's user side that notes when things happened.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/quiet_sequencer_ui.h"
#include "protocol/texts.h"
#include "serial/main_thread_queue.h"

namespace ethconf::bench {

using TClock = std::chrono::steady_clock;

// The count given as "--runs N", or the fallback without arguments; empty, with the reason and
// the tool's usage on stderr, when the arguments are anything else.
inline std::optional<int> RunsOption(int argc, char** argv, const char* tool, int fallback,
                                     const char* usage = "[--runs N]") {
  int runs = fallback;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
    runs = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "Usage: %s %s\n", tool, usage);
    return std::nullopt;
  }
  if (runs < 1) {
    std::fprintf(stderr, "%s: --runs needs a number from 1 up\n", tool);
    return std::nullopt;
  }
  return runs;
}

// A benchmark's main: reads --runs, runs the benchmark and turns an error into a message and
// status 1 (2 for bad arguments).
inline int RunBenchmark(int argc, char** argv, const char* tool, int fallbackRuns,
                        const std::function<int(int runs)>& bench,
                        const char* usage = "[--runs N]") {
  const std::optional<int> runs = RunsOption(argc, argv, tool, fallbackRuns, usage);
  if (!runs) {
    return 2;
  }
  try {
    return bench(*runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return 1;
  }
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How long the bytes take on the line: ten bits each.
inline double WireMs(std::size_t bytes, unsigned baud) {
  return static_cast<double>(bytes) * 10.0 * 1000.0 / baud;
}

// The sequencer's user side on the headless loop: notes when the link opened, when the close
// began and when it ended, and what the outcome was; shows nothing. The busy cursor's passes run
// the loop's pending work, as the window's do.
class TTimingUi final : public TQuietSequencerUi {
 public:
  explicit TTimingUi(IMainThreadQueue& mainThread) : m_mainThread(mainThread) {}
  void SetStatusText(int panel, std::string_view text) override {
    if (panel != 4) {
      return;
    }
    if (text == texts::kPanelConnected) {
      openedAt = TClock::now();
    } else if (text == texts::kPanelDisconnecting) {
      closingAt = TClock::now();
    } else if (text == texts::kPanelDisconnected) {
      closedAt = TClock::now();
    }
  }
  void ShowBusyCursor() override { m_mainThread.ProcessPending(); }
  void RestoreCursor() override { m_mainThread.ProcessPending(); }
  void ShowError(std::string_view text) override { outcome = text; }
  void ShowInformation(std::string_view text) override { outcome = text; }
  void ProcessPendingEvents() override { m_mainThread.ProcessPending(); }

  TClock::time_point openedAt;   // the opened event
  TClock::time_point closingAt;  // CloseLink
  TClock::time_point closedAt;   // the closed event
  std::string outcome;

 private:
  IMainThreadQueue& m_mainThread;
};

}  // namespace ethconf::bench
