// The receiving side of Telnet with the COM port option: a state machine over single bytes.

#include "serial/telnet_receiver.h"

#include "serial/telnet_codes.h"

namespace ethconf {
namespace {

using namespace telnet;

// Where an option lives in our table, or -1 for an option we do not take up.
int OurIndex(std::uint8_t option) {
  switch (option) {
    case kBinary:
      return 0;
    case kSuppressGoAhead:
      return 1;
    case kComPort:
      return 2;
    default:
      return -1;
  }
}

// The server's options we accept. Echo is refused: our own frames must not come back.
int TheirIndex(std::uint8_t option) {
  switch (option) {
    case kBinary:
      return 0;
    case kSuppressGoAhead:
      return 1;
    default:
      return -1;
  }
}

const std::optional<ByteString> kNoAnswer;

}  // namespace

ByteString TTelnetReceiver::StartNegotiation() {
  ByteString wire;
  for (const std::uint8_t option : {kBinary, kSuppressGoAhead, kComPort}) {
    TSide& side = m_our[static_cast<std::size_t>(OurIndex(option))];
    if (!side.Enabled) {
      side.Asked = true;
      AppendOption(wire, kWill, option);
    }
  }
  for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
    TSide& side = m_their[static_cast<std::size_t>(TheirIndex(option))];
    if (!side.Enabled) {
      side.Asked = true;
      AppendOption(wire, kDo, option);
    }
  }
  return wire;
}

void TTelnetReceiver::Feed(std::uint8_t byte, ByteString& data, ByteString& replies) {
  switch (m_state) {
    case TState::Data:
      if (byte == kIac) {
        m_state = TState::Command;
        return;
      }
      // Without binary transmission the server sends a carriage return as CR NUL.
      if (byte == 0 && m_afterCarriageReturn && !m_their[kBinaryIndex].Enabled) {
        m_afterCarriageReturn = false;
        return;
      }
      m_afterCarriageReturn = byte == '\r';
      data.push_back(byte);
      return;
    case TState::Command:
      m_afterCarriageReturn = false;
      if (byte == kIac) {
        data.push_back(byte);
        m_state = TState::Data;
      } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
        m_verb = byte;
        m_state = TState::Option;
      } else if (byte == kSb) {
        m_sub.clear();
        m_subOverflow = false;
        m_state = TState::Sub;
      } else {
        // NOP, data mark, break, go-ahead and the rest carry nothing for a byte stream.
        m_state = TState::Data;
      }
      return;
    case TState::Option:
      Negotiate(m_verb, byte, replies);
      m_state = TState::Data;
      return;
    case TState::Sub:
      if (byte == kIac) {
        m_state = TState::SubCommand;
      } else if (m_sub.size() < kMaxSubnegotiation) {
        m_sub.push_back(byte);
      } else {
        m_subOverflow = true;
      }
      return;
    case TState::SubCommand:
      if (byte == kIac) {
        if (m_sub.size() < kMaxSubnegotiation) {
          m_sub.push_back(byte);
        } else {
          m_subOverflow = true;
        }
        m_state = TState::Sub;
      } else if (byte == kSe) {
        Subnegotiation();
        m_state = TState::Data;
      } else {
        // A command inside a subnegotiation ends it unfinished; the command itself counts.
        m_state = TState::Command;
        Feed(byte, data, replies);
      }
      return;
  }
}

// Each side of an option is either enabled or not; a request that changes nothing is not
// answered, and an answer to our own request is not answered again, so the two ends never
// loop.
void TTelnetReceiver::Negotiate(std::uint8_t verb, std::uint8_t option, ByteString& replies) {
  const bool ours = verb == kDo || verb == kDont;
  const bool enable = verb == kDo || verb == kWill;
  const int index = ours ? OurIndex(option) : TheirIndex(option);
  const std::uint8_t yes = ours ? kWill : kDo;
  const std::uint8_t no = ours ? kWont : kDont;
  if (index < 0) {
    // Refuse what we do not know; a request to switch it off is already met.
    if (enable) {
      AppendOption(replies, no, option);
    }
    return;
  }
  TSide& side =
      ours ? m_our[static_cast<std::size_t>(index)] : m_their[static_cast<std::size_t>(index)];
  const bool asked = side.Asked;
  side.Asked = false;
  if (enable) {
    side.Refused = false;
    if (!side.Enabled) {
      side.Enabled = true;
      if (!asked) {
        AppendOption(replies, yes, option);
      }
    }
  } else {
    side.Refused = side.Refused || asked;
    if (side.Enabled) {
      side.Enabled = false;
      if (!asked) {
        AppendOption(replies, no, option);
      }
    }
  }
}

void TTelnetReceiver::Subnegotiation() {
  if (m_subOverflow || m_sub.size() < 2 || m_sub[0] != kComPort) {
    return;
  }
  const std::uint8_t code = m_sub[1];
  if (code <= kAnswerOffset || code > kAnswerOffset + kLastCommand) {
    return;
  }
  const std::uint8_t command = code - kAnswerOffset;
  if (command == kFlowControlSuspend) {
    m_outputSuspended = true;
  } else if (command == kFlowControlResume) {
    m_outputSuspended = false;
  }
  m_answers[command] = ByteString(m_sub.begin() + 2, m_sub.end());
}

TTelnetReceiver::TOptionState TTelnetReceiver::ComPort() const {
  const TSide& side = m_our[kComPortIndex];
  if (side.Enabled) {
    return TOptionState::Accepted;
  }
  return side.Refused ? TOptionState::Refused : TOptionState::Pending;
}

const std::optional<ByteString>& TTelnetReceiver::Answer(std::uint8_t command) const {
  return command < m_answers.size() ? m_answers[command] : kNoAnswer;
}

void TTelnetReceiver::ForgetAnswers() {
  for (std::optional<ByteString>& answer : m_answers) {
    answer.reset();
  }
}

}  // namespace ethconf
