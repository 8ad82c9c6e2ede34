/*
 * Runs one port's device session for the command-line tool and turns its outcomes into the tool's
 * messages. The constructor wires the session's callbacks: a link failure while idle, a bad frame
 * or a misplaced object id becomes a warning prefixed by the port label, and the session's end
 * hands a TOperationResult to the pending callback. Each Start method stores its callback in
 * m_done before starting the session. Interrupt and the end handler both take m_done and clear it,
 * so a result goes to one place only. The device-name lambda records the device opened, which Name
 * shows later.
 */
#include "tools/cli/port_runner.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "protocol/constants.h"
#include "protocol/parse_reply.h"
#include "serial/port_names.h"
#include "serial/usb_serial_ports.h"
#include "tools/cli/messages.h"
#include "tools/cli/outcome_texts.h"

namespace ethconf::cli {
namespace {

// The device a port name leads to, followed through links while it exists.
std::string ResolvedDevice(const std::string& device) {
  std::error_code error;
  // canonical fails for a path that does not exist, as for an unplugged device; the name as given
  // is then kept.
  const std::filesystem::path resolved = std::filesystem::canonical(device, error);
  return error ? device : resolved.string();
}

// The write steps' records in plain words.
std::string RecordList(const std::vector<TMachineState>& steps) {
  std::string list;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Nothing comes before the first item, " and " before the last, and ", " before the others, so
    // three steps read "A, B and C".
    list += i == 0 ? "" : i + 1 == steps.size() ? Tr(" and ") : ", ";
    switch (steps[i]) {
      case msWriteConfig:
        list += Tr("the network settings");
        break;
      case msWriteREST:
        list += Tr("the data server");
        break;
      case msWriteNTP:
        list += Tr("NTP");
        break;
      case msWritePeriod:
        list += Tr("the intervals");
        break;
      // Any step not listed above is worded as the password.
      default:
        list += Tr("the password");
        break;
    }
  }
  return list;
}

}  // namespace

std::string PartialWriteSentence(const TSessionOutcome& outcome) {
  std::string sentence = outcome.written.empty()
                             ? Tr("the module took no record")
                             : Tr("the module took {1}", {RecordList(outcome.written)});
  // Each clause is added only when its list has records, so a write with nothing unconfirmed has
  // no "no answer came" part.
  if (!outcome.unconfirmed.empty()) {
    sentence += Tr("; no answer came for {1}, which it may or may not have taken",
                   {RecordList(outcome.unconfirmed)});
  }
  if (!outcome.notWritten.empty()) {
    sentence += Tr("; it did not take {1}", {RecordList(outcome.notWritten)});
  }
  return sentence;
}

TPortRunner::TPortRunner(THeadlessEventLoop& loop, TPortTarget target,
                         const TSessionOptions& options)
    : m_target(std::move(target)),
      m_warn(options.warn),
      m_traceFile(options.trace),
      m_session(m_records, loop, HeadlessReplyTimers(loop), m_ui,
                TSessionSettings{
                    .tick = options.tick,
                    .deviceName =
                        [this](std::uint16_t port) {
                          // A USB name is looked up among the adapters present at each open.
                          // Otherwise a path or URL given wins over the device the number maps to.
                          const std::string device =
                              !m_target.usbName.empty()
                                  ? DeviceForUsbName(m_target.usbName, UsbSerialPorts())
                              : m_target.devicePath.empty() ? DeviceNameForPort(port)
                                                            : m_target.devicePath;
                          // Kept as it is now: once the device has gone (unplugged) nothing
                          // leads to it.
                          m_openedDevice = device.empty() ? device : ResolvedDevice(device);
                          // The link gets the unresolved name; only m_openedDevice keeps the
                          // resolved one, for Name.
                          return device;
                        },
                    .trace = options.trace != nullptr ? &m_traceFile : nullptr,
                    .traceName = m_target.label,
                    .traceStart = options.start,
                    .openInBackground = options.openInBackground,
                }) {
  m_session.SetOnIdleFailure(
      [this](const TLinkFailure& failure) { Warn(LostDeviceWords(failure.kind, failure.reason)); });
  m_session.SetOnFrameError([this](ByteView, TFrameCheck check) { Warn(FrameCheckWords(check)); });
  m_session.SetReplyObserver(
      [this](std::uint8_t objectId, ByteView payload) { WarnOfMisplacedId(objectId, payload); });
  m_session.SetOnEnd([this](const TSessionOutcome& outcome) {
    // The callback is moved out and m_done cleared before it runs. A callback that starts another
    // operation then sets a fresh m_done that nothing clears afterwards.
    TDone done = std::move(m_done);
    m_done = nullptr;
    if (done) {
      done(Result(outcome));
    }
  });
}

void TPortRunner::Warn(std::string_view text) const {
  if (m_warn) {
    m_warn(m_target.label + ": " + std::string(text));
  }
}

