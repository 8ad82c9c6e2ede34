/*
 * Plans reproducible soak chains and predicts how each must end. PlanChain seeds a generator from
 * the seed and chain index, then draws the chain kind, the module's starting records, the editor
 * contents a write sends, one simulator fault and optional line pacing. DeriveOutcome replays the
 * chain's requests through Walk, a model of the faulty module, on a copy of the starting records,
 * which yields the expected outcome and final records. SimArguments turns the fault into the
 * simulator's command-line options. StateMatches checks a module's stored records against that
 * prediction and allows for the one altered byte a StoreDifferently fault leaves.
 */
#include "tools/soak/soak_plan.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "protocol/constants.h"
#include "protocol/frame_codec.h"
#include "tools/sim/sim_module.h"

namespace ethconf::soak {
namespace {

using TRandom = std::mt19937_64;

// Both bounds are inclusive, so low must not exceed high.
std::size_t Uniform(TRandom& random, std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

bool Chance(TRandom& random, double probability) {
  return std::bernoulli_distribution(probability)(random);
}

// Texts as a technician types them, now and then with the code page's own letters.
std::string RandomText(TRandom& random, std::size_t maxChars) {
  // The three two-byte pieces are the Polish letters in UTF-8; each counts as one character.
  static constexpr const char* kPieces[] = {"a",   "b",       "x",   "7", "0", ".", "-", "_",
                                            "srv", "example", "com", "ż", "ł", "ó", " "};
  std::string text;
  const std::size_t length = Uniform(random, 0, maxChars);
  for (std::size_t chars = 0; chars < length;) {
    const std::string piece = kPieces[Uniform(random, 0, std::size(kPieces) - 1)];
    // The length counts characters, not bytes, so a text with Polish letters can be longer in
    // bytes than maxChars.
    const std::size_t pieceChars = piece.size() == 2 ? 1 : piece.size();  // Polish letters
    // Stops at the first piece that would overrun, so the text can come out shorter than the drawn
    // length; e.g. length 2 with "srv" drawn first gives an empty text.
    if (chars + pieceChars > length) {
      break;
    }
    text += piece;
    chars += pieceChars;
  }
  return text;
}

std::string RandomWord(TRandom& random, std::size_t minChars, std::size_t maxChars) {
  static constexpr char kLetters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
  std::string word;
  const std::size_t length = Uniform(random, minChars, maxChars);
  for (std::size_t i = 0; i < length; ++i) {
    // The upper bound skips the array's terminating null.
    word += kLetters[Uniform(random, 0, sizeof(kLetters) - 2)];
  }
  return word;
}

TIpv4 RandomAddress(TRandom& random) {
  TIpv4 address;
  for (std::uint8_t& octet : address) {
    octet = static_cast<std::uint8_t>(Uniform(random, 0, 255));
  }
  return address;
}

int RandomWithin(TRandom& random, const TSpinLimits& limits) {
  return static_cast<int>(
      Uniform(random, static_cast<std::size_t>(limits.min), static_cast<std::size_t>(limits.max)));
}

// What a technician could have typed into the editor.
TEditorValues RandomValues(TRandom& random) {
  TEditorValues v;
  v.staticIp = Chance(random, 0.5);
  v.ip = RandomAddress(random);
  v.mask = RandomAddress(random);
  v.gateway = RandomAddress(random);
  v.dns = RandomAddress(random);
  v.port = RandomWithin(random, kPortLimits);
  v.addr1 = RandomText(random, kAddressMaxChars);
  v.port1 = RandomWithin(random, kPortLimits);
  v.addr2 = RandomText(random, kAddressMaxChars);
  v.port2 = RandomWithin(random, kPortLimits);
  v.addrSel = RandomText(random, kAddressMaxChars);
  v.key = RandomText(random, kKeyMaxChars);
  v.ntpAddress = RandomText(random, kAddressMaxChars);
  v.ntpPort = RandomWithin(random, kPortLimits);
  v.syncHour = static_cast<int>(Uniform(random, 0, 23));
  v.syncMinute = static_cast<int>(Uniform(random, 0, 59));
  v.dataInterval = RandomWithin(random, kDataIntervalLimits);
  v.restEnabled = Chance(random, 0.5);
  v.restInterval = RandomWithin(random, kRestIntervalLimits);
  // The password goes on the command line of the tool as well.
  v.loginPassword = RandomWord(random, 1, kPasswordMaxChars);
  return v;
}

// One request of a chain: the object it names, and whether it writes (or resets).
struct TRequest {
  std::uint8_t objectId;
  bool write;
};

// Read is the eight reads of kReadOrder. WriteVerify is the five writes of kWriteOrder followed by
// that full read. Reset is a single factory-settings write.
std::vector<TRequest> Requests(TChainKind kind) {
  std::vector<TRequest> requests;
  if (kind == TChainKind::Reset) {
    return {{ObjFactorySettings, true}};
  }
  if (kind == TChainKind::WriteVerify) {
    for (const std::uint8_t id : kWriteOrder) {
      requests.push_back({id, true});
    }
  }
  for (const std::uint8_t id : kReadOrder) {
    requests.push_back({id, false});
  }
  return requests;
}

ByteString RecordImage(const TDeviceRecords& records, std::uint8_t objectId) {
  ByteString image;
  VisitRecord(records, objectId, [&](const auto& record) {
    const auto bytes = ToImage(record);
    image.assign(bytes.begin(), bytes.end());
  });
  return image;
}

void CopyRecord(const TDeviceRecords& from, TDeviceRecords& to, std::uint8_t objectId) {
  VisitRecord(to, objectId, [&](auto& record) {
    VisitRecord(from, objectId, [&](const auto& source) {
      // The nested generic lambdas are instantiated for every pair of record types, so the copy
      // compiles only where both types match; with one objectId only that branch copies.
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record)>,
                                   std::remove_cvref_t<decltype(source)>>) {
        record = source;
      }
    });
  });
}

// Walks the chain through the faulty module. Returns the outcome and leaves the module's records
// in state; lengths receives the length on the wire of every reply sent whole.
TOutcome Walk(const TChainPlan& plan, TDeviceRecords& state, std::vector<std::size_t>* lengths) {
  const TFault& fault = plan.fault;
  const TDeviceRecords defaults = sim::FactoryDefaults();
  std::size_t replies = 0;
  std::size_t bytesSent = 0;
  for (const TRequest& request : Requests(plan.kind)) {
    // Checked before the request is handled, so the unanswered request stores nothing. A count of
    // K answers K requests, and a count of 0 answers none.
    if (fault.kind == TFaultKind::SilentAfter && replies >= fault.count) {
      return TOutcome::TimeOut;  // the module neither stores nor answers
    }
    // A read reply carries the record image as ReadBack reports it. A write reply carries one
    // result byte, 0 when refused and 1 when stored, and AckWithoutResult adds none.
    ByteString reply{CmdReply, request.objectId};
    if (!request.write) {
      const ByteString image = RecordImage(ReadBack(state), request.objectId);
      reply.insert(reply.end(), image.begin(), image.end());
    } else if (fault.kind == TFaultKind::Refuse && fault.refused.contains(request.objectId)) {
      reply.push_back(0);
    } else if (fault.kind != TFaultKind::AckWithoutResult) {
      // A reset restores only the five written records to factory values; the token and the other
      // records keep what the module held.
      if (request.objectId == ObjFactorySettings) {
        for (const std::uint8_t id : kWriteOrder) {
          CopyRecord(defaults, state, id);
        }
      } else {
        // StoreDifferently is modelled as a normal store; its altered byte is accounted for
        // through plan.altered in StateMatches.
        CopyRecord(plan.written, state, request.objectId);
      }
      reply.push_back(1);
    }
    ++replies;
    const std::size_t length = EncodeFrame(reply).size();
    // Both faults end the chain at the first reply, after that request's store has already been
    // applied; e.g. a reset under --stray still leaves factory settings.
    if (fault.kind == TFaultKind::Stray || fault.kind == TFaultKind::BadFcs) {
      return TOutcome::FrameErrorTimeOut;
    }
    // The hang-up lands in or at the end of this reply; e.g. lengths 10 and 12 with count 15 send
    // the first whole, then 10 + 12 >= 15 ends in Unplug.
    if (fault.kind == TFaultKind::HangUpAfterBytes && bytesSent + length >= fault.count) {
      return TOutcome::Unplug;
    }
    bytesSent += length;
    // Only replies sent whole are recorded, which PlanChain uses to place a cut.
    if (lengths != nullptr) {
      lengths->push_back(length);
    }
    // Ends the chain on the first write not acknowledged with 1, after the reply has counted
    // toward the byte budget.
    if (request.write && (reply.size() < 3 || reply[2] != 1)) {
      return TOutcome::Refused;
    }
  }
  // Every reply went through, so only a write that is read back shows the altered record; a read
  // or a reset still succeeds.
  if (plan.kind == TChainKind::WriteVerify && fault.kind == TFaultKind::StoreDifferently) {
    return TOutcome::VerifyMismatch;
  }
  return TOutcome::Success;
}

const char* ObjectOption(std::uint8_t objectId) {
  switch (objectId) {
    case ObjConfig:
      return "config";
    case ObjREST:
      return "rest";
    case ObjNTP:
      return "ntp";
    case ObjPeriod:
      return "period";
    case ObjPassword:
      return "password";
    default:
      // Also the name for any id not listed above.
      return "factory";
  }
}

}  // namespace

