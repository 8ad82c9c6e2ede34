// The tool's command line: port names, options and the refusals.

#include <gtest/gtest.h>

#include <cstdlib>

#include <optional>
#include <string>
#include <vector>

#include "tools/cli/command_line.h"
#include "tools/cli/help_text.h"
#include "tools/cli/port_argument.h"

namespace ethconf::cli {
namespace {

// Each accepted number form comes out as the label "COM N" with N parsed and no device path: with
// or without a space, in any letter case, or as a bare number. 65535 is the highest number
// accepted, while 65536 and 0 are refused below.
TEST(PortArgument, NumbersAndPaths) {
  struct TCase {
    const char* text;
    const char* label;
    int number;
  };
  for (const TCase& c :
       {TCase{"COM 5", "COM 5", 5}, TCase{"COM5", "COM 5", 5}, TCase{"com12", "COM 12", 12},
        TCase{"5", "COM 5", 5}, TCase{"65535", "COM 65535", 65535}}) {
    const auto port = ParsePortArgument(c.text);
    ASSERT_TRUE(port.has_value()) << c.text;
    EXPECT_EQ(port->label, c.label);
    EXPECT_EQ(port->number, c.number);
    EXPECT_TRUE(port->devicePath.empty());
  }
  const auto path = ParsePortArgument("/dev/ttyUSB0");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->devicePath, "/dev/ttyUSB0");
  // A device path keeps its text as the label, and its file label has each '/' turned into '_'. A
  // COM port's file label drops the space, so "COM 5" is written "COM5" in file names.
  EXPECT_EQ(path->FileLabel(), "_dev_ttyUSB0");
  EXPECT_EQ(ParsePortArgument("COM5")->FileLabel(), "COM5");
  for (const auto& [url, label] : {std::pair{"rfc2217://10.0.0.5:4001", "rfc2217-10.0.0.5-4001"},
                                   std::pair{"tcp://[::1]:2000", "tcp-__1-2000"}}) {
    const auto network = ParsePortArgument(url);
    ASSERT_TRUE(network.has_value()) << url;
    EXPECT_EQ(network->label, url);
    EXPECT_EQ(network->devicePath, url);
    EXPECT_EQ(network->FileLabel(), label);
  }
  // The refused forms are an empty text and a name without a number. Zero, 65536 and negatives are
  // refused, as are a leading zero, a double space and trailing characters. So are a bare device
  // name that is no path, a network URL with no port or port 0, and a scheme other than rfc2217 or
  // tcp.
  for (const char* bad : {"", "COM", "COM 0", "0", "65536", "COM 05", "COM  5", "COM5x", "-3",
                          "ttyUSB0", "rfc2217://host", "tcp://host:0", "telnet://host:23"}) {
    EXPECT_FALSE(ParsePortArgument(bad).has_value()) << bad;
  }
}

// --port may repeat, in either the "--port X" or the "--port=X" form. An empty --password value is
// kept as an empty string rather than as no password. In write, --json names the input (jsonIn),
// so the output member json stays empty.
TEST(CommandLine, ReadsEveryCommand) {
  TCommandLine line =
      ParseCommandLine({"write", "--port", "COM 5", "--port=7", "--json", "c.json", "--password",
                        "", "--verify", "--backup", "b-{port}.eth", "--trace"});
  EXPECT_EQ(line.kind, TCommandKind::Write);
  ASSERT_EQ(line.ports.size(), 2u);
  EXPECT_EQ(line.ports[1].number, 7);
  EXPECT_EQ(line.jsonIn, "c.json");
  EXPECT_TRUE(line.json.empty());
  EXPECT_EQ(line.password, "");
  EXPECT_TRUE(line.verify && line.trace);
  // The {port} placeholder is replaced by the port's file label, so port 7 gives "b-COM7.eth".
  EXPECT_EQ(FileNameForPort(line.backup, line.ports[1]), "b-COM7.eth");

  // In read, by contrast, --json names the file the configuration is written to.
  line = ParseCommandLine({"read", "--port", "5", "--json", "x.json", "--out", "x.eth"});
  EXPECT_EQ(line.json, "x.json");
  EXPECT_EQ(line.out, "x.eth");
  // diff takes its two files as positional arguments.
  EXPECT_EQ(ParseCommandLine({"diff", "a.eth", "b.json"}).files.size(), 2u);
  EXPECT_EQ(ParseCommandLine({"reset", "--yes", "--port", "5"}).kind, TCommandKind::Reset);
  // --help after a command turns the whole line into a help request.
  EXPECT_EQ(ParseCommandLine({"read", "--help"}).kind, TCommandKind::Help);
  // No arguments at all throw TMissingCommand, which these tests keep apart from TUsageError.
  EXPECT_THROW(ParseCommandLine({}), TMissingCommand);
}

// Bare help, -h or --help carries no topic. "help X", "X --help", "X -h" and "--help X" all carry
// topic X.
TEST(CommandLine, HelpOfTheToolOrOfOneCommand) {
  struct TCase {
    std::vector<std::string> args;
    std::optional<TCommandKind> topic;
  };
  for (const TCase& c :
       {TCase{{"--help"}, std::nullopt}, TCase{{"-h"}, std::nullopt}, TCase{{"help"}, std::nullopt},
        TCase{{"help", "read"}, TCommandKind::Read}, TCase{{"read", "--help"}, TCommandKind::Read},
        TCase{{"write", "-h"}, TCommandKind::Write}, TCase{{"help", "ports"}, TCommandKind::Ports},
        TCase{{"--help", "set"}, TCommandKind::Set}}) {
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.kind, TCommandKind::Help) << c.args.front();
    EXPECT_EQ(line.helpTopic, c.topic) << c.args.front() << " " << c.args.back();
  }
  // An unknown topic and two topics at once are both usage errors.
  EXPECT_THROW(ParseCommandLine({"help", "frobnicate"}), TUsageError);
  EXPECT_THROW(ParseCommandLine({"help", "read", "write"}), TUsageError);
  // Flags alone name no command.
  EXPECT_THROW(ParseCommandLine({"-q"}), TMissingCommand);

