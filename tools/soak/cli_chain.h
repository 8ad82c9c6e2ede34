#pragma once
// One chain run by the command-line tool as a user runs it, and what it reported.

#include <filesystem>
#include <string>

#include "tools/soak/child_process.h"
#include "tools/soak/soak_plan.h"

namespace ethconf::soak {

struct TCliObservation {
  TOutcome outcome = TOutcome::None;
  TChildEnd end;
  bool dataMatches = true;  // a read's saved file holds what the module held
  std::string output;       // standard output and error, for the report
};

// Runs read (saving the file), write with verification, or reset on the device, with its files
// in folder.
TCliObservation RunCliChain(const std::string& cli, const TChainPlan& plan,
                            const std::string& device, const std::filesystem::path& folder);

}  // namespace ethconf::soak
