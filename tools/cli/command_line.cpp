/*
 * Parses the tool's arguments with CLI11 into a TCommandLine. ParseCommandLine declares every
 * option for every command and turns the library's refusals into translated messages through
 * ParseErrorText. It settles help and version ahead of the command, then fills in ports, format,
 * the port variable and the password variable. Validate runs last and rejects options that do not
 * belong to the chosen command, or that the command needs but lacks. Every fault surfaces as
 * TUsageError, or as TMissingCommand when no command word is given.
 */
#include "tools/cli/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <CLI/CLI.hpp>

#include "tools/cli/config_files.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

// CommandName also searches this map in reverse. Version has no word here, so its name comes back
// empty.
const std::map<std::string, TCommandKind> kCommands = {
    {"help", TCommandKind::Help},
    {"ports", TCommandKind::Ports},
    {"read", TCommandKind::Read},
    {"write", TCommandKind::Write},
    {"reset", TCommandKind::Reset},
    {"show", TCommandKind::Show},
    {"convert", TCommandKind::Convert},
    {"diff", TCommandKind::Diff},
    {"set", TCommandKind::Set},
    {"get", TCommandKind::Get},
    {"provision", TCommandKind::Provision},
    {"report", TCommandKind::Report},
};

// "help", "help read", "read --help", "--help": the help of one command or of the whole tool.
// A command given with --help takes nothing else; help takes one command name.
TCommandLine HelpLine(const std::string& command, const std::vector<std::string>& files) {
  TCommandLine help;
  std::string topic = command;
  // Example: "help read" arrives with command "help" and files ["read"], so the topic becomes
  // "read". "read --help" arrives with command "read", which is the topic itself. "help" alone, or
  // "help help", gives the whole tool's help.
  if (command.empty() || command == "help") {
    if (files.size() > 1) {
      throw TUsageError(Tr("help takes one command"));
    }
    topic = files.empty() ? std::string() : files.front();
  }
  if (topic.empty() || topic == "help") {
    return help;
  }
  const auto found = kCommands.find(topic);
  // The topic must name a real command; an unknown word is refused rather than answered with the
  // general help.
  if (found == kCommands.end()) {
    throw TUsageError(Tr("unknown command '{1}'", {topic}));
  }
  help.helpTopic = found->second;
  return help;
}

// The window's question before it restores the factory settings, which --yes answers.
constexpr const char* kFactoryQuestion = "Czy na pewno przywrócić ustawienia domyślne?";

// Every rule in Validate goes through Require, so the first broken rule ends the parse with its
// message.
void Require(bool condition, const std::string& message) {
  if (!condition) {
    throw TUsageError(message);
  }
}

// Returns the empty string for a kind absent from kCommands, such as Version.
const char* CommandName(TCommandKind kind) {
  for (const auto& [name, k] : kCommands) {
    if (k == kind) {
      return name.c_str();
    }
  }
  return "";
}

// These commands talk to modules. They need a port, may take --trace and take no file arguments.
bool IsDeviceCommand(TCommandKind kind) {
  return kind == TCommandKind::Read || kind == TCommandKind::Write || kind == TCommandKind::Reset ||
         kind == TCommandKind::Provision;
}

// The commands that send the login password to modules.
bool TakesPassword(TCommandKind kind) {
  return kind == TCommandKind::Write || kind == TCommandKind::Provision;
}

// The variable's value; unset and set to nothing are told apart only where allowEmpty says so.
std::optional<std::string> Environment(const char* name, bool allowEmpty = false) {
  // Example: a variable set to "" gives nullopt by default, but gives "" when allowEmpty is true.
  const char* value = std::getenv(name);
  if (value == nullptr || (*value == '\0' && !allowEmpty)) {
    return std::nullopt;
  }
  return std::string(value);
}

void AddPort(TCommandLine& line, const std::string& value, const std::string& source) {
  // ParsePortArgument returns nothing for text that names no port. The message lists the accepted
  // spellings.
  const auto port = ParsePortArgument(value);
  if (!port) {
    throw TUsageError(
        Tr("{1} '{2}' names no port: give \"COM 5\", \"COM5\", \"5\" (1 to 65535), a "
           "device path, rfc2217://host:port or tcp://host:port",
           {source, value}));
  }
  // Duplicates are found by the parsed label, not by the text given, so two spellings that produce
  // the same label are refused.
  for (const TPortTarget& other : line.ports) {
    if (other.label == port->label) {
      throw TUsageError(Tr("--port {1} given twice", {port->label}));
    }
  }
  line.ports.push_back(*port);
}

