#include "tools/cli/station/provisioning_station.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "config/editor_values.h"
#include "config/eth_file.h"
#include "protocol/status_texts.h"
#include "tools/cli/field_edit.h"
#include "tools/cli/file_fields.h"
#include "tools/cli/json_text.h"
#include "tools/cli/messages.h"
#include "tools/cli/report_format.h"
#include "tools/cli/station/manifest_rows.h"
#include "tools/cli/window_view.h"

namespace ethconf::station {

using cli::TJsonOutput;

using TClock = std::chrono::steady_clock;

struct TProvisioningStation::TPort {
  cli::TPortTarget target;
  // The unit's chains, with the module's own reply time-out.
  std::unique_ptr<cli::TPortRunner> session;
  // Watch mode: the short reads that look for a unit, with a short reply time-out, so an empty
  // port is known as such within a probe period.
  std::unique_ptr<cli::TPortRunner> probe;
  cli::TPortRunner* running = nullptr;  // the session whose chain is under way, if any

  TUnitEvent event;
  TClock::time_point unitStart{};
  TClock::time_point nextProbe{};
  TClock::time_point stepSince{};
  TMachineState lastStep = msNone;
  std::optional<std::int64_t> attempt;
  bool finished = false;  // no watch: its one unit is done
  bool listed = false;    // came from the port list, which it follows
  bool gone = false;      // left the port list: not probed
};

std::string_view UnitStepText(TUnitStep step) {
  switch (step) {
    case TUnitStep::Waiting:
      return "waiting";
    case TUnitStep::Reading:
      return "reading";
    case TUnitStep::Writing:
      return "writing";
    case TUnitStep::Verifying:
      return "verifying";
    case TUnitStep::Done:
      return "done";
    case TUnitStep::Removal:
      return "removal";
    case TUnitStep::Gone:
      return "gone";
  }
  return "waiting";
}

namespace {

// The firmware version and the token as read shows them: "02.07", and the token's text before
// its first 0x00.
std::string FirmwareText(const TEthVersion& version) {
  char text[16];
  std::snprintf(text, sizeof text, "%2.2u.%2.2u", unsigned{version.Major}, unsigned{version.Minor});
  return text;
}

std::string TokenText(const TEthToken& token) {
  return CharFieldText(token.Token);
}

TUnitIdentity IdentityOf(const TDeviceRecords& read) {
  return {MacText(read.FEthStatus.MAC), TokenText(read.FEthToken), FirmwareText(read.FEthVersion)};
}

// A read that ended after its status record came: the unit there is known by its MAC.
bool StatusRead(const TSessionOutcome& outcome) {
  return outcome.operation == TOperation::Read && outcome.step > msReadStatus &&
         outcome.step <= msReadToken;
}

// The field's value as the JSON form holds it, for the record of what a unit was given.
TJsonOutput FieldValue(const TDeviceRecords& records, const std::string& path) {
  return TJsonOutput::parse(cli::GetField(records, path));
}

}  // namespace

TProvisioningStation::TProvisioningStation(THeadlessEventLoop& loop, IStationDatabase& database,
                                           TStationPlan plan,
                                           const std::vector<cli::TPortTarget>& ports,
                                           const cli::TSessionOptions& sessionOptions,
                                           TObserver observer)
    : m_loop(loop),
      m_database(database),
      m_plan(std::move(plan)),
      m_observer(std::move(observer)),
      m_sessionOptions(sessionOptions) {
  for (const cli::TPortTarget& target : ports) {
    AddPort(target, false);
  }
}

void TProvisioningStation::AddPort(const cli::TPortTarget& target, bool listed) {
  cli::TSessionOptions probeOptions = m_sessionOptions;
  probeOptions.tick = m_plan.probeTick;
  auto port = std::make_unique<TPort>();
  port->target = target;
  port->listed = listed;
  port->event.port = target.label;
  port->session = std::make_unique<cli::TPortRunner>(m_loop, target, m_sessionOptions);
  if (m_plan.watch) {
    port->probe = std::make_unique<cli::TPortRunner>(m_loop, target, probeOptions);
  }
  m_ports.push_back(std::move(port));
}

void TProvisioningStation::FollowPorts(const std::vector<cli::TPortTarget>& listed) {
  if (!m_plan.watch) {
    return;
  }
  for (auto& port : m_ports) {
    if (!port->listed) {
      continue;
    }
    const bool inList = std::any_of(listed.begin(), listed.end(), [&](const cli::TPortTarget& t) {
      return t.label == port->target.label;
    });
    if (!inList && !port->gone) {
      port->gone = true;
      if (port->running == nullptr) {
        Emit(*port, TUnitStep::Gone);
      }
    } else if (inList && port->gone) {
      port->gone = false;
      port->nextProbe = TClock::now();
      Emit(*port, TUnitStep::Waiting);
    }
  }
  for (const cli::TPortTarget& target : listed) {
    const bool known = std::any_of(m_ports.begin(), m_ports.end(), [&](const auto& port) {
      return port->target.label == target.label;
    });
    if (!known) {
      AddPort(target, true);
      Emit(*m_ports.back(), TUnitStep::Waiting);
    }
  }
}

TProvisioningStation::~TProvisioningStation() {
  if (m_timerSet) {
    m_loop.RemoveTimer(m_timer);
  }
}

void TProvisioningStation::Start() {
  // One timer serves every port: probes that are due, and chains that no longer move on. It
  // looks often enough that a probe is never much later than its period.
  const auto period = std::clamp(m_plan.probePeriod / 5, std::chrono::milliseconds(1),
                                 std::chrono::milliseconds(50));
  m_timer = m_loop.AddTimer(period, [this] { Tick(); });
  m_timerSet = true;
  for (auto& port : m_ports) {
    if (m_plan.watch) {
      Emit(*port, TUnitStep::Waiting);
      PostProbe(*port);
    } else {
      // Each port starts as work of its own: an open waits running the loop's work, so the next
      // port opens meanwhile instead of after it.
      m_loop.Post([this, p = port.get()] {
        if (Taking()) {
          ReadUnit(*p);
        }
      });
    }
  }
}

void TProvisioningStation::PostProbe(TPort& port) {
  port.nextProbe = TClock::now() + m_plan.probePeriod;
  m_loop.Post([this, p = &port] {
    if (p->running == nullptr && !p->gone && m_databaseFailure.empty() && Taking()) {
      Probe(*p);
    }
  });
}

bool TProvisioningStation::Finished() const {
  for (const auto& port : m_ports) {
    if (port->running != nullptr) {
      return false;
    }
    if (!m_plan.watch && !port->finished && m_databaseFailure.empty() && m_lineStop.empty()) {
      return false;
    }
  }
  return m_plan.watch ? !m_databaseFailure.empty() || !m_lineStop.empty() : true;
}

std::vector<TUnitEvent> TProvisioningStation::PortStates() const {
  std::vector<TUnitEvent> states;
  for (const auto& port : m_ports) {
    TUnitEvent state = port->event;
    if (port->event.step != TUnitStep::Waiting && port->event.step != TUnitStep::Removal &&
        port->event.step != TUnitStep::Done) {
      state.elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - port->unitStart);
    }
    states.push_back(state);
  }
  return states;
}

