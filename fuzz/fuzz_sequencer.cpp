// The exchange sequencer driven by a script the fuzzer writes: replies (sound, wrong, corrupted,
// cut into pieces), stray bytes, reply-timer ticks, events run inside an error box, and the
// window closing the port, for read, write and factory-reset chains against a scripted link.
//
// The rules it must keep, whatever the module sends:
//   - success is reported only after the whole request chain was answered;
//   - every chain ends within five ticks of the last byte received, and a running chain always
//     has its timer armed;
//   - requests go out in the chain's order, each one only after the previous one was answered;
//   - the records change only through accepted replies, exactly as the reply says.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "protocol/constants.h"
#include "protocol/exchange_sequencer.h"
#include "protocol/frame_codec.h"
#include "protocol/parse_reply.h"
#include "protocol/quiet_sequencer_ui.h"

using namespace ethconf;
using namespace ethconf::fuzz;

namespace {

// A link that raises its events inside the calls, as the real one does, and hands over exactly
// the bytes the script delivers.
class TScriptedLink final : public ISerialPort {
 public:
  bool failOpen = false;
  std::vector<ByteString> sent;

  void SetEvents(TLinkEvents events) override { m_events = std::move(events); }
  void SetComNumber(std::uint16_t) override {}
  void SetOpen(bool open) override {
    if (open == m_open) {
      return;
    }
    if (open) {
      if (failOpen) {
        throw TLinkError(TLinkErrorKind::Missing, "no such port");
      }
      m_open = true;
      m_events.OnPortOpen();
      return;
    }
    m_open = false;
    m_received.clear();
    m_events.OnPortClose();
  }
  bool Open() const override { return m_open; }
  bool CharReady() override { return !m_received.empty(); }
  std::uint8_t GetChar() override {
    Check(!m_received.empty(), "the sequencer reads only the bytes it was told of");
    const std::uint8_t b = m_received.front();
    m_received.pop_front();
    return b;
  }
  void PutString(ByteView data) override {
    Check(m_open, "nothing is sent on a closed port");
    sent.emplace_back(data.begin(), data.end());
  }

  // One data event for the bytes; a closed port delivers nothing.
  void Receive(ByteView bytes) {
    if (!m_open || bytes.empty()) {
      return;
    }
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    m_events.OnTriggerAvail(static_cast<std::uint16_t>(m_received.size()));
  }

 private:
  TLinkEvents m_events;
  bool m_open = false;
  std::deque<std::uint8_t> m_received;
};

class TManualTimer final : public IReplyTimer {
 public:
  void SetEnabled(bool enabled) override { m_enabled = enabled; }
  bool Enabled() const override { return m_enabled; }

 private:
  bool m_enabled = false;
};

// The user's side: keeps the outcome boxes and can run one scripted event inside the next error
// box, as a modal box's own event loop would.
class TScriptUi final : public TQuietSequencerUi {
 public:
  std::vector<std::string> information;
  std::vector<std::string> errors;
  std::function<void()> insideNextError;

