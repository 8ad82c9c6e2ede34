#include "tools/cli/device_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "config/char_field.h"
#include "config/editor_values.h"
#include "config/texts.h"
#include "protocol/ansi_codepage.h"
#include "serial/name_lookup.h"
#include "session/progress_watch.h"
#include "tools/cli/config_files.h"
#include "tools/cli/config_json.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/file_fields.h"
#include "tools/cli/input_reader.h"
#include "tools/cli/interrupts.h"
#include "tools/cli/messages.h"
#include "tools/cli/outcome_texts.h"
#include "tools/cli/password_source.h"
#include "tools/cli/port_runner.h"
#include "tools/cli/progress_line.h"
#include "tools/cli/report_format.h"
#include "tools/cli/terminal.h"
#include "tools/cli/window_view.h"

namespace ethconf::cli {
namespace {

// One port's share of a command: its session and what it reports once it is done.
struct TPortRun {
  std::unique_ptr<TPortRunner> session;
  int status = kExitOk;
  std::string out;
  std::string err;
  bool finished = false;
  bool reported = false;
  bool quiet = false;
  TProgressWatch watch{kStallLimit, TProgressWatch::TClock::now()};
  // The port's outcome for --format json: its stable code, the system's text or the error, and
  // the outcome of a write that ended early.
  std::string code = "ok";
  std::string outcomeText;
  std::optional<TSessionOutcome> early;
  // The write was acknowledged in full (a verification read may follow).
  bool wrote = false;
  // The read's document is already in out.
  bool documented = false;

  std::string Name() const { return session->Name(); }

  // Records a failed operation and ends the port's run; false then. After an interrupt nothing
  // goes on: the interrupt is reported for the port instead, with what a write left in the
  // module.
  bool Succeeded(const TOperationResult& result, const std::string& step = {}) {
    if (InterruptSignal() != 0) {
      if (result.outcome.operation == TOperation::Write) {
        wrote = wrote || result.Ok();
        if (result.outcome.PartialWrite()) {
          early = result.outcome;
        }
      }
      return false;
    }
    if (result.Ok()) {
      return true;
    }
    outcomeText = result.message;
    status = result.outcome.kind == TOutcomeKind::PortError ? kExitPort : kExitDevice;
    code = OutcomeCode(result.outcome);
    if (result.outcome.PartialWrite()) {
      early = result.outcome;
    }
    err += Name() + ": " + step + result.message + "\n";
    finished = true;
    return false;
  }

  // Kept back with --quiet, which leaves only the outcome.
  void Warn(const std::string& text) {
    if (!quiet) {
      err += Tr("warning: {1}", {Name() + ": " + text}) + "\n";
    }
  }

