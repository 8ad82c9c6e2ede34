#pragma once
// The receiving side of a Telnet connection to a serial device server.

#include <array>
#include <cstdint>
#include <optional>

#include "protocol/byte_string.h"

namespace ethconf {

// Takes the server's bytes one at a time: hands on the data (IAC IAC as one 0xFF byte), answers
// the server's option requests, and keeps what the server says about the COM port option (its
// acceptance, its answers to the COM port commands, and whether it asks us to hold our output).
// Knows nothing of sockets or threads, so any byte sequence can be fed to it alone.
class TTelnetReceiver {
 public:
  enum class TOptionState { Pending, Accepted, Refused };

  // The requests that open the negotiation: binary transmission and no go-ahead both ways, and
  // the COM port option on our side. Marks them as asked, so the server's agreement is not
  // answered again.
  ByteString StartNegotiation();

  // Takes one received byte: a data byte is appended to data, an answer the server is owed to
  // replies.
  void Feed(std::uint8_t byte, ByteString& data, ByteString& replies);
  void Feed(ByteView bytes, ByteString& data, ByteString& replies) {
    for (const std::uint8_t byte : bytes) {
      Feed(byte, data, replies);
    }
  }

  // Whether the server has taken up the COM port option on our side.
  TOptionState ComPort() const;
  // Whether our data goes on the wire in binary transmission (0xFF doubled, nothing else).
  bool SendsBinary() const { return m_our[kBinaryIndex].Enabled; }
  // The value of the server's last answer to a COM port command (1 to 12), if any came.
  const std::optional<ByteString>& Answer(std::uint8_t command) const;
  // Forgets the answers, before a command is sent whose answer is awaited.
  void ForgetAnswers();
  // The server asks us to hold our output until it resumes the flow.
  bool OutputSuspended() const { return m_outputSuspended; }

  // Longest subnegotiation kept; the rest of a longer one is dropped, and so is the whole.
  static constexpr std::size_t kMaxSubnegotiation = 64;

 private:
  enum class TState { Data, Command, Option, Sub, SubCommand };
  // One side of an option (ours: WILL/WONT, the server's: DO/DONT).
  struct TSide {
    bool Enabled = false;
    bool Asked = false;    // we asked for it and await the answer
    bool Refused = false;  // the server refused our request
  };
  static constexpr std::size_t kBinaryIndex = 0;
  static constexpr std::size_t kSuppressGoAheadIndex = 1;
  static constexpr std::size_t kComPortIndex = 2;

  void Negotiate(std::uint8_t verb, std::uint8_t option, ByteString& replies);
  void Subnegotiation();

  TState m_state = TState::Data;
  std::uint8_t m_verb = 0;
  bool m_afterCarriageReturn = false;
  ByteString m_sub;
  bool m_subOverflow = false;
  // Ours: binary, suppress go-ahead, COM port. The server's: binary, suppress go-ahead.
  std::array<TSide, 3> m_our{};
  std::array<TSide, 2> m_their{};
  std::array<std::optional<ByteString>, 13> m_answers{};
  bool m_outputSuspended = false;
};

}  // namespace ethconf