void TProvisioningStation::Emit(TPort& port, TUnitStep step) {
  port.event.step = step;
  if (step != TUnitStep::Done) {
    port.event.outcome.reset();
    port.event.detail.clear();
  }
  if (step == TUnitStep::Waiting || step == TUnitStep::Gone) {
    port.event.mac.clear();
    port.event.token.clear();
    port.event.values.clear();
    port.event.verified = false;
  }
  port.event.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      step == TUnitStep::Waiting || step == TUnitStep::Gone ? TClock::duration::zero()
                                                            : TClock::now() - port.unitStart);
  port.stepSince = TClock::now();
  if (m_observer) {
    m_observer(port.event);
  }
}

// The unit's chain is given up once it has stayed at one exchange for the whole limit: a module
// that keeps sending without ever completing a reply never lets its own time-out strike.
void TProvisioningStation::Tick() {
  if (m_stopped) {
    return;
  }
  const auto now = TClock::now();
  for (auto& port : m_ports) {
    if (port->running != nullptr) {
      const TMachineState step = port->running->Step();
      if (step != port->lastStep) {
        port->lastStep = step;
        port->stepSince = now;
      } else if (now - port->stepSince >= m_plan.stallLimit) {
        cli::TPortRunner* session = port->running;
        port->running = nullptr;
        session->Interrupt();
        Finish(*port, TUnitCode::Timeout,
               cli::Tr("no reply completed within {1} s, though the module kept sending",
                       {std::to_string(m_plan.stallLimit.count() / 1000)}));
      }
    } else if (m_plan.watch && m_databaseFailure.empty() && Taking() && !port->gone &&
               now >= port->nextProbe &&
               (port->event.step == TUnitStep::Waiting || port->event.step == TUnitStep::Removal)) {
      PostProbe(*port);
    } else if (port->gone && port->event.step != TUnitStep::Gone) {
      Emit(*port, TUnitStep::Gone);  // its last chain has ended since it left the list
    }
  }
}

