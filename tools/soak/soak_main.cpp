// ethconf-soak: runs many chains against ethconf-sim, each with a fault picked from a seed, and
// checks every outcome against the one that fault must give, the records against the module's
// state file, and the process against leaked descriptors and threads.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/sim_module.h"
#include "tools/sim/sim_state_file.h"
#include "tools/soak/child_process.h"
#include "tools/soak/cli_chain.h"
#include "tools/soak/link_chain.h"
#include "tools/soak/process_probe.h"
#include "tools/soak/soak_plan.h"

namespace {

using namespace ethconf;
using namespace ethconf::soak;
using TClock = std::chrono::steady_clock;

// Command-line settings; each default holds when its option is absent.
struct TOptions {
  std::uint64_t chains = 100;
  std::uint64_t first = 0;
  std::uint64_t seed = 1;
  unsigned tickMs = 200;
  std::uint64_t cliEvery = 10;  // every n-th chain through the command-line tool; 0: none
  std::string sim;
  std::string cli;
  bool verbose = false;
};

constexpr const char* kUsage = R"(Usage: ethconf-soak [options]

Runs chains (read, write with verification, factory reset) against ethconf-sim, each with a
fault of the simulator picked from the seed, and compares what the link, the sequencer and the
command-line tool report, and what the simulator's state file holds, with what that fault must
give. Prints a table of the counts; exits with 1 on any silent mismatch, hang, crash or leak.

  --chains N      chains to run (default 100)
  --seed S        the seed (default 1); chain i of seed S is always the same chain
  --first I       start at chain I (to repeat one chain: --first I --chains 1)
  --tick-ms MS    the reply timer's period in this process (default 200; the window's is 1000)
  --cli-every N   run every N-th chain through ethconf-cli, with the same reply timer (default 10;
                  0: never)
  --sim PATH      the simulator (default: ../sim/ethconf-sim beside this program)
  --cli PATH      the command-line tool (default: ../cli/ethconf-cli beside this program)
  --verbose       print every chain
)";

// Accepts only an unsigned decimal that fills the whole text: "12" gives 12, while "12x", "-1" or
// an empty text fail and lead to the usage.
bool ParseCount(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

std::optional<TOptions> ParseOptions(int argc, char** argv) {
  TOptions options;
  // Default paths sit beside this program's folder: a program at a/soak/ethconf-soak looks for
  // a/sim/ethconf-sim and a/cli/ethconf-cli.
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
  options.sim = (self.parent_path() / "sim" / "ethconf-sim").string();
  options.cli = (self.parent_path() / "cli" / "ethconf-cli").string();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that needs a value but ends the line falls through to the usage.
    const bool hasValue = i + 1 < argc;
    std::uint64_t number = 0;
    // An option that parses takes an empty branch; any unknown option or malformed value ends
    // parsing with the usage.
    if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--chains" && hasValue && ParseCount(argv[++i], options.chains)) {
    } else if (arg == "--seed" && hasValue && ParseCount(argv[++i], options.seed)) {
    } else if (arg == "--first" && hasValue && ParseCount(argv[++i], options.first)) {
    } else if (arg == "--cli-every" && hasValue && ParseCount(argv[++i], options.cliEvery)) {
    } else if (arg == "--tick-ms" && hasValue && ParseCount(argv[++i], number) && number >= 10 &&
               number <= 1000) {
      // Only 10 to 1000 ms is accepted; outside that range the usage is printed.
      options.tickMs = static_cast<unsigned>(number);
    } else if (arg == "--sim" && hasValue) {
      options.sim = argv[++i];
    } else if (arg == "--cli" && hasValue) {
      options.cli = argv[++i];
    } else {
      // --help goes to standard output and anything else to standard error; main chooses the exit
      // status.
      std::fputs(kUsage, arg == "--help" ? stdout : stderr);
      return std::nullopt;
    }
  }
  return options;
}

