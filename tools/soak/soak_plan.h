#pragma once
// One soak chain planned from a seed: the operation, the simulator's fault with its parameters,
// the module's records before it, and what a sound tool must then report and leave behind.
//
// The outcome is derived by walking the chain's requests through a model of the faulty module:
// which requests it stores, which replies it sends whole, corrupted, cut off or not at all, and
// what the tool must make of each reply.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/editor_values.h"
#include "protocol/device_records.h"

namespace ethconf::soak {

enum class TChainKind { Read, WriteVerify, Reset };

// The simulator's deviations, one at a time, as its command line names them.
enum class TFaultKind {
  None,
  Refuse,            // --refuse LIST
  AckWithoutResult,  // --ack-without-result
  StoreDifferently,  // --store-differently OBJ
  SilentAfter,       // --silent-after K
  Stray,             // --stray
  BadFcs,            // --bad-fcs
  HangUpAfterBytes,  // --hangup-after-bytes N
};

struct TFault {
  TFaultKind kind = TFaultKind::None;
  std::set<std::uint8_t> refused;  // object ids, ObjFactorySettings included
  std::uint8_t alteredObject = 0;  // StoreDifferently
  std::size_t count = 0;           // SilentAfter: replies; HangUpAfterBytes: bytes
  // The line's pace, which must not change any outcome.
  unsigned turnaroundMs = 0;
  std::size_t chunk = 0;
  unsigned gapMs = 0;
  bool paced = false;  // 115200 bit/s
};

// How a chain ended, as the user is told.
enum class TOutcome {
  Success,
  TimeOut,            // "Urządzenie nie odpowiada!" with nothing else seen
  Refused,            // "Błąd zapisu konfiguracji do urządzenia!"
  FrameErrorTimeOut,  // frame errors shown, then the time-out
  Unplug,             // the link reported the device gone, then the time-out's outcome
  VerifyMismatch,     // the write was acknowledged, the read-back differs
  PortError,          // the port did not open
  None,               // nothing was reported
};
inline constexpr std::size_t kOutcomeCount = 8;

const char* OutcomeName(TOutcome outcome);
const char* ChainName(TChainKind kind);

// The three endings the command-line tool tells apart by its exit status and texts: it reports
// a time-out alike whether frame errors or a lost device came first.
TOutcome CoarseOutcome(TOutcome outcome);

struct TChainPlan {
  TChainKind kind = TChainKind::Read;
  TFault fault;
  TDeviceRecords initial;  // the module's records when the chain starts
  TEditorValues values;    // a write's editor contents
  TDeviceRecords written;  // what a write sends: initial with the editor's five records
  TOutcome expected = TOutcome::Success;
  TDeviceRecords expectedState;  // the module's records after the chain
  // A record the module stores with its first byte altered; its stored image differs from
  // expectedState in that byte.
  std::optional<std::uint8_t> altered;

  std::vector<std::string> SimArguments() const;
  // One line for a report: "write+verify, --silent-after 7 --chunk 5: time-out".
  std::string Describe() const;
};

// The chain number index of the soak seeded with seed; the same pair always gives the same plan.
TChainPlan PlanChain(std::uint64_t seed, std::uint64_t index);

// The model: fills expected and expectedState from kind, fault, initial and written.
void DeriveOutcome(TChainPlan& plan);

// The read requests of a complete read, in the order the tool sends them.
inline constexpr std::uint8_t kReadOrder[] = {ObjVersion, ObjStatus, ObjConfig,   ObjREST,
                                              ObjNTP,     ObjPeriod, ObjPassword, ObjToken};
inline constexpr std::uint8_t kWriteOrder[] = {ObjConfig, ObjREST, ObjNTP, ObjPeriod, ObjPassword};

// The records as a read reports them from a module that stores module: the status carries the
// current address, the DHCP lease or the static address.
TDeviceRecords ReadBack(const TDeviceRecords& module);

// True when the module's stored records are those the plan expects (the altered record
// differing in its first byte only).
bool StateMatches(const TChainPlan& plan, const TDeviceRecords& stored);

}  // namespace ethconf::soak