void TProvisioningStation::Probe(TPort& port) {
  if (m_stopped) {
    return;
  }
  port.nextProbe = TClock::now() + m_plan.probePeriod;
  port.running = port.probe.get();
  port.lastStep = msNone;
  // An empty port needs only to hear whether anything answers; a done unit's port needs to know
  // whether the unit answering is still that one.
  const bool removal = port.event.step == TUnitStep::Removal;
  port.probe->StartReadUpTo(
      removal ? msReadStatus : msReadVersion,
      [this, &port, removal](const cli::TOperationResult& result) {
        port.running = nullptr;
        if (!result.Ok()) {
          // Nothing answers: the port is empty, or its adapter is unplugged. A unit that was
          // there has been taken away.
          if (port.event.step == TUnitStep::Removal) {
            Emit(port, TUnitStep::Waiting);
          }
          return;
        }
        if (removal && MacText(port.probe->Records().FEthStatus.MAC) == port.event.mac) {
          return;  // the same unit is still there
        }
        ReadAnswering(port);
      });
}

void TProvisioningStation::ReadAnswering(TPort& port) {
  // Nothing of the unit the port had before is this one's.
  port.event.mac.clear();
  port.event.token.clear();
  port.event.values.clear();
  port.event.verified = false;
  port.unitStart = TClock::now();
  Emit(port, TUnitStep::Reading);
  port.running = port.session.get();
  port.lastStep = msNone;
  port.session->StartRead([this, &port](const cli::TOperationResult& result) {
    port.running = nullptr;
    const TDeviceRecords read = port.session->Records();
    if (!result.Ok() && !StatusRead(result.outcome)) {
      // Nothing is recorded of a unit that was never read: the port waits, and the next probe
      // that is answered reads it again.
      Emit(port, TUnitStep::Waiting);
      return;
    }
    if (!Taking()) {
      Emit(port, TUnitStep::Waiting);
      return;
    }
    if (!result.Ok()) {
      ReadFailed(port, result, read);
      return;
    }
    TakeUnit(port, read);
  });
}

void TProvisioningStation::ReadUnit(TPort& port) {
  port.unitStart = TClock::now();
  Emit(port, TUnitStep::Reading);
  port.running = port.session.get();
  port.lastStep = msNone;
  port.session->StartRead([this, &port](const cli::TOperationResult& result) {
    port.running = nullptr;
    OnRead(port, result, port.session->Records());
  });
}

void TProvisioningStation::OnRead(TPort& port, const cli::TOperationResult& result,
                                  const TDeviceRecords& read) {
  if (result.Ok()) {
    TakeUnit(port, TDeviceRecords(read));
    return;
  }
  if (StatusRead(result.outcome)) {
    ReadFailed(port, result, read);
    return;
  }
  FinishNoted(port, std::nullopt, UnitCodeOf(result.outcome), result.message);
}

void TProvisioningStation::ReadFailed(TPort& port, const cli::TOperationResult& result,
                                      const TDeviceRecords& read) {
  // The token comes last in a read: the unit is known by its MAC alone.
  const TUnitIdentity unit{MacText(read.FEthStatus.MAC), {}, FirmwareText(read.FEthVersion)};
  port.event.mac = unit.mac;
  port.event.token.clear();
  port.event.values.clear();
  port.attempt.reset();
  if (const std::string fault = IdentityFault(port, unit); !fault.empty()) {
    FinishNoted(port, std::nullopt, TUnitCode::Identity, fault);
    return;
  }
  FinishNoted(port, unit, UnitCodeOf(result.outcome), result.message);
}

bool TProvisioningStation::Taking() const {
  return !m_stopped && m_lineStop.empty();
}