  bool Save(const std::string& path, TConfigFileKind kind, const TDeviceRecords& records) {
    if (InterruptSignal() != 0) {
      return false;  // an existing file stays as it was
    }
    try {
      SaveConfigFile(path, records, kind);
      return true;
    } catch (const TConfigFileError& e) {
      status = std::max(status, kExitFile);
      code = "file";
      outcomeText = e.what();
      err += Name() + ": " + e.what() + "\n";
      return false;
    }
  }
};

// What the window would save after showing the records; the records as read when it cannot
// show them (a synchronisation time that is no time of day), so nothing read is lost.
TDeviceRecords RecordsToSave(TPortRun& run, const TDeviceRecords& read) {
  if (auto saved = AsWindowSaves(read)) {
    return *saved;
  }
  run.Warn(
      Tr("the synchronisation time {1}:{2} is no time of day, so the configuration cannot "
         "be brought into the limits a write keeps to; it is saved as read",
         {std::to_string(read.FEthNTP.SyncHour), std::to_string(read.FEthNTP.SyncMinute)}));
  return read;
}

// The write steps by their records' names in the JSON form.
TJsonOutput StepNames(const std::vector<TMachineState>& steps) {
  TJsonOutput names = TJsonOutput::array();
  for (TMachineState step : steps) {
    names.push_back(std::string(WriteStepRecord(step)));
  }
  return names;
}

// A port's outcome for --format json, on one line: {"port", "ok", "code", "outcome" or "error"},
// and for a write that ended early the records the module took ("written"), those it was sent
// without an answer ("unconfirmed") and those it did not take ("notWritten").
std::string OutcomeDocument(const TPortRun& run) {
  const bool ok = run.status == kExitOk;
  TJsonOutput document = {{"port", run.session->Target().label}, {"ok", ok}, {"code", run.code}};
  document[ok ? "outcome" : "error"] = run.outcomeText;
  if (run.early) {
    document["written"] = StepNames(run.early->written);
    document["unconfirmed"] = StepNames(run.early->unconfirmed);
    document["notWritten"] = StepNames(run.early->notWritten);
  }
  return WriteJson(document, -1);
}

// Prints what a port has to say, once, as soon as it is done.
void Report(TPortRun& run, const TConsole& console, TProgressLine& progress, bool json) {
  if (run.reported) {
    return;
  }
  run.reported = true;
  progress.Clear();
  // In JSON a port's standard output is its one document.
  console.Print(json && !run.documented ? OutcomeDocument(run) : run.out);
  if (!run.err.empty()) {
    WriteText(console.err, run.err);
  }
}

// "COM 5: reading NTP (5/8), COM 6: opening  3 s" for the ports still at work.
std::string ProgressText(const std::vector<TPortRun>& runs,
                         std::chrono::steady_clock::time_point start) {
  std::string text;
  for (const TPortRun& run : runs) {
    if (!run.finished) {
      text += (text.empty() ? "" : ", ") + run.session->Target().label + ": " +
              StepText(run.session->Step());
    }
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  return text.empty() ? text : text + "  " + std::to_string(seconds.count()) + " s";
}

// After a signal: closes the port of every run that had not finished, so its exclusive mode and
// lock are handed back, and says so for each. Their files are not written.
void InterruptUnfinished(std::vector<TPortRun>& runs) {
  const int signal = InterruptSignal();
  if (signal == 0) {
    return;
  }
  std::vector<TPortRun*> interrupted;
  for (TPortRun& run : runs) {
    if (!run.finished) {
      interrupted.push_back(&run);
    }
  }
  for (TPortRun* run : interrupted) {
    const std::optional<TOperationResult> result = run->session->Interrupt();
    run->finished = true;
    run->status = InterruptExitStatus(signal);
    run->code = "interrupted";
    run->outcomeText = Tr("interrupted by {1}", {InterruptName(signal)});
    run->documented = false;
    std::string what = Tr("; the port is closed and nothing was saved");
    if (result && result->outcome.PartialWrite()) {
      run->early = result->outcome;
    }
    if (run->early) {
      // The steps the module acknowledged are in force there; only the files stay unwritten.
      what = Tr("; the port is closed and no file was saved; {1}",
                {PartialWriteSentence(*run->early)});
    } else if (run->wrote) {
      what =
          Tr("; the port is closed and no file was saved; the module had taken the whole "
             "configuration");
    }
    run->err += run->Name() + ": " + run->outcomeText + what + "\n";
  }
}

// Ends, as failed, every run whose chain has not moved on to another step for kStallLimit.
void GiveUpStalled(std::vector<TPortRun>& runs) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<TPortRun*> stalled;
  for (TPortRun& run : runs) {
    if (!run.finished && run.watch.Stalled(run.session->Step(), now)) {
      stalled.push_back(&run);
    }
  }
  for (TPortRun* run : stalled) {
    run->session->Interrupt();
    run->finished = true;
    run->status = kExitDevice;
    run->code = "stalled";
    const std::string seconds = std::to_string(kStallLimit.count());
    run->outcomeText = Tr("no reply completed within {1} s", {seconds});
    run->err += run->Name() + ": " +
                Tr("no reply completed within {1} s, though the module kept sending; the port is "
                   "closed",
                   {seconds}) +
                "\n";
  }
}

// Runs plan for every port at the same time, each port with its own link and sequencer on one
// event loop, and prints each port's report as soon as that port is done.
int RunOnPorts(const TCommandLine& line, const TConsole& console,
               const std::function<void(TPortRun&)>& plan) {
  THeadlessEventLoop loop;
  TSessionOptions options;
  options.trace = line.trace ? console.err : nullptr;
  options.warn = [&console](const std::string& text) { console.Warning(text); };
  options.tick = ReplyTick();
  // The ports open side by side: N servers that do not answer cost one wait, not N.
  options.openInBackground = true;
  const bool json = line.format == TReadFormat::Json;
  // The progress line shares the terminal with nothing else: not with a trace, and never with a
  // file or pipe, where it would only be noise; --quiet leaves only the outcomes.
  TProgressLine progress(!line.trace && !line.quiet && IsTerminal(console.err) ? console.err
                                                                               : nullptr);
  std::vector<TPortRun> runs(line.ports.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].session = std::make_unique<TPortRunner>(loop, line.ports[i], options);
    runs[i].quiet = line.quiet;
  }
  for (TPortRun& run : runs) {
    // After a signal no further port is opened.
    loop.Post([&run, &plan] {
      if (InterruptSignal() == 0) {
        plan(run);
      }
    });
  }
  const auto start = std::chrono::steady_clock::now();
  const auto reportFinished = [&] {
    bool all = true;
    for (TPortRun& run : runs) {
      if (run.finished) {
        Report(run, console, progress, json);
      }
      all = all && run.finished;
    }
    if (progress.Active()) {
      progress.Show(ProgressText(runs, start));
    }
    return all;
  };
  {
    // An open that waits for the name service gives up at once; the loop then sees the signal.
    // A signal calls every open off at once: the loop may be waiting inside an open, running
    // only the work posted to it, so the call-off comes as such work.
    const TInterruptListener wake([&loop, &runs] {
      InterruptNameLookups();
      loop.Post([&runs] {
        for (TPortRun& run : runs) {
          if (!run.finished && run.session->Opening()) {
            run.session->CallOffOpen();
          }
        }
      });
    });
    // Woken at least once a second to look for chains that no longer move on.
    while (!loop.RunUntil([&] { return reportFinished() || InterruptSignal() != 0; },
                          std::chrono::seconds(1))) {
      GiveUpStalled(runs);
    }
  }
  InterruptUnfinished(runs);

