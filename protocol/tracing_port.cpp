#include "protocol/tracing_port.h"

#include <exception>

#include "protocol/constants.h"
#include "protocol/frame_codec.h"
#include "protocol/password_mask.h"

namespace ethconf {
namespace {

// Whether the frame is a request that reads the password.
bool ReadsThePassword(ByteView frame) {
  ByteString payload;
  return CheckFrame(frame, payload) == TFrameCheck::Ok && payload.size() >= 2 &&
         payload[0] == CmdRead && payload[1] == ObjPassword;
}

// Every byte as "**".
std::string AllMasked(ByteView bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += i == 0 ? "**" : " **";
  }
  return text;
}

}  // namespace

void TFileTraceObserver::TraceLine(const std::string& line) {
  std::fprintf(m_out, "%s\n", line.c_str());
  std::fflush(m_out);
}

TTracingPort::TTracingPort(ISerialPort& inner, std::string portName,
                           std::chrono::steady_clock::time_point start, ITraceObserver& observer)
    : TForwardingPort(inner),
      m_nameFromNumber(portName.empty()),
      m_portName(std::move(portName)),
      m_start(start),
      m_observer(observer) {}

void TTracingPort::SetEvents(TLinkEvents events) {
  if (events.OnPortClose) {
    events.OnPortClose = [this, onClose = std::move(events.OnPortClose)] {
      FlushReceived();
      PrintEvent("closed");
      onClose();
    };
  }
  TForwardingPort::SetEvents(std::move(events));
}

void TTracingPort::SetComNumber(std::uint16_t port) {
  if (m_nameFromNumber) {
    m_portName = "COM ";
    m_portName += std::to_string(port);
  }
  TForwardingPort::SetComNumber(port);
}

void TTracingPort::SetOpen(bool open) {
  if (open != Open()) {
    // A piece of a frame that came before the close is shown before it, in time order.
    FlushReceived();
    PrintEvent(open ? "opening" : "closing");
  }
  try {
    TForwardingPort::SetOpen(open);
  } catch (const std::exception& error) {
    // The user sees only "Błąd otwarcia portu!"; the trace keeps the link's own cause.
    Note(std::string(open ? "open failed: " : "close failed: ") + error.what());
    throw;
  }
}

std::uint8_t TTracingPort::GetChar() {
  const std::uint8_t byte = TForwardingPort::GetChar();
  // Bytes are taken as their notification arrives, so this is when they came.
  m_receivedAt = Milliseconds();
  m_received.push_back(byte);
  // A flag after other bytes closes a frame; a flag on its own opens the next one.
  if (byte == FrameFlag && m_received.size() > 1) {
    FlushReceived();
  }
  return byte;
}

void TTracingPort::PutString(ByteView data) {
  FlushReceived();
  m_passwordReply = ReadsThePassword(data);
  Print(Milliseconds(), ">", data);
  TForwardingPort::PutString(data);
}

void TTracingPort::TraceRejected(ByteView bytes, std::string_view error) {
  FlushReceived();
  std::string note = "(no frame: ";
  note += error;
  note += ')';
  Print(m_receivedAt, "!", bytes, note);
}

void TTracingPort::FlushReceived() {
  if (!m_received.empty()) {
    Print(m_receivedAt, "<", m_received);
    m_received.clear();
  }
}

double TTracingPort::Milliseconds() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
      .count();
}

std::string TTracingPort::LineStart(double ms) const {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%10.3f ms ", ms);
  std::string line = stamp;
  line += m_portName;
  line += ' ';
  return line;
}

void TTracingPort::PrintEvent(const char* what) {
  m_observer.TraceLine(LineStart(Milliseconds()) + what);
}

void TTracingPort::Note(const std::string& text) {
  m_observer.TraceLine(LineStart(Milliseconds()) + text);
}

void TTracingPort::Print(double ms, const char* direction, ByteView bytes, std::string_view note) {
  bool masked = false;
  std::string line = LineStart(ms);
  line += direction;
  line += ' ';
  std::string hex = MaskedHexText(bytes, masked);
  // A piece of the password's reply that no frame header announces is masked whole.
  if (m_passwordReply && *direction != '>' && !masked && !bytes.empty()) {
    hex = AllMasked(bytes);
    masked = true;
  }
  line += hex;
  if (!note.empty()) {
    line += ' ';
    line += note;
  }
  if (masked) {
    line += " (password masked)";
  }
  m_observer.TraceLine(line);
}

}  // namespace ethconf