void CheckPerPortName(const TCommandLine& line, const std::string& option,
                      const std::string& name) {
  // With one port, an empty name, or kStandardStream, any name will do. With several ports, the
  // name must contain kPortPlaceholder; otherwise every port would write the same file.
  if (!name.empty() && name != kStandardStream && line.ports.size() > 1 &&
      name.find(kPortPlaceholder) == std::string::npos) {
    throw TUsageError(
        Tr("{1} with several ports needs {2} in the file name, so each port gets its own file",
           {option, kPortPlaceholder}));
  }
}

// Counts the password options given. Example: --password TEXT together with --password-stdin
// counts 2, which write and provision refuse.
int PasswordSources(const TCommandLine& line) {
  return (line.password ? 1 : 0) + (line.passwordFile.empty() ? 0 : 1) +
         (line.passwordStdin ? 1 : 0);
}

// Runs after the environment has filled in defaults, so a port from the variable counts as --port.
// Non-device commands never read that variable, so the first rule trips only on an explicit
// --port.
void Validate(TCommandLine& line) {
  const std::string command = CommandName(line.kind);
  const bool device = IsDeviceCommand(line.kind);
  Require(device || line.ports.empty(), Tr("--port does not apply to {1}", {command}));
  // --all-ports stands in for --port, but only under provision --watch.
  Require(!device || !line.ports.empty() || line.allPorts,
          Tr("{1} needs --port (or the variable {2})", {command, kPortVariable}));
  Require(device || !line.trace, Tr("--trace applies to read, write and reset only"));
  const bool provision = line.kind == TCommandKind::Provision;
  const bool report = line.kind == TCommandKind::Report;
  Require(provision || (line.profile.empty() && line.units.empty() && line.ipRange.empty() &&
                        line.station.empty() && !line.watch && !line.retryFailed),
          Tr("--profile, --units, --ip-range, --station, --watch and --retry-failed apply to "
             "provision only"));
  Require(provision || !line.stopAfter, Tr("--stop-after applies to provision only"));
  Require(!line.allPorts || (provision && line.watch),
          Tr("--all-ports applies to provision --watch only"));
  Require(!line.probePeriod || (provision && line.watch),
          Tr("--probe-ms applies to provision --watch only"));
  Require(provision || report || line.db.empty(), Tr("--db applies to provision and report only"));
  Require(report || (!line.failedOnly && !line.history),
          Tr("--failed and --history apply to report only"));
  const bool textOrJson = line.format == TReadFormat::Text || line.format == TReadFormat::Json;
  // Provision prints text or JSON lines. Report accepts csv, excel or json, and when --format is
  // not given its format was already set to Csv. Every other command keeps to text or json.
  Require(!provision || line.format == TReadFormat::Text || line.format == TReadFormat::JsonLines,
          Tr("provision prints --format text or jsonl"));
  Require(!report || !line.formatGiven || line.format == TReadFormat::Csv ||
              line.format == TReadFormat::Excel || line.format == TReadFormat::Json,
          Tr("report prints --format csv, excel or json"));
  Require(provision || report || textOrJson,
          Tr("--format jsonl applies to provision, and csv and excel to report"));
  Require(line.kind == TCommandKind::Read || report || line.out.empty(),
          Tr("--out applies to read and report only"));
  Require(line.kind == TCommandKind::Read || line.json.empty(),
          Tr("--json is the input of write and the output of read"));
  // Show, convert, diff, set and get accept --format text only, whether the value is given or left
  // as the default.
  Require(device || report || line.kind == TCommandKind::Ports || line.format == TReadFormat::Text,
          Tr("--format applies to ports, read, write, reset, provision and report only"));
  Require(device || line.kind == TCommandKind::Ports || line.settings.empty(),
          Tr("--settings applies to ports, read, write and reset only"));
  Require(!(line.quiet && line.verbose), Tr("--quiet and --verbose contradict each other"));
  const bool write = line.kind == TCommandKind::Write;
  // The password variable is read only for write and provision, so this rule trips only on options
  // actually given.
  Require(TakesPassword(line.kind) || (PasswordSources(line) == 0 && !line.allowEmptyPassword),
          Tr("--password, --password-file, --password-stdin and --allow-empty-password apply to "
             "write and provision only"));
  Require(write || (line.in.empty() && !line.verify && line.backup.empty()),
          Tr("--in, --verify and --backup apply to write only"));
  Require(line.kind == TCommandKind::Reset || !line.yes, Tr("--yes applies to reset only"));

  switch (line.kind) {
    case TCommandKind::Help:
    case TCommandKind::Version:
    case TCommandKind::Ports:
      Require(line.files.empty(), Tr("{1} takes no file", {command}));
      break;
    case TCommandKind::Read:
      CheckPerPortName(line, "--out", line.out);
      CheckPerPortName(line, "--json", line.json);
      Require(line.json != kStandardStream || line.format == TReadFormat::Text,
              Tr("--json - and --format json both print to standard output; choose one"));
      break;
    case TCommandKind::Write:
      // Exactly one of --in and --json must be given; both, or neither, are refused.
      Require(line.in.empty() != line.jsonIn.empty(),
              Tr("write needs the configuration: either --in FILE.eth or --json FILE.json"));
      Require(PasswordSources(line) <= 1,
              Tr("give the password once: --password, --password-file or --password-stdin"));
      Require(PasswordSources(line) == 1,
              Tr("write needs the module's login password, which configuration files do not "
                 "keep: --password-file FILE, --password-stdin, the variable {1} or --password "
                 "TEXT",
                 {kPasswordVariable}));
      // Both options read standard input, and only one of them can consume it.
      Require(!(line.passwordStdin && line.jsonIn == kStandardStream),
              Tr("--password-stdin and --json - cannot both read standard input"));
      CheckPerPortName(line, "--backup", line.backup);
      // The backup's format comes from its file extension, so a name without .eth or .json is
      // refused here.
      Require(line.backup.empty() || ConfigFileKind(line.backup).has_value(),
              Tr("--backup needs a file name ending in .eth or .json"));
      break;
    case TCommandKind::Provision:
      Require(!line.profile.empty(),
              Tr("provision needs the site's configuration: --profile FILE.eth or FILE.json"));
      Require(!line.db.empty(), Tr("provision needs the record's database: --db URL"));
      Require(PasswordSources(line) <= 1,
              Tr("give the password once: --password, --password-file or --password-stdin"));
      Require(PasswordSources(line) == 1,
              Tr("provision needs the login password the units get: --password-file FILE, "
                 "--password-stdin or the variable {1}",
                 {kPasswordVariable}));
      break;
    case TCommandKind::Report:
      Require(!line.db.empty(), Tr("report needs the record's database: --db URL"));
      Require(line.files.empty(), Tr("{1} takes no file", {command}));
      break;
    case TCommandKind::Reset:
      Require(line.yes,
              Tr("reset restores the module's factory settings (\"{1}\"); confirm with --yes",
                 {kFactoryQuestion}));
      break;
    case TCommandKind::Show:
      Require(line.files.size() == 1, Tr("show takes one file"));
      break;
    case TCommandKind::Convert:
    case TCommandKind::Diff:
      Require(line.files.size() == 2, Tr("{1} takes two files", {command}));
      break;
    case TCommandKind::Set:
      Require(line.files.size() >= 2, Tr("set takes a file and at least one FIELD=VALUE"));
      break;
    case TCommandKind::Get:
      Require(line.files.size() == 2, Tr("get takes a file and one field, such as Config.IP"));
      break;
  }
  // Checked after the per-command rules, so a device command given a stray positional argument is
  // refused with that argument named.
  if (device && !line.files.empty()) {
    throw TUsageError(Tr("{1} takes no file argument: {2}", {command, line.files.front()}));
  }
}