  // The help of one command holds that command's synopsis and not those of the others.
  const std::string read = CommandHelpText(TCommandKind::Read);
  EXPECT_NE(read.find("ethconf-cli read --port"), std::string::npos);
  EXPECT_EQ(read.find("ethconf-cli write"), std::string::npos);
  // The general usage names each listed command, the "help COMMAND" form and the global flags.
  for (const char* command : {"ethconf-cli read", "ethconf-cli write", "ethconf-cli ports",
                              "ethconf-cli help COMMAND", "--allow-empty-password", "--quiet"}) {
    EXPECT_NE(UsageText().find(command), std::string::npos) << command;
  }
}

// -p takes its value either as the next argument or attached, as in "-pCOM6". -q sets quiet and
// leaves verbose off.
TEST(CommandLine, ShortOptionsAndTheirChecks) {
  TCommandLine line = ParseCommandLine({"read", "-p", "5", "-pCOM6", "-q"});
  ASSERT_EQ(line.ports.size(), 2u);
  EXPECT_EQ(line.ports[1].number, 6);
  EXPECT_TRUE(line.quiet);
  EXPECT_FALSE(line.verbose);
  EXPECT_TRUE(ParseCommandLine({"reset", "--yes", "-p", "5", "--verbose"}).verbose);
  // -V alone asks for the version.
  EXPECT_EQ(ParseCommandLine({"-V"}).kind, TCommandKind::Version);
  line = ParseCommandLine({"ports", "--format", "json", "--settings", "w.ini"});
  EXPECT_EQ(line.format, TReadFormat::Json);
  EXPECT_EQ(line.settings, "w.ini");
  EXPECT_TRUE(ParseCommandLine({"write", "-p", "5", "--in", "a.eth", "--password-stdin",
                                "--allow-empty-password"})
                  .allowEmptyPassword);
  // Each list breaks one rule. The cases are -q together with -v, and -p without a value. They
  // also include --settings on show, an empty "--settings=", --allow-empty-password on read, and
  // --format on show.
  const std::vector<std::vector<std::string>> bad = {
      {"read", "-p", "5", "-q", "-v"},
      {"read", "-p"},
      {"show", "a.eth", "--settings", "w.ini"},
      {"ports", "--settings="},
      {"read", "-p", "5", "--allow-empty-password"},
      {"show", "a.eth", "--format", "json"},
  };
  for (const auto& args : bad) {
    EXPECT_THROW(ParseCommandLine(args), TUsageError) << args.front() << " " << args.back();
  }
}

