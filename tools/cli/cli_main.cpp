/*
 * Turns the tool's arguments into an exit code. ParseCommandLine builds the command line, and a
 * usage fault ends the run with kExitUsage before anything else happens. A copy of the console
 * then takes --quiet and --verbose. Commands that open ports first load the window's settings
 * file, apply its [Ports] URLs to the port targets and, under --verbose, note where each port
 * leads. The switch then hands the line to the command's runner, whose return value is the exit
 * code.
 */
#include "tools/cli/cli_main.h"

#include <exception>

#include "config/utf8_path.h"
#include "serial/port_names.h"
#include "tools/cli/binary_output.h"
#include "tools/cli/command_line.h"
#include "tools/cli/device_commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/file_commands.h"
#include "tools/cli/help_text.h"
#include "tools/cli/messages.h"
#include "tools/cli/password_source.h"
#include "tools/cli/ports_command.h"
#include "tools/cli/provision_command.h"
#include "tools/cli/report_command.h"
#include "tools/cli/window_settings.h"

namespace ethconf::cli {
namespace {

// Only these commands load the settings file. For the others, settings stays default-constructed
// and is never read.
bool UsesPortMap(TCommandKind kind) {
  return kind == TCommandKind::Ports || kind == TCommandKind::Read || kind == TCommandKind::Write ||
         kind == TCommandKind::Reset || kind == TCommandKind::Provision;
}

// The device a port number opens, for --verbose; the map may refuse a number it cannot name.
std::string DeviceOfNumber(std::uint16_t number) {
  // DeviceNameForPort can throw for a number it cannot name. The exception's text then stands in
  // for the device, so the verbose note still prints and the run goes on.
  try {
    return DeviceNameForPort(number);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// For --verbose: where each port leads and where the password comes from.
void NoteTargets(const TCommandLine& line, const TWindowSettings& settings,
                 const TConsole& console) {
  for (const TPortTarget& port : line.ports) {
    // A port is one of three things: a URL taken from the settings file, a bare number opened
    // through the platform's port names, or a path or URL given as it stands.
    if (port.fromSettings) {
      console.Note(port.label + ": " +
                   Tr("{1} (from [Ports] of {2})", {port.devicePath, PathUtf8(settings.path)}));
    } else if (port.devicePath.empty()) {
      console.Note(port.label + ": " + DeviceOfNumber(port.number));
    } else {
      console.Note(port.label + ": " + Tr("opened as given"));
    }
  }
  // Only write and provision take a password, so only they note where it came from.
  if (line.kind == TCommandKind::Write || line.kind == TCommandKind::Provision) {
    console.Note(Tr("password: from {1}", {PasswordSourceName(line)}));
  }
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const TConsole& standard) {
  TCommandLine line;
  // A run with no command gets the short usage alone. Any other usage fault gets the tool's prefix
  // and a pointer to --help.
  try {
    line = ParseCommandLine(args);
  } catch (const TMissingCommand&) {
    standard.Error(ShortUsageText());
    return kExitUsage;
  } catch (const TUsageError& e) {
    standard.Error(std::string("ethconf-cli: ") + e.what() + "\n" +
                   Tr("Try 'ethconf-cli --help'."));
    return kExitUsage;
  }
  TConsole console = standard;
  console.quiet = line.quiet;
  console.verbose = line.verbose;
  // JSON, JSON lines and the report's tables are file formats: their bytes go out as they are.
  if (line.format != TReadFormat::Text || line.json == kStandardStream) {
    UseBinaryMode(console.out);
  }

  TWindowSettings settings;
  if (UsesPortMap(line.kind)) {
    settings = LoadWindowSettings(ChosenSettingsPath(line.settings));
    const bool named = !line.settings.empty();
    // There are two cases. If a settings file named with --settings is missing, the run stops with
    // kExitFile and the message "no such file". If the window's own file is missing, the run gets
    // only the "(not found)" note; if it is unreadable, the run gets a warning and goes on with
    // local ports.
    if (!settings.problem.empty() || (named && !settings.found)) {
      const std::string problem = settings.problem.empty() ? Tr("no such file") : settings.problem;
      // A file named on the command line must be there; the window's own may be missing or
      // unreadable and only takes the numbers' URLs with it.
      if (named) {
        console.Error(PathUtf8(settings.path) + ": " +
                      Tr("cannot read the settings file: {1}", {problem}));
        return kExitFile;
      }
      console.Warning(
          PathUtf8(settings.path) + ": " +
          Tr("cannot read the settings file ({1}); port numbers open local ports only", {problem}));
    }
    console.Note(settings.found
                     ? Tr("settings file: {1} ({2} entries in [Ports])",
                          {PathUtf8(settings.path), std::to_string(settings.portUrls.size())})
                     : Tr("settings file: {1} (not found)", {PathUtf8(settings.path)}));
    // ApplyPortUrls must run before NoteTargets, whose notes read each port's fromSettings and
    // devicePath.
    ApplyPortUrls(line.ports, settings.portUrls);
    NoteTargets(line, settings, console);
  }

  switch (line.kind) {
    case TCommandKind::Help:
      console.Print(line.helpTopic ? CommandHelpText(*line.helpTopic) : UsageText());
      return kExitOk;
    case TCommandKind::Version:
      console.Print(VersionText());
      return kExitOk;
    case TCommandKind::Ports:
      return RunPorts(line, settings, console);
    case TCommandKind::Read:
      return RunRead(line, console);
    case TCommandKind::Write:
      return RunWrite(line, console);
    case TCommandKind::Reset:
      return RunReset(line, console);
    case TCommandKind::Show:
      return RunShow(line, console);
    case TCommandKind::Convert:
      return RunConvert(line, console);
    case TCommandKind::Diff:
      return RunDiff(line, console);
    case TCommandKind::Set:
      return RunSet(line, console);
    case TCommandKind::Get:
      return RunGet(line, console);
    case TCommandKind::Provision:
      return RunProvision(line, console);
    case TCommandKind::Report:
      return RunReport(line, console);
  }
  // Reached only for a kind outside the listed cases, which is then treated as a usage fault.
  return kExitUsage;
}

}  // namespace ethconf::cli