// Per-outcome tallies indexed by the outcome's enum value, and per-verdict counts of chains.
struct TCounts {
  std::array<std::size_t, kOutcomeCount> expected{};
  std::array<std::size_t, kOutcomeCount> observed{};
  std::size_t viaCli = 0;
  std::size_t silent = 0;
  std::size_t wrong = 0;
  std::size_t stateDiffers = 0;
  std::size_t loadTimeOuts = 0;  // time-outs that a second run did not repeat
  std::size_t hangs = 0;
  std::size_t crashes = 0;
  std::size_t unplugs = 0;          // unplugs seen through the session
  std::size_t lateUnplugs = 0;      // of those, outcomes that came later than kUnplugLimit
  std::size_t loadLateUnplugs = 0;  // late unplugs that a second run did not repeat
  // Longest unplug-to-outcome time over the session chains.
  std::chrono::steady_clock::duration slowestUnplug{};
};

// An unplug ends the chain as soon as the link reports it, not on the reply timer's ticks.
constexpr std::chrono::milliseconds kUnplugLimit{100};

// One chain's verdict, from what was expected and what was seen.
struct TVerdict {
  TOutcome observed = TOutcome::None;
  bool dataMatches = true;
  bool stateMatches = true;
  bool hung = false;
  bool crashed = false;
  // From the link's report of an unplug to the outcome, for chains run through the session.
  std::optional<std::chrono::steady_clock::duration> unplugToOutcome;
  std::string note;
};

// Runs one chain against a fresh simulator: writes the planned initial state, starts the simulator
// with the plan's fault arguments, runs the operation through the tool or the rig, then stops the
// simulator and compares its saved state with the plan. A state file that cannot be saved or
// loaded, or a simulator that names no port, throws and ends the soak.
TVerdict RunOneChain(const TOptions& options, TLinkRig& rig, const TChainPlan& plan, bool viaCli,
                     const std::filesystem::path& folder) {
  TVerdict verdict;
  const std::filesystem::path state = folder / "module.state";
  std::string error;
  if (!sim::SaveStateFile(state.string(), plan.initial, error)) {
    throw std::runtime_error(error);
  }
  std::vector<std::string> args = {"--state", state.string()};
  const std::vector<std::string> faults = plan.SimArguments();
  args.insert(args.end(), faults.begin(), faults.end());
  TChildProcess simulator(options.sim, args, (folder / "sim.err").string());
  // The port follows the first space of the simulator's first output line: a line "word path"
  // yields "path".
  const std::optional<std::string> ready = simulator.ReadLine(std::chrono::seconds(20));
  const std::size_t blank = ready ? ready->find(' ') : std::string::npos;
  if (blank == std::string::npos) {
    throw std::runtime_error("the simulator did not announce its port");
  }
  const std::string device = ready->substr(blank + 1);

  if (viaCli) {
    const TCliObservation seen = RunCliChain(options.cli, plan, device, folder);
    verdict.observed = seen.outcome;
    verdict.dataMatches = seen.dataMatches;
    verdict.hung = seen.end.hung;
    // Exit statuses 0, 1 and 3 count as the tool's own reports; any other status, or death by a
    // signal, counts as a crash.
    verdict.crashed = seen.end.signalled || (seen.end.exited && seen.end.status != 0 &&
                                             seen.end.status != 1 && seen.end.status != 3);
    // The tool's output is kept for the report only when the chain went wrong or gave no known
    // outcome.
    if (verdict.crashed || verdict.hung || seen.outcome == TOutcome::None) {
      verdict.note = seen.output;
    }
  } else {
    rig.SetDevice(device);
    TLinkObservation seen;
    if (plan.kind == TChainKind::Read) {
      seen = rig.Read();
      // Data is judged only after a successful read: the session's records must equal what the
      // initial state reads back as.
      verdict.dataMatches =
          seen.outcome != TOutcome::Success || rig.Records() == ReadBack(plan.initial);
    } else if (plan.kind == TChainKind::Reset) {
      seen = rig.Reset();
    } else {
      seen = rig.Write(plan.values);
      // A successful write is checked by reading back; the read replaces seen, so the outcome and
      // hang flag then come from the read.
      if (seen.outcome == TOutcome::Success && !seen.hung) {
        const TDeviceRecords written = rig.Records();
        seen = rig.Read();
        const TDeviceRecords& back = rig.Records();
        // Any of the five record groups differing after a successful read-back turns the outcome
        // into a verify mismatch.
        if (seen.outcome == TOutcome::Success &&
            (back.FEthConfig != written.FEthConfig || back.FEthREST != written.FEthREST ||
             back.FEthNTP != written.FEthNTP || back.FEthPeriod != written.FEthPeriod ||
             back.FEthPassword != written.FEthPassword)) {
          seen.outcome = TOutcome::VerifyMismatch;
        }
        // Separately, what the session wrote must match the plan's records, whatever the read-back
        // gave.
        verdict.dataMatches = written.FEthConfig == plan.written.FEthConfig &&
                              written.FEthREST == plan.written.FEthREST &&
                              written.FEthNTP == plan.written.FEthNTP &&
                              written.FEthPeriod == plan.written.FEthPeriod &&
                              written.FEthPassword == plan.written.FEthPassword;
      }
    }
    verdict.observed = seen.outcome;
    verdict.hung = seen.hung;
    verdict.unplugToOutcome = seen.unplugToOutcome;
  }

  // Stop sends SIGTERM, so a simulator ending by it is no crash while any other signal is; the
  // simulator has ended before its state file is read, and its destructor later finds m_end set.
  const TChildEnd end = simulator.Stop(std::chrono::seconds(10));
  verdict.crashed = verdict.crashed || end.signalled;
  verdict.hung = verdict.hung || end.hung;
  TDeviceRecords stored = sim::FactoryDefaults();
  if (!sim::LoadStateFile(state.string(), stored, error)) {
    throw std::runtime_error(error);
  }
  verdict.stateMatches = StateMatches(plan, stored);
  return verdict;
}

