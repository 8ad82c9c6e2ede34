// ethconf-cli as a user runs it: the built program against simulated modules (the built
// ethconf-sim on pseudo-terminals), each test in a private runtime folder.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/char_field.h"
#include "config/editor_values.h"
#include "config/eth_file.h"
#include "config/texts.h"
#include "protocol/hex_text.h"
#include "protocol/texts.h"
#include "serial/serial_device.h"
#include "tests/tools/tool_processes.h"
#include "tests/tools/window_initial_records.h"
#include "tools/cli/config_json.h"
#include "tools/cli/json_text.h"
#include "tools/cli/window_view.h"
#include "tools/sim/ser2net_server.h"
#include "tools/sim/sim_module.h"
#include "tools/sim/sim_state_file.h"

namespace ethconf::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tests::ReadText;
using tests::Spawn;
using tests::TSilentServer;
using tests::TSim;
using tests::WriteText;

// The outcome of one run of the tool. status stays -1 when the tool could not be spawned or did
// not end by a normal exit (a signal, say), so a test expecting a code fails rather than reading a
// made-up one. out and err hold everything it wrote to standard output and standard error.
struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Two sets of records count as the same here exactly when EthFileImage gives identical bytes for
// both. Nothing is compared member by member.
bool SameFileRecords(const TDeviceRecords& a, const TDeviceRecords& b) {
  return EthFileImage(a) == EthFileImage(b);
}

