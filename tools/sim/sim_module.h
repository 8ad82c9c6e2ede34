#pragma once
// The simulated module's objects and its answers to requests, without any wire or timing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "protocol/byte_string.h"
#include "protocol/device_records.h"

namespace ethconf::sim {

// How the simulated module deviates from a sound one in what it answers.
struct TSimBehaviour {
  // Object ids (ObjFactorySettings included) whose writes are answered with result 0.
  std::set<std::uint8_t> refuse;
  // Writes and the factory reset are acknowledged without a result byte, and nothing is stored.
  bool ackWithoutResult = false;
  // Writes of this object are acknowledged with 1 but stored with their first byte altered.
  std::optional<std::uint8_t> storeDifferently;
};

// A production line on one port: units, each with a MAC and token of its own and the factory's
// settings, one after another, as a worker plugs them in and takes them away. A unit leaves once
// it has answered a read of its token after a whole write, the password its last step (the
// station's verification), or after its third such read otherwise (a unit that needed no write,
// or whose write failed); the port then stays silent for the gap before the next unit answers.
struct TUnitSequence {
  int count = 0;  // 0: one module that never leaves
  int first = 1;  // the number of the first unit, which its MAC and token carry
  std::chrono::milliseconds gap{300};
};

// The identity of unit number n of a sequence: MAC 02:7D:45:54:hh:ll (n in the last two bytes)
// and the token "UNIT" followed by n in 12 digits.
TMacAddress UnitMac(int number);
std::string UnitToken(int number);

// The records a module leaves the factory with.
TDeviceRecords FactoryDefaults();

// The address a module on DHCP reports as its current one.
inline constexpr TIpv4 kDhcpLeaseAddress{192, 168, 1, 57};

// The module: holds its records and answers one request payload at a time. Safe to inspect from
// another thread while it serves.
class TSimulatedModule {
 public:
  // Called after every change of the stored records, with the new records, under no lock.
  using TChangeHandler = std::function<void(const TDeviceRecords&)>;

  explicit TSimulatedModule(TDeviceRecords records = FactoryDefaults(),
                            TSimBehaviour behaviour = {}, TUnitSequence sequence = {});

  void SetChangeHandler(TChangeHandler handler);

  // The reply payload to a request payload, or nothing when the module stays silent: for
  // payloads that are no request, for replies echoed back, and for reads of unknown objects.
  std::optional<ByteString> Answer(ByteView request);

  TDeviceRecords Records() const;
  void SetRecords(const TDeviceRecords& records);

 private:
  ByteString Read(std::uint8_t objectId);
  ByteString Write(std::uint8_t objectId, ByteView data);
  // The unit of the sequence that answers now, when one does; false while the port is empty.
  bool UnitPresent();
  void NoteRequest(std::uint8_t code, std::uint8_t objectId);

  mutable std::mutex m_mutex;
  TDeviceRecords m_records;
  TSimBehaviour m_behaviour;
  TChangeHandler m_onChange;
  TUnitSequence m_sequence;
  int m_unit = 0;  // index into the sequence of the unit present or next to come
  bool m_present = false;
  std::chrono::steady_clock::time_point m_nextArrival{};
  bool m_written = false;
  int m_tokenReads = 0;
};

// A short name of an object id ("config", "rest", ...), or its value in hex for unknown ids.
std::string ObjectName(std::uint8_t objectId);

// The object id for a name as ObjectName gives it, for the writable objects and "factory".
std::optional<std::uint8_t> WritableObjectByName(std::string_view name);

}  // namespace ethconf::sim
