#pragma once
// The provisioning station: on every port at once, it reads the unit there, binds its values in
// the record, writes them, reads them back and records the outcome, and in watch mode waits for
// the next unit on each port. Runs on the tool's event loop; every event of a unit is told to
// the observer as it happens.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/editor_values.h"
#include "protocol/device_records.h"
#include "serial/headless_event_loop.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_runner.h"
#include "tools/cli/station/station_database.h"
#include "tools/cli/station/unit_manifest.h"
#include "tools/cli/station/unit_outcome.h"

namespace ethconf::station {

// Where a port's work stands.
enum class TUnitStep {
  Waiting,    // for a unit to answer (watch mode)
  Reading,    // the unit's identity and configuration
  Writing,    // its values
  Verifying,  // reading them back
  Done,       // the outcome is known
  Removal,    // waiting for the unit to be taken away (watch mode)
  Gone,       // the port left the port list (its adapter was unplugged)
};

// "waiting", "reading", "writing", "verifying", "done", "removal", "gone".
std::string_view UnitStepText(TUnitStep step);

// One event of a unit on a port: a step begun, or its outcome.
struct TUnitEvent {
  std::string port;
  std::string mac;  // empty until the unit has been read
  std::string token;
  TUnitStep step = TUnitStep::Waiting;
  std::optional<TUnitCode> outcome;  // set with the outcome, at TUnitStep::Done
  bool verified = false;
  // The values the unit was given, as a JSON object by field name ("Config.IP").
  std::string values;
  // Why it failed, in the run's language; empty for success.
  std::string detail;
  std::chrono::milliseconds elapsed{0};  // since the unit was first read
};

struct TStationPlan {
  // The site's configuration and the login password every unit gets.
  TDeviceRecords profile;
  std::string password;
  // Per-unit values; none without --units.
  std::optional<TUnitManifest> manifest;
  // The addresses of --ip-range, without those the manifest gives itself; empty without it.
  std::vector<std::string> addresses;
  std::string station;
  bool watch = false;
  bool retryFailed = false;
  // The station takes no more units after this many failures in a row (none: it goes on).
  std::optional<int> stopAfter = 5;
  // Watch mode: a port without a unit is probed with the version request alone this often, and
  // a silent one is listened to for five probe ticks before it counts as empty; a unit is read
  // whole only once it answers. While a done unit waits to be taken away, its port is probed
  // through the status record, whose MAC tells whether another unit has taken its place.
  std::chrono::milliseconds probePeriod{100};
  std::chrono::milliseconds probeTick{10};
  // How long a chain may stay at one step before the unit is given up as timed out.
  std::chrono::milliseconds stallLimit{60000};
};

// What a unit is to get, settled once its allocation is known: its values, and the end it comes
// to without a write (exhausted, invalid, unchanged), if it does.
struct TUnitPlan {
  std::optional<TUnitCode> end;
  std::string detail;
  std::string values;  // a JSON object by field name
  TEditorValues editor;
};

class TProvisioningStation {
 public:
  using TObserver = std::function<void(const TUnitEvent&)>;

  // The loop, database and observer are lent and must outlive the station.
  TProvisioningStation(THeadlessEventLoop& loop, IStationDatabase& database, TStationPlan plan,
                       const std::vector<cli::TPortTarget>& ports,
                       const cli::TSessionOptions& sessionOptions, TObserver observer);
  ~TProvisioningStation();
  TProvisioningStation(const TProvisioningStation&) = delete;
  TProvisioningStation& operator=(const TProvisioningStation&) = delete;

  // Starts every port. Without watch each port takes its one unit; with it, units until the
  // station is interrupted or its database fails.
  void Start();
  // True once no port has work left: every port's unit is done (no watch), or the database
  // failed and the chains under way have ended.
  bool Finished() const;
  // Ends every chain under way at once, closing its port, and records its unit as interrupted.
  void Interrupt();
  // Watch mode: the ports follow the port list. A port new to it starts waiting for a unit; one
  // that left it is no longer probed once its chain under way has ended; one that comes back
  // waits again. The ports given at the start are kept whatever the list says.
  void FollowPorts(const std::vector<cli::TPortTarget>& listed);

  // The database's failure that stopped the station from taking units; empty while it works.
  const std::string& DatabaseFailure() const { return m_databaseFailure; }
  // Why the station stopped taking units after failures in a row; empty while it takes them.
  const std::string& LineStop() const { return m_lineStop; }

  // Each unit once, by its latest outcome; a port that failed without a unit counts as one.
  struct TTotals {
    int done = 0;
    int failed = 0;
  };
  TTotals Totals() const;
  // The ports' current events, in the order the ports were given, for a live view.
  std::vector<TUnitEvent> PortStates() const;

 private:
  struct TPort;

  void Probe(TPort& port);
  // Probes the port as work of its own on the loop, and not again before the probe period.
  void PostProbe(TPort& port);
  // A unit answered a probe: it is read whole.
  void ReadAnswering(TPort& port);
  void ReadUnit(TPort& port);
  void OnRead(TPort& port, const cli::TOperationResult& result, const TDeviceRecords& read);
  void TakeUnit(TPort& port, const TDeviceRecords& read);
  // A read that ended early: once the status record was read the unit is known by its MAC and
  // gets its outcome; before, the port simply has no unit.
  void ReadFailed(TPort& port, const cli::TOperationResult& result, const TDeviceRecords& read);
  // Why this unit may not be taken as the unit it claims to be; empty when it may.
  std::string IdentityFault(const TPort& port, const TUnitIdentity& unit) const;
  bool Taking() const;
  TUnitPlan PlanUnit(const TDeviceRecords& read, const TUnitAllocation& allocation) const;
  void Write(TPort& port, const TEditorValues& values);
  void Verify(TPort& port, const TDeviceRecords& written);
  void Finish(TPort& port, TUnitCode code, const std::string& detail, bool verified = false);
  // Records an outcome that has no attempt of its own (the unit was never started on), under
  // the unit when it is known, and finishes the port with it.
  void FinishNoted(TPort& port, const std::optional<TUnitIdentity>& unit, TUnitCode code,
                   const std::string& detail);
  void AfterUnit(TPort& port);
  void Tick();
  void Emit(TPort& port, TUnitStep step);
  void AddPort(const cli::TPortTarget& target, bool listed);
  void DatabaseFailed(const TDatabaseError& error);
  TAllocationOffer OfferFor(const std::string& mac) const;

  THeadlessEventLoop& m_loop;
  IStationDatabase& m_database;
  TStationPlan m_plan;
  TObserver m_observer;
  cli::TSessionOptions m_sessionOptions;
  // Never shrinks: a port that leaves the list is kept, idle, since its chains' callbacks hold it.
  std::vector<std::unique_ptr<TPort>> m_ports;
  THeadlessEventLoop::TTimerId m_timer{};
  bool m_timerSet = false;
  std::string m_databaseFailure;
  std::string m_lineStop;
  int m_failuresInRow = 0;
  // The latest outcome of each unit (by MAC) or unit-less port (by its label), as provisioned.
  std::map<std::string, bool> m_outcomes;
  // Units of this run that failed for their port, a time-out or an interruption: taken again
  // when they come back.
  std::set<std::string> m_retake;
  // Interrupted: no chain is started any more, also by work that runs before the loop returns.
  bool m_stopped = false;
};

}  // namespace ethconf::station