  int status = kExitOk;
  for (TPortRun& run : runs) {
    Report(run, console, progress, json);
    status = std::max(status, run.status);
  }
  return status;
}

// What read prints for a port with --format json: one line of JSON. A file that could not be
// saved after the read makes it a failure with the code "file", the records still given.
std::string ReadDocument(const TPortRun& run, const TOperationResult& result) {
  const bool ok = result.Ok() && run.status == kExitOk;
  TJsonOutput document = {{"port", run.session->Target().label},
                          {"ok", ok},
                          {"code", result.Ok() ? run.code : OutcomeCode(result.outcome)}};
  if (!result.Ok()) {
    document["error"] = result.message;
    return WriteJson(document, -1);
  }
  if (!ok) {
    document["error"] = run.outcomeText;
  }
  const TDeviceRecords& read = run.session->Records();
  document["outcome"] = result.message;
  document["Version"] = RecordToJson(read.FEthVersion);
  document["Status"] = RecordToJson(read.FEthStatus);
  document["Token"] = FieldToJson(read.FEthToken.Token);
  document["configuration"] = ConfigToJson(read);
  return WriteJson(document, -1);
}

void ReadPlan(const TCommandLine& line, TPortRun& run) {
  run.session->StartRead([&line, &run](const TOperationResult& result) {
    const bool json = line.format == TReadFormat::Json;
    if (!run.Succeeded(result)) {
      if (json && run.finished) {
        run.out += ReadDocument(run, result);
        run.documented = true;
      }
      return;
    }
    const TDeviceRecords& read = run.session->Records();
    if (!json && line.json != kStandardStream) {
      run.out += run.Name() + ": " + result.message + "\n" + ModuleText(read) + ConfigText(read);
    }
    for (const std::string& warning : WindowLimitWarnings(read, TLimitUse::Read)) {
      run.Warn(warning);
    }
    if (!line.out.empty() || !line.json.empty()) {
      const TDeviceRecords saved = RecordsToSave(run, read);
      if (!line.out.empty()) {
        run.Save(FileNameForPort(line.out, run.session->Target()), TConfigFileKind::Eth, saved);
      }
      if (line.json == kStandardStream) {
        run.out += ConfigToJsonText(saved);
      } else if (!line.json.empty()) {
        run.Save(FileNameForPort(line.json, run.session->Target()), TConfigFileKind::Json, saved);
      }
    }
    if (json) {
      run.out += ReadDocument(run, result);
      run.documented = true;
    }
    run.finished = true;
  });
}

void VerifyStep(TPortRun& run, const TDeviceRecords& written) {
  run.session->StartRead([&run, written](const TOperationResult& result) {
    if (!run.Succeeded(result, Tr("verification read: "))) {
      return;
    }
    const std::vector<std::string> mismatches = VerifyMismatches(written, run.session->Records());
    if (mismatches.empty()) {
      run.out += run.Name() + ": " + Tr("verified, the module returns what was written") + "\n";
    } else {
      run.status = kExitDevice;
      run.code = "mismatch";
      run.outcomeText =
          Tr("verification failed, the module returns other values than were written");
      run.err += run.Name() + ": " + run.outcomeText + ":\n";
      for (const std::string& mismatch : mismatches) {
        run.err += "  " + mismatch + "\n";
      }
    }
    run.finished = true;
  });
}

void WriteStep(const TCommandLine& line, const TEditorValues& values, TPortRun& run) {
  run.session->StartWrite(values, [&line, &run](const TOperationResult& result) {
    if (!run.Succeeded(result)) {
      return;
    }
    run.out += run.Name() + ": " + result.message + "\n";
    run.outcomeText = result.message;
    run.wrote = true;
    if (line.verify) {
      VerifyStep(run, run.session->Records());
    } else {
      run.finished = true;
    }
  });
}

void WritePlan(const TCommandLine& line, const TEditorValues& values, TPortRun& run) {
  if (line.backup.empty()) {
    WriteStep(line, values, run);
    return;
  }
  run.session->StartRead([&line, &values, &run](const TOperationResult& result) {
    if (!run.Succeeded(result, Tr("backup read: "))) {
      return;
    }
    const std::string path = FileNameForPort(line.backup, run.session->Target());
    if (!run.Save(path, *ConfigFileKind(line.backup), RecordsToSave(run, run.session->Records()))) {
      run.err += run.Name() + ": " + Tr("nothing written, the backup could not be saved") + "\n";
      run.finished = true;
      return;
    }
    run.out += run.Name() + ": " + Tr("backup saved to {1}", {path}) + "\n";
    WriteStep(line, values, run);
  });
}

// "standard input", in the run's language.
std::string StandardInputName() {
  return Tr("standard input");
}

// The configuration to write: an ".eth" file, a JSON file, or JSON on standard input.
TDeviceRecords LoadInput(const TCommandLine& line, const TConsole& console) {
  if (line.jsonIn == kStandardStream) {
    return LoadJsonConfigStream(console.in, StandardInputName());
  }
  const bool fromJson = !line.jsonIn.empty();
  return LoadConfigFile(fromJson ? line.jsonIn : line.in,
                        fromJson ? TConfigFileKind::Json : TConfigFileKind::Eth);
}

// A signal while the password or the configuration was awaited ends the write as one in a
// chain does, with the same exit status; no port has been opened yet.
int ReportInterruptedInput(const std::string& input, const TInputInterrupted& interruption,
                           const TConsole& console) {
  console.Error(input + ": " +
                Tr("{1}; no port was opened and nothing was saved", {interruption.what()}));
  return InterruptExitStatus(interruption.Signal());
}

}  // namespace