// Each test gets a fresh folder and environment variables that point the tool and the simulators
// at it. Simulators started through StartSim live until TearDown, which stops them before the
// folder is removed.
class CliTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string
    // whose data() is passed. A null result fails SetUp fatally, and the test body is then not
    // run.
    std::string pattern = (fs::temp_directory_path() / "ethconf-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    // The simulators and the tool find each other's ports through this folder.
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    // A silent module ends a call after five quarter-second ticks, not five seconds.
    setenv("ETHCONF_REPLY_TICK_MS", "250", 1);
    // The window's settings file the tool reads is this test's own, not the user's.
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    // The tool speaks English unless a test asks for Polish, whatever the machine's locale.
    setenv("LANG", "C.UTF-8", 1);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed. Otherwise the
    // machine's locale could still choose the language the expected texts are compared against.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }
  void TearDown() override {
    // The simulators go first, while the folder they were started with still exists. Clearing the
    // vector destroys each TSim in turn.
    m_sims.clear();
    fs::remove_all(m_dir);
  }

  // Every file a test names lives in its own folder, so tests cannot see one another's files.
  fs::path Path(const std::string& name) const { return m_dir / name; }

  // Returns a reference into m_sims. Because each TSim sits behind a unique_ptr, its address stays
  // fixed when later pushes grow the vector, so references from earlier calls stay valid. A
  // simulator that is not Ready is only a non-fatal failure: the test goes on and fails where it
  // uses the port.
  TSim& StartSim(std::vector<std::string> args = {}) {
    m_sims.push_back(std::make_unique<TSim>(m_dir, std::move(args)));
    EXPECT_TRUE(m_sims.back()->Ready()) << "the simulator did not start";
    return *m_sims.back();
  }

  // A simulator whose module holds the records, kept in a state file that follows every write.
  TSim& StartSimWith(const TDeviceRecords& records, const std::string& stateName,
                     std::vector<std::string> args = {}) {
    // The state file is written before the simulator starts, so the module begins with these
    // records. StateOf later reads from the same file what the module stored.
    WriteText(Path(stateName), sim::StateText(records));
    // --state and its path go in front of whatever options the caller passed.
    args.insert(args.begin(), {"--state", Path(stateName).string()});
    return StartSim(std::move(args));
  }

  TDeviceRecords StateOf(const std::string& stateName) const {
    TDeviceRecords records;
    std::string error;
    // When the state file cannot be loaded, the failure shows the error and default-constructed
    // records are returned, so later comparisons fail as well.
    EXPECT_TRUE(sim::LoadStateFile(Path(stateName).string(), records, error)) << error;
    return records;
  }

  // Runs the tool with input on its standard input (an empty file when none is given).
  TRun Cli(const std::vector<std::string>& args, const std::string& input = {}) {
    // The same three file names serve every run in a test. O_TRUNC in the file actions clears what
    // the previous run left, so a run's output is only its own.
    const std::string outPath = Path("cli.out").string();
    const std::string errPath = Path("cli.err").string();
    const std::string inPath = Path("cli.in").string();
    // Standard input is always a file, empty by default. A tool that reads its input therefore
    // meets end-of-file instead of waiting on the test's own input.
    WriteText(inPath, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions apply only in the child: the files are opened onto descriptors 0, 1 and 2
    // before the tool runs. Mode 0600 matters only when a file is created.
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions are destroyed right after spawning, because the child has already applied them.
    const pid_t pid = Spawn(ETHCONF_CLI_PATH, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    TRun run;
    int status = 0;
    // Only a normal exit sets status. A pid of zero or less, a failed wait, or an end by a signal
    // leaves -1. The output files are read back in every case, so failure messages can still print
    // them.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
    }
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
  }

  void SaveEth(const std::string& name, const TDeviceRecords& records) {
    // ASSERT inside a helper returns from the helper only. The calling test carries on after a
    // failed save, and later checks report the consequences.
    ASSERT_TRUE(SaveEthFile(Path(name), records).ok());
  }

  TDeviceRecords LoadEth(const std::string& name) {
    TDeviceRecords records;
    // The size is checked separately from the load, so a file of the wrong length shows up as its
    // own failure even when loading also fails.
    EXPECT_EQ(fs::file_size(Path(name)), kEthFileSize);
    EXPECT_TRUE(LoadEthFile(Path(name), records).ok());
    return records;
  }

  // The test's private folder. It is set once in SetUp and removed with all its contents in
  // TearDown.
  fs::path m_dir;
  // Owns every simulator the test started, in start order.
  std::vector<std::unique_ptr<TSim>> m_sims;
};

// The system's own texts as a run in English prints them.
namespace en {
// The tool's English outcome texts, matched as parts of the output. The Polish run checks the same
// outcomes through texts:: instead.
constexpr const char* kReadDone = "Reading the configuration from the device succeeded.";
constexpr const char* kWriteDone = "Writing the configuration to the device succeeded.";
constexpr const char* kFactoryDone = "Restoring the device's factory settings succeeded.";
constexpr const char* kWriteError = "Error writing the configuration to the device!";
constexpr const char* kNoResponse = "The device does not respond!";
constexpr const char* kPortOpenError = "Error opening the port!";
constexpr const char* kFrameChecksum = "Invalid frame checksum!";
constexpr const char* kFileLoadError = "Cannot load the configuration file!";
}  // namespace en

// A substring check written as a macro so that a failure points at the test's own line. text may
// be a string or a char pointer, and part is printed when it is missing.
#define EXPECT_HOLDS(text, part) \
  EXPECT_NE(std::string(text).find(part), std::string::npos) << "missing: " << (part)

TEST_F(CliTool, ReadPrintsTheModuleAndSavesWhatTheWindowWouldSave) {
  TDeviceRecords module = sim::FactoryDefaults();
  // Port 0 is a value the window would not save. The checks below expect a warning for it on
  // standard error and expect AsWindowSaves to turn it into 1.
  module.FEthConfig.Port = 0;
  // DataInterval 3 is printed on standard output exactly as read, and also warned about on
  // standard error.
  module.FEthPeriod.DataInterval = 3;
  module.FEthREST.Address2.bytes[40] = 'x';  // behind the terminator
  module.FEthREST.Key.bytes.fill('k');       // no terminator at all
  TSim& sim = StartSimWith(module, "module.state");

  // One read gives three results: the printed summary, the .eth file and the JSON file. Both files
  // must hold what the window would save, not the raw module records.
  const TRun run = Cli({"read", "--port", sim.Port(), "--out", Path("read.eth").string(), "--json",
                        Path("read.json").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HOLDS(run.out, en::kReadDone);
  EXPECT_HOLDS(run.out, "Firmware version: ");
  EXPECT_HOLDS(run.out, "Link status: ");
  EXPECT_HOLDS(run.out, "MAC: ");
  EXPECT_HOLDS(run.out, "Token: ");
  EXPECT_HOLDS(run.out, "Period.DataInterval  3\n");
  EXPECT_HOLDS(run.err, "Config.Port: 0");
  EXPECT_HOLDS(run.err, "Period.DataInterval: 3");

  // The expected records are what the window would save from the module's records. The check on
  // Port pins down one of the changes AsWindowSaves makes.
  const TDeviceRecords expected = *AsWindowSaves(module);
  EXPECT_EQ(expected.FEthConfig.Port, 1);
  EXPECT_EQ(EthFileImage(LoadEth("read.eth")), EthFileImage(expected));
  TDeviceRecords fromJson;
  // The JSON is parsed back and compared as a file image, so the .eth and JSON forms must agree on
  // the same expected records.
  ConfigFromJsonText(ReadText(Path("read.json")), fromJson);
  EXPECT_TRUE(SameFileRecords(fromJson, expected));
}

TEST_F(CliTool, WriteWithVerifySendsTheFileAndThePassword) {
  TSim& sim = StartSimWith(sim::FactoryDefaults(), "module.state");
  const TDeviceRecords file = WindowInitialRecords();
  SaveEth("initial.eth", file);

  // Here --port takes the device path rather than the port name the other tests pass, so both ways
  // of naming a port must reach the module.
  const TRun run = Cli({"write", "--port", sim.Device(), "--in", Path("initial.eth").string(),
                        "--password", "nowe hasło", "--verify"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HOLDS(run.out, en::kWriteDone);
  EXPECT_HOLDS(run.out, "verified");
  const TDeviceRecords stored = StateOf("module.state");
  EXPECT_TRUE(SameFileRecords(stored, file));
  // In 'nowe hasło' (10 characters), ł is index 8 and must be stored as the single byte 0xB3.
  // Index 10, the first byte past the text, must then be zero.
  EXPECT_EQ(stored.FEthPassword.Password.bytes[0], 'n');
  EXPECT_EQ(stored.FEthPassword.Password.bytes[8], 0xB3);  // ł in the module's code page
  EXPECT_EQ(stored.FEthPassword.Password.bytes[10], 0);
}

TEST_F(CliTool, TheTraceMasksThePasswordAndSaysSo) {
  TSim& sim = StartSimWith(sim::FactoryDefaults(), "module.state");
  SaveEth("initial.eth", WindowInitialRecords());
  // --verify reads the password back: the module's reply carries it too.
  const TRun run = Cli({"write", "--port", sim.Port(), "--in", Path("initial.eth").string(),
                        "--password", "tajne~haslo", "--verify", "--trace"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CharFieldToText(StateOf("module.state").FEthPassword.Password), "tajne~haslo");
  // Only 'tajne', the start of the password, is searched for, as space-separated hex. It must
  // appear nowhere in the trace.
  const std::string secret = "tajne";
  EXPECT_EQ(run.err.find(HexText(ByteString(secret.begin(), secret.end()), " ")), std::string::npos)
      << run.err;
  // The password bytes of both the sent and the received frame show as '**'. The header bytes
  // before them stay readable.
  EXPECT_HOLDS(run.err, " > 7E FF 03 12 03 07 ** ** ** ");
  EXPECT_HOLDS(run.err, " < 7E FF 03 12 04 07 ** ** ** ");
  // The end of a masked frame's line says that masking took place.
  EXPECT_HOLDS(run.err, "** 7E (password masked)\n");
}

TEST_F(CliTool, ThreeModulesAreProvisionedInOneCall) {
  TDeviceRecords file = WindowInitialRecords();
  file.FEthREST.Port1 = 8080;
  file.FEthConfig.Port = 0;  // the window would write 1
  WriteText(Path("fleet.json"), ConfigToJsonText(file));
  // {port} in the backup path is replaced separately for each module, so each of the three gets
  // its own before-file.
  std::vector<std::string> args = {
      "write",    "--json",   Path("fleet.json").string(),       "--password", "fleet",
      "--verify", "--backup", Path("before-{port}.eth").string()};
  std::vector<std::string> ports;
  // Each simulator adds its own --port, so a single run writes all three modules.
  for (int i = 0; i < 3; ++i) {
    TSim& sim = StartSimWith(sim::FactoryDefaults(), "m" + std::to_string(i) + ".state");
    ports.push_back(sim.Port());
    args.insert(args.end(), {"--port", sim.Port()});
  }

  const TRun run = Cli(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HOLDS(run.err, "Config.Port: 0");
  TDeviceRecords expected = file;
  // Each module must end with the file as the window would write it: the same records with Port
  // turned from 0 to 1.
  expected.FEthConfig.Port = 1;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameFileRecords(StateOf("m" + std::to_string(i) + ".state"), expected)) << i;
    // Each backup must hold that module's factory records as the window would save them, taken
    // before the write changed them.
    EXPECT_TRUE(SameFileRecords(LoadEth("before-" + ports[i] + ".eth"),
                                *AsWindowSaves(sim::FactoryDefaults())))
        << i;
  }
  // Counts the occurrences of 'verified' in the output, expecting one for each module. The search
  // continues from at + 1.
  std::size_t verified = 0;
  for (std::size_t at = run.out.find("verified"); at != std::string::npos;
       at = run.out.find("verified", at + 1)) {
    ++verified;
  }
  EXPECT_EQ(verified, 3u);
}

TEST_F(CliTool, ModulesBehindSer2netAndALocalOneAreWrittenInOneCall) {
  TSim& local = StartSimWith(sim::FactoryDefaults(), "local.state");
  TSim& telnet = StartSimWith(sim::FactoryDefaults(), "telnet.state");
  TSim& raw = StartSimWith(sim::FactoryDefaults(), "raw.state");
  // One server carries two modules. Each entry gives a flag, the device behind it and its line
  // settings. The backup names checked below show the first entry as rfc2217 and the second as
  // tcp.
  const sim::TSer2netServer server(
      m_dir, {{true, telnet.Device(), "9600e71"}, {false, raw.Device(), "115200n81"}});
  TDeviceRecords file = WindowInitialRecords();
  // The key is all 0xFF except a zero last byte. Each module's state must still match the file's
  // image byte for byte.
  file.FEthREST.Key.bytes.fill(0xFF);
  file.FEthREST.Key.bytes.back() = 0;
  SaveEth("fleet.eth", file);

  const TRun run = Cli({"write", "--in", Path("fleet.eth").string(), "--password", "fleet",
                        "--verify", "--backup", Path("before-{port}.eth").string(), "--port",
                        server.Url(0), "--port", local.Port(), "--port", server.Url(1)});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* state : {"local.state", "telnet.state", "raw.state"}) {
    EXPECT_TRUE(SameFileRecords(StateOf(state), file)) << state;
  }
  EXPECT_HOLDS(run.out, server.Url(0));
  EXPECT_HOLDS(run.out, server.Url(1));
  EXPECT_TRUE(
      fs::exists(Path("before-rfc2217-127.0.0.1-" + std::to_string(server.Port(0)) + ".eth")));
  EXPECT_TRUE(fs::exists(Path("before-tcp-127.0.0.1-" + std::to_string(server.Port(1)) + ".eth")));
}

TEST_F(CliTool, AnUnreachableServerIsReportedWithItsCause) {
  // A free loopback port with nobody listening produces the 'Connection refused' cause. Status 3
  // is what these tests expect whenever a port will not open.
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(sim::FreeLoopbackPort());
  const TRun run = Cli({"read", "--port", url});
  EXPECT_EQ(run.status, 3);
  EXPECT_HOLDS(run.err, url + ": " + en::kPortOpenError + " (the server of " + url +
                            " cannot be reached: Connection refused)");
}

// What a server says before it closes is quoted; it does not decide the cause.
TEST_F(CliTool, AServersWordsAreQuotedBesideWhatTheLinkSaw) {
  // The server's own words say 'Connection refused', yet the expected cause is the closed
  // connection, with those words only quoted after it.
  const sim::TSpeakingServer server("Connection refused: unknown host\r\n");
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(server.Port());
  const TRun run = Cli({"read", "--port", url});
  EXPECT_EQ(run.status, 3);
  EXPECT_HOLDS(run.err, url + ": " + en::kPortOpenError + " (the server of " + url +
                            " cannot be reached: the server closed the connection; the server "
                            "said: \"Connection refused: unknown host\")");
}

TEST_F(CliTool, ARefusedWriteStopsThereAndFails) {
  // The module refuses the NTP record. The records sent before it are taken and those after it are
  // not: Config is the file's, while NTP and Period stay factory.
  TSim& sim = StartSimWith(sim::FactoryDefaults(), "module.state", {"--refuse", "ntp"});
  TDeviceRecords file = WindowInitialRecords();
  SaveEth("c.eth", file);
  const TRun run =
      Cli({"write", "--port", sim.Port(), "--in", Path("c.eth").string(), "--password", "x"});
  // A refused write gives status 1, the same status as a module that does not answer.
  EXPECT_EQ(run.status, 1);
  EXPECT_HOLDS(run.err, en::kWriteError);
  const TDeviceRecords stored = StateOf("module.state");
  EXPECT_EQ(stored.FEthConfig, file.FEthConfig);  // acknowledged before the refusal
  EXPECT_EQ(stored.FEthNTP, sim::FactoryDefaults().FEthNTP);
  EXPECT_EQ(stored.FEthPeriod, sim::FactoryDefaults().FEthPeriod);
}

TEST_F(CliTool, ASilentModuleFailsTheCallWhileTheOtherPortsAreStillRead) {
  // --silent-after 0 makes this module answer no request at all.
  TSim& silent = StartSim({"--silent-after", "0"});
  TSim& sound = StartSim();
  const TRun run = Cli({"read", "--port", silent.Port(), "--port", sound.Port(), "--json",
                        Path("{port}.json").string()});
  EXPECT_EQ(run.status, 1);
  // Ports are named 'COM ' followed by the port name without its first three characters; a Port()
  // of COM5, for example, shows as 'COM 5 ('.
  EXPECT_HOLDS(run.err, "COM " + silent.Port().substr(3) + " (");
  EXPECT_HOLDS(run.err, en::kNoResponse);
  EXPECT_HOLDS(run.out, "COM " + sound.Port().substr(3) + " (");
  EXPECT_HOLDS(run.out, en::kReadDone);
  // The silent port's failure reaches standard error only. Only the sound port gets a JSON file,
  // named by {port} after the raw port name, as in COM5.json.
  EXPECT_EQ(run.out.find(en::kNoResponse), std::string::npos);
  EXPECT_TRUE(fs::exists(Path(sound.Port() + ".json")));
  EXPECT_FALSE(fs::exists(Path(silent.Port() + ".json")));
}

// Scripts read one JSON document a port, each on its own line, in the order the ports finish.
TEST_F(CliTool, ReadAsJsonPrintsOneDocumentAPortAsSoonAsItIsDone) {
  TSim& silent = StartSim({"--silent-after", "0"});
  TSim& sound = StartSim();
  // The silent port is named first but finishes last, after its reply time-out. Its document is
  // therefore the second line.
  const TRun run =
      Cli({"read", "--format", "json", "--port", silent.Port(), "--port", sound.Port()});
  EXPECT_EQ(run.status, 1);
  std::istringstream lines(run.out);
  std::string first;
  std::string second;
  // Only the first two lines are read. A run that printed fewer fails here, with its output shown.
  ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, second)) << run.out;
  const TJsonDocument done = ParseJson(first);
  EXPECT_EQ(done["port"], "COM " + sound.Port().substr(3));
  EXPECT_EQ(done["ok"], true);
  EXPECT_EQ(done["outcome"], en::kReadDone);
  EXPECT_EQ(done["Version"]["Major"], sim::FactoryDefaults().FEthVersion.Major);
  EXPECT_TRUE(done["Status"]["MAC"].is_string());
  EXPECT_TRUE(done["Token"].is_string());
  TDeviceRecords configuration;
  // The nested configuration is dumped back to text and parsed like a file. It must equal the
  // module's factory records.
  ConfigFromJsonText(done["configuration"].dump(), configuration);
  EXPECT_TRUE(SameFileRecords(configuration, sim::FactoryDefaults()));
  const TJsonDocument failed = ParseJson(second);
  EXPECT_EQ(failed["port"], "COM " + silent.Port().substr(3));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], en::kNoResponse);
  EXPECT_HOLDS(run.err, en::kNoResponse);
  // Standard error is a file here, not a terminal: no progress line is drawn into it.
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
}