  void ShowError(std::string_view text) override {
    errors.emplace_back(text);
    if (insideNextError) {
      std::exchange(insideNextError, nullptr)();
    }
  }
  void ShowInformation(std::string_view text) override { information.emplace_back(text); }
};

enum class TChain { Read, Write, Reset };

struct TReadLink {
  TMachineState state;
  std::uint8_t objectId;
};
constexpr TReadLink kReadOrder[] = {
    {msReadVersion, ObjVersion},
    {msReadStatus, ObjStatus},
    {msReadConfig, ObjConfig},
    {msReadREST, ObjREST},
    {msReadNTP, ObjNTP},
    {msReadPeriod, ObjPeriod},
    {msReadLoginPassword, ObjPassword},
    {msReadToken, ObjToken},
};
constexpr std::uint8_t kWriteOrder[] = {ObjConfig, ObjREST, ObjNTP, ObjPeriod, ObjPassword};

// One step of the script.
struct TOp {
  enum class TKind { Reply, Raw, Tick, Nested, Close } kind = TKind::Tick;
  std::uint8_t variant = 0;
  ByteString bytes;          // the reply's data, or the raw bytes
  ByteString pieces;         // piece lengths for a reply cut into several data events
  std::uint8_t otherId = 0;  // the object id of a reply to something else
  std::size_t flipAt = 0;    // the byte a corrupted reply has flipped
};

TOp ReadOp(TFuzzInput& input) {
  TOp op;
  switch (input.Byte() % 8) {
    case 0:
    case 1:
    case 2:
      op.kind = TOp::TKind::Reply;
      op.variant = input.Byte();
      if ((op.variant & 0x01U) != 0) {
        op.otherId = input.Byte();
      }
      {
        const ByteView data = input.Bytes(input.Pick(250));
        op.bytes.assign(data.begin(), data.end());
      }
      if ((op.variant & 0x10U) != 0) {
        op.flipAt = input.Byte();
      }
      if ((op.variant & 0x20U) != 0) {
        const ByteView lengths = input.Bytes(1 + input.Pick(6));
        op.pieces.assign(lengths.begin(), lengths.end());
      }
      break;
    case 3: {
      op.kind = TOp::TKind::Raw;
      const ByteView raw = input.Bytes(1 + input.Pick(40));
      op.bytes.assign(raw.begin(), raw.end());
      break;
    }
    case 4:
    case 5:
      op.kind = TOp::TKind::Tick;
      break;
    case 6:
      op.kind = TOp::TKind::Nested;
      break;
    default:
      op.kind = TOp::TKind::Close;
      break;
  }
  return op;
}

class THarness {
 public:
  THarness() : m_sequencer(m_records, m_link, m_timer, m_ui) {
    m_sequencer.SetOnChainEnd([this](const TChainReport& report) { m_ends.push_back(report.end); });
    m_sequencer.SetOnChainOver([this] {
      Check(!m_sequencer.Busy(), "a chain is over once nothing runs");
      ++m_overs;
    });
  }

  void Run(TFuzzInput& input) {
    while (!input.Empty()) {
      StartChain(input);
      while (!input.Empty() && m_link.Open()) {
        TOp op = ReadOp(input);
        if (op.kind == TOp::TKind::Nested) {
          // The next step runs inside the next error box, or on its own if no box comes up.
          auto nested = std::make_shared<TOp>(ReadOp(input));
          auto ran = std::make_shared<bool>(false);
          m_ui.insideNextError = [this, nested, ran] {
            *ran = true;
            ++m_nesting;
            Execute(*nested);
            --m_nesting;
          };
          Execute(ReadOp(input));
          m_ui.insideNextError = nullptr;
          if (!*ran) {
            Execute(*nested);
          }
        } else {
          Execute(op);
        }
        CheckInvariants();
      }
      FinishChain();
    }
  }

 private:
  TDeviceRecords m_records;
  TScriptedLink m_link;
  TManualTimer m_timer;
  TScriptUi m_ui;
  TExchangeSequencer m_sequencer;

  TChain m_chain = TChain::Read;
  std::vector<ByteString> m_expected;  // the chain's request payloads, in order
  bool m_lastAnswered = false;         // the last request of the chain got its sound answer
  int m_ticksSinceByte = 0;
  int m_nesting = 0;
  std::size_t m_events = 0;  // data events and ticks so far, nested ones included
  std::size_t m_informationBefore = 0;
  std::size_t m_errorsBefore = 0;
  TDeviceRecords m_recordsAtStart;
  // How each chain ended, as the sequencer reported it, and how many chains were over.
  std::vector<TChainEnd> m_ends;
  std::size_t m_overs = 0;
  std::size_t m_endsBefore = 0;
  std::size_t m_oversBefore = 0;

  void StartChain(TFuzzInput& input) {
    const std::uint8_t choice = input.Byte();
    m_chain = static_cast<TChain>(choice % 3);
    m_link.failOpen = choice >= 0xF8;
    m_link.sent.clear();
    m_lastAnswered = false;
    m_ticksSinceByte = 0;
    m_informationBefore = m_ui.information.size();
    m_errorsBefore = m_ui.errors.size();
    m_endsBefore = m_ends.size();
    m_oversBefore = m_overs;

    // Records to write: a pattern that holds flag and escape bytes now and then.
    const std::uint8_t seed = input.Byte();
    VisitAll([&](auto& record) {
      auto image = ToImage(record);
      for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(seed * 31U + i * 7U + (i % 5 == 0 ? 0x7D : 0));
      }
      FromImage(record, std::span<const std::uint8_t, std::tuple_size_v<decltype(image)>>(image));
    });

