#include "tools/cli/command_line.h"

#include <cstdlib>
#include <map>

#include <CLI/CLI.hpp>

#include "ethconf_version.h"
#include "tools/cli/config_files.h"

namespace ethconf::cli {
namespace {

const std::map<std::string, TCommandKind> kCommands = {
    {"help", TCommandKind::Help},       {"ports", TCommandKind::Ports},
    {"read", TCommandKind::Read},       {"write", TCommandKind::Write},
    {"reset", TCommandKind::Reset},     {"show", TCommandKind::Show},
    {"convert", TCommandKind::Convert}, {"diff", TCommandKind::Diff},
    {"set", TCommandKind::Set},         {"get", TCommandKind::Get},
};

// "help", "help read", "read --help", "--help": the help of one command or of the whole tool.
// A command given with --help takes nothing else; help takes one command name.
TCommandLine HelpLine(const std::string& command, const std::vector<std::string>& files) {
  TCommandLine help;
  std::string topic = command;
  if (command.empty() || command == "help") {
    if (files.size() > 1) {
      throw TUsageError("help takes one command");
    }
    topic = files.empty() ? std::string() : files.front();
  }
  if (topic.empty() || topic == "help") {
    return help;
  }
  const auto found = kCommands.find(topic);
  if (found == kCommands.end()) {
    throw TUsageError("unknown command '" + topic + "'");
  }
  help.helpTopic = found->second;
  return help;
}

void Require(bool condition, const std::string& message) {
  if (!condition) {
    throw TUsageError(message);
  }
}

const char* CommandName(TCommandKind kind) {
  for (const auto& [name, k] : kCommands) {
    if (k == kind) {
      return name.c_str();
    }
  }
  return "";
}

bool IsDeviceCommand(TCommandKind kind) {
  return kind == TCommandKind::Read || kind == TCommandKind::Write || kind == TCommandKind::Reset;
}

// The variable's value; unset and set to nothing are told apart only where allowEmpty says so.
std::optional<std::string> Environment(const char* name, bool allowEmpty = false) {
  const char* value = std::getenv(name);
  if (value == nullptr || (*value == '\0' && !allowEmpty)) {
    return std::nullopt;
  }
  return std::string(value);
}

void AddPort(TCommandLine& line, const std::string& value, const std::string& source) {
  const auto port = ParsePortArgument(value);
  if (!port) {
    throw TUsageError(source + " '" + value +
                      "' names no port: give \"COM 5\", \"COM5\", \"5\" (1 to 65535), a "
                      "device path, rfc2217://host:port or tcp://host:port");
  }
  for (const TPortTarget& other : line.ports) {
    if (other.label == port->label) {
      throw TUsageError("--port " + port->label + " given twice");
    }
  }
  line.ports.push_back(*port);
}

void CheckPerPortName(const TCommandLine& line, const std::string& option,
                      const std::string& name) {
  if (!name.empty() && name != kStandardStream && line.ports.size() > 1 &&
      name.find(kPortPlaceholder) == std::string::npos) {
    throw TUsageError(option + " with several ports needs " + kPortPlaceholder +
                      " in the file name, so each port gets its own file");
  }
}

int PasswordSources(const TCommandLine& line) {
  return (line.password ? 1 : 0) + (line.passwordFile.empty() ? 0 : 1) +
         (line.passwordStdin ? 1 : 0);
}

void Validate(TCommandLine& line) {
  const std::string command = CommandName(line.kind);
  const bool device = IsDeviceCommand(line.kind);
  Require(device || line.ports.empty(), "--port does not apply to " + command);
  Require(!device || !line.ports.empty(),
          command + " needs --port (or the variable " + kPortVariable + ")");
  Require(device || !line.trace, "--trace applies to read, write and reset only");
  Require(line.kind == TCommandKind::Read || (line.out.empty() && line.json.empty()),
          "--out applies to read only; --json is the input of write and the output of read");
  Require(device || line.kind == TCommandKind::Ports || line.format == TReadFormat::Text,
          "--format applies to ports, read, write and reset only");
  Require(device || line.kind == TCommandKind::Ports || line.settings.empty(),
          "--settings applies to ports, read, write and reset only");
  Require(!(line.quiet && line.verbose), "--quiet and --verbose contradict each other");
  const bool write = line.kind == TCommandKind::Write;
  Require(write || (line.in.empty() && PasswordSources(line) == 0 && !line.verify &&
                    line.backup.empty() && !line.allowEmptyPassword),
          "--in, --password, --password-file, --password-stdin, --allow-empty-password, --verify "
          "and --backup apply to write only");
  Require(line.kind == TCommandKind::Reset || !line.yes, "--yes applies to reset only");

  switch (line.kind) {
    case TCommandKind::Help:
    case TCommandKind::Version:
    case TCommandKind::Ports:
      Require(line.files.empty(), command + " takes no file");
      break;
    case TCommandKind::Read:
      CheckPerPortName(line, "--out", line.out);
      CheckPerPortName(line, "--json", line.json);
      Require(line.json != kStandardStream || line.format == TReadFormat::Text,
              "--json - and --format json both print to standard output; choose one");
      break;
    case TCommandKind::Write:
      Require(line.in.empty() != line.jsonIn.empty(),
              "write needs the configuration: either --in FILE.eth or --json FILE.json");
      Require(PasswordSources(line) <= 1,
              "give the password once: --password, --password-file or --password-stdin");
      Require(PasswordSources(line) == 1,
              std::string("write needs the module's login password, which configuration files "
                          "do not keep: --password-file FILE, --password-stdin, the variable ") +
                  kPasswordVariable + " or --password TEXT");
      Require(!(line.passwordStdin && line.jsonIn == kStandardStream),
              "--password-stdin and --json - cannot both read standard input");
      CheckPerPortName(line, "--backup", line.backup);
      Require(line.backup.empty() || ConfigFileKind(line.backup).has_value(),
              "--backup needs a file name ending in .eth or .json");
      break;
    case TCommandKind::Reset:
      Require(line.yes,
              "reset restores the module's factory settings (\"Czy na pewno przywrócić "
              "ustawienia domyślne?\"); confirm with --yes");
      break;
    case TCommandKind::Show:
      Require(line.files.size() == 1, "show takes one file");
      break;
    case TCommandKind::Convert:
    case TCommandKind::Diff:
      Require(line.files.size() == 2, command + " takes two files");
      break;
    case TCommandKind::Set:
      Require(line.files.size() >= 2, "set takes a file and at least one FIELD=VALUE");
      break;
    case TCommandKind::Get:
      Require(line.files.size() == 2, "get takes a file and one field, such as Config.IP");
      break;
  }
  if (device && !line.files.empty()) {
    throw TUsageError(command + " takes no file argument: " + line.files.front());
  }
}

// Each command's synopsis and what it does, in the order --help lists them.
const std::pair<TCommandKind, const char*> kCommandHelp[] = {
    {TCommandKind::Ports, R"(  ethconf-cli ports [--format text|json] [--settings FILE]
      Lists the serial ports the window would offer, with the device behind each, and the
      numbers the section [Ports] of the settings file maps to URLs, in their place or order.
      --format json prints one JSON document: {"settingsFile", "settingsFound", "ports": [{"port",
      "device", "fromSettings"}, ...]}, with null for a device that is not known.
)"},
    {TCommandKind::Read,
     R"(  ethconf-cli read --port P [--port P ...] [--out FILE.eth] [--json FILE.json]
                   [--format text|json] [--trace]
      Reads each module's whole configuration and prints its firmware version, link status,
      IP and MAC address, token and configuration. --out saves the four file records as the
      window's "Zapis konf. do pliku" would after the same read (values outside the window's
      limits brought into them; a synchronisation time the window cannot show keeps the
      records as read, with a warning); --json saves the same records as JSON, and --json -
      prints them on standard output instead of the report. --format json prints each port's
      result as one JSON document on a line of its own: {"port", "ok", "outcome", "Version",
      "Status", "Token", "configuration"}, or {"port", "ok": false, "error"} for a port that
      failed.
)"},
    {TCommandKind::Write,
     R"(  ethconf-cli write --port P [--port P ...] (--in FILE.eth | --json FILE.json)
                    [--password-file FILE | --password-stdin | --password TEXT]
                    [--allow-empty-password] [--verify] [--backup FILE]
                    [--format text|json] [--trace]
      Writes the configuration and the login password, in the window's five steps (network,
      data server, NTP, intervals, password). The configuration is taken as the window takes a
      loaded file: values outside its limits are brought into them, with a warning, and a
      synchronisation time that is no time of day is refused. --json - reads the JSON from
      standard input.
      The password comes from the first line of FILE, from standard input, from the variable
      ETHCONF_PASSWORD, or from --password. A --password on the command line is visible to
      other users of the computer (in the process list); prefer the others. An empty password,
      from any of them, is refused unless --allow-empty-password is given; one longer than the
      module's 20 characters is refused, never cut.
      --backup first reads each module and saves its configuration (.eth or .json by the
      name); --verify reads each module back and fails, naming each field that differs,
      unless it returns what was written. A write that ends early (refused, timed out,
      unplugged, interrupted) names the records the module took and those it did not.
)"},
    {TCommandKind::Reset,
     R"(  ethconf-cli reset --port P [--port P ...] --yes [--format text|json] [--trace]
      Restores the factory settings; refused without --yes.
)"},
    {TCommandKind::Show, R"(  ethconf-cli show FILE
      Prints a configuration file (.eth or .json) field by field, with warnings for values
      outside the window's limits.
)"},
    {TCommandKind::Convert, R"(  ethconf-cli convert IN OUT
      Converts between ".eth" and JSON, either way, by the names' extensions, byte for byte.
)"},
    {TCommandKind::Diff, R"(  ethconf-cli diff A B
      Prints each field in which two configuration files (either kind) differ.
)"},
    {TCommandKind::Get, R"(  ethconf-cli get FILE FIELD
      Prints one field of a configuration file as the JSON form writes it, e.g.
      "ethconf-cli get site.eth Config.IP".
)"},
    {TCommandKind::Set, R"(  ethconf-cli set FILE FIELD=VALUE [FIELD=VALUE ...]
      Changes fields of a configuration file in place, with the JSON form's checks, e.g.
      "ethconf-cli set site.eth Config.IP=10.0.0.5 NTP.Port=123". Numbers are written as
      such, addresses and texts as they are, and a text with bytes behind its terminator as
      {"hex": "..."}. A refused value changes nothing.
)"},
};

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // The options are the same for every command; Validate says which apply to which. --help
  // prints the tool's own text, so the library's generated one is switched off.
  CLI::App app;
  app.set_help_flag();
  app.allow_windows_style_options(false);
  TCommandLine line;
  bool help = false;
  bool version = false;
  std::string command;
  std::vector<std::string> ports;
  std::string json;
  std::string format = "text";
  app.add_flag("-h,--help", help)->disable_flag_override();
  app.add_flag("-V,--version", version)->disable_flag_override();
  app.add_flag("-q,--quiet", line.quiet)->disable_flag_override();
  app.add_flag("-v,--verbose", line.verbose)->disable_flag_override();
  app.add_flag("--trace", line.trace)->disable_flag_override();
  app.add_flag("--verify", line.verify)->disable_flag_override();
  app.add_flag("--yes", line.yes)->disable_flag_override();
  app.add_flag("--password-stdin", line.passwordStdin)->disable_flag_override();
  app.add_flag("--allow-empty-password", line.allowEmptyPassword)->disable_flag_override();
  app.add_option("-p,--port", ports)->allow_extra_args(false);
  app.add_option("--format", format)->check(CLI::IsMember({"text", "json"}));
  app.add_option("--out", line.out);
  app.add_option("--json", json);
  app.add_option("--in", line.in);
  app.add_option("--backup", line.backup);
  app.add_option("--password", line.password);
  app.add_option("--password-file", line.passwordFile);
  app.add_option("--settings", line.settings);
  app.add_option("command", command);
  app.add_option("files", line.files);
  try {
    // The library takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    throw TUsageError(e.what());
  }
  const auto found = kCommands.find(command);
  if (!command.empty() && found == kCommands.end()) {
    throw TUsageError("unknown command '" + command + "'");
  }
  if (help || (found != kCommands.end() && found->second == TCommandKind::Help)) {
    return HelpLine(help || found == kCommands.end() ? command : std::string(), line.files);
  }
  if (version) {
    TCommandLine versionLine;
    versionLine.kind = TCommandKind::Version;
    return versionLine;
  }
  if (command.empty()) {
    throw TMissingCommand();
  }
  line.kind = found->second;
  for (const std::string& value : ports) {
    AddPort(line, value, "--port");
  }
  for (const auto& [name, value] :
       {std::pair{"--out", &line.out}, std::pair{"--json", &json}, std::pair{"--in", &line.in},
        std::pair{"--backup", &line.backup}, std::pair{"--password-file", &line.passwordFile},
        std::pair{"--settings", &line.settings}}) {
    if (app.count(name) > 0 && value->empty()) {
      throw TUsageError(std::string(name) + " needs a non-empty value");
    }
  }
  line.format = format == "json" ? TReadFormat::Json : TReadFormat::Text;
  // The variables stand in only where the option belongs and was not given.
  if (IsDeviceCommand(line.kind) && line.ports.empty()) {
    if (const auto port = Environment(kPortVariable)) {
      AddPort(line, *port, kPortVariable);
    }
  }
  // A variable set to nothing is taken as the empty password, which the password's own checks
  // then refuse unless --allow-empty-password, rather than reported as no password at all.
  if (line.kind == TCommandKind::Write && PasswordSources(line) == 0) {
    line.password = Environment(kPasswordVariable, true);
    line.passwordFromEnvironment = line.password.has_value();
  }
  // --json is the output of read and the input of write.
  if (line.kind == TCommandKind::Write) {
    line.jsonIn = json;
  } else {
    line.json = json;
  }
  Validate(line);
  return line;
}

