/*
 * Tests ParseSimOptions, which fills a TSimOptions from a list of argument strings and reports the
 * outcome through its bool result and an error text, and SimUsage, the help text. Values go into
 * the port, state file and flags, and into the timing, behaviour and faults groups. The tests set
 * every option at once, check what an empty list leaves, run a table of arguments that must be
 * refused, and check that the usage text names each option.
 */
#include "tools/sim/sim_options.h"

#include <gtest/gtest.h>

#include "protocol/constants.h"

namespace ethconf::sim {
namespace {

using namespace std::chrono_literals;

TEST(SimOptions, TakesEveryOptionInBothSpellings) {
  TSimOptions o;
  std::string error;
  // Separate "--name value" pairs are mixed with "--name=value". --refuse takes a comma list of
  // object names, which come out as object codes: "ntp,factory" gives ObjNTP and
  // ObjFactorySettings.
  ASSERT_TRUE(ParseSimOptions({"--port",
                               "7",
                               "--state=/tmp/x",
                               "--trace",
                               "--turnaround-ms",
                               "3",
                               "--baud=115200",
                               "--chunk",
                               "5",
                               "--gap-ms",
                               "20",
                               "--deliver-ms=1",
                               "--refuse",
                               "ntp,factory",
                               "--ack-without-result",
                               "--silent-after",
                               "2",
                               "--stray",
                               "--bad-fcs",
                               "--hangup-after-bytes=40",
                               "--store-differently",
                               "period"},
                              o, error))
      << error;
  EXPECT_EQ(o.port, 7);
  EXPECT_EQ(o.stateFile, "/tmp/x");
  EXPECT_TRUE(o.trace);
  EXPECT_FALSE(o.help);
  EXPECT_EQ(o.timing.turnaround, 3ms);
  EXPECT_EQ(o.timing.baud, 115200U);
  EXPECT_EQ(o.timing.chunk, 5U);
  EXPECT_EQ(o.timing.gap, 20ms);
  EXPECT_EQ(o.timing.delivery, 1ms);
  EXPECT_EQ(o.behaviour.refuse, (std::set<std::uint8_t>{ObjNTP, ObjFactorySettings}));
  EXPECT_TRUE(o.behaviour.ackWithoutResult);
  EXPECT_EQ(o.behaviour.storeDifferently, ObjPeriod);
  EXPECT_EQ(o.faults.silentAfter, 2U);
  EXPECT_TRUE(o.faults.wire.stray);
  EXPECT_TRUE(o.faults.wire.badFcs);
  EXPECT_EQ(o.faults.hangUpAfterBytes, 40U);
}

TEST(SimOptions, DefaultsToASoundModuleOnAnAutomaticPort) {
  TSimOptions o;
  std::string error;
  // An empty list is accepted and leaves port and baud at 0, no fault counts and no refused
  // objects. --help alone is also accepted and only sets help.
  ASSERT_TRUE(ParseSimOptions({}, o, error));
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.timing.baud, 0U);
  EXPECT_FALSE(o.faults.silentAfter);
  EXPECT_FALSE(o.faults.hangUpAfterBytes);
  EXPECT_TRUE(o.behaviour.refuse.empty());
  ASSERT_TRUE(ParseSimOptions({"--help"}, o, error));
  EXPECT_TRUE(o.help);
}

// Each case must fail with an error that contains its reason text. Port 0 and port 65536 are both
// refused, and so is "12x", so trailing characters count as an error. --gap-ms is refused without
// --chunk. --refuse refuses an empty list and "config,version". --store-differently takes one
// object and refuses factory.
TEST(SimOptions, RefusesBadArgumentsWithAReason) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--port", "0"}, "--port"},
      {{"--port", "65536"}, "--port"},
      {{"--port", "12x"}, "--port"},
      {{"--port"}, "--port needs a value"},
      {{"--baud", "0"}, "--baud"},
      {{"--turnaround-ms", "-1"}, "--turnaround-ms"},
      {{"--chunk", "0"}, "--chunk"},
      {{"--gap-ms", "5"}, "--gap-ms needs --chunk"},
      {{"--deliver-ms", "x"}, "--deliver-ms"},
      {{"--refuse", "config,version"}, "--refuse"},
      {{"--refuse", ""}, "--refuse"},
      {{"--store-differently", "factory"}, "--store-differently"},
      {{"--store-differently", "config,rest"}, "--store-differently"},
      {{"--trace=yes"}, "--trace takes no value"},
      {{"--state="}, "--state"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    TSimOptions o;
    std::string error;
    // The first argument is streamed into the failure message so that a failing case can be
    // identified.
    EXPECT_FALSE(ParseSimOptions(c.args, o, error)) << c.args.front();
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Only checks that each option name appears somewhere in the usage text, not what it says about
// the option.
TEST(SimOptions, UsageNamesEveryOption) {
  const std::string usage = SimUsage();
  for (const char* option :
       {"--port", "--state", "--trace", "--help", "--turnaround-ms", "--baud", "--chunk",
        "--gap-ms", "--deliver-ms", "--refuse", "--ack-without-result", "--store-differently",
        "--silent-after", "--stray", "--bad-fcs", "--hangup-after-bytes"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace ethconf::sim