// The configuration travels through a pipe: read prints it, write takes it back, and the
// password and the port come from where the process list does not show them.
TEST_F(CliTool, JsonAndThePasswordTravelThroughStandardStreams) {
  TDeviceRecords module = sim::FactoryDefaults();
  module.FEthREST.Port1 = 8443;
  TSim& source = StartSimWith(module, "source.state");
  TSim& target = StartSimWith(sim::FactoryDefaults(), "target.state");

  // The port comes from ETHCONF_PORT. The variable is set only around this run, so the later runs
  // name their port on the command line.
  setenv("ETHCONF_PORT", source.Port().c_str(), 1);
  // --json - sends the JSON document to standard output, which Cli collects in read.out.
  const TRun read = Cli({"read", "--json", "-"});
  unsetenv("ETHCONF_PORT");
  ASSERT_EQ(read.status, 0) << read.err;
  TDeviceRecords printed;
  ConfigFromJsonText(read.out, printed);
  // What is printed is the module's records as the window would save them, Port1 8443 included.
  EXPECT_TRUE(SameFileRecords(printed, *AsWindowSaves(module))) << read.out;

  // Only the first line of the password file counts, without its line ending: 'z pliku\r\nsecond
  // line\n' gives 'z pliku'.
  WriteText(Path("password"), "z pliku\r\nsecond line\n");
  // The printed JSON becomes this run's standard input, which --json - reads from.
  const TRun write = Cli({"write", "--port", target.Port(), "--json", "-", "--password-file",
                          Path("password").string()},
                         read.out);
  ASSERT_EQ(write.status, 0) << write.err;
  TDeviceRecords stored = StateOf("target.state");
  EXPECT_TRUE(SameFileRecords(stored, printed));
  EXPECT_EQ(CharFieldToText(stored.FEthPassword.Password), "z pliku");

  SaveEth("c.eth", printed);
  // --password-stdin takes the password from standard input; 'ze strumienia\n' gives 'ze
  // strumienia' without the newline.
  ASSERT_EQ(
      Cli({"write", "--port", target.Port(), "--in", Path("c.eth").string(), "--password-stdin"},
          "ze strumienia\n")
          .status,
      0);
  EXPECT_EQ(CharFieldToText(StateOf("target.state").FEthPassword.Password), "ze strumienia");

  // With no password option given, ETHCONF_PASSWORD supplies the password. It is unset before the
  // ASSERT, so a failed check cannot leave it set for later runs.
  setenv("ETHCONF_PASSWORD", "ze zmiennej", 1);
  const TRun fromVariable = Cli({"write", "--port", target.Port(), "--in", Path("c.eth").string()});
  unsetenv("ETHCONF_PASSWORD");
  ASSERT_EQ(fromVariable.status, 0) << fromVariable.err;
  EXPECT_EQ(CharFieldToText(StateOf("target.state").FEthPassword.Password), "ze zmiennej");

  const TRun missing = Cli({"write", "--port", target.Port(), "--in", Path("c.eth").string(),
                            "--password-file", Path("no-such-file").string()});
  // A password file that cannot be read gives status 4, the status these tests see for file
  // problems, and the message names the file.
  EXPECT_EQ(missing.status, 4);
  EXPECT_HOLDS(missing.err, "no-such-file");
}

TEST_F(CliTool, AnUnpluggedModuleEndsTheCallAtOnceNamingItsDevice) {
  // The simulator hangs up in the middle of the status reply and goes, its device with it.
  TSim& sim = StartSim({"--hangup-after-bytes", "40"});
  // The clock starts just before the run, so the bound covers spawning the tool, the hang-up and
  // the tool's end.
  const auto start = std::chrono::steady_clock::now();
  const TRun run = Cli({"read", "--port", sim.Port(), "--out", Path("half.eth").string()});
  // Five silent ticks would take five seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(run.status, 1);
  // The error names the port and the device behind it in the form 'COM n (device): '.
  EXPECT_HOLDS(run.err, "COM " + sim.Port().substr(3) + " (" + sim.Device() + "): ");
  EXPECT_HOLDS(run.err, std::string(en::kNoResponse) + " (reading from the device failed)");
  EXPECT_EQ(run.out.find(en::kReadDone), std::string::npos);
  // A read that failed during the status reply leaves no file, not even a partial one.
  EXPECT_FALSE(fs::exists(Path("half.eth")));
}