std::string TProvisioningStation::IdentityFault(const TPort& port,
                                                const TUnitIdentity& unit) const {
  const TMacAddress mac = ParseMac(unit.mac).value_or(TMacAddress{});
  if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; })) {
    return cli::Tr("its MAC {1} is all zeros, no unit's own", {unit.mac});
  }
  if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0xFF; })) {
    return cli::Tr("its MAC {1} is the broadcast address, no unit's own", {unit.mac});
  }
  if ((mac[0] & 1) != 0) {
    return cli::Tr("its MAC {1} is a multicast address, no unit's own", {unit.mac});
  }
  for (const auto& other : m_ports) {
    if (other.get() == &port || other->event.mac != unit.mac) {
      continue;
    }
    const TUnitStep step = other->event.step;
    if (step == TUnitStep::Reading || step == TUnitStep::Writing || step == TUnitStep::Verifying ||
        step == TUnitStep::Removal) {
      return cli::Tr(
          "the MAC {1} answers on {2} (token {3}) and on {4} (token {5}) at once",
          {unit.mac, other->target.label, other->event.token, port.target.label, unit.token});
    }
  }
  return {};
}

void TProvisioningStation::FinishNoted(TPort& port, const std::optional<TUnitIdentity>& unit,
                                       TUnitCode code, const std::string& detail) {
  if (m_databaseFailure.empty()) {
    try {
      m_database.Note(unit, m_plan.station, port.target.label, std::string(UnitCodeText(code)),
                      detail);
    } catch (const TDatabaseError& e) {
      DatabaseFailed(e);
    }
  }
  Finish(port, code, detail);
}

TProvisioningStation::TTotals TProvisioningStation::Totals() const {
  TTotals totals;
  for (const auto& [unit, provisioned] : m_outcomes) {
    ++(provisioned ? totals.done : totals.failed);
  }
  return totals;
}

TAllocationOffer TProvisioningStation::OfferFor(const std::string& mac) const {
  TAllocationOffer offer;
  offer.retryFailed = m_plan.retryFailed || m_retake.contains(mac);
  offer.addresses = m_plan.addresses;
  if (m_plan.manifest) {
    const TUnitManifest& manifest = *m_plan.manifest;
    const auto offered = [&manifest](const TManifestRow& row) {
      return TOfferedRow{row.key, row.values, UniqueItems(row),
                         cli::Tr("{1} line {2}", {manifest.name, std::to_string(row.line)})};
    };
    offer.rowsRequired = true;
    offer.manifest = manifest.name;
    offer.manifestDigest = manifest.digest;
    const auto own = manifest.byMac.find(mac);
    if (own != manifest.byMac.end()) {
      offer.ownRow = offered(*own->second);
    }
    for (const TManifestRow* row : manifest.free) {
      offer.freeRows.push_back(offered(*row));
    }
  }
  return offer;
}

TUnitPlan TProvisioningStation::PlanUnit(const TDeviceRecords& read,
                                         const TUnitAllocation& allocation) const {
  TUnitPlan plan;
  if (allocation.exhausted) {
    plan.end = TUnitCode::Exhausted;
    plan.detail = allocation.row || !m_plan.manifest
                      ? cli::Tr("no address of the range is left")
                      : cli::Tr("no row of the manifest is left for it");
    return plan;
  }
  // The unit's values: the profile, then its row as it was bound, then its address; each
  // checked by set's rules.
  std::vector<std::string> assignments;
  if (allocation.rowValues) {
    const cli::TJsonDocument row = cli::TJsonDocument::parse(*allocation.rowValues, nullptr, false);
    if (row.is_object()) {
      for (const auto& [field, value] : row.items()) {
        assignments.push_back(field + "=" +
                              (value.is_string() ? value.get<std::string>() : value.dump()));
      }
    }
  }
  std::set<std::string> given;
  for (const std::string& assignment : assignments) {
    given.insert(assignment.substr(0, assignment.find('=')));
  }
  if (allocation.address && !given.contains("Config.IP")) {
    assignments.push_back("Config.IP=" + *allocation.address);
    given.insert("Config.IP");
  }
  // An address of its own is a fixed address, whether the row or the range gave it.
  if (given.contains("Config.IP") && !given.contains("Config.DHCP")) {
    assignments.push_back("Config.DHCP=0");
  }
  TDeviceRecords target = read;
  target.FEthConfig = m_plan.profile.FEthConfig;
  target.FEthREST = m_plan.profile.FEthREST;
  target.FEthNTP = m_plan.profile.FEthNTP;
  target.FEthPeriod = m_plan.profile.FEthPeriod;
  try {
    cli::SetFields(target, assignments);
    plan.editor = cli::EditorForWrite(target, m_plan.password);
    TJsonOutput valueDocument = TJsonOutput::object();
    for (const std::string& assignment : assignments) {
      const std::string path = assignment.substr(0, assignment.find('='));
      valueDocument[path] = FieldValue(target, path);
    }
    plan.values = valueDocument.dump();
  } catch (const cli::TFieldEditError& e) {
    plan.end = TUnitCode::Invalid;
    plan.detail = e.what();
    return plan;
  } catch (const TConversionError&) {
    plan.end = TUnitCode::Invalid;
    plan.detail = cli::SyncTimeRefusal(target.FEthNTP);
    return plan;
  } catch (const TJsonOutput::exception&) {
    // A value whose bytes are no text the record can hold: the unit is refused, the line goes on.
    plan.end = TUnitCode::Invalid;
    plan.detail = cli::Tr("a value of its row is not UTF-8 text");
    return plan;
  }
  // What the module holds after the write, compared with what it holds now.
  TDeviceRecords expected = read;
  std::vector<TMachineState> steps;
  EditorToRecords(plan.editor, expected, steps);
  if (cli::VerifyMismatches(expected, read).empty()) {
    plan.end = TUnitCode::Unchanged;
  }
  return plan;
}

