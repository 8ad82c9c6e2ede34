/*
 * Simulates the module's records and its answers to requests. Answer takes the mutex, checks that
 * a unit is present, and reads or writes a record by object id. It notes answered requests for the
 * unit sequence, then calls the change handler outside the lock when a write changed the records.
 * With a unit sequence, each unit arrives a gap after the last one left, with factory settings
 * plus its own MAC and token. A unit leaves at the first token read after a password write, or
 * otherwise at its third token read.
 */
#include "tools/sim/sim_module.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "protocol/ansi_codepage.h"
#include "protocol/constants.h"
#include "protocol/records.h"

namespace ethconf::sim {
namespace {

template <std::size_t N>
TCharField<N> Chars(std::string_view utf8) {
  TCharField<N> field;
  // The text is converted to the ANSI code page and cut at N bytes; bytes past the text keep the
  // field's initial value.
  const ByteString ansi = Utf8ToAnsi(utf8);
  for (std::size_t i = 0; i < ansi.size() && i < N; ++i) {
    field.bytes[i] = ansi[i];
  }
  return field;
}

template <class R>
ByteString ImageBytes(const R& record) {
  const TImage<R> image = ToImage(record);
  return ByteString(image.begin(), image.end());
}

// Replaces the record by the written image, or reports that the image has the wrong size.
template <class R>
bool Store(R& record, ByteView data, bool alter) {
  // The size must match exactly; otherwise the record is unchanged and the write is answered with
  // result 0.
  if (data.size() != R::kSize) {
    return false;
  }
  TImage<R> image;
  std::copy(data.begin(), data.end(), image.begin());
  if (alter) {
    // Flips the lowest bit of the first byte, so a read-back differs from what was written.
    image[0] ^= 0x01U;
  }
  FromImage(record, std::span<const std::uint8_t, R::kSize>(image));
  return true;
}

}  // namespace

TDeviceRecords FactoryDefaults() {
  TDeviceRecords r;
  r.FEthVersion.Major = 2;
  r.FEthVersion.Minor = 7;
  r.FEthVersion.CompilationDate = Chars<12>("Mar 14 2025");
  r.FEthVersion.CompilationTime = Chars<9>("10:42:07");

  r.FEthStatus.Status = 1;
  r.FEthStatus.StatusTxt = Chars<32>("Połączony z siecią");
  r.FEthStatus.IP = kDhcpLeaseAddress;
  // Holds both bytes that need escaping on the wire, so every status reply exercises stuffing.
  r.FEthStatus.MAC = {0x02, 0x7D, 0x45, 0x54, 0x7E, 0x01};

  r.FEthToken.Token = Chars<16>("K7Q2M9X4T6B1F3A8");

  r.FEthConfig.DHCP = 1;
  r.FEthConfig.IP = {192, 168, 1, 100};
  r.FEthConfig.Mask = {255, 255, 255, 0};
  r.FEthConfig.Gateway = {192, 168, 1, 1};
  r.FEthConfig.DNS = {192, 168, 1, 1};
  r.FEthConfig.Port = 2222;

  r.FEthREST.Address1 = Chars<65>("api.example.com");
  r.FEthREST.Port1 = 443;
  r.FEthREST.Address2 = Chars<65>("backup.example.com");
  r.FEthREST.Port2 = 443;
  r.FEthREST.SELAddress = Chars<65>("sel.example.com");
  r.FEthREST.Key = Chars<41>("");

  r.FEthNTP.Address = Chars<65>("pool.ntp.org");
  r.FEthNTP.Port = 123;
  r.FEthNTP.SyncHour = 3;
  r.FEthNTP.SyncMinute = 0;

  r.FEthPeriod.DataInterval = 60;
  r.FEthPeriod.RESTInterval = 300;

  r.FEthPassword.Password = Chars<21>("admin");
  return r;
}

TMacAddress UnitMac(int number) {
  // The number's high byte comes before its low byte, so 300 gives 0x01, 0x2C; only the low 16
  // bits are used.
  return {0x02,
          0x7D,
          0x45,
          0x54,
          static_cast<std::uint8_t>((number >> 8) & 0xFF),
          static_cast<std::uint8_t>(number & 0xFF)};
}

std::string UnitToken(int number) {
  char text[20];
  // "UNIT" followed by twelve zero-padded digits: 7 gives "UNIT000000000007", sixteen characters,
  // exactly the token field's size.
  std::snprintf(text, sizeof text, "UNIT%012d", number);
  return text;
}

TSimulatedModule::TSimulatedModule(TDeviceRecords records, TSimBehaviour behaviour,
                                   TUnitSequence sequence)
    : m_records(records), m_behaviour(std::move(behaviour)), m_sequence(sequence) {}

bool TSimulatedModule::UnitPresent() {
  // Without a sequence the module is always present. A present unit stays present until
  // NoteRequest sends it away.
  if (m_sequence.count == 0 || m_present) {
    return true;
  }
  // When every unit has been used or the gap has not passed, the unit is absent and Answer gives
  // no reply.
  if (m_unit >= m_sequence.count || std::chrono::steady_clock::now() < m_nextArrival) {
    return false;
  }
  const int number = m_sequence.first + m_unit;
  // Each unit starts again from factory defaults, so no earlier write or SetRecords carries over.
  m_records = FactoryDefaults();
  m_records.FEthStatus.MAC = UnitMac(number);
  m_records.FEthToken.Token = Chars<16>(UnitToken(number));
  m_present = true;
  m_written = false;
  m_tokenReads = 0;
  return true;
}

void TSimulatedModule::NoteRequest(std::uint8_t code, std::uint8_t objectId) {
  if (m_sequence.count == 0) {
    return;
  }
  if (code == CmdWrite && objectId == ObjPassword) {
    m_written = true;
  } else if (code == CmdRead && objectId == ObjToken && (m_written || ++m_tokenReads >= 3)) {
    m_present = false;
    ++m_unit;
    m_nextArrival = std::chrono::steady_clock::now() + m_sequence.gap;
  }
}

void TSimulatedModule::SetChangeHandler(TChangeHandler handler) {
  const std::lock_guard lock(m_mutex);
  m_onChange = std::move(handler);
}

TDeviceRecords TSimulatedModule::Records() const {
  const std::lock_guard lock(m_mutex);
  return m_records;
}

void TSimulatedModule::SetRecords(const TDeviceRecords& records) {
  const std::lock_guard lock(m_mutex);
  m_records = records;
}

std::optional<ByteString> TSimulatedModule::Answer(ByteView request) {
  // Without both a code and an object id there is nothing to answer.
  if (request.size() < 2) {
    return std::nullopt;
  }
  const std::uint8_t code = request[0];
  const std::uint8_t objectId = request[1];
  std::optional<ByteString> reply;
  TDeviceRecords changed;
  // The handler and the new records are copied under the lock, so the handler runs without the
  // mutex held.
  TChangeHandler onChange;
  {
    const std::lock_guard lock(m_mutex);
    if (!UnitPresent()) {
      return std::nullopt;
    }
    // A read must be exactly code plus id. A read that yields no data gets no reply.
    if (code == CmdRead && request.size() == 2) {
      ByteString data = Read(objectId);
      if (!data.empty()) {
        reply = ByteString{CmdReply, objectId};
        reply->insert(reply->end(), data.begin(), data.end());
      }
    } else if (code == CmdWrite) {
      const TDeviceRecords before = m_records;
      reply = Write(objectId, request.subspan(2));
      // Whole record sets are compared, so a refused write or one that stores equal values calls
      // no handler.
      if (!(m_records == before)) {
        changed = m_records;
        onChange = m_onChange;
      }
    }
    if (reply) {
      // Only answered requests count toward a unit leaving.
      NoteRequest(code, objectId);
    }
  }
  if (onChange) {
    onChange(changed);
  }
  return reply;
}

ByteString TSimulatedModule::Read(std::uint8_t objectId) {
  if (objectId == ObjStatus) {
    // The current address follows the configuration: the lease on DHCP, else the static one.
    TEthStatus status = m_records.FEthStatus;
    // Only the copy in the reply changes; the stored status keeps its own address.
    status.IP = m_records.FEthConfig.DHCP == 1 ? kDhcpLeaseAddress : m_records.FEthConfig.IP;
    return ImageBytes(status);
  }
  ByteString out;
  VisitRecord(std::as_const(m_records), objectId,
              [&](const auto& record) { out = ImageBytes(record); });
  return out;
}

ByteString TSimulatedModule::Write(std::uint8_t objectId, ByteView data) {
  ByteString ack{CmdReply, objectId};
  // A refused object gets result 0 before any other behaviour applies. With ackWithoutResult the
  // reply carries no result byte at all.
  if (m_behaviour.refuse.contains(objectId)) {
    ack.push_back(0);
    return ack;
  }
  if (m_behaviour.ackWithoutResult) {
    return ack;
  }
  const bool alter = m_behaviour.storeDifferently == objectId;
  bool stored = false;
  switch (objectId) {
    case ObjConfig:
      stored = Store(m_records.FEthConfig, data, alter);
      break;
    case ObjREST:
      stored = Store(m_records.FEthREST, data, alter);
      break;
    case ObjNTP:
      stored = Store(m_records.FEthNTP, data, alter);
      break;
    case ObjPeriod:
      stored = Store(m_records.FEthPeriod, data, alter);
      break;
    case ObjPassword:
      stored = Store(m_records.FEthPassword, data, alter);
      break;
    case ObjFactorySettings:
      // Only an empty payload resets; factory data with any payload gets result 0.
      if (data.empty()) {
        // Identity and status belong to the hardware; only the settings go back to defaults.
        const TDeviceRecords defaults = FactoryDefaults();
        m_records.FEthConfig = defaults.FEthConfig;
        m_records.FEthREST = defaults.FEthREST;
        m_records.FEthNTP = defaults.FEthNTP;
        m_records.FEthPeriod = defaults.FEthPeriod;
        m_records.FEthPassword = defaults.FEthPassword;
        stored = true;
      }
      break;
    default:
      break;  // version, status and token are read only
  }
  // Result 1 means stored. Result 0 covers a wrong size, a read-only object and an unknown id.
  ack.push_back(stored ? 1 : 0);
  return ack;
}

std::string ObjectName(std::uint8_t objectId) {
  switch (objectId) {
    case ObjVersion:
      return "version";
    case ObjStatus:
      return "status";
    case ObjConfig:
      return "config";
    case ObjToken:
      return "token";
    case ObjREST:
      return "rest";
    case ObjPeriod:
      return "period";
    case ObjNTP:
      return "ntp";
    case ObjPassword:
      return "password";
    case ObjFactorySettings:
      return "factory";
    default:
      break;
  }
  // Any other id is shown in hex, for example 0x2A as "0x2A".
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", objectId);
  return hex;
}

std::optional<std::uint8_t> WritableObjectByName(std::string_view name) {
  // Only writable objects are searched, so "status" or "token" gives no id.
  for (const std::uint8_t id :
       {ObjConfig, ObjREST, ObjNTP, ObjPeriod, ObjPassword, ObjFactorySettings}) {
    if (ObjectName(id) == name) {
      return id;
    }
  }
  return std::nullopt;
}

}  // namespace ethconf::sim
