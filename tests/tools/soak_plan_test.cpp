#include "tools/soak/soak_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "protocol/constants.h"
#include "protocol/frame_codec.h"
#include "tools/sim/sim_module.h"

namespace ethconf::soak {
namespace {

// A module holding its factory records, and a write that changes every one of the five.
TChainPlan Plan(TChainKind kind, TFault fault) {
  TChainPlan plan;
  plan.kind = kind;
  plan.fault = std::move(fault);
  plan.initial = sim::FactoryDefaults();
  plan.values.loginPassword = "n3w";
  plan.values.port = 4000;
  plan.values.ntpPort = 321;
  plan.values.dataInterval = 77;
  plan.written = plan.initial;
  std::vector<TMachineState> states;
  EditorToRecords(plan.values, plan.written, states);
  DeriveOutcome(plan);
  return plan;
}

TFault Fault(TFaultKind kind, std::size_t count = 0) {
  TFault fault;
  fault.kind = kind;
  fault.count = count;
  return fault;
}

TFault Refusing(std::set<std::uint8_t> objects) {
  TFault fault = Fault(TFaultKind::Refuse);
  fault.refused = std::move(objects);
  return fault;
}

// Which of the five writable records the module ends with from the write, in write order.
std::string Stored(const TChainPlan& plan) {
  const TDeviceRecords& s = plan.expectedState;
  const TDeviceRecords& w = plan.written;
  std::string stored;
  stored += s.FEthConfig == w.FEthConfig ? "C" : "-";
  stored += s.FEthREST == w.FEthREST ? "R" : "-";
  stored += s.FEthNTP == w.FEthNTP ? "N" : "-";
  stored += s.FEthPeriod == w.FEthPeriod ? "P" : "-";
  stored += s.FEthPassword == w.FEthPassword ? "W" : "-";
  return stored;
}

const std::size_t kAckLength = EncodeFrame(ByteString{CmdReply, ObjConfig, 1}).size();

TEST(SoakPlan, EachFaultGivesItsOutcomeAndLeavesTheModuleAsItMust) {
  struct TCase {
    const char* name;
    TChainKind kind;
    TFault fault;
    TOutcome outcome;
    std::string stored;
  };
  const TCase cases[] = {
      {"sound write", TChainKind::WriteVerify, Fault(TFaultKind::None), TOutcome::Success, "CRNPW"},
      {"NTP refused", TChainKind::WriteVerify, Refusing({ObjNTP}), TOutcome::Refused, "CR---"},
      {"reset refused only", TChainKind::WriteVerify, Refusing({ObjFactorySettings}),
       TOutcome::Success, "CRNPW"},
      {"ack without result", TChainKind::WriteVerify, Fault(TFaultKind::AckWithoutResult),
       TOutcome::Refused, "-----"},
      {"silent after two", TChainKind::WriteVerify, Fault(TFaultKind::SilentAfter, 2),
       TOutcome::TimeOut, "CR---"},
      {"silent during the read-back", TChainKind::WriteVerify, Fault(TFaultKind::SilentAfter, 7),
       TOutcome::TimeOut, "CRNPW"},
      {"silent after the whole chain", TChainKind::WriteVerify, Fault(TFaultKind::SilentAfter, 13),
       TOutcome::Success, "CRNPW"},
      {"stray bytes", TChainKind::WriteVerify, Fault(TFaultKind::Stray),
       TOutcome::FrameErrorTimeOut, "C----"},
      {"hang-up in the first ack", TChainKind::WriteVerify, Fault(TFaultKind::HangUpAfterBytes, 1),
       TOutcome::Unplug, "C----"},
      {"hang-up in the second ack", TChainKind::WriteVerify,
       Fault(TFaultKind::HangUpAfterBytes, kAckLength + 2), TOutcome::Unplug, "CR---"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TChainPlan plan = Plan(c.kind, c.fault);
    EXPECT_EQ(OutcomeName(plan.expected), std::string(OutcomeName(c.outcome)));
    EXPECT_EQ(Stored(plan), c.stored);
    EXPECT_FALSE(plan.altered.has_value());
  }
}

TEST(SoakPlan, ReadsAndResetsFollowTheirFaults) {
  const TDeviceRecords defaults = sim::FactoryDefaults();
  struct TCase {
    const char* name;
    TChainKind kind;
    TFault fault;
    TOutcome outcome;
  };
  const TCase cases[] = {
      {"sound read", TChainKind::Read, Fault(TFaultKind::None), TOutcome::Success},
      {"refusals do not touch a read", TChainKind::Read, Refusing({ObjConfig}), TOutcome::Success},
      {"silent read", TChainKind::Read, Fault(TFaultKind::SilentAfter, 7), TOutcome::TimeOut},
      {"bad checksum", TChainKind::Read, Fault(TFaultKind::BadFcs), TOutcome::FrameErrorTimeOut},
      {"refused reset", TChainKind::Reset, Refusing({ObjFactorySettings}), TOutcome::Refused},
      {"reset, other refusals", TChainKind::Reset, Refusing({ObjConfig}), TOutcome::Success},
      {"reset without result", TChainKind::Reset, Fault(TFaultKind::AckWithoutResult),
       TOutcome::Refused},
      {"silent reset", TChainKind::Reset, Fault(TFaultKind::SilentAfter, 0), TOutcome::TimeOut},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TChainPlan plan = Plan(c.kind, c.fault);
    EXPECT_EQ(OutcomeName(plan.expected), std::string(OutcomeName(c.outcome)));
    EXPECT_EQ(plan.expectedState, plan.initial);  // factory records stay factory records
  }

  // A reset the module carried out but whose answer was spoiled: the records are reset.
  TChainPlan spoiled = Plan(TChainKind::Reset, Fault(TFaultKind::Stray));
  spoiled.initial.FEthConfig.Port = 1;
  DeriveOutcome(spoiled);
  EXPECT_EQ(spoiled.expected, TOutcome::FrameErrorTimeOut);
  EXPECT_EQ(spoiled.expectedState.FEthConfig, defaults.FEthConfig);
}

TEST(SoakPlan, AlteredRecordIsFoundByTheReadBackAndInTheStateFile) {
  TFault fault = Fault(TFaultKind::StoreDifferently);
  fault.alteredObject = ObjPeriod;
  const TChainPlan plan = Plan(TChainKind::WriteVerify, fault);
  EXPECT_EQ(plan.expected, TOutcome::VerifyMismatch);
  ASSERT_EQ(plan.altered, std::optional<std::uint8_t>(ObjPeriod));

  TDeviceRecords stored = plan.expectedState;
  EXPECT_FALSE(StateMatches(plan, stored)) << "the module was to alter the record";
  stored.FEthPeriod.DataInterval ^= 0x01;
  EXPECT_TRUE(StateMatches(plan, stored));
  stored.FEthPeriod.RESTInterval ^= 0x01;
  EXPECT_FALSE(StateMatches(plan, stored)) << "only the first byte may differ";

  // A read stores nothing, so nothing is altered.
  const TChainPlan read = Plan(TChainKind::Read, fault);
  EXPECT_EQ(read.expected, TOutcome::Success);
  EXPECT_FALSE(read.altered.has_value());
  EXPECT_TRUE(StateMatches(read, read.initial));
}

TEST(SoakPlan, SeedGivesTheSameChainsAndEveryOutcomeComesUp) {
  std::map<TOutcome, int> outcomes;
  for (std::uint64_t i = 0; i < 600; ++i) {
    const TChainPlan plan = PlanChain(7, i);
    EXPECT_EQ(plan.Describe(), PlanChain(7, i).Describe());
    EXPECT_EQ(plan.written, PlanChain(7, i).written);
    ++outcomes[plan.expected];
    if (plan.fault.kind == TFaultKind::HangUpAfterBytes) {
      // The cut always falls inside a reply, so the hang-up is always seen.
      EXPECT_EQ(plan.expected, TOutcome::Unplug) << plan.Describe();
    }
  }
  for (const TOutcome outcome :
       {TOutcome::Success, TOutcome::TimeOut, TOutcome::Refused, TOutcome::FrameErrorTimeOut,
        TOutcome::Unplug, TOutcome::VerifyMismatch}) {
    EXPECT_GT(outcomes[outcome], 10) << OutcomeName(outcome);
  }
  EXPECT_NE(PlanChain(7, 0).Describe() + PlanChain(7, 1).Describe(),
            PlanChain(8, 0).Describe() + PlanChain(8, 1).Describe());
}

}  // namespace
}  // namespace ethconf::soak