    m_expected.clear();
    if (m_chain == TChain::Read) {
      m_sequencer.PrepareRead();
      for (const TReadLink& step : kReadOrder) {
        m_expected.push_back({CmdRead, step.objectId});
      }
    } else if (m_chain == TChain::Write) {
      m_sequencer.PrepareWrite([](std::vector<TMachineState>& states) {
        states = {msWriteConfig, msWriteREST, msWriteNTP, msWritePeriod, msWriteLoginPassword};
      });
      for (const std::uint8_t id : kWriteOrder) {
        ByteString payload{CmdWrite, id};
        VisitRecord(std::as_const(m_records), id, [&](const auto& record) {
          const auto image = ToImage(record);
          payload.insert(payload.end(), image.begin(), image.end());
        });
        m_expected.push_back(payload);
      }
    } else {
      m_sequencer.PrepareFactoryReset();
      m_expected.push_back({CmdWrite, ObjFactorySettings});
    }
    m_recordsAtStart = m_records;
    m_sequencer.OpenLink(1 + input.Pick(200));
    if (m_link.failOpen) {
      Check(!m_link.Open() && m_link.sent.empty() && !m_sequencer.Busy() && !m_timer.Enabled(),
            "a port that does not open sends nothing and leaves nothing running");
      Check(m_ui.errors.size() == m_errorsBefore + 1 && ChainEnded(TChainEnd::OpenFailed),
            "a port that does not open is reported");
      return;
    }
    Check(m_link.sent.size() == 1, "the opened event sends the chain's first request");
    CheckInvariants();
  }

  template <class Visit>
  void VisitAll(Visit&& visit) {
    for (std::uint8_t id = ObjVersion; id <= ObjPassword; ++id) {
      VisitRecord(m_records, id, visit);
    }
  }

  // The object the outstanding request asks for, and whether it is the chain's last request.
  std::uint8_t AwaitedId() const {
    const std::size_t at = m_link.sent.empty() ? 0 : m_link.sent.size() - 1;
    return at < m_expected.size() ? m_expected[at][1] : ObjVersion;
  }

  ByteString ReplyPayload(const TOp& op) const {
    const std::uint8_t id = (op.variant & 0x01U) != 0 ? op.otherId : AwaitedId();
    ByteString payload{CmdReply, id};
    if (m_chain == TChain::Read) {
      payload.insert(payload.end(), op.bytes.begin(), op.bytes.end());
    } else if ((op.variant & 0x02U) == 0) {
      // An acknowledgement: mostly "accepted", otherwise the script's byte, or none at all.
      payload.push_back((op.variant & 0x04U) == 0 ? 1 : (op.bytes.empty() ? 0 : op.bytes[0]));
    }
    return payload;
  }

  void Execute(const TOp& op) {
    switch (op.kind) {
      case TOp::TKind::Reply: {
        ByteString frame = EncodeFrame(ReplyPayload(op));
        if ((op.variant & 0x10U) != 0) {
          frame[op.flipAt % frame.size()] ^= static_cast<std::uint8_t>(1U << (op.variant >> 6));
        }
        std::size_t at = 0;
        for (std::size_t i = 0; at < frame.size(); ++i) {
          std::size_t length = frame.size() - at;
          if (i < op.pieces.size()) {
            length = std::min<std::size_t>(length, 1 + op.pieces[i] % 64);
          }
          Deliver(ByteView(frame).subspan(at, length));
          at += length;
        }
        break;
      }
      case TOp::TKind::Raw:
        Deliver(op.bytes);
        break;
      case TOp::TKind::Tick:
        Tick();
        break;
      case TOp::TKind::Close:
        if (m_nesting == 0 && m_link.Open()) {
          m_sequencer.CloseLink();
        }
        break;
      case TOp::TKind::Nested:
        break;
    }
  }

  void Tick() {
    if (!m_link.Open() || !m_timer.Enabled()) {
      return;  // a stopped timer does not tick
    }
    ++m_ticksSinceByte;
    ++m_events;
    m_sequencer.tmMainTimer();
    if (m_ticksSinceByte >= 5) {
      Check(!m_link.Open(), "a chain ends at the fifth tick without data");
      Check(ChainEnded(TChainEnd::TimeOut), "a silent module is reported as such");
    }
  }

  // One data event, with the oracle's own reading of what it must do to the records.
  void Deliver(ByteView bytes) {
    if (!m_link.Open() || bytes.empty()) {
      return;
    }
    const TDeviceRecords before = m_records;
    const std::size_t sentBefore = m_link.sent.size();
    const TMachineState state = m_sequencer.State();
    ByteString buffer = m_sequencer.Buffer();
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());

