// ethconf-bench-window: the window's read and write chains beside the command-line tool's, on
// the same simulated module (a pseudo-terminal paced at 115200 bit/s with a 1 ms turnaround), and
// how long each takes from a hang-up of the line to its outcome. The window runs on whatever Qt
// platform is set, offscreen by default; its boxes are answered as soon as they show.
//
// Per chain: the median time from the command to its outcome box (for a write, from the answer
// to the question), from the command to the first request reaching the module, the summed turns
// (each reply's last byte until the next request reached the module), and the time on the line
// (the first request's arrival until the last reply's last byte).

#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "bench/bench_support.h"
#include "protocol/quiet_sequencer_ui.h"
#include "protocol/texts.h"
#include "serial/headless_event_loop.h"
#include "serial/port_names.h"
#include "session/device_session.h"
#include "tools/sim/sim_in_process.h"

namespace {

using namespace ethconf;
using namespace ethconf::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TMs = std::chrono::duration<double, std::milli>;

constexpr int kWarmUpRuns = 2;
// Reply bytes after which the hang-up runs lose the line: the version reply and part of the
// status reply.
constexpr std::size_t kHangUpAfterBytes = 40;
// Each run starts this long after the previous one ended, as a user's next command would, so
// that both sides find the simulator done with the previous client alike: the window's runs
// follow the tool's at once, while the tool's follow the window's outcome box.
constexpr auto kClientGap = 50ms;
constexpr unsigned kBaud = 115200;
constexpr auto kTurnaround = 1ms;

sim::TSimOptions SimOptions(std::optional<std::size_t> hangUpAfter = std::nullopt) {
  sim::TSimOptions options;
  options.timing.baud = kBaud;
  options.timing.turnaround = kTurnaround;
  options.faults.hangUpAfterBytes = hangUpAfter;
  return options;
}

// The simulated module with a record of what its line carried.
class TObservedSim {
 public:
  explicit TObservedSim(const fs::path& folder,
                        std::optional<std::size_t> hangUpAfter = std::nullopt)
      : m_sim(folder, SimOptions(hangUpAfter), sim::FactoryDefaults(),
              [this](const sim::TLineEvent& e) {
                const std::lock_guard lock(m_mutex);
                m_events.push_back(e);
              }) {}
  int Port() const { return m_sim.PortNumber(); }
  // Lets the module settle after the previous client, then forgets what the line carried.
  void NextClient() {
    std::this_thread::sleep_for(kClientGap);
    const std::lock_guard lock(m_mutex);
    m_events.clear();
  }
  std::vector<sim::TLineEvent> Events() {
    const std::lock_guard lock(m_mutex);
    return m_events;
  }
  // Waits until every request has its reply on record (the last one is recorded once the
  // simulator's write returned, which may follow the tool's outcome).
  void SettleReplies() {
    for (const auto deadline = TClock::now() + 2s; TClock::now() < deadline;) {
      const std::vector<sim::TLineEvent> events = Events();
      const auto replies = std::count_if(events.begin(), events.end(), [](const auto& e) {
        return e.kind == sim::TLineEvent::TKind::ReplyDone;
      });
      if (static_cast<std::size_t>(replies) * 2 >= events.size()) {
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  std::mutex m_mutex;
  std::vector<sim::TLineEvent> m_events;
  sim::TSimInProcess m_sim;
};

// One chain's figures.
struct TRun {
  double total = 0;  // command to outcome
  double first = 0;  // command to the first request at the module
  double turns = 0;  // replies' last bytes to the next requests at the module
  double line = 0;   // the first request at the module until the last reply's last byte
  double late = 0;   // the module's replies beyond their wire time and turnaround
  double hangUpToOutcome = 0;
};

TRun Figures(TClock::time_point start, TClock::time_point outcome,
             const std::vector<sim::TLineEvent>& events) {
  TRun run;
  run.total = TMs(outcome - start).count();
  std::optional<TClock::time_point> firstRequest;
  std::optional<TClock::time_point> lastReply;
  sim::TLineEvent request{};
  for (const sim::TLineEvent& e : events) {
    if (e.kind == sim::TLineEvent::TKind::Request) {
      request = e;
      if (!firstRequest) {
        firstRequest = e.at;
        run.first = TMs(e.at - start).count();
      } else if (lastReply) {
        run.turns += TMs(e.at - *lastReply).count();
      }
    } else if (e.kind == sim::TLineEvent::TKind::ReplyDone) {
      // The reply could not end before the request's and its own wire time and the turnaround.
      run.late += TMs(e.at - request.at).count() - WireMs(request.bytes + e.bytes, kBaud) -
                  TMs(kTurnaround).count();
      lastReply = e.at;
    } else {
      run.hangUpToOutcome = TMs(outcome - e.at).count();
    }
  }
  if (firstRequest && lastReply) {
    run.line = TMs(*lastReply - *firstRequest).count();
  }
  return run;
}

// The command-line tool's way: a device session on the headless loop, no cursor, no boxes.
class THeadlessSide final : public TQuietSequencerUi {
 public:
  // Runs the chain on the port and returns when its outcome is known.
  TClock::time_point Run(int port, bool write) {
    if (write) {
      m_session.Write(port, [](std::vector<TMachineState>& states) { states = WriteStepOrder(); });
    } else {
      m_session.Read(port);
    }
    m_loop.RunUntil([this] { return !m_session.Busy(); }, 30s);
    return m_outcomeAt;
  }
  const TSessionOutcome& Outcome() const { return m_session.Outcome(); }

  // The outcome is settled just before its box.
  void ChainEnding(TChainEnd) override { m_outcomeAt = TClock::now(); }

 private:
  THeadlessEventLoop m_loop;
  TDeviceRecords m_records = sim::FactoryDefaults();
  TDeviceSession m_session{m_records, m_loop, HeadlessReplyTimers(m_loop), *this, {}};
  TClock::time_point m_outcomeAt;
};

// The window, with a user who answers every box at once: Yes to a question, OK otherwise.
class TWindowSide final : public QObject {
 public:
  explicit TWindowSide(const fs::path& appFolder) {
    TMainFormServices services;
    services.ReadPortReport = [this] {
      return TPortReport{true, {TPortReportValue{"sim", "COM" + std::to_string(m_port), true}}};
    };
    services.RunFileDialog = [](QFileDialog&) { return QString(); };
    services.ExecutablePath = QString::fromStdString((appFolder / "ethconf").string());
    m_form = std::make_unique<TMainForm>(nullptr, std::move(services));
    m_form->show();
    qApp->installEventFilter(this);
  }

  TClock::time_point Run(int port, bool write) {
    if (port != m_port) {
      // The user opens the port list and finds the module's port there, selected.
      m_port = port;
      auto* ports = m_form->findChild<QComboBox*>(QStringLiteral("cbCOMPort"));
      ports->showPopup();
      ports->hidePopup();
    }
    m_outcome.clear();
    // A user's click finds the window idle: what the last box left to paint is painted first.
    QCoreApplication::processEvents();
    m_start = TClock::now();
    QTimer::singleShot(0, m_form.get(), [this, write] {
      if (write) {
        m_form->btnWriteDeviceClick();
      } else {
        m_form->btnReadDeviceClick();
      }
    });
    while (m_outcome.isEmpty() || m_form->DeviceCommandRunning()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return m_outcomeAt;
  }
  TClock::time_point Start() const { return m_start; }
  // The box's text, and how the window's session ended.
  std::string BoxText() const { return m_outcome.toStdString(); }
  const TSessionOutcome& Outcome() const { return m_form->Session().Outcome(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Show && !box->property("seen").toBool()) {
      box->setProperty("seen", true);
      const bool question = box->button(QMessageBox::Yes) != nullptr;
      if (!question) {
        m_outcomeAt = TClock::now();
        m_outcome = box->text();
      }
      QTimer::singleShot(0, box, [this, box, question] {
        if (question) {
          // The write's chain starts with the answer, given once the question is on the screen.
          m_start = TClock::now();
        }
        box->button(question ? QMessageBox::Yes : QMessageBox::Ok)->click();
      });
    }
    return false;
  }

 private:
  std::unique_ptr<TMainForm> m_form;
  int m_port = 0;
  TClock::time_point m_start;
  TClock::time_point m_outcomeAt;
  QString m_outcome;
};

struct TSummary {
  double total = 0;
  double first = 0;
  double turns = 0;
  double line = 0;
  double late = 0;
  double hangUp = 0;
};

TSummary Summarise(const std::vector<TRun>& runs) {
  std::vector<double> total, first, turns, line, late, hangUp;
  for (const TRun& r : runs) {
    total.push_back(r.total);
    first.push_back(r.first);
    turns.push_back(r.turns);
    line.push_back(r.line);
    late.push_back(r.late);
    hangUp.push_back(r.hangUpToOutcome);
  }
  return {Median(total), Median(first), Median(turns), Median(line), Median(late), Median(hangUp)};
}

int Bench(int runs, const fs::path& root) {
  const fs::path folder = PortFolder(DefaultPortRoots());
  THeadlessSide tool;
  TWindowSide window(root);
  const struct {
    const char* name;
    bool write;
  } chains[] = {{"read", false}, {"write", true}};

  std::printf("Chains at 115200 bit/s, 1 ms turnaround, median of %d runs (times in ms)\n\n", runs);
  std::printf("%-6s %-7s %8s %8s %8s %8s %8s\n", "chain", "side", "total", "first", "turns", "line",
              "late");
  int status = 0;
  {
    TObservedSim sim(folder);
    for (const auto& chain : chains) {
      std::vector<TRun> toolRuns;
      std::vector<TRun> windowRuns;
      // The two sides take turns, so a change in the machine's load weighs on both alike.
      for (int i = 0; i < kWarmUpRuns + runs; ++i) {
        sim.NextClient();
        const auto toolStart = TClock::now();
        const auto toolEnd = tool.Run(sim.Port(), chain.write);
        sim.SettleReplies();
        const TRun toolRun = Figures(toolStart, toolEnd, sim.Events());
        sim.NextClient();
        const auto windowEnd = window.Run(sim.Port(), chain.write);
        sim.SettleReplies();
        const TRun windowRun = Figures(window.Start(), windowEnd, sim.Events());
        if (!tool.Outcome().Ok() || !window.Outcome().Ok()) {
          std::fprintf(stderr, "%s failed: tool \"%s\", window \"%s\"\n", chain.name,
                       tool.Outcome().text.c_str(), window.BoxText().c_str());
          status = 1;
          break;
        }
        if (i >= kWarmUpRuns) {
          toolRuns.push_back(toolRun);
          windowRuns.push_back(windowRun);
        }
      }
      if (toolRuns.empty()) {
        continue;
      }
      const TSummary t = Summarise(toolRuns);
      const TSummary w = Summarise(windowRuns);
      std::printf("%-6s %-7s %8.2f %8.2f %8.2f %8.2f %8.2f\n", chain.name, "cli", t.total, t.first,
                  t.turns, t.line, t.late);
      std::printf(
          "%-6s %-7s %8.2f %8.2f %8.2f %8.2f %8.2f   window / cli: %.3f, on the line %.3f, less "
          "the module's lateness %.3f\n",
          chain.name, "window", w.total, w.first, w.turns, w.line, w.late, w.total / t.total,
          w.line / t.line, (w.total - w.late) / (t.total - t.late));
    }
  }

  // Each hang-up run needs a module of its own: the fault ends the simulator.
  std::vector<TRun> toolHangUps;
  std::vector<TRun> windowHangUps;
  for (int i = 0; i < runs; ++i) {
    {
      TObservedSim sim(folder, kHangUpAfterBytes);
      const auto start = TClock::now();
      const auto end = tool.Run(sim.Port(), false);
      toolHangUps.push_back(Figures(start, end, sim.Events()));
    }
    {
      TObservedSim sim(folder, kHangUpAfterBytes);
      const auto end = window.Run(sim.Port(), false);
      windowHangUps.push_back(Figures(window.Start(), end, sim.Events()));
    }
    if (tool.Outcome().kind != TOutcomeKind::Unplugged ||
        window.Outcome().kind != TOutcomeKind::Unplugged) {
      std::fprintf(stderr, "hang-up run failed: tool \"%s\", window \"%s\"\n",
                   tool.Outcome().text.c_str(), window.BoxText().c_str());
      return 1;
    }
  }
  std::printf("\nhang-up after %zu reply bytes, read: from the hang-up to the outcome\n",
              kHangUpAfterBytes);
  std::printf("%-6s %-7s %8.2f\n", "", "cli", Summarise(toolHangUps).hangUp);
  std::printf("%-6s %-7s %8.2f\n", "", "window", Summarise(windowHangUps).hangUp);
  std::printf(
      "\ntotal: command (for a write, the answer to its question) to the outcome box; first: to\n"
      "the first request at the module; turns: each reply's last byte until the next request\n"
      "reached the module, summed; line: the first request at the module until the last reply's\n"
      "last byte; late: the simulated module's replies beyond their wire time and turnaround\n"
      "(its thread shares the processors with the side it serves). cli: the sequencer on the\n"
      "headless loop, as ethconf-cli runs it; window: the main window on the Qt platform \"%s\".\n",
      qPrintable(QGuiApplication::platformName()));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> runs =
      ethconf::bench::RunsOption(argc, argv, "ethconf-bench-window", 10);
  if (!runs) {
    return 2;
  }
  // The offscreen platform says, for every window, what it cannot do; that is no figure.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtWarningMsg ||
        !message.startsWith(QStringLiteral("This plugin does not support"))) {
      std::fprintf(stderr, "%s\n", qPrintable(message));
    }
  });
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // A private runtime folder: the simulators' port links and the window's settings live there.
  std::string pattern = (fs::temp_directory_path() / "ethconf-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  int status = 1;
  {
    QApplication app(argc, argv);
    try {
      status = Bench(*runs, root);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ethconf-bench-window: %s\n", e.what());
    }
  }
  fs::remove_all(root);
  return status;
}
