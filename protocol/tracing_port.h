#pragma once
// A serial port that traces every frame sent and received, in hex, before passing it on.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "protocol/forwarding_port.h"

namespace ethconf {

// Where the lines of a trace go: the command-line tool prints them, the window shows them in
// its trace pane. Called on the thread that drives the sequencer.
class ITraceObserver {
 public:
  virtual ~ITraceObserver() = default;
  virtual void TraceLine(const std::string& line) = 0;
};

// Prints each line to a stream at once, so a trace shows up as the exchange runs.
class TFileTraceObserver final : public ITraceObserver {
 public:
  explicit TFileTraceObserver(std::FILE* out) : m_out(out) {}
  void TraceLine(const std::string& line) override;

 private:
  std::FILE* m_out;
};

// Wraps the port the sequencer uses. Sent byte strings are traced as they are queued; received
// bytes are gathered into frames (up to a closing 0x7E flag) and traced when a frame is
// complete, or as they stand before the next request goes out and when the port closes. Each
// line carries the milliseconds since start and the port's name; a received frame, whole or in
// part, carries the time its last byte came, not the time it was traced. The bytes that carry
// the login password show as "**", and the line says "(password masked)". Opening and closing
// the port are traced too.
class TTracingPort final : public TForwardingPort {
 public:
  // An empty port name takes the number the port is set to next: "COM 5".
  TTracingPort(ISerialPort& inner, std::string portName,
               std::chrono::steady_clock::time_point start, ITraceObserver& observer);

  void SetEvents(TLinkEvents events) override;
  void SetComNumber(std::uint16_t port) override;
  void SetOpen(bool open) override;
  std::uint8_t GetChar() override;
  void PutString(ByteView data) override;

  // Received bytes that formed no frame, with the frame error reported for them.
  void TraceRejected(ByteView bytes, std::string_view error);
  // A line of the owner's own among the frames, such as a warning about a reply.
  void Note(const std::string& text);

 private:
  double Milliseconds() const;
  // The time stamp and the port's name, each followed by a blank.
  std::string LineStart(double ms) const;
  void Print(double ms, const char* direction, ByteView bytes, std::string_view note = {});
  void PrintEvent(const char* what);
  void FlushReceived();

  bool m_nameFromNumber;
  std::string m_portName;
  std::chrono::steady_clock::time_point m_start;
  ITraceObserver& m_observer;
  ByteString m_received;
  double m_receivedAt = 0;
  // The last request read the password: whatever arrives until the next request is its reply,
  // in however many pieces and behind whatever stray bytes, and none of it shows in hex.
  bool m_passwordReply = false;
};

}  // namespace ethconf