// Prints expected and observed counts per outcome, then the verdict tallies, then descriptor and
// thread counts after the first chain, after the last and at their peak.
void PrintTable(const TCounts& counts, std::uint64_t chains, double seconds,
                const TProcessCounts& baseline, const TProcessCounts& last,
                const TProcessCounts& peak) {
  std::printf("\n%-24s %9s %9s\n", "outcome", "expected", "observed");
  for (std::size_t i = 0; i < kOutcomeCount; ++i) {
    std::printf("%-24s %9zu %9zu\n", OutcomeName(static_cast<TOutcome>(i)), counts.expected[i],
                counts.observed[i]);
  }
  std::printf("\nchains                   %9llu  (%zu through ethconf-cli), %.1f s\n",
              static_cast<unsigned long long>(chains), counts.viaCli, seconds);
  std::printf("silent mismatches        %9zu\n", counts.silent);
  std::printf("wrong outcomes           %9zu\n", counts.wrong);
  std::printf("state file differs       %9zu\n", counts.stateDiffers);
  std::printf("time-outs under load     %9zu  (not repeated when run again)\n",
              counts.loadTimeOuts);
  std::printf("hangs                    %9zu\n", counts.hangs);
  std::printf("crashes                  %9zu\n", counts.crashes);
  std::printf("unplugs ended late       %9zu  of %zu, beyond %lld ms; the slowest %.1f ms\n",
              counts.lateUnplugs, counts.unplugs, static_cast<long long>(kUnplugLimit.count()),
              std::chrono::duration<double, std::milli>(counts.slowestUnplug).count());
  std::printf("late unplugs under load  %9zu  (in time when run again)\n", counts.loadLateUnplugs);
  std::printf(
      "descriptors              %9zu after the first chain, %zu after the last, %zu at most\n",
      baseline.descriptors, last.descriptors, peak.descriptors);
  std::printf(
      "threads                  %9zu after the first chain, %zu after the last, %zu at most\n",
      baseline.threads, last.threads, peak.threads);
}

