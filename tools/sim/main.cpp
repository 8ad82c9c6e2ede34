// ethconf-sim: the Ethernet module simulated on a pseudo-terminal, reachable as a numbered port.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "serial/port_names.h"
#include "tools/sim/pty_endpoint.h"
#include "tools/sim/sim_options.h"
#include "tools/sim/sim_server.h"
#include "tools/sim/sim_state_file.h"

namespace {

using namespace ethconf;
using namespace ethconf::sim;

// Atomic because the signal handler reads it while Serve sets and clears it.
std::atomic<TSimServer*> g_server{nullptr};

extern "C" void OnStopSignal(int) {
  if (TSimServer* server = g_server.load()) {
    server->Stop();
  }
}

// sa_flags stays 0 (no SA_RESTART), so a blocking call interrupted by one of these signals fails
// with EINTR instead of resuming.
void SetStopHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

int Serve(const TSimOptions& options) {
  TDeviceRecords records = FactoryDefaults();
  std::string error;
  // Saving right after loading means a state file that cannot be written stops the run at start
  // with status 2, not at the first change.
  if (!options.stateFile.empty() && (!LoadStateFile(options.stateFile, records, error) ||
                                     !SaveStateFile(options.stateFile, records, error))) {
    std::fprintf(stderr, "ethconf-sim: %s\n", error.c_str());
    return 2;
  }
  TSimulatedModule module(records, options.behaviour, options.units);
  if (!options.stateFile.empty()) {
    // A failed save only prints an error; the module keeps serving. The lambda holds options by
    // reference, and options outlives the module.
    module.SetChangeHandler([&options](const TDeviceRecords& changed) {
      std::string saveError;
      if (!SaveStateFile(options.stateFile, changed, saveError)) {
        std::fprintf(stderr, "ethconf-sim: %s\n", saveError.c_str());
      }
    });
  }
  TSimTrace trace(options.trace ? stderr : nullptr);

  TPtyEndpoint pty;
  const TPortLink link(PortFolder(), pty.SlaveName(), options.port);
  TSimServer server(module, options.timing, options.faults, trace);
  // The server is stored before the handlers are installed, so a stop signal always finds a server
  // to stop.
  g_server.store(&server);
  SetStopHandlers(OnStopSignal);
  // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Flushed at once because Run blocks until the end, and whoever reads this line needs the port
  // name before then.
  std::printf("COM%d %s\n", link.Number(), pty.SlaveName().c_str());
  std::fflush(stdout);
  const TSimServer::TEnd end = server.Run(pty);

  // The handlers are reset before the pointer is cleared, so no handler sees a server that is
  // about to be destroyed.
  SetStopHandlers(SIG_DFL);
  g_server.store(nullptr);
  if (end == TSimServer::TEnd::HungUp) {
    std::fprintf(stderr, "ethconf-sim: hung up the line as asked\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  TSimOptions options;
  std::string error;
  if (!ParseSimOptions(args, options, error)) {
    std::fprintf(stderr, "ethconf-sim: %s\nTry 'ethconf-sim --help'.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(SimUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(SimVersionText().c_str(), stdout);
    return 0;
  }
  // Exit statuses: 2 for bad options or a state file that fails, 1 for an exception, 0 otherwise.
  try {
    return Serve(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ethconf-sim: %s\n", e.what());
    return 1;
  }
}