void TProvisioningStation::TakeUnit(TPort& port, const TDeviceRecords& read) {
  const TUnitIdentity unit = IdentityOf(read);
  port.event.mac = unit.mac;
  port.event.token = unit.token;
  port.event.values.clear();
  port.attempt.reset();
  Emit(port, TUnitStep::Reading);
  if (const std::string fault = IdentityFault(port, unit); !fault.empty()) {
    FinishNoted(port, std::nullopt, TUnitCode::Identity, fault + "; " + cli::Tr("nothing written"));
    return;
  }
  if (!m_databaseFailure.empty()) {
    Finish(port, TUnitCode::Refused,
           cli::Tr("not taken: the record cannot be written ({1})", {m_databaseFailure}));
    return;
  }
  // The unit's values are settled inside the transaction that binds its allocation, and when it
  // is to be written the same transaction records that the write starts: nothing reaches the
  // module before that is on the disk.
  TUnitPlan plan;
  TAttemptStart start;
  try {
    const TEthFileImage backup = EthFileImage(read);
    start = m_database.Begin(unit, m_plan.station, port.target.label, OfferFor(unit.mac),
                             ByteView(backup.data(), backup.size()),
                             [&](const TUnitAllocation& allocation) -> std::optional<std::string> {
                               plan = PlanUnit(read, allocation);
                               if (plan.end) {
                                 return std::nullopt;
                               }
                               return plan.values;
                             });
  } catch (const TDatabaseError& e) {
    DatabaseFailed(e);
    Finish(port, TUnitCode::Refused, cli::Tr("not written: {1}", {m_databaseFailure}));
    return;
  }
  if (start.recordedToken) {
    FinishNoted(port, std::nullopt, TUnitCode::Identity,
                cli::Tr("the MAC {1} is recorded with the token {2}, this unit has {3}; "
                        "nothing written",
                        {unit.mac, *start.recordedToken, unit.token}));
    return;
  }
  if (start.skipped) {
    Finish(port, TUnitCode::Skipped,
           cli::Tr("its last attempt ended {1}; --retry-failed takes it again",
                   {start.earlier ? start.earlier->outcome : std::string()}));
    return;
  }
  port.attempt = start.attempt;
  port.event.values = plan.values;
  if (!start.allocation.conflict.empty()) {
    Finish(port, TUnitCode::Refused, start.allocation.conflict);
    return;
  }
  if (plan.end) {
    Finish(port, *plan.end, plan.detail, plan.end == TUnitCode::Unchanged);
    return;
  }
  Write(port, plan.editor);
}

void TProvisioningStation::Write(TPort& port, const TEditorValues& values) {
  Emit(port, TUnitStep::Writing);
  port.running = port.session.get();
  port.lastStep = msNone;
  port.session->StartWrite(values, [this, &port](const cli::TOperationResult& result) {
    port.running = nullptr;
    if (!result.Ok()) {
      // The message names the records a write that ended early left in the module.
      Finish(port, UnitCodeOf(result.outcome), result.message);
      return;
    }
    Verify(port, port.session->Records());
  });
}