// Runs the chains in order in one temporary folder and one rig, repeats chains that may have
// failed only under load, tallies every verdict, and returns 1 on a silent mismatch, hang, crash,
// late unplug or leak, 2 when the folder cannot be made, else 0.
int Soak(const TOptions& options) {
  // mkdtemp replaces the X's in place, so pattern then names the folder.
  char pattern[] = "/tmp/ethconf-soak-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("ethconf-soak: mkdtemp");
    return 2;
  }
  const std::filesystem::path folder = pattern;
  // One rig serves every session chain; only its device changes between chains.
  TLinkRig rig{std::chrono::milliseconds(options.tickMs)};
  // The tool's chains run on the same reply timer, so their time-outs cost what the rig's do.
  setenv("ETHCONF_REPLY_TICK_MS", std::to_string(std::min(options.tickMs, 1000U)).c_str(), 1);
  TCounts counts;
  TProcessCounts baseline;
  TProcessCounts last;
  TProcessCounts peak;
  const auto start = TClock::now();
  std::printf("ethconf-soak: %llu chains from seed %llu (chain %llu on), reply timer %u ms\n",
              static_cast<unsigned long long>(options.chains),
              static_cast<unsigned long long>(options.seed),
              static_cast<unsigned long long>(options.first), options.tickMs);
  std::fflush(stdout);

  for (std::uint64_t n = 0; n < options.chains; ++n) {
    // The index counts from --first, and PlanChain gets the seed with that index.
    const std::uint64_t index = options.first + n;
    const TChainPlan plan = PlanChain(options.seed, index);
    // With --cli-every 10, chains 9, 19, 29 and so on go through the tool; the check for 0 comes
    // first so the remainder never divides by zero.
    const bool viaCli = options.cliEvery > 0 && index % options.cliEvery == options.cliEvery - 1;
    // A tool chain is judged on the coarse outcome, and both sides pass through CoarseOutcome.
    const TOutcome expected = viaCli ? CoarseOutcome(plan.expected) : plan.expected;
    const auto chainStart = TClock::now();
    TVerdict verdict = RunOneChain(options, rig, plan, viaCli, folder);
    // A time-out where the module should have answered may be the machine's doing: a short
    // reply timer on a loaded machine sees a starved simulator as a silent one. Such a chain
    // runs once more, and counts as a time-out under load when it then comes out right.
    if (verdict.observed == TOutcome::TimeOut && plan.expected != TOutcome::TimeOut &&
        !verdict.hung && !verdict.crashed) {
      // The repeat reuses the same plan and folder; its verdict replaces the first only when it
      // comes out fully right.
      TVerdict again = RunOneChain(options, rig, plan, viaCli, folder);
      if ((viaCli ? CoarseOutcome(again.observed) : again.observed) == expected &&
          again.stateMatches && again.dataMatches && !again.hung && !again.crashed) {
        ++counts.loadTimeOuts;
        verdict = again;
      }
    }
    // An unplug whose outcome came late, or without the link's report, ended on the ticks; or
    // the machine held the soak up while the port closed, which a second run shows.
    const auto lateUnplug = [viaCli](const TVerdict& v) {
      // Only session chains are timed, so a tool chain is never late.
      return !viaCli && v.observed == TOutcome::Unplug &&
             (!v.unplugToOutcome || *v.unplugToOutcome > kUnplugLimit);
    };
    if (lateUnplug(verdict) && !verdict.hung && !verdict.crashed) {
      // As with time-outs, the repeat replaces the verdict only when it is an unplug in time with
      // a matching state file.
      TVerdict again = RunOneChain(options, rig, plan, viaCli, folder);
      if (again.observed == TOutcome::Unplug && !lateUnplug(again) && again.stateMatches &&
          !again.hung && !again.crashed) {
        ++counts.loadLateUnplugs;
        verdict = again;
      }
    }
    const double ms = std::chrono::duration<double, std::milli>(TClock::now() - chainStart).count();

    const TOutcome observed = viaCli ? CoarseOutcome(verdict.observed) : verdict.observed;
    // The tallies use the uncoarsened outcomes, so for a tool chain the two columns may differ
    // although the coarse outcomes agree.
    ++counts.expected[static_cast<std::size_t>(plan.expected)];
    ++counts.observed[static_cast<std::size_t>(verdict.observed)];
    counts.viaCli += viaCli ? 1 : 0;
    // Silent means success was reported where a fault was planned, or the data or the state file
    // disagree; a planned unplug reported as success is one.
    const bool silent =
        verdict.observed == TOutcome::Success &&
        (plan.expected != TOutcome::Success || !verdict.dataMatches || !verdict.stateMatches);
    // A silent chain is not also counted wrong; otherwise the coarse outcomes of a tool chain, or
    // the exact ones of a session chain, are compared.
    const bool wrong = !silent && observed != expected;
    counts.silent += silent ? 1 : 0;
    counts.wrong += wrong ? 1 : 0;
    counts.stateDiffers += verdict.stateMatches ? 0 : 1;
    counts.hangs += verdict.hung ? 1 : 0;
    counts.crashes += verdict.crashed ? 1 : 0;
    const bool late = lateUnplug(verdict);
    if (!viaCli && verdict.observed == TOutcome::Unplug) {
      ++counts.unplugs;
      if (verdict.unplugToOutcome) {
        counts.slowestUnplug = std::max(counts.slowestUnplug, *verdict.unplugToOutcome);
      }
      counts.lateUnplugs += late ? 1 : 0;
    }

    // Counts are taken after each chain; whatever the first chain opened and kept is part of the
    // baseline.
    last = CountProcessResources();
    if (n == 0) {
      baseline = last;
      peak = last;
    }
    peak.descriptors = std::max(peak.descriptors, last.descriptors);
    peak.threads = std::max(peak.threads, last.threads);

    const bool bad =
        silent || wrong || late || !verdict.stateMatches || verdict.hung || verdict.crashed;
    // A bad chain always prints; any other only with --verbose, and a bad chain's kept tool output
    // follows its line.
    if (bad || options.verbose) {
      std::printf("chain %llu%s (%s) %.0f ms: %s, seen %s%s%s%s%s%s\n",
                  static_cast<unsigned long long>(index), viaCli ? " via ethconf-cli" : "",
                  plan.Describe().c_str(), ms, bad ? "MISMATCH" : "ok",
                  OutcomeName(verdict.observed), silent ? ", SILENT" : "",
                  verdict.dataMatches ? "" : ", data differs",
                  verdict.stateMatches ? "" : ", state file differs",
                  late           ? ", LATE UNPLUG"
                  : verdict.hung ? ", HANG"
                                 : "",
                  verdict.crashed ? ", CRASH" : "");
      if (bad && !verdict.note.empty()) {
        std::printf("%s\n", verdict.note.c_str());
      }
      std::fflush(stdout);
    }
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  PrintTable(counts, options.chains, seconds, baseline, last, peak);
  std::filesystem::remove_all(folder);

  // A leak is any growth from the first chain's count to the last's; a peak that fell back again
  // does not count.
  const bool leak = last.descriptors > baseline.descriptors || last.threads > baseline.threads;
  if (leak) {
    std::printf(
        "LEAK: descriptors %+lld, threads %+lld since the first chain\n",
        static_cast<long long>(last.descriptors) - static_cast<long long>(baseline.descriptors),
        static_cast<long long>(last.threads) - static_cast<long long>(baseline.threads));
  }
  return counts.silent > 0 || counts.hangs > 0 || counts.crashes > 0 || counts.lateUnplugs > 0 ||
                 leak
             ? 1
             : 0;
}

}  // namespace

// The interrupt handler is installed before any child starts; --help as the first argument exits
// 0, any other parse failure 2, and an exception from a chain 2.
int main(int argc, char** argv) {
  const std::optional<TOptions> options = ParseOptions(argc, argv);
  if (!options) {
    return argc > 1 && std::string_view(argv[1]) == "--help" ? 0 : 2;
  }
  KillChildrenOnInterrupt();
  try {
    return Soak(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ethconf-soak: %s\n", e.what());
    return 2;
  }
}