// Each line must be refused with TUsageError. The cases include read without a port, and the same
// port spelled two ways ("5" and "COM5"). They also include one --out file for two ports, a write
// lacking a password or an input, and two inputs at once. Repeated single-valued options and
// competing password sources are refused too. So are --json "-" together with --password-stdin,
// and --probe-ms outside provision --watch or with 0 or a non-number.
TEST(CommandLine, RefusesWhatItCannotActOn) {
  const std::vector<std::vector<std::string>> bad = {
      {"frobnicate"},
      {"read"},
      {"read", "--port", "COM 0"},
      {"read", "--port", "5", "--port", "COM5"},
      {"read", "--port", "5", "--port", "6", "--out", "same.eth"},
      {"read", "--port", "5", "--colour"},
      {"read", "--port"},
      {"read", "--port", "5", "extra.eth"},
      {"reset", "--port", "5"},
      {"write", "--port", "5", "--in", "a.eth"},
      {"write", "--port", "5", "--password", "x"},
      {"write", "--port", "5", "--in", "a.eth", "--json", "a.json", "--password", "x"},
      {"write", "--port", "5", "--in", "a.eth", "--password", "x", "--backup", "b.txt"},
      {"show"},
      {"show", "a.eth", "--port", "5"},
      {"convert", "a.eth"},
      {"diff", "a.eth", "b.eth", "c.eth"},
      {"show", "a.eth", "--yes"},
      {"read", "--port", "5", "--verify"},
      {"read", "--trace=yes", "--port", "5"},
      {"read", "--port", "5", "6"},
      {"read", "--port", "5", "--out="},
      {"read", "--port", "5", "--out", "a.eth", "--out", "b.eth"},
      {"write", "--port", "5", "--in", "a.eth", "--password", "x", "--password", "y"},
      {"write", "--port", "5", "--in", "a.eth", "--password", "x", "--password-stdin"},
      {"write", "--port", "5", "--in", "a.eth", "--password-file", "p", "--password-stdin"},
      {"write", "--port", "5", "--json", "-", "--password-stdin"},
      {"write", "--port", "5", "--in", "a.eth", "--password-file="},
      {"read", "--port", "5", "--password-file", "p"},
      {"read", "--port", "5", "--format", "xml"},
      {"read", "--port", "5", "--format", "json", "--json", "-"},
      {"show", "a.eth", "--format", "json"},
      {"set", "a.eth"},
      {"get", "a.eth"},
      {"get", "a.eth", "Config.IP", "Config.DNS"},
      {"provision", "--port", "5", "--profile", "p.eth", "--db", "r.db", "--password-file", "pw",
       "--probe-ms", "100"},
      {"read", "--port", "5", "--probe-ms", "100"},
      {"provision", "--port", "5", "--profile", "p.eth", "--db", "r.db", "--password-file", "pw",
       "--watch", "--probe-ms", "0"},
      {"provision", "--port", "5", "--profile", "p.eth", "--db", "r.db", "--password-file", "pw",
       "--watch", "--probe-ms", "fast"},
  };
  for (const auto& args : bad) {
    // The arguments are joined so that a failing case prints in full.
    std::string joined;
    for (const auto& a : args) {
      joined += a + " ";
    }
    EXPECT_THROW(ParseCommandLine(args), TUsageError) << joined;
  }
}