    TDeviceRecords expected = before;
    bool accepted = false;
    bool acknowledged = false;  // a write or reset acknowledgement with result 1
    ByteString payload;
    const bool intact = CheckFrame(buffer, payload) == TFrameCheck::Ok &&
                        std::find(payload.begin(), payload.end(), CmdReply) != payload.end();
    if (intact && m_chain == TChain::Read && state >= msReadVersion && state <= msReadToken) {
      const std::uint8_t id = kReadOrder[state - msReadVersion].objectId;
      VisitRecord(expected, id,
                  [&](auto& record) { accepted = ParseReply(CmdReply, id, record, payload); });
    } else if (intact && m_chain != TChain::Read && state != msNone && state < msWriteError) {
      std::uint8_t result = 0;
      accepted = ParseReply(CmdReply, AwaitedId(), std::span<std::uint8_t>(&result, 1), payload);
      acknowledged = accepted && result == 1;
    }
    const bool last = sentBefore == m_expected.size();
    if (last && ((m_chain == TChain::Read && accepted) || acknowledged)) {
      m_lastAnswered = true;
    }

    const std::size_t eventsBefore = ++m_events;
    m_ticksSinceByte = 0;
    m_link.Receive(bytes);
    // When another event ran inside this one's error box, only the chain-wide rules apply.
    if (m_events == eventsBefore) {
      Check(m_records == expected, "records change only through an accepted reply, as it says");
      const bool advances = (m_chain == TChain::Read && accepted) || acknowledged;
      Check(m_link.sent.size() == sentBefore + (advances && !last ? 1 : 0),
            "a request goes out exactly when the previous one was answered");
      if (accepted && (last || !acknowledged) && m_chain != TChain::Read) {
        Check(!m_link.Open(), "a refused or final acknowledgement ends the chain");
      }
      if (m_chain == TChain::Read && accepted && last) {
        Check(!m_link.Open(), "the token reply ends the read");
      }
    }
  }

  // The running chain has reported this end, and no other.
  bool ChainEnded(TChainEnd end) const {
    return m_ends.size() == m_endsBefore + 1 && m_ends.back() == end;
  }

  void CheckInvariants() {
    // Requests: a prefix of the chain, each framed as the codec frames it.
    Check(m_link.sent.size() <= m_expected.size(), "no request beyond the chain");
    for (std::size_t i = 0; i < m_link.sent.size(); ++i) {
      Check(m_link.sent[i] == EncodeFrame(m_expected[i]), "requests go out in the chain's order");
    }
    if (m_chain != TChain::Read) {
      Check(m_records == m_recordsAtStart, "a write or a reset changes no record");
    }
    if (m_link.Open()) {
      Check(m_timer.Enabled(), "a running chain keeps its reply timer armed");
      Check(m_sequencer.Busy(), "a running chain keeps the window busy");
    }
    const TChainEnd success = m_chain == TChain::Read    ? TChainEnd::ReadDone
                              : m_chain == TChain::Write ? TChainEnd::WriteDone
                                                         : TChainEnd::FactoryDone;
    for (std::size_t i = m_endsBefore; i < m_ends.size(); ++i) {
      const bool succeeded = m_ends[i] == TChainEnd::ReadDone ||
                             m_ends[i] == TChainEnd::WriteDone ||
                             m_ends[i] == TChainEnd::FactoryDone;
      Check(!succeeded || m_ends[i] == success, "a chain reports only its own success");
      Check(!succeeded || (m_lastAnswered && m_link.sent.size() == m_expected.size()),
            "success is reported only after the whole chain was answered");
    }
    Check(m_ends.size() <= m_endsBefore + 1, "one outcome per chain");
    Check(m_ui.information.size() <= m_informationBefore + 1, "one success box per chain");
  }

  void FinishChain() {
    // The script has ended: a chain still running must end by itself within five ticks.
    for (int i = 0; i < 5 && m_link.Open(); ++i) {
      Check(m_timer.Enabled(), "a running chain keeps its reply timer armed");
      Tick();
    }
    Check(!m_link.Open() && !m_sequencer.Busy(), "every chain ends");
    Check(m_ends.size() == m_endsBefore + 1 && m_overs == m_oversBefore + 1,
          "every chain reports one end and is over once");
    Check(!m_timer.Enabled(), "the timer stops with the chain");
    // A port that did not open leaves the prepared state for the next command to replace.
    Check((m_link.failOpen || m_sequencer.State() == msNone) && m_sequencer.Buffer().empty(),
          "the next chain starts from a clean state");
    CheckInvariants();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(ByteView(data, size));
  THarness harness;
  harness.Run(input);
  return 0;
}