std::string FileNameForPort(const std::string& pattern, const TPortTarget& port) {
  std::string name = pattern;
  const std::string placeholder = kPortPlaceholder;
  for (std::size_t at = name.find(placeholder); at != std::string::npos;
       at = name.find(placeholder, at)) {
    name.replace(at, placeholder.size(), port.FileLabel());
    at += port.FileLabel().size();
  }
  return name;
}

std::string UsageText() {
  std::string text =
      R"(ethconf-cli: reads, writes and resets Ethernet modules over serial ports, and keeps
their configurations as ".eth" files or JSON text.

)";
  text += "Usage:\n";
  for (const auto& [kind, help] : kCommandHelp) {
    text += help;
  }
  text += R"(  ethconf-cli help COMMAND, ethconf-cli COMMAND --help
      Prints the help of one command.
  ethconf-cli --version
      Prints the version.

Options of every command:
  -q, --quiet    only the outcomes: no progress line and no warnings
  -v, --verbose  also the settings file used, the device or URL behind each port, and where the
                 password of write comes from, on standard error
  -p P           the same as --port P
  -h, --help     the help (of the command, when one is named)
  -V, --version  the version

Ports: --port takes "COM 5", "COM5", "5" or a device path, and may be repeated for read, write
and reset: the modules are then handled at the same time and each port's outcome is printed as
soon as that port is done. A module behind a serial device server (ser2net, an industrial box)
is named by a URL: rfc2217://host:port for a Telnet port with RFC 2217, which the tool sets to
115200 8N1 without flow control, or tcp://host:port for a raw TCP port already set so. Both mix
with local ports. Without --port, the variable ETHCONF_PORT names the port. With several
ports, put {port} in the names of --out, --json and --backup (e.g. "conf-{port}.eth"); it
becomes the port's name (COM5). While modules are being handled, a line on standard error
shows the step each port is on, when standard error is a terminal; it is cut to the terminal's
width and follows a resize.