const char* OutcomeName(TOutcome outcome) {
  static constexpr std::array<const char*, kOutcomeCount> kNames = {
      "success", "time-out",        "refusal",    "frame error, time-out",
      "unplug",  "verify mismatch", "port error", "nothing reported"};
  // The names must stay in the enum's order; at throws std::out_of_range for an index of
  // kOutcomeCount or more.
  return kNames.at(static_cast<std::size_t>(outcome));
}

const char* ChainName(TChainKind kind) {
  switch (kind) {
    case TChainKind::Read:
      return "read";
    case TChainKind::WriteVerify:
      return "write+verify";
    default:
      return "reset";
  }
}

// Frame errors and a lost device both end, for the command-line tool, as a time-out.
TOutcome CoarseOutcome(TOutcome outcome) {
  return outcome == TOutcome::FrameErrorTimeOut || outcome == TOutcome::Unplug ? TOutcome::TimeOut
                                                                               : outcome;
}

std::vector<std::string> TChainPlan::SimArguments() const {
  std::vector<std::string> args;
  switch (fault.kind) {
    case TFaultKind::None:
      break;
    case TFaultKind::Refuse: {
      std::string list;
      // The set iterates in ascending id order, so the list follows object ids, not the order they
      // were drawn in.
      for (const std::uint8_t id : fault.refused) {
        if (!list.empty()) {
          list += ',';
        }
        list += ObjectOption(id);
      }
      args = {"--refuse", list};
      break;
    }
    case TFaultKind::AckWithoutResult:
      args = {"--ack-without-result"};
      break;
    case TFaultKind::StoreDifferently:
      args = {"--store-differently", ObjectOption(fault.alteredObject)};
      break;
    case TFaultKind::SilentAfter:
      args = {"--silent-after", std::to_string(fault.count)};
      break;
    case TFaultKind::Stray:
      args = {"--stray"};
      break;
    case TFaultKind::BadFcs:
      args = {"--bad-fcs"};
      break;
    case TFaultKind::HangUpAfterBytes:
      args = {"--hangup-after-bytes", std::to_string(fault.count)};
      break;
  }
  if (fault.turnaroundMs > 0) {
    args.insert(args.end(), {"--turnaround-ms", std::to_string(fault.turnaroundMs)});
  }
  // A gap is passed only along with a chunk size.
  if (fault.chunk > 0) {
    args.insert(args.end(), {"--chunk", std::to_string(fault.chunk)});
    if (fault.gapMs > 0) {
      args.insert(args.end(), {"--gap-ms", std::to_string(fault.gapMs)});
    }
  }
  if (fault.paced) {
    args.insert(args.end(), {"--baud", "115200"});
  }
  return args;
}

