#include "tools/cli/provision_command.h"

#include <algorithm>
#include <set>

#include "serial/name_lookup.h"
#include "serial/port_discovery.h"
#include "serial/port_report.h"
#include "tools/cli/config_files.h"
#include "tools/cli/device_commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/input_reader.h"
#include "tools/cli/interrupts.h"
#include "tools/cli/json_text.h"
#include "tools/cli/messages.h"
#include "tools/cli/password_source.h"
#include "tools/cli/report_format.h"
#include "tools/cli/station/host_name.h"
#include "tools/cli/station/manifest_check.h"
#include "tools/cli/station/provisioning_station.h"
#include "tools/cli/station/station_view.h"
#include "tools/cli/terminal.h"
#include "tools/cli/window_view.h"

namespace ethconf::cli {
namespace {

using station::TDatabaseError;
using station::TManifestError;

// The plan of a provision command line: the profile, the password, the manifest and the range.
// Returns the exit status of a refusal, or nothing once the plan is whole.
std::optional<int> MakePlan(const TCommandLine& line, const TConsole& console,
                            station::TStationPlan& plan) {
  try {
    plan.profile = LoadConfigFile(line.profile);
  } catch (const TConfigFileError& e) {
    console.Error(e.what());
    return kExitFile;
  }
  for (const std::string& warning : WindowLimitWarnings(plan.profile, TLimitUse::Write)) {
    console.Warning(line.profile + ": " + warning);
  }
  try {
    plan.password = ResolvePassword(line, console.in);
  } catch (const TPasswordSourceError& e) {
    console.Error(e.what());
    return kExitFile;
  } catch (const TPasswordRefused& e) {
    console.Error(e.what());
    return kExitUsage;
  } catch (const TInputInterrupted& e) {
    console.Error(Tr("{1}; no port was opened and nothing was saved", {e.what()}));
    return InterruptExitStatus(e.Signal());
  }
  if (!CheckPassword(plan.password, console)) {
    return kExitUsage;
  }
  // The manifest and the range are read whole and checked before any port opens.
  try {
    if (!line.units.empty()) {
      plan.manifest = station::LoadUnitManifest(line.units, plan.profile);
      for (const std::string& note : plan.manifest->notes) {
        console.Warning(TerminalSafe(note));
      }
    }
    if (!line.ipRange.empty()) {
      // Addresses the manifest gives units itself are never handed out from the range.
      std::set<std::string> reserved;
      if (plan.manifest) {
        for (const station::TManifestRow& row : plan.manifest->rows) {
          if (row.address) {
            reserved.insert(*row.address);
          }
        }
      }
      station::TAddressRange range =
          station::ParseAddressRange(line.ipRange, plan.profile.FEthConfig);
      for (const station::TSkippedAddresses& skipped : range.skipped) {
        const std::string addresses =
            skipped.first == skipped.last ? skipped.first : skipped.first + "-" + skipped.last;
        console.Warning(
            TerminalSafe("--ip-range: " + Tr("{1} is not given: {2}", {addresses, skipped.why})));
      }
      for (std::string& address : range.addresses) {
        if (!reserved.contains(address)) {
          plan.addresses.push_back(std::move(address));
        }
      }
    }
  } catch (const TManifestError& e) {
    console.Error(TerminalSafe(e.what()));
    return kExitFile;
  }
  plan.station = line.station.empty() ? station::HostName() : line.station;
  plan.watch = line.watch;
  plan.retryFailed = line.retryFailed;
  if (line.stopAfter) {
    plan.stopAfter = *line.stopAfter > 0 ? line.stopAfter : std::nullopt;
  }
  return std::nullopt;
}

// The rows or addresses no unit holds yet, when the station has such a limit.
std::optional<int> Left(const station::TStationPlan& plan, station::IStationDatabase& database) {
  try {
    return station::LeftToGive(plan.manifest ? &*plan.manifest : nullptr, plan.addresses,
                               database.Bindings());
  } catch (const TDatabaseError&) {
    // The station says so at the unit that needs the record; the count just goes.
  }
  return std::nullopt;
}

// "the database is read-only", "cannot be reached", ... with the database's own words.
std::string DatabaseText(const std::string& name, const TDatabaseError& error) {
  std::string what;
  switch (error.Fault()) {
    case station::TDatabaseFault::Unreachable:
      what = Tr("the record's database cannot be opened");
      break;
    case station::TDatabaseFault::ReadOnly:
      what = Tr("the record's database is read-only");
      break;
    case station::TDatabaseFault::Full:
      what = Tr("the record's database is full");
      break;
    case station::TDatabaseFault::Locked:
      what = Tr("the record's database stayed locked by another writer");
      break;
    case station::TDatabaseFault::NewerSchema:
      what = Tr("the record's database is of a newer version");
      break;
    case station::TDatabaseFault::NotARecord:
      what = Tr("the record's database holds no station record");
      break;
    case station::TDatabaseFault::Damaged:
      what = Tr("the record's database is damaged");
      break;
    case station::TDatabaseFault::Refused:
      what = Tr("the record's database refused the record");
      break;
  }
  return name + ": " + what + " (" + error.what() + ")";
}

// The serial ports the system has now, as the window's port list detects them.
std::vector<TPortTarget> ListedPorts() {
  std::vector<TPortTarget> ports;
  try {
    const auto detected = DetectedPortList(ReadSystemPortReport());
    for (const TPortEntry& entry : detected.value_or(std::vector<TPortEntry>{})) {
      if (auto target = ParsePortArgument(entry.Text)) {
        ports.push_back(*target);
      }
    }
  } catch (const std::exception&) {
    // A report that cannot be read lists nothing this time; the ports already known stay.
  }
  return ports;
}

}  // namespace

int RunProvision(const TCommandLine& line, const TConsole& console) {
  station::TStationPlan plan;
  if (const auto refused = MakePlan(line, console, plan)) {
    return *refused;
  }
  // The record is opened, and its schema checked, before any module is touched.
  std::unique_ptr<station::IStationDatabase> database;
  try {
    database = station::OpenStationDatabase(line.db);
  } catch (const TDatabaseError& e) {
    console.Error(DatabaseText(station::DatabaseName(line.db), e));
    return kExitFile;
  }
  // A row that changed since it was bound, or gives a value another unit holds, stops the
  // station before any port is opened.
  if (plan.manifest) {
    std::vector<std::string> faults;
    try {
      faults = station::ManifestFaults(*plan.manifest, database->Bindings());
    } catch (const TDatabaseError& e) {
      console.Error(DatabaseText(station::DatabaseName(line.db), e));
      return kExitFile;
    }
    for (const std::string& fault : faults) {
      console.Error(fault);
    }
    if (!faults.empty()) {
      console.Error(Tr("the manifest does not agree with the record; no port was opened"));
      return kExitFile;
    }
  }
  return RunStation(line, console, std::move(plan), *database);
}

int RunStation(const TCommandLine& line, const TConsole& console, station::TStationPlan plan,
               station::IStationDatabase& database, const TStationHooks& hooks) {
  const bool live =
      line.format == TReadFormat::Text && !line.trace && !line.quiet && IsTerminal(console.err);
  // A console that would show the redraw's escape sequences as text gets the changed lines.
  const TEscapeSequences escapes(live ? console.err : nullptr);
  station::TStationView view(
      line.format == TReadFormat::JsonLines ? station::TViewFormat::JsonLines
                                            : station::TViewFormat::Text,
      console.out, live ? console.err : nullptr,
      escapes.Interpreted() ? station::TLiveDrawing::Redraw : station::TLiveDrawing::ChangedLines);
  THeadlessEventLoop loop;
  TSessionOptions options;
  options.trace = line.trace ? console.err : nullptr;
  // On a terminal a module's warning is a line of the live block, which it would otherwise
  // break apart; each probe of a line's port may give one.
  options.warn = [&console, &view, live](const std::string& text) {
    if (live) {
      view.Warning(text);
    } else {
      console.Warning(text);
    }
  };
  options.tick = ReplyTick();
  // Every port opens on its own, so a server that does not answer holds up no other port.
  options.openInBackground = true;
  if (line.probePeriod) {
    plan.probePeriod = *line.probePeriod;
  }
  // A probe listens to a silent port for five ticks; a short module tick for tests is kept.
  plan.probeTick = std::min(plan.probeTick, options.tick);

  station::TProvisioningStation provisioning(loop, database, plan, line.ports, options,
                                             [&](const station::TUnitEvent& event) {
                                               view.OnEvent(event);
                                               if (hooks.observer) {
                                                 hooks.observer(event);
                                               }
                                             });
  const auto totals = [&] {
    const auto counted = provisioning.Totals();
    return station::TBatchTotals{counted.done, counted.failed, Left(plan, database)};
  };

  loop.Post([&] {
    provisioning.Start();
    if (line.allPorts) {
      provisioning.FollowPorts(ListedPorts());
    }
    // The block shows from the start: a unit done within the first refresh period would
    // otherwise never be seen in it.
    if (live) {
      view.Refresh(provisioning.PortStates(), totals());
    }
  });
  {
    // An open that waits for the name service gives up at once; the loop then sees the signal.
    // The loop may be waiting inside an open, running only the work posted to it: the
    // signal's call-off comes as such work.
    const TInterruptListener wake([&loop, &provisioning] {
      InterruptNameLookups();
      loop.Post([&provisioning] { provisioning.Interrupt(); });
    });
    const auto over = [&] {
      return provisioning.Finished() || InterruptSignal() != 0 || (hooks.stop && hooks.stop());
    };
    while (!loop.RunUntil(over, std::chrono::milliseconds(live ? 250 : 500))) {
      // Adapters plugged in or out join or leave the station within half a second.
      if (line.allPorts) {
        provisioning.FollowPorts(ListedPorts());
      }
      if (live) {
        view.Refresh(provisioning.PortStates(), totals());
      }
    }
  }
  const int signal = InterruptSignal();
  if (signal != 0 || !provisioning.Finished()) {
    provisioning.Interrupt();
  }
  view.Close(totals());
  if (!provisioning.LineStop().empty()) {
    console.Error(Tr("the station stopped taking units: {1}", {provisioning.LineStop()}));
  }
  if (!provisioning.DatabaseFailure().empty()) {
    console.Error(Tr("the station stopped taking units: the record cannot be written ({1})",
                     {provisioning.DatabaseFailure()}));
  }
  if (signal != 0) {
    console.Error(Tr("interrupted by {1}; every port is closed and every outcome recorded",
                     {InterruptName(signal)}));
    return InterruptExitStatus(signal);
  }
  const auto counted = provisioning.Totals();
  return counted.failed == 0 && provisioning.DatabaseFailure().empty() ? kExitOk : kExitDevice;
}

}  // namespace ethconf::cli