Settings: a number reaches the URL the section [Ports] of the window's settings file maps it to
("COM 120=rfc2217://10.0.0.5:4001" makes --port 120 reach that server). The file is the one
the installed window uses, ethconf/ethconf.ini in the user's settings folder ($XDG_CONFIG_HOME,
else ~/.config; %APPDATA% on Windows), unless ethconf-cli lies in a folder outside the system's
program folders that holds an ethconf.ini, as a copy of the window kept there writes it; that
file is taken then. --settings FILE names another, which must exist.

--trace prints every frame sent (>) and received (<) in hex on stderr, with milliseconds since
the start, and each port's opening and closing. The bytes that carry the login password, with
the frame check made from them, show as ** and the line ends in (password masked).

--password-stdin on a terminal does not show the password as it is typed.

Files: an ".eth" file must hold exactly 332 bytes; a shorter or longer one is refused.

JSON form: {"format": "ethconf-config", "version": 1, "Config": {...}, "REST": {...},
"NTP": {...}, "Period": {...}} with the records' field names. Addresses are dotted quads, ports,
intervals and the sync hour and minute numbers; texts are strings, and a text field with bytes
behind its terminator is {"hex": "..."} with all of its bytes. Every field is checked against
its width and form; a bad one is refused with its name, and nothing is written.

