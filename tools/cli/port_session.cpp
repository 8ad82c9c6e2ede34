#include "tools/cli/port_session.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "protocol/constants.h"
#include "protocol/parse_reply.h"
#include "serial/link_texts.h"
#include "serial/port_names.h"

namespace ethconf::cli {
namespace {

// The device a port name leads to, followed through links while it exists.
std::string ResolvedDevice(const std::string& device) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(device, error);
  return error ? device : resolved.string();
}

// The link's own text, with a plain word on the two causes it names by code.
std::string CauseText(const std::string& linkText) {
  if (linkText == link_texts::kBadId) {
    return linkText + ": no such device";
  }
  if (linkText == link_texts::kAlreadyOpen) {
    return linkText + ": the port is busy, another program holds it";
  }
  return linkText;
}

}  // namespace

TPortSession::TPortSession(THeadlessEventLoop& loop, TPortTarget target,
                           const TSessionOptions& options)
    : m_loop(loop),
      m_target(std::move(target)),
      m_warn(options.warn),
      m_link(loop,
             [this](std::uint16_t port) {
               const std::string device =
                   m_target.devicePath.empty() ? DeviceNameForPort(port) : m_target.devicePath;
               // Kept as it is now: once the device has gone (unplugged) nothing leads to it.
               m_openedDevice = device.empty() ? device : ResolvedDevice(device);
               return device;
             }),
      m_traceFile(options.trace),
      m_tracing(options.trace != nullptr
                    ? std::optional<TTracingPort>(std::in_place, m_link, m_target.label,
                                                  options.start, m_traceFile)
                    : std::nullopt),
      m_observed(m_tracing ? static_cast<ISerialPort&>(*m_tracing) : m_link,
                 [this] { PostFinish(); }),
      m_ui([this](std::string_view text) {
        if (m_warn) {
          m_warn(m_target.label + ": " + std::string(text));
        }
      }),
      m_timer(loop, [this] { m_sequencer.tmMainTimer(); }),
      m_sequencer(m_records, m_observed, m_timer, m_ui) {
  // The exchange ends at once, as a time-out would end it, and its outcome names the cause.
  m_link.SetOnFailure([this](const std::string& text) {
    m_linkFailure = text;
    if (!m_sequencer.acpCOMPortFailure() && m_warn) {
      m_warn(m_target.label + ": " + text);
    }
  });
  m_sequencer.SetReplyObserver(
      [this](std::uint8_t objectId, ByteView payload) { WarnOfMisplacedId(objectId, payload); });
}

void TPortSession::WarnOfMisplacedId(std::uint8_t objectId, ByteView payload) {
  // The module's reply is accepted wherever the id stands after the reply code. Only the module
  // itself can send a frame that passes the check, but one whose id is not in its usual place
  // may hold another object's record: worth a word, not a refusal.
  const std::optional<std::uint8_t> usual = MisplacedObjectId(CmdReply, objectId, payload);
  if (!usual) {
    return;
  }
  char text[160];
  std::snprintf(text, sizeof text,
                "reply accepted for object id %02X, but the byte after its reply code is %02X, "
                "another object's id; its data may belong to that object",
                objectId, *usual);
  if (m_tracing) {
    m_tracing->Note(std::string("warning: ") + text);
  }
  if (m_warn) {
    m_warn(m_target.label + ": " + text);
  }
}

std::string TPortSession::Name() const {
  if (!m_target.devicePath.empty()) {
    return m_target.label;
  }
  if (!m_openedDevice.empty()) {
    return m_target.label + " (" + m_openedDevice + ")";
  }
  try {
    const std::string device = DeviceNameForPort(m_target.number);
    if (device.empty()) {
      return m_target.label;
    }
    // A port link in the user's port folder is named after the device it leads to.
    return m_target.label + " (" + ResolvedDevice(device) + ")";
  } catch (const std::exception&) {
    return m_target.label;
  }
}

void TPortSession::StartRead(TDone done) {
  m_sequencer.PrepareRead();
  Start(std::move(done));
}

void TPortSession::StartWrite(const TEditorValues& values, TDone done) {
  m_sequencer.PrepareWrite(
      [&](std::vector<TMachineState>& states) { EditorToRecords(values, m_records, states); });
  Start(std::move(done));
}

void TPortSession::StartFactoryReset(TDone done) {
  m_sequencer.PrepareFactoryReset();
  Start(std::move(done));
}

void TPortSession::Interrupt() {
  m_done = nullptr;
  if (m_link.Open()) {
    m_sequencer.CloseLink();
  }
}

void TPortSession::Start(TDone done) {
  m_done = std::move(done);
  m_finishPosted = false;
  m_ui.Begin();
  m_observed.ClearError();
  m_linkFailure.clear();
  m_sequencer.OpenLink(m_target.number);
  if (!m_sequencer.Busy()) {
    PostFinish();  // the port did not open; no closed event follows
  }
}

void TPortSession::PostFinish() {
  if (!m_finishPosted) {
    m_finishPosted = true;
    m_loop.Post([this] { Finish(); });
  }
}

void TPortSession::Finish() {
  const TCliSequencerUi::TOutcome& outcome = m_ui.Outcome();
  TOperationResult result;
  result.result = outcome.result;
  result.message = outcome.text;
  if (outcome.result == TCliSequencerUi::TResult::None) {
    result.result = TCliSequencerUi::TResult::DeviceError;
    result.message = "the port closed before the exchange ended";
  }
  std::string cause = m_observed.LastError();
  if (cause.empty()) {
    cause = m_linkFailure;
  }
  if (!result.Ok() && !cause.empty()) {
    result.message += " (" + CauseText(cause) + ")";
  }
  TDone done = std::move(m_done);
  m_done = nullptr;
  if (done) {
    done(result);
  }
}

}  // namespace ethconf::cli
