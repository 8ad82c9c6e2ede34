// A network port as the link's device: the raw byte stream of a TCP connection, or Telnet with
// the COM port option, whose commands the device sends and whose escapes it removes.

#include "serial/network_device.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "protocol/sequencer_ports.h"
#include "serial/link_texts.h"
#include "serial/network_address.h"
#include "serial/network_socket.h"
#include "serial/open_interrupt.h"
#include "serial/telnet_codes.h"
#include "serial/telnet_receiver.h"

namespace ethconf {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;
using TStatus = INetSocket::TStatus;

constexpr milliseconds kConnectLimit = 5000ms;
// How long a server that turns the connection away is asked again, and how often.
constexpr milliseconds kBusyLimit = 2000ms;
constexpr milliseconds kBusyPause = 50ms;
// Data handed to the socket per Write; its wire form is at most twice as long.
constexpr std::size_t kWriteChunk = 1024;
// What a server said before it closed the connection, kept for the error text.
constexpr std::size_t kServerTextLimit = 80;
// Telnet replies and commands that wait for the server to take them. A server that lets more
// pile up has stopped reading what we send.
constexpr std::size_t kPendingLimit = 4096;
// What the server passed on before the device was ready and is dropped; a stream that goes on
// beyond it is no leftover but the line's traffic, and the link sees it.
constexpr std::size_t kStaleInputLimit = 64 * 1024;

// "3 s", or "250 ms" for a limit that is no whole number of seconds.
std::string LimitText(milliseconds limit) {
  if (limit.count() % 1000 != 0) {
    return std::to_string(limit.count()) + " ms";
  }
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

ByteString BigEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// The server ended the connection while the device was opening, with what it said before, if
// anything. A server that still releases the previous connection turns the next one away for a
// moment ("Port already in use").
struct TServerGone {
  std::string serverText;
};

constexpr const char* kServerClosed = "the server closed the connection";

// No flow control either way, DTR and RTS as plain levels.
ByteString LineControlCommands(const TLineSettings& settings) {
  using namespace telnet;
  ByteString commands;
  for (const std::uint8_t value : {kControlNoFlowOutbound, kControlNoFlowInbound,
                                   settings.DTR ? kControlDtrOn : kControlDtrOff,
                                   settings.RTS ? kControlRtsOn : kControlRtsOff}) {
    AppendComPortCommand(commands, kSetControl, ByteView(&value, 1));
  }
  return commands;
}

class TNetworkDevice final : public ISerialDevice {
 public:
  TNetworkDevice(std::unique_ptr<INetSocket> socket, bool telnet, std::string url)
      : m_socket(std::move(socket)), m_telnet(telnet), m_url(std::move(url)) {}

  // Runs on the opening thread before the link's threads exist. Called off through interrupt,
  // the negotiation's waits end at once and it throws link_texts::kOpenInterrupted.
  void Start(const TLineSettings& settings, TOpenInterrupt* interrupt) {
    m_interrupt = interrupt;
    const TOpenInterrupt::TWakeUp wake(interrupt, [this] { m_socket->Interrupt(); });
    if (m_telnet) {
      Negotiate(settings);
    }
    DropWaitingInput();
    m_interrupt = nullptr;
  }

  TWait WaitForInput() override { return m_socket->WaitReadable(std::nullopt); }

  TWait WaitForOutput(milliseconds limit) override {
    // While the server holds our output only the wake-ups and the limit end the wait; the
    // writer then asks again.
    return m_socket->WaitWritable(limit, !m_outputSuspended.load());
  }

  TTransfer Read(std::span<std::uint8_t> into) override {
    if (!m_telnet) {
      const INetSocket::TTransfer received = m_socket->Receive(into);
      return Result(received);
    }
    // One receive per call, though escapes and option talk may fill it without a data byte:
    // the reader then looks at its stop flag between receives, however long a server goes on
    // sending commands alone.
    m_raw.resize(into.size());
    const INetSocket::TTransfer received = m_socket->Receive(m_raw);
    if (received.Status != TStatus::Done || received.Count == 0) {
      return Result(received);
    }
    m_data.clear();
    ByteString replies;
    m_receiver.Feed(ByteView(m_raw.data(), received.Count), m_data, replies);
    m_outputSuspended = m_receiver.OutputSuspended();
    m_binary = m_receiver.SendsBinary();
    if (!SendControl(replies)) {
      return {0, true};
    }
    std::copy(m_data.begin(), m_data.end(), into.begin());
    return {m_data.size(), false};
  }

  TTransfer Write(ByteView data) override {
    std::lock_guard lock(m_sendMutex);
    if (!FlushPending()) {
      return {0, true};
    }
    if (!m_pending.empty() || (m_telnet && m_outputSuspended.load())) {
      return {};
    }
    data = data.first(std::min(data.size(), kWriteChunk));
    if (!m_telnet) {
      return Result(m_socket->Send(data));
    }
    ByteString wire;
    telnet::AppendData(wire, data, m_binary.load());
    const INetSocket::TTransfer sent = m_socket->Send(wire);
    if (sent.Status == TStatus::Failed) {
      return Result(sent);
    }
    // Count the data bytes whose wire form went out; a doubled byte cut in half is finished
    // from the pending bytes, since the server must not see half an escape.
    std::size_t taken = 0;
    std::size_t wireEnd = 0;
    for (; taken < data.size() && wireEnd < sent.Count; ++taken) {
      ByteString unit;
      telnet::AppendData(unit, data.subspan(taken, 1), m_binary.load());
      wireEnd += unit.size();
    }
    if (wireEnd > sent.Count) {
      m_pending.assign(wire.begin() + static_cast<std::ptrdiff_t>(sent.Count),
                       wire.begin() + static_cast<std::ptrdiff_t>(wireEnd));
    }
    return {taken, false};
  }

  // The server's buffers are the driver's queues here; the bytes already in the sockets cannot
  // be called back.
  void PurgeInput() override { Purge(telnet::kPurgeReceive); }
  void PurgeOutput() override { Purge(telnet::kPurgeTransmit); }
  // The server answers on the reader's side; nothing waits for it here.
  void ApplyLineControl(const TLineSettings& settings) override {
    if (m_telnet) {
      SendControl(LineControlCommands(settings));
    }
  }
  void Interrupt() override { m_socket->Interrupt(); }
  TLinkFailure FailureCause() const override {
    std::lock_guard lock(m_causeMutex);
    return m_cause;
  }
  void WakeWriter() override { m_socket->WakeWriter(); }

 private:
  // The link's view of a socket transfer; a failure keeps its cause for FailureCause.
  TTransfer Result(const INetSocket::TTransfer& transfer) {
    switch (transfer.Status) {
      case TStatus::Done:
        return {transfer.Count, false};
      case TStatus::WouldBlock:
        return {};
      case TStatus::Closed:
        SetCause(TLinkErrorKind::ClosedByPeer, kServerClosed);
        break;
      case TStatus::Failed:
        SetCause(TLinkErrorKind::HungUp, "the connection failed: " + transfer.Cause);
        break;
    }
    return {0, true};
  }

  void SetCause(TLinkErrorKind kind, std::string cause) {
    std::lock_guard lock(m_causeMutex);
    m_cause = {kind, std::move(cause), {}};
  }

  void Purge(std::uint8_t what) {
    if (m_telnet) {
      ByteString command;
      telnet::AppendComPortCommand(command, telnet::kPurgeData, ByteView(&what, 1));
      SendControl(command);
    }
  }

  // Queues control bytes behind whatever is pending and sends what the socket takes now; the
  // rest goes before the next data. False when the connection has failed, or when the server
  // has left so much unread that the bytes no longer fit.
  bool SendControl(ByteView bytes) {
    if (bytes.empty()) {
      return true;
    }
    std::lock_guard lock(m_sendMutex);
    if (!FlushPending()) {
      return false;
    }
    if (m_pending.size() + bytes.size() > kPendingLimit) {
      SetCause(TLinkErrorKind::TakesNoData,
               "the server does not take our Telnet replies: more than " +
                   std::to_string(kPendingLimit) + " bytes wait");
      return false;
    }
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    return FlushPending();
  }

  bool FlushPending() {
    while (!m_pending.empty()) {
      const INetSocket::TTransfer sent = m_socket->Send(m_pending);
      if (sent.Status == TStatus::Failed) {
        Result(sent);
        return false;
      }
      if (sent.Status == TStatus::WouldBlock || sent.Count == 0) {
        return true;
      }
      m_pending.erase(m_pending.begin(),
                      m_pending.begin() + static_cast<std::ptrdiff_t>(sent.Count));
    }
    return true;
  }

  [[noreturn]] void Refuse(TLinkErrorKind kind, const std::string& why) const {
    throw TLinkError(kind, link_texts::OpenFailed(m_url + ": " + why), why);
  }

  // An open called off ends at the next wait; the socket's own waits have been woken for it.
  void ThrowIfInterrupted() const {
    if (OpenInterrupted(m_interrupt)) {
      throw TLinkError(TLinkErrorKind::Interrupted, link_texts::kOpenInterrupted);
    }
  }

  // Sends the whole string before the deadline, during the open.
  void SendBefore(ByteView bytes, TClock::time_point deadline) {
    std::lock_guard lock(m_sendMutex);
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    while (!m_pending.empty()) {
      ThrowIfInterrupted();
      if (!FlushPending()) {
        throw TServerGone{ServerText()};
      }
      if (!m_pending.empty() && m_socket->WaitWritable(Left(deadline)) == TWait::TimedOut) {
        Refuse(TLinkErrorKind::TakesNoData, "the server takes no data");
      }
    }
  }

  static milliseconds Left(TClock::time_point deadline) {
    return std::max(std::chrono::duration_cast<milliseconds>(deadline - TClock::now()), 0ms);
  }

  // Feeds what the server sends until done() holds or the deadline passes; false then. Data
  // before the end of the negotiation is the server's old input, dropped. The deadline holds
  // also while input keeps coming, when the wait itself never times out.
  template <typename TDone>
  bool ReceiveUntil(TDone done, TClock::time_point deadline) {
    while (!done()) {
      ThrowIfInterrupted();
      if (TClock::now() >= deadline || m_socket->WaitReadable(Left(deadline)) == TWait::TimedOut) {
        return false;
      }
      ThrowIfInterrupted();
      // A reset shows as a hang-up; the receive tells it from the end of the stream.
      std::uint8_t buffer[512];
      const INetSocket::TTransfer received = m_socket->Receive(buffer);
      if (received.Status == TStatus::Closed || received.Status == TStatus::Failed) {
        throw TServerGone{ServerText()};
      }
      ByteString data;
      ByteString replies;
      m_receiver.Feed(ByteView(buffer, received.Count), data, replies);
      NoteServerText(data);
      SendBefore(replies, deadline);
    }
    return true;
  }

  // Keeps the printable part of what the server says, as far as the error text shows it: a
  // server that talks without end costs no more.
  void NoteServerText(ByteView data) {
    for (const std::uint8_t byte : data) {
      if (m_serverText.size() >= kServerTextLimit) {
        return;
      }
      if (std::isprint(byte) != 0) {
        m_serverText += static_cast<char>(byte);
      } else if (!m_serverText.empty() && m_serverText.back() != ' ') {
        m_serverText += ' ';
      }
    }
  }

  // What the server said, for instance why it turned us away.
  std::string ServerText() const {
    std::string text = m_serverText;
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    return text;
  }

  // Takes up the COM port option, then sets the line as the local link does: the speed, 8 data
  // bits, no parity, 1 stop bit, no flow control, DTR and RTS as plain levels, and empties the
  // server's buffers. The server confirms each setting with the value it put into effect.
  void Negotiate(const TLineSettings& settings) {
    TClock::time_point deadline = TClock::now() + settings.NegotiationLimit;
    SendBefore(m_receiver.StartNegotiation(), deadline);
    const bool taken = ReceiveUntil(
        [this] { return m_receiver.ComPort() != TTelnetReceiver::TOptionState::Pending; },
        deadline);
    if (!taken) {
      Refuse(TLinkErrorKind::NoComPortOption,
             "the server did not take up the COM port option (RFC 2217) within " +
                 LimitText(settings.NegotiationLimit) + "; is it a Telnet RFC 2217 port?");
    }
    if (m_receiver.ComPort() == TTelnetReceiver::TOptionState::Refused) {
      Refuse(TLinkErrorKind::NoComPortOption, "the server refuses the COM port option (RFC 2217)");
    }
    m_binary = m_receiver.SendsBinary();

    using namespace telnet;
    const std::uint8_t dataSize = 8;
    struct TSetting {
      std::uint8_t Command;
      ByteString Value;  // the answer must carry it back
    };
    const TSetting sequence[] = {
        {kSetBaudRate, BigEndian32(settings.Baud)},
        {kSetDataSize, {dataSize}},
        {kSetParity, {kParityNone}},
        {kSetStopSize, {kStopSizeOne}},
    };
    m_receiver.ForgetAnswers();
    ByteString commands;
    for (const TSetting& setting : sequence) {
      AppendComPortCommand(commands, setting.Command, setting.Value);
    }
    const ByteString control = LineControlCommands(settings);
    commands.insert(commands.end(), control.begin(), control.end());
    const std::uint8_t purge = kPurgeBoth;
    AppendComPortCommand(commands, kPurgeData, ByteView(&purge, 1));
    deadline = TClock::now() + settings.NegotiationLimit;
    SendBefore(commands, deadline);
    // A device without modem lines (a pseudo-terminal) leaves the DTR and RTS commands
    // unanswered, so only the line settings, the flow control and the purge are awaited.
    const std::uint8_t awaited[] = {kSetBaudRate, kSetDataSize, kSetParity,
                                    kSetStopSize, kSetControl,  kPurgeData};
    const bool confirmed = ReceiveUntil(
        [&] {
          return std::all_of(std::begin(awaited), std::end(awaited),
                             [&](std::uint8_t c) { return m_receiver.Answer(c).has_value(); });
        },
        deadline);
    if (!confirmed) {
      Refuse(TLinkErrorKind::SettingsUnconfirmed,
             "the server did not confirm the line settings within " +
                 LimitText(settings.NegotiationLimit));
    }
    const char* names[] = {"", "speed", "data size", "parity", "stop size"};
    for (const TSetting& setting : sequence) {
      if (*m_receiver.Answer(setting.Command) != setting.Value) {
        Refuse(TLinkErrorKind::SettingsRefused,
               std::string("the server did not accept the ") + names[setting.Command] + " (asked " +
                   ValueText(setting.Value) + ", got " +
                   ValueText(*m_receiver.Answer(setting.Command)) + ")");
      }
    }
  }

  static std::string ValueText(const ByteString& value) {
    std::uint64_t number = 0;
    for (const std::uint8_t byte : value) {
      number = (number << 8) | byte;
    }
    return value.empty() || value.size() > 4 ? "nothing" : std::to_string(number);
  }

  // What the server passed on before we were ready is not part of the coming exchange.
  void DropWaitingInput() {
    std::uint8_t buffer[512];
    for (std::size_t dropped = 0; dropped < kStaleInputLimit;) {
      const INetSocket::TTransfer received = m_socket->Receive(buffer);
      if (received.Status == TStatus::Closed) {
        throw TServerGone{ServerText()};
      }
      if (received.Status != TStatus::Done || received.Count == 0) {
        return;
      }
      dropped += received.Count;
      if (m_telnet) {
        ByteString data;
        ByteString replies;
        m_receiver.Feed(ByteView(buffer, received.Count), data, replies);
        if (!SendControl(replies)) {
          Refuse(TLinkErrorKind::TakesNoData, FailureCause().text);
        }
      }
    }
  }

  std::unique_ptr<INetSocket> m_socket;
  const bool m_telnet;
  const std::string m_url;
  // What calls the open off; only while Start runs.
  TOpenInterrupt* m_interrupt = nullptr;

  // The receiving side belongs to the reader (or to the opening thread before the reader runs).
  TTelnetReceiver m_receiver;
  ByteString m_raw;
  ByteString m_data;
  std::string m_serverText;
  // What the writer needs of the receiving side.
  std::atomic<bool> m_outputSuspended{false};
  std::atomic<bool> m_binary{true};

  // Wire bytes that must go out before any new data: control bytes, and the rest of an escape
  // the socket took only half of.
  std::mutex m_sendMutex;
  ByteString m_pending;

  // Why the last transfer failed; set by the reader or the writer, read by either.
  mutable std::mutex m_causeMutex;
  TLinkFailure m_cause;
};

}  // namespace

std::unique_ptr<ISerialDevice> OpenNetworkDevice(const std::string& url,
                                                 const TLineSettings& settings,
                                                 TOpenInterrupt* interrupt) {
  const std::optional<TNetworkAddress> address = ParseNetworkAddress(url);
  if (!address) {
    const std::string reason = url + " is no network port (rfc2217://host:port or tcp://host:port)";
    throw TLinkError(TLinkErrorKind::Missing, std::string(link_texts::kBadId) + ": " + reason,
                     reason);
  }
  const TClock::time_point busyUntil = TClock::now() + kBusyLimit;
  for (;;) {
    std::unique_ptr<INetSocket> socket;
    try {
      socket =
          ConnectSocket(address->Host, address->Port, kConnectLimit, SystemNameLookup, interrupt);
    } catch (const std::runtime_error& error) {
      if (OpenInterrupted(interrupt)) {
        throw TLinkError(TLinkErrorKind::Interrupted, link_texts::kOpenInterrupted);
      }
      const auto* failure = dynamic_cast<const TLinkError*>(&error);
      const std::string reason = failure != nullptr ? failure->Reason() : error.what();
      throw TLinkError(failure != nullptr ? failure->Kind() : TLinkErrorKind::Other,
                       link_texts::OpenFailed("cannot connect to " + url + ": " + reason), reason);
    }
    auto device = std::make_unique<TNetworkDevice>(
        std::move(socket), address->Kind == TNetworkAddress::TKind::Rfc2217, url);
    try {
      device->Start(settings, interrupt);
      return device;
    } catch (const TServerGone& gone) {
      if (TClock::now() + kBusyPause >= busyUntil) {
        // The kind is what we saw, the connection closed; what the server said goes beside it.
        const std::string said =
            gone.serverText.empty() ? std::string() : " (\"" + gone.serverText + "\")";
        throw TLinkError(TLinkErrorKind::ClosedByPeer,
                         link_texts::OpenFailed(url + ": " + kServerClosed + said), kServerClosed,
                         gone.serverText);
      }
    }
    std::this_thread::sleep_for(kBusyPause);
    if (OpenInterrupted(interrupt)) {
      throw TLinkError(TLinkErrorKind::Interrupted, link_texts::kOpenInterrupted);
    }
  }
}

}  // namespace ethconf
