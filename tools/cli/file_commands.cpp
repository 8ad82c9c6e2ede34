/*
 * Runs the commands that need no module, only configuration files. Each takes its paths from
 * line.files by position and loads them with LoadConfigFile. A TConfigFileError, from a load or a
 * save, is printed with its own text and yields kExitFile. A TFieldEditError, from get or set,
 * yields kExitUsage. Warnings about values outside the window's limits are only printed: they
 * change no status and stop no save.
 */
#include "tools/cli/file_commands.h"

#include "tools/cli/config_files.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/field_edit.h"
#include "tools/cli/messages.h"
#include "tools/cli/report_format.h"
#include "tools/cli/window_view.h"

namespace ethconf::cli {
namespace {

// Puts the file's name in front of each warning, as in "site.eth: ..."; an empty list prints
// nothing.
void WarnLimits(const std::string& file, const TDeviceRecords& records, const TConsole& console) {
  for (const std::string& warning : WindowLimitWarnings(records, TLimitUse::File)) {
    console.Warning(file + ": " + warning);
  }
}

}  // namespace

int RunShow(const TCommandLine& line, const TConsole& console) {
  const std::string& file = line.files[0];
  TDeviceRecords records;
  try {
    records = LoadConfigFile(file);
  } catch (const TConfigFileError& e) {
    console.Error(e.what());
    return kExitFile;
  }
  console.Print(ConfigText(records));
  WarnLimits(file, records, console);
  return kExitOk;
}

int RunConvert(const TCommandLine& line, const TConsole& console) {
  const std::string& from = line.files[0];
  const std::string& to = line.files[1];
  // The target's kind is checked before the source is read, so a bad target name costs no load and
  // ends with the usage status rather than kExitFile.
  if (!ConfigFileKind(to)) {
    console.Error(to + ": " + Tr("unknown kind of file; the name must end in .eth or .json"));
    return kExitUsage;
  }
  try {
    const TDeviceRecords records = LoadConfigFile(from);
    WarnLimits(from, records, console);
    SaveConfigFile(to, records);
  } catch (const TConfigFileError& e) {
    console.Error(e.what());
    return kExitFile;
  }
  return kExitOk;
}

int RunDiff(const TCommandLine& line, const TConsole& console) {
  TDeviceRecords a;
  TDeviceRecords b;
  try {
    // Both files are loaded before any comparison; the first one that fails ends the command, and
    // nothing is printed for it.
    a = LoadConfigFile(line.files[0]);
    b = LoadConfigFile(line.files[1]);
  } catch (const TConfigFileError& e) {
    console.Error(e.what());
    return kExitFile;
  }
  const std::vector<std::string> lines = DiffLines(a, b);
  for (const std::string& diff : lines) {
    console.Print(diff + "\n");
  }
  // Identical files print nothing and return kExitOk, so the status alone tells a caller whether
  // the files differ.
  return lines.empty() ? kExitOk : kExitDiffers;
}

int RunGet(const TCommandLine& line, const TConsole& console) {
  try {
    const TDeviceRecords records = LoadConfigFile(line.files[0]);
    // The second argument is the field's path; a TFieldEditError from GetField is reported with
    // the file's name in front and the usage status.
    console.Print(GetField(records, line.files[1]) + "\n");
  } catch (const TConfigFileError& e) {
    console.Error(e.what());
    return kExitFile;
  } catch (const TFieldEditError& e) {
    console.Error(line.files[0] + ": " + e.what());
    return kExitUsage;
  }
  return kExitOk;
}

int RunSet(const TCommandLine& line, const TConsole& console) {
  const std::string& file = line.files[0];
  try {
    TDeviceRecords records = LoadConfigFile(file);
    // Every argument after the file is a FIELD=VALUE pair, applied to the loaded copy; the file is
    // saved only after SetFields returns, so a refused value leaves it as it was.
    SetFields(records, std::vector<std::string>(line.files.begin() + 1, line.files.end()));
    WarnLimits(file, records, console);
    SaveConfigFile(file, records);
  } catch (const TConfigFileError& e) {
    console.Error(e.what());
    return kExitFile;
  } catch (const TFieldEditError& e) {
    console.Error(file + ": " + Tr("{1}; the file is unchanged", {e.what()}));
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace ethconf::cli