void TPortRunner::WarnOfMisplacedId(std::uint8_t objectId, ByteView payload) {
  // The module's reply is accepted wherever the id stands after the reply code. Only the module
  // itself can send a frame that passes the check, but one whose id is not in its usual place
  // may hold another object's record: worth a word, not a refusal.
  const std::optional<std::uint8_t> usual = MisplacedObjectId(CmdReply, objectId, payload);
  // Nothing comes back when the id stands in its usual place, so no warning is given then.
  if (!usual) {
    return;
  }
  // Two hex digits and the terminator fit in three bytes: id 0x0A prints as "0A".
  char ids[2][3];
  std::snprintf(ids[0], sizeof ids[0], "%02X", objectId);
  std::snprintf(ids[1], sizeof ids[1], "%02X", *usual);
  if (TTracingPort* tracing = m_session.Tracing()) {
    // The trace stays in the tool's own words, whatever the language.
    tracing->Note(
        Fill("warning: reply accepted for object id {1}, but the byte after its reply code is {2}, "
             "another object's id; its data may belong to that object",
             {ids[0], ids[1]}));
  }
  Warn(
      Tr("reply accepted for object id {1}, but the byte after its reply code is {2}, another "
         "object's id; its data may belong to that object",
         {ids[0], ids[1]}));
}

std::string TPortRunner::Name() const {
  // "\\.\COM7" is how the tool reaches COM 7 on Windows; users know the port by its name alone,
  // and the trace keeps the device.
  const auto named = [this](const std::string& device) {
    return device.starts_with("\\\\.\\COM") ? m_target.label : m_target.label + " (" + device + ")";
  };
  // A path or URL given is already the label, so it is not repeated in parentheses.
  if (!m_target.devicePath.empty()) {
    return m_target.label;
  }
  // For a USB adapter, the device found at the last open is shown if there was one.
  if (!m_target.usbName.empty()) {
    return m_openedDevice.empty() ? m_target.label : m_target.label + " (" + m_openedDevice + ")";
  }
  if (!m_openedDevice.empty()) {
    return named(m_openedDevice);
  }
  // Before any open, the number's usual device is looked up; a lookup that throws leaves the label
  // alone.
  try {
    const std::string device = DeviceNameForPort(m_target.number);
    if (device.empty()) {
      return m_target.label;
    }
    // A port link in the user's port folder is named after the device it leads to.
    return named(ResolvedDevice(device));
  } catch (const std::exception&) {
    return m_target.label;
  }
}

void TPortRunner::StartRead(TDone done) {
  m_done = std::move(done);
  m_session.Read(m_target.number);
}

void TPortRunner::StartReadUpTo(TMachineState last, TDone done) {
  m_done = std::move(done);
  m_session.Read(m_target.number, last);
}

void TPortRunner::StartWrite(const TEditorValues& values, TDone done) {
  m_done = std::move(done);
  m_session.Write(m_target.number, [&](std::vector<TMachineState>& states) {
    EditorToRecords(values, m_records, states);
  });
}

void TPortRunner::StartFactoryReset(TDone done) {
  m_done = std::move(done);
  m_session.FactoryReset(m_target.number);
}

std::optional<TOperationResult> TPortRunner::Interrupt() {
  if (!m_done) {
    return std::nullopt;
  }
  // Clearing m_done before the session is interrupted means the end handler finds no callback, so
  // the result is given only by the return value.
  m_done = nullptr;
  m_session.Interrupt();
  return Result(m_session.Outcome());
}

TOperationResult TPortRunner::Result(const TSessionOutcome& outcome) const {
  // The message starts with the chain end's words when the chain reached an end; each case below
  // may add a cause in parentheses.
  TOperationResult result{outcome, outcome.end ? ChainEndWords(*outcome.end) : std::string()};
  std::string cause;
  switch (outcome.kind) {
    case TOutcomeKind::Interrupted:
      // An interrupted operation replaces the chain end's words, whatever end was recorded.
      result.message = Tr("the port closed before the exchange ended");
      cause = outcome.reason;
      break;
    case TOutcomeKind::PortError:
      cause = PortOpenCause(outcome, m_target.label);
      break;
    case TOutcomeKind::Unplugged:
      cause = LostDeviceWords(outcome.linkError, outcome.reason);
      break;
    case TOutcomeKind::Success:
      break;
    // Any other kind shows the link's reason as it was given.
    default:
      cause = outcome.reason;
      break;
  }
  if (!cause.empty()) {
    result.message += " (" + cause + ")";
  }
  // A write that ended early adds its records, for example "; the module took NTP; it did not take
  // the password".
  if (outcome.PartialWrite()) {
    result.message += "; " + PartialWriteSentence(outcome);
  }
  return result;
}

}  // namespace ethconf::cli