// The reply timer's period, from ETHCONF_REPLY_TICK_MS when it holds 1 to 1000 (tests give a
// short one, so a silent module ends a chain at once); the module's one second otherwise.
std::chrono::milliseconds ReplyTick() {
  const char* value = std::getenv("ETHCONF_REPLY_TICK_MS");
  if (value != nullptr) {
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && ms >= 1 && ms <= 1000) {
      return std::chrono::milliseconds(ms);
    }
  }
  return kReplyTimerPeriod;
}

// The password as the window's field would take it: at most its typing limit, and only
// characters the module's code page holds.
bool CheckPassword(const std::string& password, const TConsole& console) {
  const ByteString bytes = Utf8ToAnsi(password);
  if (const auto outside = CharacterOutsideCodePage(password)) {
    console.Error(
        Tr("the password holds {1}, a character the module's code page ({2}) cannot "
           "store",
           {*outside, AnsiCodePageName()}));
    return false;
  }
  if (bytes.size() > static_cast<std::size_t>(kPasswordMaxChars)) {
    console.Error(Tr("the password is longer than the {1} characters the module's password holds",
                     {std::to_string(kPasswordMaxChars)}));
    return false;
  }
  return true;
}

int RunRead(const TCommandLine& line, const TConsole& console) {
  return RunOnPorts(line, console, [&line](TPortRun& run) { ReadPlan(line, run); });
}

