#pragma once
// How a link operation failed: the kind, told where it happened, and the texts beside it. The
// kind decides what the user is told; the texts are for the trace and for the details.

#include <stdexcept>
#include <string>

namespace ethconf {

enum class TLinkErrorKind {
  Other,         // none of the kinds below; the text says what
  Missing,       // the port names no device, or the name is no port at all
  Busy,          // another program holds the device
  NoPermission,  // this user may not open the device
  NotSerial,     // the device is no serial port
  LineSettings,  // the device does not take the line settings
  Interrupted,   // the open was called off
  NotOpen,       // an operation that needs an open port found it closed
  // A network port's server:
  Refused,              // turned the connection away
  UnknownHost,          // its name was not found, or the name service did not answer
  NoAnswer,             // did not answer the connect within the limit
  NoComPortOption,      // does not take up the COM port option (RFC 2217)
  SettingsUnconfirmed,  // did not confirm the line settings within the limit
  SettingsRefused,      // confirmed other line settings than the ones asked for
  TakesNoData,          // took none of what was sent within the limit
  ClosedByPeer,         // closed the connection
  // An open port, in the background:
  HungUp,       // the device went away (a pulled adapter, a dropped connection)
  ReadFailed,   // reading from the device failed
  WriteFailed,  // writing to the device failed
  Flooded,      // the device sends more than the link can take
};

// A failure of the link as a value: its kind, the link's text, the cause in the system's or the
// device's own words ("the server closed the connection") and what the other side said, when it
// said anything. A failure of an open port in the background comes as one; so does a failed
// open or close in a chain's report.
struct TLinkFailure {
  TLinkErrorKind kind = TLinkErrorKind::Other;
  std::string text;
  std::string reason;
  std::string peerText{};
};

// A failure of a link operation. What() is the link's whole text, as the trace shows it;
// Reason() its cause in the system's or the link's own words ("Connection refused"), and
// PeerText() what the other side said, when it said anything (a server that turns us away may
// say why). Without a reason given, it is the text without the link's leading code
// ("ie_Open - ").
class TLinkError : public std::runtime_error {
 public:
  TLinkError(TLinkErrorKind kind, const std::string& text, std::string reason = {},
             std::string peerText = {})
      : std::runtime_error(text),
        m_kind(kind),
        m_reason(reason.empty() ? WithoutCode(text) : std::move(reason)),
        m_peerText(std::move(peerText)) {}

  TLinkErrorKind Kind() const { return m_kind; }
  const std::string& Reason() const { return m_reason; }
  const std::string& PeerText() const { return m_peerText; }
  TLinkFailure Failure() const { return {m_kind, what(), m_reason, m_peerText}; }

 private:
  static std::string WithoutCode(const std::string& text) {
    const std::size_t dash = text.find(" - ");
    return text.starts_with("ie_") && dash != std::string::npos ? text.substr(dash + 3) : text;
  }

  TLinkErrorKind m_kind;
  std::string m_reason;
  std::string m_peerText;
};

// True for the kinds only a network port's server causes.
inline bool IsServerKind(TLinkErrorKind kind) {
  return kind >= TLinkErrorKind::Refused && kind <= TLinkErrorKind::ClosedByPeer;
}

}  // namespace ethconf
