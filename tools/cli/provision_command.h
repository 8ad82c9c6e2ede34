#pragma once
// The provisioning station: configures the units on the given ports from one profile and
// manifest, and records each in the database.

#include <functional>

#include "tools/cli/command_line.h"
#include "tools/cli/console.h"
#include "tools/cli/station/provisioning_station.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::cli {

// 0 when every unit that came was provisioned, 1 when any failed; 2 for the command line, 4 for
// a profile, manifest, password file or database that cannot be used (before any unit is
// touched); 128 + the signal's number when interrupted.
int RunProvision(const TCommandLine& line, const TConsole& console);

// What a caller of RunStation adds to the command's own run: a benchmark hears every unit event
// and ends the run once it has counted its units.
struct TStationHooks {
  std::function<void(const station::TUnitEvent& event)> observer;
  // Checked with the station's own end; when it holds, the ports still busy are interrupted.
  std::function<bool()> stop;
};

// The station of a provision command line, given its plan and open record: the ports' sessions,
// the probe settings, the view and the port list as the command sets them up, on a loop of its
// own until the station is finished, interrupted or hooks.stop holds. Returns RunProvision's
// exit status.
int RunStation(const TCommandLine& line, const TConsole& console, station::TStationPlan plan,
               station::IStationDatabase& database, const TStationHooks& hooks = {});

}  // namespace ethconf::cli