// The option a message of the library is about: the first of its words that names an option,
// with or without the dashes ("--out: At Most 1 required but received 2", "trace was given a
// disallowed flag override").
const CLI::Option* OptionNamedIn(const CLI::App& app, const std::string& message) {
  // Splits the message at spaces and strips trailing ':' or ','. Each word is tried as it stands,
  // with "--" and with "-". Example: "trace" does not match, but "--trace" does.
  std::size_t start = 0;
  while (start < message.size()) {
    // When find returns npos, min clamps the word's end to the message's end.
    const std::size_t end = std::min(message.find(' ', start), message.size());
    std::string word = message.substr(start, end - start);
    while (!word.empty() && (word.back() == ':' || word.back() == ',')) {
      word.pop_back();
    }
    for (const std::string& name : {word, "--" + word, "-" + word}) {
      const CLI::Option* option = name.size() > 1 ? app.get_option_no_throw(name) : nullptr;
      // Positionals such as "command" and "files" have no long names, so they are never taken as
      // the option the message is about.
      if (option != nullptr && !option->get_lnames().empty()) {
        return option;
      }
    }
    start = end + 1;
  }
  return nullptr;
}

// The library's refusal in the tool's own words, so it reads in the run's language: the library
// says what kind of fault it found, and the arguments and options tell the rest.
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& error) {
  // An extras error means some arguments matched no option or positional; remaining() lists them
  // in the message.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::string extras;
    for (const std::string& extra : app.remaining()) {
      extras += (extras.empty() ? "" : " ") + extra;
    }
    return app.remaining().size() == 1 ? Tr("unknown option {1}", {extras})
                                       : Tr("unknown options {1}", {extras});
  }
  const CLI::Option* option = OptionNamedIn(app, error.what());
  if (option == nullptr) {
    return Tr("the arguments do not make a command line this tool reads");
  }
  const std::string name = option->get_name();
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    const std::string value = option->results().empty() ? "" : option->results().back();
    return Tr("{1} does not take the value '{2}'", {name, value});
  }
  // A flag (maximum zero values) named in an error was given a value, as in --trace=1, which
  // disable_flag_override refuses.
  if (option->get_expected_max() == 0) {
    return Tr("{1} takes no value", {name});
  }
  return option->count() > 1 ? Tr("{1} given more than once", {name})
                             : Tr("{1} needs a value", {name});
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // The options are the same for every command; Validate says which apply to which. --help
  // prints the tool's own text, so the library's generated one is switched off.
  CLI::App app;
  // Called without arguments, set_help_flag removes the library's help flag, so -h,--help below is
  // an ordinary flag.
  app.set_help_flag();
  // Keeps arguments that begin with '/', such as device paths, from being read as options.
  app.allow_windows_style_options(false);
  TCommandLine line;
  bool help = false;
  bool version = false;
  std::string command;
  std::vector<std::string> ports;
  std::string json;
  std::string format = "text";
  int probeMs = 0;
  // disable_flag_override refuses forms such as --quiet=false, so a flag is only ever switched on.
  app.add_flag("-h,--help", help)->disable_flag_override();
  app.add_flag("-V,--version", version)->disable_flag_override();
  app.add_flag("-q,--quiet", line.quiet)->disable_flag_override();
  app.add_flag("-v,--verbose", line.verbose)->disable_flag_override();
  app.add_flag("--trace", line.trace)->disable_flag_override();
  app.add_flag("--verify", line.verify)->disable_flag_override();
  app.add_flag("--yes", line.yes)->disable_flag_override();
  app.add_flag("--password-stdin", line.passwordStdin)->disable_flag_override();
  app.add_flag("--allow-empty-password", line.allowEmptyPassword)->disable_flag_override();
  // Each --port takes one value. Several ports need --port repeated; a following word goes to the
  // positionals instead.
  app.add_option("-p,--port", ports)->allow_extra_args(false);
  app.add_flag("--watch", line.watch)->disable_flag_override();
  app.add_flag("--retry-failed", line.retryFailed)->disable_flag_override();
  app.add_flag("--all-ports", line.allPorts)->disable_flag_override();
  app.add_flag("--failed", line.failedOnly)->disable_flag_override();
  app.add_flag("--history", line.history)->disable_flag_override();
  app.add_option("--format", format)
      ->check(CLI::IsMember({"text", "json", "jsonl", "csv", "excel"}));
  app.add_option("--profile", line.profile);
  app.add_option("--db", line.db);
  app.add_option("--units", line.units);
  app.add_option("--ip-range", line.ipRange);
  app.add_option("--station", line.station);
  // Values outside 10 to 60000 are a validation error, reported as "does not take the value".
  app.add_option("--probe-ms", probeMs)->check(CLI::Range(10, 60000));
  std::string stopAfter;
  app.add_option("--stop-after", stopAfter);
  app.add_option("--out", line.out);
  app.add_option("--json", json);
  app.add_option("--in", line.in);
  app.add_option("--backup", line.backup);
  app.add_option("--password", line.password);
  app.add_option("--password-file", line.passwordFile);
  app.add_option("--settings", line.settings);
  // The first positional word becomes the command, and the rest go to files.
  app.add_option("command", command);
  app.add_option("files", line.files);
  try {
    // The library takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    throw TUsageError(ParseErrorText(app, e));
  }
  const auto found = kCommands.find(command);
  if (!command.empty() && found == kCommands.end()) {
    throw TUsageError(Tr("unknown command '{1}'", {command}));
  }
  // When help is set and the command is unknown, the command is empty, because a non-empty unknown
  // word already threw above. In that case, and for the help command itself, HelpLine takes its
  // topic from files.
  if (help || (found != kCommands.end() && found->second == TCommandKind::Help)) {
    return HelpLine(help || found == kCommands.end() ? command : std::string(), line.files);
  }
  // Checked after help, so --help wins over --version. Any command word given with --version is
  // ignored.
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
        std::pair{"--settings", &line.settings}, std::pair{"--profile", &line.profile},
        std::pair{"--db", &line.db}, std::pair{"--units", &line.units},
        std::pair{"--ip-range", &line.ipRange}, std::pair{"--station", &line.station}}) {
    // app.count tells an option given as "" apart from one not given at all; only the former is
    // refused.
    if (app.count(name) > 0 && value->empty()) {
      throw TUsageError(Tr("{1} needs a non-empty value", {name}));
    }
  }
  if (app.count("--probe-ms") > 0) {
    line.probePeriod = std::chrono::milliseconds(probeMs);
  }
  if (app.count("--stop-after") > 0) {
    // At most six digits, so the value stays within int and below 999999. Example: "12a" and
    // "1000000" are both refused, while "0" is accepted.
    const bool digits = !stopAfter.empty() && stopAfter.size() <= 6 &&
                        stopAfter.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
      throw TUsageError(
          Tr("--stop-after takes a number of failures in a row, up to 999999 (0: never stop)"));
    }
    line.stopAfter = std::stoi(stopAfter);
  }
  line.formatGiven = app.count("--format") > 0;
  // IsMember already limited the text, so the last branch covers "text" only.
  line.format = format == "json"    ? TReadFormat::Json
                : format == "jsonl" ? TReadFormat::JsonLines
                : format == "csv"   ? TReadFormat::Csv
                : format == "excel" ? TReadFormat::Excel
                                    : TReadFormat::Text;
  if (line.kind == TCommandKind::Report && !line.formatGiven) {
    // Report's default output is CSV, which Validate accepts because formatGiven is false.
    line.format = TReadFormat::Csv;
  }
  // The variables stand in only where the option belongs and was not given.
  if (IsDeviceCommand(line.kind) && line.ports.empty() && !line.allPorts) {
    if (const auto port = Environment(kPortVariable)) {
      AddPort(line, *port, kPortVariable);
    }
  }
  // A variable set to nothing is taken as the empty password, which the password's own checks
  // then refuse unless --allow-empty-password, rather than reported as no password at all.
  if (TakesPassword(line.kind) && PasswordSources(line) == 0) {
    line.password = Environment(kPasswordVariable, true);
    line.passwordFromEnvironment = line.password.has_value();
  }
  // --json is the output of read and the input of write.
  if (line.kind == TCommandKind::Write) {
    // The same --json option feeds jsonIn for write and json for every other command, which
    // Validate then limits to read.
    line.jsonIn = json;
  } else {
    line.json = json;
  }
  // Validation comes last, so the values taken from variables and defaults are checked too.
  Validate(line);
  return line;
}

// Replaces every occurrence of kPortPlaceholder with the port's file label.
std::string FileNameForPort(const std::string& pattern, const TPortTarget& port) {
  std::string name = pattern;
  const std::string placeholder = kPortPlaceholder;
  for (std::size_t at = name.find(placeholder); at != std::string::npos;
       at = name.find(placeholder, at)) {
    name.replace(at, placeholder.size(), port.FileLabel());
    // The search resumes after the inserted label, so a label that itself contains the placeholder
    // is not expanded again.
    at += port.FileLabel().size();
  }
  return name;
}

}  // namespace ethconf::cli