// E.g. "read, no fault: success" or "reset, --stray: frame error, time-out".
std::string TChainPlan::Describe() const {
  std::string text = ChainName(kind);
  text += ",";
  const std::vector<std::string> args = SimArguments();
  if (args.empty()) {
    text += " no fault";
  }
  for (const std::string& arg : args) {
    text += " " + arg;
  }
  return text + ": " + OutcomeName(expected);
}

void DeriveOutcome(TChainPlan& plan) {
  // Walk changes expectedState in place, so it starts as a copy of the initial records.
  plan.expectedState = plan.initial;
  plan.expected = Walk(plan, plan.expectedState, nullptr);
  // Only a write of that very object is stored altered; a read or a reset stores nothing so.
  plan.altered.reset();
  if (plan.fault.kind == TFaultKind::StoreDifferently && plan.kind == TChainKind::WriteVerify) {
    plan.altered = plan.fault.alteredObject;
  }
}

TChainPlan PlanChain(std::uint64_t seed, std::uint64_t index) {
  // Each 64-bit value enters as two 32-bit halves, so every bit of seed and index affects the
  // draws.
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(index),
                         static_cast<std::uint32_t>(index >> 32)};
  TRandom random(sequence);
  TChainPlan plan;
  // 0–3 give Read (40%), 4–7 WriteVerify (40%) and 8–9 Reset (20%).
  const std::size_t kind = Uniform(random, 0, 9);
  plan.kind =
      kind < 4 ? TChainKind::Read : (kind < 8 ? TChainKind::WriteVerify : TChainKind::Reset);

  // The module holds what an earlier write left, and a token of its own.
  plan.initial = sim::FactoryDefaults();
  std::vector<TMachineState> states;
  EditorToRecords(RandomValues(random), plan.initial, states);
  const std::string token = RandomWord(random, 16, 16);
  // Fills the first 16 token bytes with a random word, so the module's token differs from the
  // factory one.
  std::copy(token.begin(), token.end(), plan.initial.FEthToken.Token.bytes.begin());
  plan.values = RandomValues(random);
  // Starts from initial, so records the editor does not cover keep the module's values.
  plan.written = plan.initial;
  EditorToRecords(plan.values, plan.written, states);

  TFault& fault = plan.fault;
  // Shares out of 100: None 30, Refuse 12, AckWithoutResult 6, StoreDifferently 8, SilentAfter 14,
  // Stray 6, BadFcs 6, HangUpAfterBytes 18.
  const std::size_t draw = Uniform(random, 0, 99);
  const std::size_t requests = Requests(plan.kind).size();
  if (draw < 30) {
    fault.kind = TFaultKind::None;
  } else if (draw < 42) {
    fault.kind = TFaultKind::Refuse;
    static constexpr std::uint8_t kRefusable[] = {ObjConfig, ObjREST,     ObjNTP,
                                                  ObjPeriod, ObjPassword, ObjFactorySettings};
    // Each object is refused with chance 0.25, and the round repeats until at least one is
    // refused.
    while (fault.refused.empty()) {
      for (const std::uint8_t id : kRefusable) {
        if (Chance(random, 0.25)) {
          fault.refused.insert(id);
        }
      }
    }
  } else if (draw < 48) {
    fault.kind = TFaultKind::AckWithoutResult;
  } else if (draw < 56) {
    fault.kind = TFaultKind::StoreDifferently;
    fault.alteredObject = kWriteOrder[Uniform(random, 0, std::size(kWriteOrder) - 1)];
  } else if (draw < 70) {
    fault.kind = TFaultKind::SilentAfter;
    // A count equal to the number of requests lets the module answer everything, so the chain
    // succeeds.
    fault.count = Uniform(random, 0, requests);
  } else if (draw < 76) {
    fault.kind = TFaultKind::Stray;
  } else if (draw < 82) {
    fault.kind = TFaultKind::BadFcs;
  } else {
    // Cut a reply that the sound module sends whole, somewhere inside it.
    std::vector<std::size_t> lengths;
    TDeviceRecords state = plan.initial;
    // fault.kind is still None here, so this walk is fault-free and lists every reply's length.
    Walk(plan, state, &lengths);
    const std::size_t cut = Uniform(random, 0, lengths.size() - 1);
    std::size_t before = 0;
    for (std::size_t i = 0; i < cut; ++i) {
      before += lengths[i];
    }
    fault.kind = TFaultKind::HangUpAfterBytes;
    // The count falls between before + 1 and before + length − 1, so at least one byte of the
    // chosen reply is sent and one withheld; e.g. lengths 10 and 12 with cut 1 give 11 to 21. This
    // relies on every reply frame being at least two bytes long.
    fault.count = before + 1 + Uniform(random, 0, lengths[cut] - 2);
  }
  // A line that is slow, paced or sends in pieces changes no outcome.
  if (Chance(random, 0.3)) {
    // Pacing is drawn for only 30% of chains; otherwise all four fields stay zero or false.
    fault.turnaroundMs = Chance(random, 0.5) ? static_cast<unsigned>(Uniform(random, 1, 30)) : 0;
    fault.chunk = Chance(random, 0.6) ? Uniform(random, 1, 40) : 0;
    fault.gapMs =
        fault.chunk > 0 && Chance(random, 0.5) ? static_cast<unsigned>(Uniform(random, 1, 15)) : 0;
    fault.paced = Chance(random, 0.3);
  }
  DeriveOutcome(plan);
  return plan;
}

TDeviceRecords ReadBack(const TDeviceRecords& module) {
  TDeviceRecords read = module;
  // Only the status address differs from the stored records: the lease address under DHCP,
  // otherwise the static address.
  read.FEthStatus.IP = module.FEthConfig.DHCP == 1 ? sim::kDhcpLeaseAddress : module.FEthConfig.IP;
  return read;
}

bool StateMatches(const TChainPlan& plan, const TDeviceRecords& stored) {
  if (!plan.altered) {
    return stored == plan.expectedState;
  }
  const ByteString expected = RecordImage(plan.expectedState, *plan.altered);
  const ByteString actual = RecordImage(stored, *plan.altered);
  // The expected altered record is copied into a copy of the stored records, so the remaining
  // records compare whole.
  TDeviceRecords others = stored;
  CopyRecord(plan.expectedState, others, *plan.altered);
  // The altered record must match in size, differ in its first byte and agree in every other byte;
  // a record stored unaltered does not match.
  return others == plan.expectedState && actual.size() == expected.size() &&
         actual[0] != expected[0] &&
         std::equal(actual.begin() + 1, actual.end(), expected.begin() + 1);
}

}  // namespace ethconf::soak