TEST(CommandLine, ReadsTheNewerOptions) {
  // The --format option is accepted on read.
  TCommandLine line = ParseCommandLine({"read", "--port", "5", "--format", "json"});
  EXPECT_EQ(line.format, TReadFormat::Json);
  line = ParseCommandLine({"read", "--port", "5", "--port", "6", "--json", "-"});
  EXPECT_EQ(line.json, "-");  // several ports may share standard output
  // With --password-file, the password member stays absent, because the file is read elsewhere.
  line = ParseCommandLine({"write", "--port", "5", "--json", "-", "--password-file", "pw"});
  EXPECT_EQ(line.jsonIn, "-");
  EXPECT_EQ(line.passwordFile, "pw");
  EXPECT_FALSE(line.password.has_value());
  EXPECT_TRUE(ParseCommandLine({"write", "--port", "5", "--in", "a.eth", "--password-stdin"})
                  .passwordStdin);
  // set keeps the file and each assignment as positional items, so three here.
  line = ParseCommandLine({"set", "a.eth", "Config.IP=10.0.0.5", "NTP.Port=123"});
  EXPECT_EQ(line.kind, TCommandKind::Set);
  EXPECT_EQ(line.files.size(), 3u);
  EXPECT_EQ(ParseCommandLine({"get", "a.json", "Config.IP"}).kind, TCommandKind::Get);
  EXPECT_EQ(ParseCommandLine({"--version"}).kind, TCommandKind::Version);
  // --version still wins when it follows a command.
  EXPECT_EQ(ParseCommandLine({"read", "--version"}).kind, TCommandKind::Version);
  // rfind at position 0 checks that the text starts with the tool's name.
  EXPECT_EQ(VersionText().rfind("ethconf-cli ", 0), 0u);
  // The probe period is taken only together with provision --watch.
  const std::vector<std::string> watch = {"provision", "--port", "5",    "--profile",
                                          "p.eth",     "--db",   "r.db", "--password-file",
                                          "pw",        "--watch"};
  std::vector<std::string> probing = watch;
  probing.insert(probing.end(), {"--probe-ms", "40"});
  EXPECT_EQ(ParseCommandLine(probing).probePeriod, std::chrono::milliseconds(40));
  // Without --probe-ms the probe period is absent rather than a default.
  EXPECT_FALSE(ParseCommandLine(watch).probePeriod.has_value());
}

// Sets a variable of this process's environment; an empty value removes it on Windows.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  // The last argument 1 lets setenv replace a value already set.
  setenv(name, value, 1);
#endif
}

// On Windows an empty value removes the variable; elsewhere unsetenv does.
void RemoveVariable(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

// The variables stand in for options that were not given, and only where those options belong.
class CommandLineEnvironment : public testing::Test {
 protected:
  // Both variables are set before every test in this fixture, so each test starts from the same
  // environment.
  void SetUp() override {
    SetVariable(kPortVariable, "COM 9");
    SetVariable(kPasswordVariable, "from the environment");
  }
  // The variables are removed after each test so that later tests in the same process do not pick
  // them up.
  void TearDown() override {
    RemoveVariable(kPortVariable);
    RemoveVariable(kPasswordVariable);
  }
};

// The variables fill only what the line leaves out. An explicit --port replaces the port variable,
// and --password-stdin keeps the password variable out. read takes no password from the
// environment, and show takes no port from it.
TEST_F(CommandLineEnvironment, SuppliesThePortAndThePassword) {
  TCommandLine line = ParseCommandLine({"write", "--in", "a.eth"});
  ASSERT_EQ(line.ports.size(), 1u);
  EXPECT_EQ(line.ports[0].number, 9);
  EXPECT_EQ(line.password, "from the environment");

  line = ParseCommandLine({"write", "--port", "5", "--in", "a.eth", "--password-stdin"});
  ASSERT_EQ(line.ports.size(), 1u);
  EXPECT_EQ(line.ports[0].number, 5);
  EXPECT_FALSE(line.password.has_value());

  line = ParseCommandLine({"read"});
  EXPECT_FALSE(line.password.has_value());
  EXPECT_EQ(ParseCommandLine({"show", "a.eth"}).ports.size(), 0u);

  // A bad port in the variable is refused like one on the line. With --port given, the variable is
  // not used, so its "COM 0" causes no error.
  SetVariable(kPortVariable, "COM 0");
  EXPECT_THROW(ParseCommandLine({"read"}), TUsageError);
  EXPECT_EQ(ParseCommandLine({"read", "--port", "4"}).ports.at(0).number, 4);
}

#ifndef _WIN32
// Set to nothing, the variable still gives the password, an empty one, so that the write can
// refuse it by its name rather than ask for a password that was, in a way, given.
TEST_F(CommandLineEnvironment, AnEmptyPasswordVariableIsAnEmptyPassword) {
  // On POSIX a variable set to "" still exists. It therefore yields an empty password marked as
  // coming from the environment, and --password-file takes precedence over it.
  SetVariable(kPasswordVariable, "");
  TCommandLine line = ParseCommandLine({"write", "--in", "a.eth"});
  EXPECT_EQ(line.password, "");
  EXPECT_TRUE(line.passwordFromEnvironment);
  line = ParseCommandLine({"write", "--in", "a.eth", "--password-file", "pw"});
  EXPECT_FALSE(line.password.has_value());
  EXPECT_FALSE(line.passwordFromEnvironment);
}
#endif

}  // namespace
}  // namespace ethconf::cli
