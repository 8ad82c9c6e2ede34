// The simulator served on a thread of the benchmark, on a pseudo-terminal linked in a private
// port folder. It notes when each request came and each reply's last byte left, and how much
// CPU time its thread used, so that its share can be taken out of the process's.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "bench/chain_module.h"
#include "serial/port_names.h"
#include "tools/sim/sim_in_process.h"

namespace ethconf::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// CPU time the calling thread has used so far, in milliseconds.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A folder of this run, removed with everything in it at the end.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "ethconf-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a folder in " + fs::temp_directory_path().string());
    }
    m_path = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

class TInProcessModule final : public IChainModule {
 public:
  TInProcessModule(unsigned baud, std::chrono::milliseconds turnaround)
      : m_roots{m_folder.Path() / "ports", "/nonexistent-dev"},
        m_sim(PortFolder(m_roots), Options(baud, turnaround), sim::FactoryDefaults(),
              [this](const sim::TLineEvent& e) {
                // The observer runs on the simulator's thread: its CPU time so far is noted, so
                // that the simulator's share can be taken out of the process's.
                const double simCpu = ThreadCpuMs();
                const std::lock_guard lock(m_mutex);
                if (e.kind != sim::TLineEvent::TKind::HungUp) {
                  m_marks.push_back({e.kind == sim::TLineEvent::TKind::Request
                                         ? TLineMark::TKind::Request
                                         : TLineMark::TKind::ReplyDone,
                                     e.bytes, e.at});
                }
                m_simCpu = simCpu;
              }) {}

  std::string Description() const override { return "the simulator on a thread of this process"; }
  std::uint16_t PortNumber() const override {
    return static_cast<std::uint16_t>(m_sim.PortNumber());
  }
  std::string DeviceName(std::uint16_t port) const override {
    return DevicePathForPort(port, m_roots);
  }

  void BeginRun() override {
    const std::lock_guard lock(m_mutex);
    m_marks.clear();
    m_simCpuAtStart = m_simCpu;
  }

  // The tool may close the link before the simulator's write of the last reply has returned and
  // been recorded: the run ends once every request has its reply on record, so nothing of it
  // lands in the next run.
  TModuleRun EndRun() override {
    TModuleRun run;
    for (const auto deadline = TClock::now() + 2s;;) {
      {
        const std::lock_guard lock(m_mutex);
        run.marks = m_marks;
        run.cpuMs = m_simCpu - m_simCpuAtStart;
      }
      const auto replies = std::count_if(run.marks.begin(), run.marks.end(), [](const auto& m) {
        return m.kind == TLineMark::TKind::ReplyDone;
      });
      if (static_cast<std::size_t>(replies) * 2 >= run.marks.size() || TClock::now() >= deadline) {
        return run;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  static sim::TSimOptions Options(unsigned baud, std::chrono::milliseconds turnaround) {
    sim::TSimOptions options;
    options.timing.baud = baud;
    options.timing.turnaround = turnaround;
    return options;
  }

  TTempFolder m_folder;
  TPortRoots m_roots;
  std::mutex m_mutex;
  std::vector<TLineMark> m_marks;
  double m_simCpu = 0;  // the simulator thread's CPU time at its last event
  double m_simCpuAtStart = 0;
  sim::TSimInProcess m_sim;
};

}  // namespace

std::unique_ptr<IChainModule> StartInProcessModule(unsigned baud,
                                                   std::chrono::milliseconds turnaround) {
  return std::make_unique<TInProcessModule>(baud, turnaround);
}

}  // namespace ethconf::bench