void TProvisioningStation::Verify(TPort& port, const TDeviceRecords& written) {
  Emit(port, TUnitStep::Verifying);
  port.running = port.session.get();
  port.lastStep = msNone;
  port.session->StartRead([this, &port, written](const cli::TOperationResult& result) {
    port.running = nullptr;
    if (!result.Ok()) {
      Finish(port, UnitCodeOf(result.outcome), cli::Tr("verification read: {1}", {result.message}));
      return;
    }
    const TDeviceRecords now = port.session->Records();
    const TUnitIdentity there = IdentityOf(now);
    if (there.mac != port.event.mac || there.token != port.event.token) {
      // Another unit answers the verification: the one written was swapped out, and what it
      // holds is not known. The one there now is a unit of its own.
      Finish(port, TUnitCode::Identity,
             cli::Tr("the unit was swapped during its write: {1} (token {2}) answers the "
                     "verification instead",
                     {there.mac, there.token}));
      if (Taking()) {
        port.unitStart = TClock::now();
        TakeUnit(port, now);
      }
      return;
    }
    const std::vector<std::string> mismatches = cli::VerifyMismatches(written, now);
    if (mismatches.empty()) {
      Finish(port, TUnitCode::Provisioned, {}, true);
      return;
    }
    std::string detail;
    for (const std::string& mismatch : mismatches) {
      if (!detail.empty()) {
        detail += "; ";
      }
      detail += mismatch;
    }
    Finish(port, TUnitCode::Mismatch, detail);
  });
}

void TProvisioningStation::Finish(TPort& port, TUnitCode code, const std::string& detail,
                                  bool verified) {
  port.event.outcome = code;
  port.event.detail = detail;
  port.event.verified = verified;
  if (port.attempt) {
    try {
      m_database.End(*port.attempt, std::string(UnitCodeText(code)), verified, port.event.values,
                     detail);
    } catch (const TDatabaseError& e) {
      DatabaseFailed(e);
      if (!port.event.detail.empty()) {
        port.event.detail += "; ";
      }
      port.event.detail += cli::Tr("its outcome could not be recorded: {1}", {m_databaseFailure});
      if (IsProvisioned(code)) {
        // The module holds its values, but the record does not say so: not a success.
        port.event.outcome = TUnitCode::Refused;
      }
    }
    port.attempt.reset();
  }
  const TUnitCode final = *port.event.outcome;
  // A unit refused for its identity is not the unit its MAC names: it counts apart from it.
  const std::string counted = port.event.mac.empty() ? "port " + port.target.label
                              : final == TUnitCode::Identity
                                  ? "identity " + port.target.label + " " + port.event.mac
                                  : port.event.mac;
  m_outcomes[counted] = IsProvisioned(final);
  if (!port.event.mac.empty() && (final == TUnitCode::Port || final == TUnitCode::Timeout ||
                                  final == TUnitCode::Interrupted)) {
    m_retake.insert(port.event.mac);
  }
  // A skipped unit is no failure of the line's; every other failure is.
  if (IsProvisioned(final)) {
    m_failuresInRow = 0;
  } else if (final != TUnitCode::Skipped) {
    ++m_failuresInRow;
  }
  if (m_plan.stopAfter && m_failuresInRow >= *m_plan.stopAfter && m_lineStop.empty()) {
    m_lineStop = cli::Tr("{1} units failed in a row (--stop-after {2})",
                         {std::to_string(m_failuresInRow), std::to_string(*m_plan.stopAfter)});
  }
  Emit(port, TUnitStep::Done);
  AfterUnit(port);
}

void TProvisioningStation::AfterUnit(TPort& port) {
  if (!m_plan.watch) {
    port.finished = true;
    return;
  }
  // The unit stays on the port until a worker takes it away; the next one is taken only then.
  // A line that puts the next unit in as soon as the station lets go has it answering already:
  // the first look is at once.
  port.event.step = TUnitStep::Removal;
  PostProbe(port);
}

void TProvisioningStation::DatabaseFailed(const TDatabaseError& error) {
  // The first failure is the one the station stopped for.
  if (m_databaseFailure.empty()) {
    m_databaseFailure = m_database.Name() + ": " + error.what();
  }
}

void TProvisioningStation::Interrupt() {
  m_stopped = true;
  for (auto& port : m_ports) {
    if (port->running == nullptr) {
      continue;
    }
    cli::TPortRunner* session = port->running;
    port->running = nullptr;
    session->Interrupt();
    const TUnitStep step = port->event.step;
    if (port->attempt || step == TUnitStep::Reading || step == TUnitStep::Writing ||
        step == TUnitStep::Verifying) {
      Finish(*port, TUnitCode::Interrupted, cli::Tr("the station was stopped"));
    }
  }
}

}  // namespace ethconf::station
