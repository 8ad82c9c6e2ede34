#pragma once
// The tool's command line: which command, on which ports, with which files.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/cli/port_argument.h"

namespace ethconf::cli {

// Arguments the tool cannot act on; the message says what is wrong.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Arguments that name no command at all: the tool answers with ShortUsageText.
class TMissingCommand : public TUsageError {
 public:
  TMissingCommand() : TUsageError("no command given") {}
};

enum class TCommandKind {
  Help,
  Version,
  Ports,
  Read,
  Write,
  Reset,
  Show,
  Convert,
  Diff,
  Set,
  Get,
  Provision,
  Report,
};

// How read reports each module, and ports its list: readable text, or JSON (read: one document
// a port; ports: one document for the whole list). provision prints text or JSON lines (one
// object a unit event); report prints CSV or one JSON array.
enum class TReadFormat { Text, Json, JsonLines, Csv, Excel };

struct TCommandLine {
  TCommandKind kind = TCommandKind::Help;
  // help: the command whose help is asked for ("help read", "read --help"); none for the whole.
  std::optional<TCommandKind> helpTopic;
  std::vector<TPortTarget> ports;  // read, write, reset
  bool trace = false;
  // -q: only the outcomes, without the progress line and warnings; -v: also what the tool finds
  // out on its way (the settings file, the device or URL behind each port, the password's source).
  bool quiet = false;
  bool verbose = false;
  // The settings file whose [Ports] maps port numbers to URLs (read, write, reset, ports); empty
  // for the window's own.
  std::string settings;
  // read: how to report, and where to save what was read.
  TReadFormat format = TReadFormat::Text;
  std::string out;   // ".eth" form
  std::string json;  // JSON form; "-" for standard output
  // write: the configuration to write (one of the two; "-" reads JSON from standard input),
  // the password (given, or from ETHCONF_PASSWORD), or where to read it, and the checks.
  std::string in;
  std::string jsonIn;
  std::optional<std::string> password;
  std::string passwordFile;
  bool passwordStdin = false;
  // The password came from ETHCONF_PASSWORD, which is set, though perhaps to nothing.
  bool passwordFromEnvironment = false;
  // An empty password is taken only when asked for: otherwise it is far likelier an empty file or
  // an unset shell variable than the intent to clear the module's password.
  bool allowEmptyPassword = false;
  bool verify = false;
  std::string backup;  // ".eth" or ".json" by its extension
  // reset
  bool yes = false;
  // provision: the site's configuration (".eth" or JSON), the record's database, the per-unit
  // values and the address range, the station's name, and the production-line mode.
  std::string profile;
  std::string db;  // also of report
  std::string units;
  std::string ipRange;
  std::string station;
  bool watch = false;
  // provision --watch: every port the port list shows, followed as adapters come and go.
  bool allPorts = false;
  // provision --watch: how often a port without a unit is probed; the station's own without it.
  std::optional<std::chrono::milliseconds> probePeriod;
  bool retryFailed = false;
  // provision: the failures in a row after which no more units are taken, as given (0: never).
  std::optional<int> stopAfter;
  // report: only the units whose latest attempt failed; every attempt instead of the latest.
  bool failedOnly = false;
  bool history = false;
  // The format was given on the command line (report's default is CSV, the others' text).
  bool formatGiven = false;
  // show, convert, diff: the files; set: the file, then the field=value assignments; get: the
  // file and the field.
  std::vector<std::string> files;
};

// With several ports, "{port}" in a file name stands for each port's FileLabel().
inline constexpr const char* kPortPlaceholder = "{port}";

// "-" as a file name: standard output for --json of read, standard input for --json of write.
inline constexpr const char* kStandardStream = "-";

// Environment variables that stand in for options not given: the port of read, write and
// reset, and the password of write.
inline constexpr const char* kPortVariable = "ETHCONF_PORT";
inline constexpr const char* kPasswordVariable = "ETHCONF_PASSWORD";

// Parses the arguments after the program name. Options take their value as the next argument or
// after "=". Throws TUsageError, TMissingCommand when no command is named.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The file name for one port: the placeholder replaced by the port's label.
std::string FileNameForPort(const std::string& pattern, const TPortTarget& port);

}  // namespace ethconf::cli
