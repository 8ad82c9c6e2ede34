#include "tools/cli/command_line.h"

#include <map>

#include <CLI/CLI.hpp>

#include "tools/cli/config_files.h"

namespace ethconf::cli {
namespace {

const std::map<std::string, TCommandKind> kCommands = {
    {"help", TCommandKind::Help},       {"ports", TCommandKind::Ports},
    {"read", TCommandKind::Read},       {"write", TCommandKind::Write},
    {"reset", TCommandKind::Reset},     {"show", TCommandKind::Show},
    {"convert", TCommandKind::Convert}, {"diff", TCommandKind::Diff},
};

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

void CheckPerPortName(const TCommandLine& line, const std::string& option,
                      const std::string& name) {
  if (!name.empty() && line.ports.size() > 1 && name.find(kPortPlaceholder) == std::string::npos) {
    throw TUsageError(option + " with several ports needs " + kPortPlaceholder +
                      " in the file name, so each port gets its own file");
  }
}

void Validate(TCommandLine& line) {
  const std::string command = CommandName(line.kind);
  const bool device = line.kind == TCommandKind::Read || line.kind == TCommandKind::Write ||
                      line.kind == TCommandKind::Reset;
  Require(device || line.ports.empty(), "--port does not apply to " + command);
  Require(!device || !line.ports.empty(), command + " needs --port");
  Require(device || !line.trace, "--trace applies to read, write and reset only");
  Require(line.kind == TCommandKind::Read || (line.out.empty() && line.json.empty()),
          "--out applies to read only; --json is the input of write and the output of read");
  const bool write = line.kind == TCommandKind::Write;
  Require(write || (line.in.empty() && !line.password && !line.verify && line.backup.empty()),
          "--in, --password, --verify and --backup apply to write only");
  Require(line.kind == TCommandKind::Reset || !line.yes, "--yes applies to reset only");

  switch (line.kind) {
    case TCommandKind::Help:
    case TCommandKind::Ports:
      Require(line.files.empty(), command + " takes no file");
      break;
    case TCommandKind::Read:
      CheckPerPortName(line, "--out", line.out);
      CheckPerPortName(line, "--json", line.json);
      break;
    case TCommandKind::Write:
      Require(line.in.empty() != line.jsonIn.empty(),
              "write needs the configuration: either --in FILE.eth or --json FILE.json");
      Require(line.password.has_value(),
              "write needs --password TEXT: the module's login password is not kept in "
              "configuration files");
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
  }
  if (device && !line.files.empty()) {
    throw TUsageError(command + " takes no file argument: " + line.files.front());
  }
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // The options are the same for every command; Validate says which apply to which. --help
  // prints the tool's own text, so the library's generated one is switched off.
  CLI::App app;
  app.set_help_flag();
  app.allow_windows_style_options(false);
  TCommandLine line;
  bool help = false;
  std::string command;
  std::vector<std::string> ports;
  std::string json;
  app.add_flag("-h,--help", help)->disable_flag_override();
  app.add_flag("--trace", line.trace)->disable_flag_override();
  app.add_flag("--verify", line.verify)->disable_flag_override();
  app.add_flag("--yes", line.yes)->disable_flag_override();
  app.add_option("--port", ports)->allow_extra_args(false);
  app.add_option("--out", line.out);
  app.add_option("--json", json);
  app.add_option("--in", line.in);
  app.add_option("--backup", line.backup);
  app.add_option("--password", line.password);
  app.add_option("command", command);
  app.add_option("files", line.files);
  try {
    // The library takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    throw TUsageError(e.what());
  }
  if (help || command.empty()) {
    return TCommandLine{};
  }
  const auto found = kCommands.find(command);
  if (found == kCommands.end()) {
    throw TUsageError("unknown command '" + command + "'");
  }
  line.kind = found->second;
  for (const std::string& value : ports) {
    const auto port = ParsePortArgument(value);
    if (!port) {
      throw TUsageError("--port '" + value +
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
  for (const auto& [name, value] :
       {std::pair{"--out", &line.out}, std::pair{"--json", &json}, std::pair{"--in", &line.in},
        std::pair{"--backup", &line.backup}}) {
    if (app.count(name) > 0 && value->empty()) {
      throw TUsageError(std::string(name) + " needs a non-empty value");
    }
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
  return R"(ethconf-cli: reads, writes and resets Ethernet modules over serial ports, and keeps
their configurations as ".eth" files or JSON text.

Usage:
  ethconf-cli ports
      Lists the serial ports the window would offer, with the device behind each.
  ethconf-cli read --port P [--port P ...] [--out FILE.eth] [--json FILE.json] [--trace]
      Reads each module's whole configuration and prints its firmware version, link status,
      IP and MAC address, token and configuration. --out saves the four file records as the
      window's "Zapis konf. do pliku" would after the same read (values outside the window's
      limits brought into them; a synchronisation time the window cannot show keeps the
      records as read, with a warning); --json saves the same records as JSON.
  ethconf-cli write --port P [--port P ...] (--in FILE.eth | --json FILE.json)
                    --password TEXT [--verify] [--backup FILE] [--trace]
      Writes the configuration and the login password, in the window's five steps (network,
      data server, NTP, intervals, password). The configuration is taken as the window takes a
      loaded file: values outside its limits are brought into them, with a warning, and a
      synchronisation time that is no time of day is refused.
      --backup first reads each module and saves its configuration (.eth or .json by the
      name); --verify reads each module back and fails, naming each field that differs,
      unless it returns what was written.
  ethconf-cli reset --port P [--port P ...] --yes [--trace]
      Restores the factory settings; refused without --yes.
  ethconf-cli show FILE
      Prints a configuration file (.eth or .json) field by field, with warnings for values
      outside the window's limits.
  ethconf-cli convert IN OUT
      Converts between ".eth" and JSON, either way, by the names' extensions, byte for byte.
  ethconf-cli diff A B
      Prints each field in which two configuration files (either kind) differ.

Ports: --port takes "COM 5", "COM5", "5" or a device path, and may be repeated for read, write
and reset: the modules are then handled at the same time and each port's outcome is reported.
A module behind a serial device server (ser2net, an industrial box) is named by a URL:
rfc2217://host:port for a Telnet port with RFC 2217, which the tool sets to 115200 8N1 without
flow control, or tcp://host:port for a raw TCP port already set so. Both mix with local ports.
With several ports, put {port} in the names of --out, --json and --backup (e.g.
"conf-{port}.eth"); it becomes the port's name (COM5).

--trace prints every frame sent (>) and received (<) in hex on stderr, with milliseconds since
the start, and each port's opening and closing.

Files: an ".eth" file must hold exactly 332 bytes; a shorter or longer one is refused.

JSON form: {"format": "ethconf-config", "version": 1, "Config": {...}, "REST": {...},
"NTP": {...}, "Period": {...}} with the records' field names. Addresses are dotted quads, ports,
intervals and the sync hour and minute numbers; texts are strings, and a text field with bytes
behind its terminator is {"hex": "..."} with all of its bytes. Every field is checked against
its width and form; a bad one is refused with its name, and nothing is written.

Exit status:
  0  success (diff: the files are the same)
  1  a module did not answer, refused a write, or returned other values than written
     (diff: the files differ)
  2  usage error
  3  a port could not be opened (missing device, busy, no permission, server not reached)
  4  a file could not be read or written, or is not a valid configuration
With several ports the status is the highest of the ports' statuses.
)";
}

}  // namespace ethconf::cli
