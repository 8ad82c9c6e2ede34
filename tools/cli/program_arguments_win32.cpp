/*
 * Returns the arguments after the program name as UTF-8, taken from the wide command line; if
 * Windows cannot split it, the narrow argv is used instead.
 */
#include "tools/cli/program_arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "protocol/win32_text.h"

namespace ethconf::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  }
  std::vector<std::string> arguments;
  // Index 0 is the program's own name, skipped as argv + 1 skips it in the fallback.
  for (int i = 1; i < count; ++i) {
    arguments.push_back(win32::WideToUtf8(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace ethconf::cli
