// ethconf-cli: reads, writes and resets Ethernet modules from scripts, and keeps their
// configurations as ".eth" files or JSON.

#include <cstdio>
#include <exception>
#include <string>

#include "session/core_dumps.h"
#include "tools/cli/cli_main.h"
#include "tools/cli/interrupts.h"
#include "tools/cli/messages.h"
#include "tools/cli/program_arguments.h"
#include "tools/cli/terminal.h"

int main(int argc, char** argv) {
  // The password may be on the command line or in the environment from the start, is typed or
  // read later, and every chain reads or writes the module's copy.
  ethconf::KeepCoreDumpsOff();
  ethconf::cli::SpeakLanguage(ethconf::cli::UserLanguage());
  try {
    // Before any thread starts: the link's threads must leave the signals to the watcher.
    const ethconf::cli::TInterruptWatch interrupts;
    return ethconf::cli::RunCli(ethconf::cli::ProgramArguments(argc, argv), {});
  } catch (const std::exception& e) {
    ethconf::cli::WriteText(stderr, std::string("ethconf-cli: ") + e.what() + "\n");
    return 1;
  }
}