TEST_F(CliTool, ATimeTheWindowCannotShowIsSavedAsRead) {
  TDeviceRecords module = sim::FactoryDefaults();
  // SyncHour 24 is a time the window cannot show. The tool warns, then saves the records exactly
  // as read, Port 0 included, whereas in the first read test Port 0 was saved as 1.
  module.FEthNTP.SyncHour = 24;
  module.FEthConfig.Port = 0;
  TSim& sim = StartSimWith(module, "module.state");
  const TRun run = Cli({"read", "--port", sim.Port(), "--out", Path("odd.eth").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HOLDS(run.err, "NTP.SyncHour: 24");
  EXPECT_HOLDS(run.err, "saved as read");
  EXPECT_EQ(EthFileImage(LoadEth("odd.eth")), EthFileImage(module));
}

// An empty password clears the module's; it is sent only when that is asked for, and one too long
// for the module's field is refused rather than cut.
TEST_F(CliTool, AnEmptyOrTooLongPasswordIsRefusedBeforeAnyPortOpens) {
  TDeviceRecords module = sim::FactoryDefaults();
  // The module starts with the password 'stare'. Every refused case can then be checked to have
  // left it untouched.
  TextToCharField("stare", module.FEthPassword.Password);
  TSim& sim = StartSimWith(module, "module.state");
  SaveEth("c.eth", WindowInitialRecords());
  WriteText(Path("empty"), "");
  WriteText(Path("blank-line"), "\nsecond line\n");
  // 21 x's followed by a newline: a password the tool must refuse rather than cut to fit.
  WriteText(Path("long"), std::string(21, 'x') + "\n");
  const std::vector<std::string> write = {"write", "--port", sim.Port(), "--in",
                                          Path("c.eth").string()};
  // When variable is not null, ETHCONF_PASSWORD is set to it for that case. An empty string sets
  // the variable to nothing, which is not the same as leaving it unset.
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    const char* variable;
    const char* message;
  };
  // Every case must be refused with status 2 before any port opens. The last two cases show that
  // --allow-empty-password lets through only an empty password, not a long one.
  const TCase cases[] = {
      {"empty file", {"--password-file", Path("empty").string()}, {}, nullptr, "empty password"},
      {"empty first line",
       {"--password-file", Path("blank-line").string()},
       {},
       nullptr,
       "--allow-empty-password"},
      {"empty standard input", {"--password-stdin"}, "\n", nullptr, "--password-stdin gives"},
      {"variable set to nothing", {}, {}, "", "ETHCONF_PASSWORD gives"},
      {"21 characters", {"--password-file", Path("long").string()}, {}, nullptr, "longer than"},
      {"21 characters, empty allowed",
       {"--password-file", Path("long").string(), "--allow-empty-password"},
       {},
       nullptr,
       "longer than"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = write;
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The variable is unset after every run, whether it was set or not, so one case cannot leak
    // into the next.
    if (c.variable != nullptr) {
      setenv("ETHCONF_PASSWORD", c.variable, 1);
    }
    const TRun run = Cli(args, c.input);
    unsetenv("ETHCONF_PASSWORD");
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_HOLDS(run.err, c.message);
    // The module's password is read back after each case; finding 'stare' shows nothing was sent.
    EXPECT_EQ(CharFieldToText(StateOf("module.state").FEthPassword.Password), "stare") << c.name;
  }

  std::vector<std::string> allowed = write;
  allowed.insert(allowed.end(), {"--password-stdin", "--allow-empty-password"});
  // Only an empty line on standard input together with --allow-empty-password clears the module's
  // password to an empty text.
  const TRun run = Cli(allowed, "\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CharFieldToText(StateOf("module.state").FEthPassword.Password), "");
}

// The window's [Ports] reaches a module behind a device server by its number.
TEST_F(CliTool, APortNumberReachesTheUrlTheSettingsMapItTo) {
  TDeviceRecords module = sim::FactoryDefaults();
  module.FEthREST.Port1 = 8120;
  TSim& behind = StartSimWith(module, "behind.state");
  const sim::TSer2netServer server(m_dir, {{true, behind.Device(), "115200n81"}});
  // The map gives the name COM 120 the server's URL. The tool finds it either in
  // XDG_CONFIG_HOME/ethconf/ethconf.ini or in the file that --settings names.
  const std::string map = "[Ports]\nCOM 120=" + server.Url(0) + "\n";

  // The installed window's file, in the user's settings folder.
  fs::create_directories(Path("config/ethconf"));
  WriteText(Path("config/ethconf/ethconf.ini"), map);
  // -p 120 gives only the number, and -v makes the tool report on standard error where the mapping
  // came from.
  TRun run = Cli({"read", "-p", "120", "--format", "json", "-v"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HOLDS(run.out, "\"port\":\"COM 120\"");
  EXPECT_HOLDS(run.out, "8120");
  EXPECT_HOLDS(run.err, "COM 120: " + server.Url(0) + " (from [Ports] of ");
  EXPECT_HOLDS(run.err, "ethconf.ini (1 entries in [Ports])");

  run = Cli({"ports", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const TJsonDocument ports = ParseJson(run.out);
  EXPECT_TRUE(ports.at("settingsFound").get<bool>());
  bool listed = false;
  // Only the mapped entry may be marked as coming from the settings; every other entry in the list
  // must say false.
  for (const auto& entry : ports.at("ports")) {
    if (entry.at("port") == "COM 120") {
      listed = true;
      EXPECT_EQ(entry.at("device"), server.Url(0));
      EXPECT_TRUE(entry.at("fromSettings").get<bool>());
    } else {
      EXPECT_FALSE(entry.at("fromSettings").get<bool>()) << entry.dump();
    }
  }
  EXPECT_TRUE(listed) << run.out;
  run = Cli({"ports"});
  // The plain list shows the port name, two spaces, then the device.
  EXPECT_HOLDS(run.out, "COM 120  " + server.Url(0) + "\n");

  // Another file named on the command line takes its place; one that is missing is an error.
  fs::remove(Path("config/ethconf/ethconf.ini"));
  // With the user's file removed, the same map must still arrive through --settings alone.
  WriteText(Path("other.ini"), map);
  // COM120 without the space names the same port, and {port} in the output name becomes COM120.
  run = Cli({"read", "--port", "COM120", "--settings", Path("other.ini").string(), "--out",
             Path("{port}.eth").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LoadEth("COM120.eth").FEthREST.Port1, 8120);
  run = Cli({"ports", "--settings", Path("none.ini").string()});
  // A settings file named on the command line but missing fails with status 4. The other tests run
  // with no settings file at all and do not fail.
  EXPECT_EQ(run.status, 4);
  EXPECT_HOLDS(run.err, "none.ini: cannot read the settings file");
}

// The conventions of a command-line tool: usage, help, quiet and the versions.
TEST_F(CliTool, UsageHelpQuietAndVersions) {
  // With no arguments, the usage goes to standard error only and the status is 2.
  TRun run = Cli({});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.out.empty());
  EXPECT_HOLDS(run.err, "Usage: ethconf-cli COMMAND");
  // Both ways of asking for one command's help print the read help and nothing about other
  // commands.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"help", "read"}, std::vector<std::string>{"read", "--help"}}) {
    run = Cli(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_HOLDS(run.out, "ethconf-cli read --port P");
    EXPECT_EQ(run.out.find("ethconf-cli reset"), std::string::npos);
  }
  run = Cli({"-V"});
  EXPECT_EQ(run.status, 0);
  // rfind from position 0 is a starts-with check: the version line must begin with the tool's
  // name.
  EXPECT_EQ(run.out.rfind("ethconf-cli ", 0), 0u);

  // A value outside the window's limits is warned about, except with --quiet.
  TDeviceRecords module = sim::FactoryDefaults();
  module.FEthPeriod.DataInterval = 3;
  TSim& sim = StartSimWith(module, "module.state");
  // With -q the DataInterval warning is absent from standard error, while the value is still
  // printed as read.
  run = Cli({"read", "-p", sim.Port(), "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HOLDS(run.out, "Period.DataInterval  3\n");
  EXPECT_TRUE(run.err.empty()) << run.err;
  run = Cli({"read", "-p", sim.Port()});
  EXPECT_HOLDS(run.err, "Period.DataInterval: 3");

  // The simulator's version.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the child closes its own copy of
  // the read end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const pid_t pid = Spawn(ETHCONF_SIM_PATH, {"--version"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end, so the read below sees end-of-file once the child
  // is done instead of waiting on the test's own copy.
  close(fds[1]);
  char buffer[128] = {};
  // A single read takes whatever is there, at most 127 bytes, so the buffer keeps a zero after
  // them. A failed read gives n of -1, which becomes an empty string below.
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0).rfind("ethconf-sim ", 0),
            0u);
}

TEST_F(CliTool, PortsListsTheSimulatedModule) {
  TSim& sim = StartSim();
  const TRun run = Cli({"ports"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The port shows as 'COM n' followed by two spaces, the column the plain list uses.
  EXPECT_HOLDS(run.out, "COM " + sim.Port().substr(3) + "  ");
}

TEST_F(CliTool, ABusyPortIsReportedWithItsCause) {
  TSim& sim = StartSim();
  // holder keeps the device open until the test ends, so the tool finds the port in use and
  // refuses the reset before anything is sent.
  const auto holder = OpenSerialDevice(sim.Device(), TLineSettings{});
  const TRun run = Cli({"reset", "--yes", "--port", sim.Port()});
  EXPECT_EQ(run.status, 3);
  EXPECT_HOLDS(run.err, "COM " + sim.Port().substr(3) + " (" + sim.Device() +
                            "): " + en::kPortOpenError + " (COM " + sim.Port().substr(3) +
                            " is in use by another program)");
  // A path that does not exist is named as such, with the same status 3 as a busy port.
  const TRun missing = Cli({"read", "--port", Path("no-such-tty").string()});
  EXPECT_EQ(missing.status, 3);
  EXPECT_HOLDS(missing.err,
               en::kPortOpenError + (" (" + Path("no-such-tty").string()) + " does not exist)");
}

// Everything one run prints, in the language the locale chose: a read with a warning, a write
// with --verify, a port that does not exist and one another program holds.
TEST_F(CliTool, EachRunSpeaksTheLocalesOneLanguage) {
  TDeviceRecords module = sim::FactoryDefaults();
  module.FEthPeriod.DataInterval = 3;
  SaveEth("initial.eth", WindowInitialRecords());
  std::string com;
  std::string name;
  // A module of its own for each language, so each read finds the value to warn about.
  const auto everything = [&](const std::string& language) {
    TSim& sim = StartSimWith(module, language + ".state");
    com = "COM " + sim.Port().substr(3);
    name = com + " (" + sim.Device() + ")";
    std::string said;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "--port", sim.Port()},
          std::vector<std::string>{"write", "--port", sim.Port(), "--in",
                                   Path("initial.eth").string(), "--password", "tajne", "--verify"},
          std::vector<std::string>{"read", "--port", "COM 221"}}) {
      const TRun run = Cli(args);
      said += run.out + run.err;
    }
    // The holder lives only until the lambda returns, so the port is free again for the next
    // language.
    const auto holder = OpenSerialDevice(sim.Device(), TLineSettings{});
    const TRun busy = Cli({"read", "--port", sim.Port()});
    return said + busy.out + busy.err;
  };
  // Returns the first of the parts found in the text, or an empty string. Comparing the result
  // with "" makes a failure print the offending part.
  const auto holdsAny = [](const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
      if (text.find(part) != std::string::npos) {
        return std::string(part);
      }
    }
    return std::string();
  };

  // LANG is set before the runs, because each spawned tool takes the variable from the test's
  // environment.
  setenv("LANG", "pl_PL.UTF-8", 1);
  const std::string polish = everything("pl");
  EXPECT_HOLDS(polish, texts::kReadDone);
  EXPECT_HOLDS(polish, "Wersja firmware: ");
  EXPECT_HOLDS(polish, "Status połączenia: Połączony z siecią.");
  EXPECT_HOLDS(polish, "ostrzeżenie: " + com);
  // The Polish warning also carries the field's smallest value, 5.
  EXPECT_HOLDS(polish, "Period.DataInterval: 3 jest poniżej najmniejszej wartości tego pola (5)");
  EXPECT_HOLDS(polish, texts::kWriteDone);
  EXPECT_HOLDS(polish, "zweryfikowano, moduł zwraca to, co zapisano");
  EXPECT_HOLDS(polish,
               std::string("COM 221: ") + texts::kPortOpenError + " (COM 221 nie istnieje)");
  EXPECT_HOLDS(polish, name + ": " + texts::kPortOpenError + " (" + com +
                           " jest zajęty przez inny program)");
  // A Polish run may contain none of these English words and none of these raw names.
  EXPECT_EQ(holdsAny(polish, {"succeeded", "warning", "verified", "does not exist", "in use", "ie_",
                              "comport", "Firmware", "Link status", "Login password"}),
            "")
      << polish;

  // Switching back to C.UTF-8 also restores the fixture's language for whatever runs after this.
  setenv("LANG", "C.UTF-8", 1);
  const std::string english = everything("en");
  EXPECT_HOLDS(english, en::kReadDone);
  EXPECT_HOLDS(english, "Link status: Connected to the network.");
  EXPECT_HOLDS(english, "warning: " + com);
  EXPECT_HOLDS(english, en::kWriteDone);
  EXPECT_HOLDS(english, "verified, the module returns what was written");
  EXPECT_HOLDS(english,
               std::string("COM 221: ") + en::kPortOpenError + " (COM 221 does not exist)");
  EXPECT_HOLDS(english,
               name + ": " + en::kPortOpenError + " (" + com + " is in use by another program)");
  // An English run may contain no Polish letter and none of these raw names.
  EXPECT_EQ(holdsAny(english, {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż", "Ł", "Ś", "Ż", "ie_",
                               "comport", "window"}),
            "")
      << english;
}

// The help, the refusals of the command line (the tool's own and the parser's) and of a JSON
// field, in the language the locale chose: a Polish run leaves nothing in English.
TEST_F(CliTool, HelpAndRefusalsSpeakTheLocalesOneLanguage) {
  std::string text = ConfigToJsonText(WindowInitialRecords());
  // '"Port1": 5056' is 13 characters long and is replaced by a string value, which show must
  // refuse as the wrong type. If the text were laid out differently, find would give npos and
  // replace would throw.
  text.replace(text.find("\"Port1\": 5056"), 13, "\"Port1\": \"x\"");
  WriteText(Path("bad.json"), text);
  SaveEth("c.eth", WindowInitialRecords());
  const std::string bad = Path("bad.json").string();
  const std::string eth = Path("c.eth").string();
  struct TCase {
    std::vector<std::string> args;
    int status;
    const char* polish;
    const char* english;
  };
  // Each case gives the status both languages must share and a part of the text each language must
  // print.
  const TCase cases[] = {
      {{"help"},
       0,
       "Opcje każdego polecenia:\n  -q, --quiet    tylko wyniki",
       "Options of every command:\n  -q, --quiet    only the outcomes"},
      {{"read", "--help"},
       0,
       "Użycie:\n  ethconf-cli read --port P",
       "Usage:\n  ethconf-cli read --port P"},
      {{"help", "write"}, 0, "--password-file PLIK", "--password-file FILE"},
      {{}, 2, "Użycie: ethconf-cli POLECENIE [OPCJE]", "Usage: ethconf-cli COMMAND [OPTIONS]"},
      {{"read", "--port", "5", "--colour"},
       2,
       "nieznana opcja --colour",
       "unknown option --colour"},
      {{"read", "--port"}, 2, "--port wymaga wartości", "--port needs a value"},
      {{"read", "--trace=yes", "--port", "5"},
       2,
       "--trace nie przyjmuje wartości",
       "--trace takes no value"},
      {{"read", "-p", "5", "--out", "a.eth", "--out", "b.eth"},
       2,
       "--out podano więcej niż raz",
       "--out given more than once"},
      {{"read", "-p", "5", "--format", "xml"},
       2,
       "--format nie przyjmuje wartości 'xml'",
       "--format does not take the value 'xml'"},
      {{"show", bad},
       4,
       "REST.Port1: oczekiwano liczby całkowitej, znaleziono napis",
       "REST.Port1: expected a whole number, found a string"},
      {{"set", eth, "Config.Nope=1"},
       2,
       "nieznane pole 'Config.Nope'; pola to Config.DHCP",
       "unknown field 'Config.Nope'; the fields are Config.DHCP"},
      {{"set", eth, "NTP.Port=70000"},
       2,
       "NTP.Port: 70000 jest poza zakresem 0..65535",
       "NTP.Port: 70000 is outside 0..65535"},
  };
  const auto holdsAny = [](const std::string& said, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
      if (said.find(part) != std::string::npos) {
        return std::string(part);
      }
    }
    return std::string();
  };
  for (const TCase& c : cases) {
    // A case is named in the trace by its first and last argument only, for example 'read
    // --colour'.
    const std::string args = c.args.empty() ? std::string() : c.args.front() + " " + c.args.back();
    SCOPED_TRACE(args);
    // Each case is run twice, differing only in LANG. C.UTF-8, set last, is also the fixture's
    // language for later tests.
    setenv("LANG", "pl_PL.UTF-8", 1);
    const TRun polish = Cli(c.args);
    EXPECT_EQ(polish.status, c.status) << polish.err;
    EXPECT_HOLDS(polish.out + polish.err, c.polish);
    // The Polish run of each case may contain none of these English words.
    EXPECT_EQ(
        holdsAny(polish.out + polish.err,
                 {"Options", "Usage", "Commands", "Environment", "Exit status", "required",
                  "expected", "unknown", "found", "needs", "takes", "given", "Prints", "Try "}),
        "")
        << polish.out << polish.err;

    setenv("LANG", "C.UTF-8", 1);
    const TRun english = Cli(c.args);
    EXPECT_EQ(english.status, c.status) << english.err;
    EXPECT_HOLDS(english.out + english.err, c.english);
    EXPECT_EQ(holdsAny(english.out + english.err,
                       {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż", "Ł", "Ś", "Ż"}),
              "")
        << english.out << english.err;
  }
}

TEST_F(CliTool, VerifyNamesTheFieldTheModuleStoredOtherwise) {
  // The simulator stores the Period record differently from how it was sent. The write succeeds,
  // and only the verify step fails, giving status 1.
  TSim& sim =
      StartSimWith(sim::FactoryDefaults(), "module.state", {"--store-differently", "period"});
  SaveEth("c.eth", WindowInitialRecords());
  const TRun run = Cli({"write", "--port", sim.Port(), "--in", Path("c.eth").string(), "--password",
                        "x", "--verify"});
  EXPECT_EQ(run.status, 1);
  EXPECT_HOLDS(run.out, en::kWriteDone);
  EXPECT_HOLDS(run.err, "verification failed");
  // Only the field that differs is named, together with what was written: DataInterval, not
  // RESTInterval of the same record.
  EXPECT_HOLDS(run.err, "Period.DataInterval: wrote 5");
  EXPECT_EQ(run.err.find("Period.RESTInterval"), std::string::npos);
}

TEST_F(CliTool, ResetNeedsConsentAndRestoresTheFactorySettings) {
  TDeviceRecords changed = sim::FactoryDefaults();
  changed.FEthREST.Port1 = 1;
  TSim& sim = StartSimWith(changed, "module.state");
  // Without --yes the reset is refused with status 2, and the module keeps Port1 at 1.
  const TRun refused = Cli({"reset", "--port", sim.Port()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(StateOf("module.state").FEthREST.Port1, 1);

  const TRun run = Cli({"reset", "--port", sim.Port(), "--yes"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HOLDS(run.out, en::kFactoryDone);
  // The whole REST record is back to the factory one.
  EXPECT_EQ(StateOf("module.state").FEthREST, sim::FactoryDefaults().FEthREST);
}

TEST_F(CliTool, TraceShowsFramesAndBrokenFramesAreWarnedAbout) {
  // --bad-fcs makes the module's replies fail their checksum. The tool warns about the bad
  // checksum and finally reports that the module does not respond.
  TSim& sim = StartSim({"--bad-fcs"});
  const TRun run = Cli({"read", "--trace", "--port", sim.Port()});
  EXPECT_EQ(run.status, 1);
  // A trace line is the port, then '>' for a frame sent or '<' for one received, then the frame's
  // bytes in hex.
  EXPECT_HOLDS(run.err, "COM " + sim.Port().substr(3) + " > 7E FF 03 12 02 00");
  EXPECT_HOLDS(run.err, "COM " + sim.Port().substr(3) + " < 7E FF 03 12 04 00");
  EXPECT_HOLDS(run.err, "warning: COM " + sim.Port().substr(3) + ": " + en::kFrameChecksum);
  EXPECT_HOLDS(run.err, en::kNoResponse);
}

// The milliseconds of the first trace line that ends with the text, or -1.
double TraceTime(const std::string& trace, const std::string& text) {
  // Each trace line is expected to start with its time in milliseconds. stod reads that number and
  // stops at the first character that cannot belong to it. stod throws if a matching line does not
  // start with a number.
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.ends_with(text)) {
      return std::stod(line);
    }
  }
  return -1;
}

TEST_F(CliTool, TraceStampsAPieceOfAFrameWhenItCame) {
  // The module's own five seconds of silence are what this measures against.
  unsetenv("ETHCONF_REPLY_TICK_MS");
  // The first 7 bytes of the first reply, then nothing until the reply time-out has struck.
  TSim& sim = StartSim({"--chunk", "7", "--gap-ms", "8000"});
  const TRun run = Cli({"read", "--trace", "--port", sim.Port()});
  EXPECT_EQ(run.status, 1);
  const std::string port = "COM " + sim.Port().substr(3);
  // The piece is the first 7 bytes of the reply, traced as a line of its own that ends with those
  // bytes.
  const double piece = TraceTime(run.err, port + " < 7E FF 03 12 04 00 02");
  const double closing = TraceTime(run.err, port + " closing");
  ASSERT_GE(piece, 0) << run.err;
  ASSERT_GE(closing, 0) << run.err;
  // Generous: the piece comes within moments, the close only after seconds of silence.
  EXPECT_LT(piece, closing - 2000) << run.err;
  // The piece's line must also come before the close's line in the text.
  EXPECT_LT(run.err.find(port + " < 7E FF 03 12 04 00 02"), run.err.find(port + " closing"))
      << "the piece is shown before the close";
}

TEST_F(CliTool, InputThatFailsItsChecksReachesNoModuleAndNoFile) {
  TSim& sim = StartSimWith(sim::FactoryDefaults(), "module.state");
  std::string text = ConfigToJsonText(WindowInitialRecords());
  // Port1 set to 70000, a whole number out of range, must be refused by write and by convert
  // alike, with status 4.
  text.replace(text.find("\"Port1\": 5056"), 13, "\"Port1\": 70000");
  WriteText(Path("bad.json"), text);

  const TRun write =
      Cli({"write", "--port", sim.Port(), "--json", Path("bad.json").string(), "--password", "x"});
  EXPECT_EQ(write.status, 4);
  EXPECT_HOLDS(write.err, "REST.Port1");
  // The state is still factory: nothing reached the module.
  EXPECT_EQ(StateOf("module.state"), sim::FactoryDefaults());

  const TRun convert = Cli({"convert", Path("bad.json").string(), Path("out.eth").string()});
  EXPECT_EQ(convert.status, 4);
  EXPECT_HOLDS(convert.err, "REST.Port1");
  EXPECT_FALSE(fs::exists(Path("out.eth")));

  TDeviceRecords late = WindowInitialRecords();
  // A .eth file with SyncHour 24 is refused by write as a file that cannot be loaded. The show
  // test below shows the same value with only a warning.
  late.FEthNTP.SyncHour = 24;
  SaveEth("late.eth", late);
  const TRun lateWrite =
      Cli({"write", "--port", sim.Port(), "--in", Path("late.eth").string(), "--password", "x"});
  EXPECT_EQ(lateWrite.status, 4);
  EXPECT_HOLDS(lateWrite.err, en::kFileLoadError);
  EXPECT_EQ(StateOf("module.state"), sim::FactoryDefaults());
}

TEST_F(CliTool, ShowConvertAndDiffWorkOnBothKinds) {
  TDeviceRecords records = WindowInitialRecords();
  records.FEthNTP.SyncHour = 24;
  // Byte 0x81 at index 60 of Address1, which the warnings on standard error must name.
  records.FEthREST.Address1.bytes[60] = 0x81;
  SaveEth("a.eth", records);

  const TRun show = Cli({"show", Path("a.eth").string()});
  EXPECT_EQ(show.status, 0);
  // Values are printed padded to one column. 'NTP.SyncHour' (12 characters) plus 9 spaces reaches
  // width 21, the same width as 'Period.DataInterval' (19) plus 2 spaces.
  EXPECT_HOLDS(show.out, "NTP.SyncHour         24\n");
  EXPECT_HOLDS(show.err, "NTP.SyncHour: 24");
  EXPECT_HOLDS(show.err, "REST.Address1");

  ASSERT_EQ(Cli({"convert", Path("a.eth").string(), Path("a.json").string()}).status, 0);
  ASSERT_EQ(Cli({"convert", Path("a.json").string(), Path("b.eth").string()}).status, 0);
  // Converting .eth to JSON and back must give the same bytes, even for values the window would
  // not show.
  EXPECT_EQ(ReadText(Path("a.eth")), ReadText(Path("b.eth")));

  // diff compares across the two kinds. Equal records print nothing and give status 0.
  const TRun same = Cli({"diff", Path("a.eth").string(), Path("a.json").string()});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");

  TDeviceRecords other = records;
  other.FEthPeriod.RESTInterval = 60;
  other.FEthConfig.DHCP = 0;
  SaveEth("c.eth", other);
  const TRun differ = Cli({"diff", Path("a.json").string(), Path("c.eth").string()});
  EXPECT_EQ(differ.status, 1);
  // Differences are printed one per line as 'Field: old -> new', Config before Period, with status
  // 1.
  EXPECT_EQ(differ.out, "Config.DHCP: 1 -> 0\nPeriod.RESTInterval: 0 -> 60\n");

  // A file of 331 bytes is refused with status 4, and its size is named in the message.
  WriteText(Path("short.eth"), std::string(331, '\0'));
  const TRun shortFile = Cli({"show", Path("short.eth").string()});
  EXPECT_EQ(shortFile.status, 4);
  EXPECT_HOLDS(shortFile.err, "331 bytes");
}

// set edits a file of either kind in place; a refused value leaves every byte as it was.
TEST_F(CliTool, SetAndGetEditOneFieldOfAFile) {
  // The same edits run on both kinds of file. The file's extension decides how the starting file
  // is made.
  for (const std::string name : {"site.eth", "site.json"}) {
    if (name.ends_with(".eth")) {
      SaveEth(name, WindowInitialRecords());
    } else {
      WriteText(Path(name), ConfigToJsonText(WindowInitialRecords()));
    }
    const TRun set =
        Cli({"set", Path(name).string(), "Config.IP=10.0.0.5", "NTP.Port=124", "REST.Key=zażółć"});
    ASSERT_EQ(set.status, 0) << set.err;
    // get prints the value as JSON: strings in quotes, numbers bare.
    EXPECT_EQ(Cli({"get", Path(name).string(), "Config.IP"}).out, "\"10.0.0.5\"\n");
    EXPECT_EQ(Cli({"get", Path(name).string(), "NTP.Port"}).out, "124\n");
    EXPECT_EQ(Cli({"get", Path(name).string(), "REST.Key"}).out, "\"zażółć\"\n");

    const std::string before = ReadText(Path(name));
    // Config.Port=2223 would be accepted, but NTP.Port=65536 is not. The whole set is refused and
    // the file keeps every byte.
    const TRun refused = Cli({"set", Path(name).string(), "Config.Port=2223", "NTP.Port=65536"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_HOLDS(refused.err, "NTP.Port: 65536");
    EXPECT_EQ(ReadText(Path(name)), before);
    EXPECT_EQ(Cli({"get", Path(name).string(), "Config.Nothing"}).status, 2);
  }
}

// The tool running in the background, its output in files, for what happens to it mid-chain.
class TBackgroundCli {
 public:
  // The tool runs in the folder, so that what it leaves behind lands there.
  TBackgroundCli(const fs::path& folder, const std::vector<std::string>& args)
      : m_errPath(folder / "background.err"), m_outPath(folder / "background.out") {
    // The tool's standard input stays the test's own; only output and error go to files. The chdir
    // happens in the child before the tool starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // m_pid holds whatever Spawn returned. The destructor and the waits rely on a positive value
    // meaning a running child.
    m_pid = Spawn(ETHCONF_CLI_PATH, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
  }
  // A tool still running when the object goes is killed and reaped, so a failed ASSERT leaves no
  // process behind. After Signal, m_pid is -1 and nothing is done here.
  ~TBackgroundCli() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  TBackgroundCli(const TBackgroundCli&) = delete;
  TBackgroundCli& operator=(const TBackgroundCli&) = delete;

  // Waits (generously) until the trace holds the text: the chain has got that far.
  bool WaitForTrace(const std::string& text) const {
    // 1000 tries, 10 ms apart: about ten seconds before giving up, plus the time each read of the
    // file takes.
    for (int i = 0; i < 1000; ++i) {
      if (ReadText(m_errPath).find(text) != std::string::npos) {
        return true;
      }
      usleep(10000);
    }
    return false;
  }
  // Waits (generously) until the trace holds the text count times.
  bool WaitForTraceCount(const std::string& text, std::size_t count) const {
    for (int i = 0; i < 1000; ++i) {
      const std::string trace = ReadText(m_errPath);
      std::size_t seen = 0;
      // Every occurrence counts; a count reached or passed returns true.
      for (std::size_t at = trace.find(text); at != std::string::npos;
           at = trace.find(text, at + 1)) {
        ++seen;
      }
      if (seen >= count) {
        return true;
      }
      usleep(10000);
    }
    return false;
  }
  // Sends the signal and returns the raw wait status once the tool has ended.
  int Signal(int signal) {
    // Blocks until the tool has ended. m_pid then becomes -1, so the destructor does not kill or
    // wait on a child that has already been reaped.
    kill(m_pid, signal);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
  }
  std::string Err() const { return ReadText(m_errPath); }
  std::string Out() const { return ReadText(m_outPath); }

 private:
  fs::path m_errPath;
  fs::path m_outPath;
  pid_t m_pid = -1;
};

// Whether the terminal's exclusive mode is set, as the kernel reports it.
bool ExclusiveModeSet(const std::string& device) {
  // O_NONBLOCK stops the open from waiting on the line, and O_NOCTTY keeps the device from
  // becoming the test's controlling terminal.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // set starts at -1. When the open fails, for example because exclusive mode refuses a second
  // opener, the function returns true, so a failed open counts as the mode being set.
  int set = -1;
  if (fd >= 0) {
    // TIOCGEXCL stores zero or non-zero in set.
    ioctl(fd, TIOCGEXCL, &set);
    close(fd);
  }
  return set != 0;
}

// The signals that end the tool cleanly, with the exit status and the name it reports for each.
struct TInterrupt {
  int signal;
  int status;
  const char* name;
};
// Each status is 128 plus the signal's number: SIGHUP 1 gives 129, SIGINT 2 gives 130, SIGQUIT 3
// gives 131 and SIGTERM 15 gives 143.
constexpr TInterrupt kInterrupts[] = {{SIGINT, 130, "SIGINT"},
                                      {SIGTERM, 143, "SIGTERM"},
                                      {SIGHUP, 129, "SIGHUP"},
                                      {SIGQUIT, 131, "SIGQUIT"}};

// The ports of one run open at the same time, so servers that do not answer cost one wait, not
// one each; a signal calls every open off at once and no port is opened after it.
TEST_F(CliTool, PortsOpenSideBySideAndASignalCallsEveryOpenOff) {
  // Three servers that accept a connection but never answer.
  TSilentServer servers[3];
  std::vector<std::string> args = {"read"};
  for (const TSilentServer& server : servers) {
    args.insert(args.end(), {"--port", server.Url()});
  }
  TBackgroundCli cli(m_dir, args);
  // All three connect while the first one's negotiation still waits: none has failed yet.
  for (TSilentServer& server : servers) {
    // Every server must see a connection while none of the ports has failed yet. Ports opened one
    // after another could not pass this.
    ASSERT_TRUE(server.Accept(1)) << cli.Err();
  }
  // An empty standard error means no port has reported a failure yet.
  EXPECT_EQ(cli.Err(), "") << "a port ended before the last one was opened";
  const int status = cli.Signal(SIGINT);
  ASSERT_TRUE(WIFEXITED(status)) << cli.Err();
  EXPECT_EQ(WEXITSTATUS(status), 130) << cli.Err();
  for (const TSilentServer& server : servers) {
    // Every URL must be reported as interrupted, so the signal reached every open.
    EXPECT_HOLDS(cli.Err(), server.Url() + ": interrupted by SIGINT");
  }
}

TEST_F(CliTool, ASignalMidChainClosesThePortAndSavesNothing) {
  // Slow replies, so the chain is surely under way when the signal comes.
  TSim& sim = StartSim({"--turnaround-ms", "200"});
  // kept.eth holds other text. Any save by the tool would replace it.
  WriteText(Path("kept.eth"), "an older file");
  for (const TInterrupt& c : kInterrupts) {
    SCOPED_TRACE(c.name);
    // Each signal gets a fresh tool on the same simulator.
    TBackgroundCli cli(m_dir, {"read", "--port", sim.Port(), "--out", Path("kept.eth").string(),
                               "--json", Path("new.json").string(), "--trace"});
    // ' < 7E' in the trace means a reply frame has begun to arrive, so the chain is under way.
    ASSERT_TRUE(cli.WaitForTrace(" < 7E")) << cli.Err();
    const int status = cli.Signal(c.signal);
    // The tool must catch the signal and exit with its own status, rather than being ended by the
    // signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_HOLDS(cli.Err(),
                 sim.Port().substr(3) + " (" + sim.Device() + "): interrupted by " + c.name);
    EXPECT_HOLDS(cli.Err(), "closed\n");
    EXPECT_EQ(ReadText(Path("kept.eth")), "an older file");
    EXPECT_FALSE(fs::exists(Path("new.json")));
    // No .tmp file may remain anywhere in the folder.
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file was left behind";
    }
    EXPECT_FALSE(ExclusiveModeSet(sim.Device()));
    // The lock is free again: a holder that respects it gets the port.
    EXPECT_NO_THROW(OpenSerialDevice(sim.Device(), TLineSettings{}));
  }
  // After all four signals, a plain read must still succeed.
  const TRun next = Cli({"read", "--port", sim.Port()});
  EXPECT_EQ(next.status, 0) << next.err;
}

TEST_F(CliTool, ACrashMidWriteLeavesNoCoreFileWithThePassword) {
  TSim& sim = StartSim({"--turnaround-ms", "200"});
  SaveEth("c.eth", WindowInitialRecords());
  // Core files allowed, as a user's shell may allow them, and written into the test's folder.
  rlimit previous{};
  // The soft core limit is raised to the hard limit, the most an unprivileged process may set. The
  // child inherits the raised limit when it is spawned.
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &previous), 0);
  rlimit unlimited = previous;
  unlimited.rlim_cur = unlimited.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &unlimited), 0);
  int status = 0;
  {
    TBackgroundCli cli(m_dir, {"write", "--port", sim.Port(), "--in", Path("c.eth").string(),
                               "--password", "tajne", "--trace"});
    // The test's own limit is put back as soon as the child exists, so a later failed ASSERT
    // cannot leave core files allowed for the rest of the tests.
    setrlimit(RLIMIT_CORE, &previous);
    ASSERT_TRUE(cli.WaitForTrace(" < 7E")) << cli.Err();
    // SIGABRT's default action dumps core, and the tool must end without one.
    status = cli.Signal(SIGABRT);
  }
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(WCOREDUMP(status)) << "the process left a core dump";
  // The tool ran in the folder, so no file whose name starts with 'core' may appear there.
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos) << entry.path();
  }
}

// The records of the five write steps by their names in the JSON form, from..to.
std::vector<std::string> StepRecords(std::size_t from, std::size_t to) {
  // Slices the five names. Equal from and to give an empty list; StepRecords(0, 2), for example,
  // gives Config and REST.
  const std::vector<std::string> names = {"Config", "REST", "NTP", "Period", "Password"};
  return {names.begin() + static_cast<std::ptrdiff_t>(from),
          names.begin() + static_cast<std::ptrdiff_t>(to)};
}

// get<std::string> throws if an item is not a string, so an array with a non-string item fails the
// test.
std::vector<std::string> Strings(const TJsonDocument& array) {
  std::vector<std::string> strings;
  for (const auto& item : array) {
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

// A write the module refuses part-way is no "nothing written": the records it took are named.
TEST_F(CliTool, ARefusalAtEachWriteStepNamesTheRecordsTheModuleTook) {
  // The names --refuse takes, in the order of the write steps. Index step lines up with
  // StepRecords.
  const std::vector<std::string> refusable = {"config", "rest", "ntp", "period", "password"};
  SaveEth("c.eth", WindowInitialRecords());
  for (std::size_t step = 0; step < refusable.size(); ++step) {
    SCOPED_TRACE(refusable[step]);
    TSim& sim = StartSim({"--refuse", refusable[step]});
    const TRun run = Cli({"write", "--port", sim.Port(), "--in", Path("c.eth").string(),
                          "--password", "x", "--format", "json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_HOLDS(run.err, en::kWriteError);
    // A refusal at the first step must be reported as no record taken.
    EXPECT_HOLDS(run.err, step == 0 ? "the module took no record" : "the module took the");
    const TJsonDocument document = ParseJson(run.out);
    EXPECT_EQ(document["ok"], false);
    EXPECT_EQ(document["code"], "refused");
    EXPECT_EQ(document["error"].get<std::string>().rfind(en::kWriteError, 0), 0U);
    // Refused at step 2 (ntp): written is Config and REST, unconfirmed is empty because the
    // refusal was an answer, and notWritten is NTP, Period and Password.
    EXPECT_EQ(Strings(document["written"]), StepRecords(0, step));
    EXPECT_EQ(Strings(document["unconfirmed"]), StepRecords(0, 0));
    EXPECT_EQ(Strings(document["notWritten"]), StepRecords(step, 5));
  }
}

// Ctrl+C after some steps were acknowledged: the module's network settings may already have
// changed, and the tool says which records it took rather than that nothing was saved.
TEST_F(CliTool, AnInterruptAfterEachWriteStepNamesTheRecordsTheModuleTook) {
  // The module's own second, so no time-out can end the write before the signal.
  unsetenv("ETHCONF_REPLY_TICK_MS");
  SaveEth("c.eth", WindowInitialRecords());
  for (std::size_t acknowledged = 0; acknowledged < 5; ++acknowledged) {
    SCOPED_TRACE(std::to_string(acknowledged) + " steps acknowledged");
    // The module answers acknowledged requests, then goes silent.
    TSim& sim = StartSim({"--silent-after", std::to_string(acknowledged)});
    TBackgroundCli cli(m_dir, {"write", "--port", sim.Port(), "--in", Path("c.eth").string(),
                               "--password", "x", "--format", "json", "--trace"});
    // The request the module leaves unanswered has gone out.
    ASSERT_TRUE(cli.WaitForTraceCount(" > 7E", acknowledged + 1)) << cli.Err();
    const int status = cli.Signal(SIGINT);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_HOLDS(cli.Err(), "interrupted by SIGINT; the port is closed and no file was saved; ");
    EXPECT_EQ(cli.Err().find("nothing was saved"), std::string::npos) << cli.Err();
    const TJsonDocument document = ParseJson(cli.Out());
    EXPECT_EQ(document["code"], "interrupted");
    EXPECT_EQ(Strings(document["written"]), StepRecords(0, acknowledged));
    // The unanswered step is unconfirmed, since the module may have taken it. With 2 acknowledged:
    // written is Config and REST, unconfirmed is NTP, and notWritten is Period and Password.
    EXPECT_EQ(Strings(document["unconfirmed"]), StepRecords(acknowledged, acknowledged + 1));
    EXPECT_EQ(Strings(document["notWritten"]), StepRecords(acknowledged + 1, 5));
  }
}

// Every port's outcome carries a stable code beside its text.
TEST_F(CliTool, JsonGivesEachOutcomeAStableCode) {
  TSim& sound = StartSim();
  TSim& silent = StartSim({"--silent-after", "0"});
  SaveEth("c.eth", WindowInitialRecords());
  // One case each for success, a silent module and a port number that does not exist. --format
  // json is appended to every case's arguments.
  struct TCase {
    std::vector<std::string> args;
    const char* code;
  } cases[] = {
      {{"reset", "--yes", "--port", sound.Port()}, "ok"},
      {{"write", "--in", Path("c.eth").string(), "--password", "x", "--port", sound.Port()}, "ok"},
      {{"reset", "--yes", "--port", silent.Port()}, "timeout"},
      {{"read", "--port", "4242"}, "port-missing"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "json"});
    const TRun run = Cli(args);
    SCOPED_TRACE(run.out + run.err);
    EXPECT_EQ(ParseJson(run.out)["code"], c.code);
  }
}

TEST_F(CliTool, AClientKilledMidChainLeavesTheSimulatorFree) {
  TSim& sim = StartSim({"--turnaround-ms", "200"});
  {
    TBackgroundCli cli(m_dir, {"read", "--port", sim.Port(), "--trace"});
    ASSERT_TRUE(cli.WaitForTrace(" < 7E")) << cli.Err();
    // While it runs, the tool holds the device in exclusive mode. SIGKILL gives it no chance to
    // clear that mode.
    ASSERT_TRUE(ExclusiveModeSet(sim.Device())) << "the tool holds the port exclusively";
    cli.Signal(SIGKILL);
  }
  // The simulator clears the mode once it sees the session end; give it a generous while.
  bool cleared = false;
  // Up to 500 checks, 10 ms apart: about five seconds.
  for (int i = 0; i < 500 && !cleared; ++i) {
    cleared = !ExclusiveModeSet(sim.Device());
    usleep(10000);
  }
  EXPECT_TRUE(cleared);
  const TRun next = Cli({"read", "--port", sim.Port()});
  EXPECT_EQ(next.status, 0) << next.err;
}

TEST_F(CliTool, OnlyRegularFilesAreReadOrReplaced) {
  TSim& sim = StartSim();
  // FIFOs stand in place of the output and input files.
  ASSERT_EQ(mkfifo(Path("pipe.eth").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Path("pipe.json").c_str(), 0644), 0);

  const TRun read = Cli({"read", "--port", sim.Port(), "--out", Path("pipe.eth").string(), "--json",
                         Path("pipe.json").string()});
  EXPECT_EQ(read.status, 4);
  EXPECT_HOLDS(read.err, "not a regular file");
  // Both are still FIFOs afterwards: neither was replaced by a file.
  EXPECT_TRUE(fs::is_fifo(Path("pipe.eth")));
  EXPECT_TRUE(fs::is_fifo(Path("pipe.json")));

  // Without a writer a plain read of a FIFO would wait for good.
  for (const std::vector<std::string>& input :
       {std::vector<std::string>{"--in", Path("pipe.eth").string()},
        std::vector<std::string>{"--json", Path("pipe.json").string()}}) {
    std::vector<std::string> args{"write", "--port", sim.Port(), "--password", "x"};
    args.insert(args.end(), input.begin(), input.end());
    const TRun write = Cli(args);
    EXPECT_EQ(write.status, 4);
    EXPECT_HOLDS(write.err, "not a regular file");
  }
}

TEST_F(CliTool, RootSavingAUsersFileLeavesItTheUsers) {
  // Only root can give a file to another user, so the test is skipped for anyone else.
  if (geteuid() != 0) {
    GTEST_SKIP() << "a file of another user is made as root";
  }
  SaveEth("user.eth", WindowInitialRecords());
  // An owner and group that are not root's.
  ASSERT_EQ(chown(Path("user.eth").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(Path("user.eth").c_str(), 0600), 0);
  const TRun set = Cli({"set", Path("user.eth").string(), "Config.Port=2223"});
  ASSERT_EQ(set.status, 0) << set.err;
  struct stat info {};
  ASSERT_EQ(stat(Path("user.eth").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  // set must leave owner, group and mode as they were, while the new value is inside the file.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(LoadEth("user.eth").FEthConfig.Port, 2223);
}

TEST_F(CliTool, ALinkLoopAsAnOutputFileIsNamedAsSuch) {
  TSim& sim = StartSim();
  // a.eth and b.eth point at each other, so resolving either never ends. The tool must show the
  // system's message for a symbolic link loop.
  fs::create_symlink(Path("b.eth"), Path("a.eth"));
  fs::create_symlink(Path("a.eth"), Path("b.eth"));
  const TRun read = Cli({"read", "--port", sim.Port(), "--out", Path("a.eth").string()});
  EXPECT_EQ(read.status, 4);
  EXPECT_HOLDS(read.err, "Too many levels of symbolic links");
  EXPECT_EQ(read.err.find("Is a directory"), std::string::npos) << read.err;
}

// The tool with its standard input on a pseudo-terminal, as a user at a terminal runs it.
class TTerminalCli {
 public:
  TTerminalCli(const fs::path& folder, const std::vector<std::string>& args)
      : m_errPath(folder / "terminal.err") {
    // Without a pseudo-terminal, m_pid stays -1 and Started returns false.
    if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
      return;
    }
    // The master side is non-blocking, so Shown reads whatever is waiting and returns.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The slave becomes the tool's standard input. Standard output goes to /dev/null, so the
    // master shows only what the terminal itself echoes or what the tool writes there.
    posix_spawn_file_actions_adddup2(&actions, m_slave, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The child closes its copy of the master, leaving that end to the test alone.
    posix_spawn_file_actions_addclose(&actions, m_master);
    m_pid = Spawn(ETHCONF_CLI_PATH, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TTerminalCli() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    // Both ends are closed after the tool is gone; a descriptor still at -1 is skipped.
    for (const int fd : {m_master, m_slave}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  TTerminalCli(const TTerminalCli&) = delete;
  TTerminalCli& operator=(const TTerminalCli&) = delete;

  bool Started() const { return m_pid > 0; }
  bool Echoes() const {
    termios modes{};
    // Reads the terminal's local modes through the test's copy of the slave, so it sees what the
    // tool has set.
    return tcgetattr(m_slave, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
  }
  // Waits (generously) until the terminal echoes, or no longer does.
  bool WaitForEcho(bool on) const {
    for (int i = 0; i < 1000; ++i) {
      if (Echoes() == on) {
        return true;
      }
      usleep(10000);
    }
    return false;
  }
  // Waits (generously) until the tool has taken the signals over from their default action,
  // which ends the process at once.
  bool WaitUntilSignalsAreWatched() const {
    for (int i = 0; i < 1000; ++i) {
      // SigBlk in /proc/<pid>/status is a hex mask of the process's blocked signals, in which
      // signal n is bit n - 1. SIGINT (2) blocked shows as bit 1, value 0x2.
      std::istringstream status(ReadText("/proc/" + std::to_string(m_pid) + "/status"));
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0 &&
            (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0) {
          return true;
        }
      }
      usleep(10000);
    }
    return false;
  }
  void Type(const std::string& text) const {
    // ASSERT in a void function: a short write ends only Type, and the test goes on.
    ASSERT_EQ(write(m_master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the terminal has shown so far.
  std::string Shown() {
    char buffer[256];
    // Reads until read gives 0 or -1 (no more data for now, thanks to O_NONBLOCK). Each call
    // appends to what was read before, so the result is everything shown since the start.
    for (ssize_t n; (n = read(m_master, buffer, sizeof buffer)) > 0;) {
      m_shown.append(buffer, static_cast<std::size_t>(n));
    }
    return m_shown;
  }
  void Signal(int signal) const { kill(m_pid, signal); }
  // The raw wait status once the tool has ended, -1 when it is still running after a generous
  // while.
  int Ended() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      // WNOHANG makes waitpid return 0 while the tool is still running. On success m_pid becomes
      // -1; when the time runs out, -1 is returned and m_pid is kept, so the destructor kills the
      // tool.
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return status;
      }
      usleep(10000);
    }
    return -1;
  }
  std::string Err() const { return ReadText(m_errPath); }

 private:
  fs::path m_errPath;
  int m_master = -1;
  int m_slave = -1;
  pid_t m_pid = -1;
  std::string m_shown;
};

TEST_F(CliTool, APasswordTypedAtATerminalIsNotShown) {
  TSim& sim = StartSimWith(sim::FactoryDefaults(), "module.state");
  SaveEth("c.eth", WindowInitialRecords());
  TTerminalCli cli(
      m_dir, {"write", "--port", sim.Port(), "--in", Path("c.eth").string(), "--password-stdin"});
  ASSERT_TRUE(cli.Started());
  // The tool must turn echo off before anything is typed.
  ASSERT_TRUE(cli.WaitForEcho(false)) << "the terminal still echoes what is typed";
  cli.Type("tajne\n");
  const int status = cli.Ended();
  ASSERT_TRUE(WIFEXITED(status)) << cli.Err();
  EXPECT_EQ(WEXITSTATUS(status), 0) << cli.Err();
  // The master receives everything the terminal echoes, so the password must not be there.
  EXPECT_EQ(cli.Shown().find("tajne"), std::string::npos) << cli.Shown();
  // Echo must be back on once the tool has ended.
  EXPECT_TRUE(cli.Echoes()) << "the terminal was left without echo";
  EXPECT_EQ(CharFieldToText(StateOf("module.state").FEthPassword.Password), "tajne");
}

// Ctrl+Z gives the terminal back to the shell as it was; after fg (SIGCONT) echo is off again,
// and what is typed next still does not show.
TEST_F(CliTool, EchoIsOffAgainAfterTheJobIsStoppedAndContinued) {
  TSim& sim = StartSimWith(sim::FactoryDefaults(), "module.state");
  SaveEth("c.eth", WindowInitialRecords());
  TTerminalCli cli(
      m_dir, {"write", "--port", sim.Port(), "--in", Path("c.eth").string(), "--password-stdin"});
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitForEcho(false));
  cli.Type("taj");
  // SIGTSTP is sent directly rather than typed. The tool must give echo back before it stops.
  cli.Signal(SIGTSTP);
  ASSERT_TRUE(cli.WaitForEcho(true)) << "the stopped job kept the terminal without echo";
  // SIGCONT resumes the tool, and echo must be turned off again.
  cli.Signal(SIGCONT);
  ASSERT_TRUE(cli.WaitForEcho(false)) << "after fg the terminal shows what is typed";
  cli.Type("ne\n");
  const int status = cli.Ended();
  ASSERT_TRUE(WIFEXITED(status)) << cli.Err();
  EXPECT_EQ(WEXITSTATUS(status), 0) << cli.Err();
  // 'ne', typed after the job continued, must not be echoed either.
  EXPECT_EQ(cli.Shown().find("ne"), std::string::npos) << cli.Shown();
  EXPECT_EQ(CharFieldToText(StateOf("module.state").FEthPassword.Password), "tajne");
}

// Signals the tool does not take as interrupts end it at once, without unwinding: the terminal
// is given back first.
TEST_F(CliTool, ASignalThatEndsTheToolAtOnceStillRestoresTheEcho) {
  TSim& sim = StartSim();
  SaveEth("c.eth", WindowInitialRecords());
  // SIGUSR1 and SIGALRM are not among the tool's interrupts. WTERMSIG confirms the signal ended
  // the tool, and echo must still be back on.
  for (const int signal : {SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal));
    TTerminalCli cli(
        m_dir, {"write", "--port", sim.Port(), "--in", Path("c.eth").string(), "--password-stdin"});
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.WaitForEcho(false));
    cli.Signal(signal);
    const int status = cli.Ended();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(cli.Echoes()) << "the terminal was left without echo";
  }
}

TEST_F(CliTool, ASignalWhileThePasswordIsTypedRestoresTheEcho) {
  TSim& sim = StartSim();
  SaveEth("c.eth", WindowInitialRecords());
  // SIGPIPE from outside is one of the tool's interrupts too, as a reader that went away is.
  std::vector<TInterrupt> interrupts(std::begin(kInterrupts), std::end(kInterrupts));
  // SIGPIPE is 13, so its status is 128 + 13 = 141.
  interrupts.push_back({SIGPIPE, 141, "SIGPIPE"});
  for (const TInterrupt& c : interrupts) {
    SCOPED_TRACE(c.name);
    TTerminalCli cli(
        m_dir, {"write", "--port", sim.Port(), "--in", Path("c.eth").string(), "--password-stdin"});
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.WaitForEcho(false));
    // Half a password and no newline, so the tool is in the middle of reading when the signal
    // comes.
    cli.Type("half");
    cli.Signal(c.signal);
    const int status = cli.Ended();
    // -1 from Ended means the tool was still waiting after about ten seconds.
    ASSERT_NE(status, -1) << "the tool still waits for the line's end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_HOLDS(cli.Err(), std::string("interrupted by ") + c.name);
    EXPECT_TRUE(cli.Echoes()) << "the terminal was left without echo";
  }
}

TEST_F(CliTool, ASignalWhileInputIsAwaitedEndsTheToolAtOnce) {
  TSim& sim = StartSim();
  SaveEth("c.eth", WindowInitialRecords());
  // A FIFO with no writer: opening it for reading waits until a writer appears.
  ASSERT_EQ(mkfifo(Path("password.fifo").c_str(), 0600), 0);
  const std::vector<std::string> write{"write", "--port", sim.Port()};
  // Each input awaited is ended by another of the signals.
  const struct {
    const char* what;
    std::vector<std::string> input;
    // A reference into kInterrupts, which lives as long as the program, so each case can hold one.
    const TInterrupt& interrupt;
  } cases[] = {
      {"password at a terminal",
       {"--in", Path("c.eth").string(), "--password-stdin"},
       kInterrupts[0]},
      {"JSON at a terminal", {"--json", "-", "--password", "x"}, kInterrupts[1]},
      {"password file that is a FIFO without a writer",
       {"--in", Path("c.eth").string(), "--password-file", Path("password.fifo").string()},
       kInterrupts[2]},
      {"password at a terminal, Ctrl+\\",
       {"--in", Path("c.eth").string(), "--password-stdin"},
       kInterrupts[3]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = write;
    args.insert(args.end(), c.input.begin(), c.input.end());
    TTerminalCli cli(m_dir, args);
    ASSERT_TRUE(cli.Started());
    // A signal sent before the tool blocks SIGINT would end it by the default action. The test
    // therefore waits for SIGINT's bit in the blocked mask first, whichever signal the case then
    // sends.
    ASSERT_TRUE(cli.WaitUntilSignalsAreWatched());
    cli.Signal(c.interrupt.signal);
    const int status = cli.Ended();
    ASSERT_NE(status, -1) << "the tool still waits for its input";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), c.interrupt.status);
    EXPECT_HOLDS(cli.Err(), std::string("interrupted by ") + c.interrupt.name);
  }
}

}  // namespace
}  // namespace ethconf::cli