int RunWrite(const TCommandLine& line, const TConsole& console) {
  std::string password;
  try {
    password = ResolvePassword(line, console.in);
  } catch (const TPasswordSourceError& e) {
    console.Error(e.what());
    return kExitFile;
  } catch (const TPasswordRefused& e) {
    console.Error(e.what());
    return kExitUsage;
  } catch (const TInputInterrupted& e) {
    return ReportInterruptedInput(line.passwordStdin ? StandardInputName() : line.passwordFile, e,
                                  console);
  }
  if (!CheckPassword(password, console)) {
    return kExitUsage;
  }
  const std::string input = line.jsonIn.empty()              ? line.in
                            : line.jsonIn == kStandardStream ? StandardInputName()
                                                             : line.jsonIn;
  TDeviceRecords records;
  try {
    records = LoadInput(line, console);
  } catch (const TConfigFileError& e) {
    console.Error(e.what());
    return kExitFile;
  } catch (const TInputInterrupted& e) {
    return ReportInterruptedInput(input, e, console);
  }
  for (const std::string& warning : WindowLimitWarnings(records, TLimitUse::Write)) {
    console.Warning(input + ": " + warning);
  }
  TEditorValues values;
  try {
    values = EditorForWrite(records, password);
  } catch (const TConversionError&) {
    console.Error(FileText(texts::kFileLoadError) + " (" + input + ": " +
                  SyncTimeRefusal(records.FEthNTP) + ")");
    return kExitFile;
  }
  return RunOnPorts(line, console,
                    [&line, &values](TPortRun& run) { WritePlan(line, values, run); });
}

int RunReset(const TCommandLine& line, const TConsole& console) {
  return RunOnPorts(line, console, [](TPortRun& run) {
    run.session->StartFactoryReset([&run](const TOperationResult& result) {
      if (run.Succeeded(result)) {
        run.out += run.Name() + ": " + result.message + "\n";
        run.outcomeText = result.message;
        run.finished = true;
      }
    });
  });
}

}  // namespace ethconf::cli