--format json (read, write, reset) prints each port's outcome as one JSON document on a line
of its own, with a stable "code": ok, refused, timeout, unplugged, port-missing, port-busy,
no-permission, network, port-error, close-error, interrupted, mismatch (--verify), stalled
(no reply completed for a minute) or file (a file could not be written). A write that ended
early adds "written", "unconfirmed" and "notWritten": the records (Config, REST, NTP, Period,
Password) the module took, was sent without an answer, and did not take.

Environment:
  ETHCONF_PORT      the port of read, write and reset when no --port is given
  ETHCONF_PASSWORD  the password of write when none is given otherwise
  ETHCONF_REPLY_TICK_MS  the reply timer's period, 1 to 1000 ms (1000): five periods without a
                    byte end an operation; for tests against a simulated module

Exit status:
  0  success (diff: the files are the same)
  1  a module did not answer, refused a write, or returned other values than written
     (diff: the files differ)
  2  usage error (set, get: an unknown field or a refused value)
  3  a port could not be opened (missing device, busy, no permission, server not reached)
  4  a file could not be read or written, or is not a valid configuration
  129, 130, 131, 143  read, write or reset interrupted by SIGHUP, SIGINT, SIGQUIT or SIGTERM,
     also while write waits for its password or configuration: every open port is closed and
     no file is saved; a write under way names the records the module had already taken
With several ports the status is the highest of the ports' statuses.
)";
  return text;
}

std::string CommandHelpText(TCommandKind kind) {
  for (const auto& [k, help] : kCommandHelp) {
    if (k == kind) {
      return std::string("Usage:\n") + help +
             "\nThe options every command takes, the ports, files, environment and exit statuses: "
             "ethconf-cli --help\n";
    }
  }
  return UsageText();
}

std::string ShortUsageText() {
  return "Usage: ethconf-cli COMMAND [OPTIONS]\n"
         "Commands: ports, read, write, reset, show, convert, diff, get, set, help\n"
         "Try 'ethconf-cli --help', or 'ethconf-cli help COMMAND' for one command.";
}

std::string VersionText() {
  return std::string("ethconf-cli ") + kEthconfVersion + "\n";
}

}  // namespace ethconf::cli
