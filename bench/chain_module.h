#pragma once
// The simulated module the chain benchmark runs against: served on a thread of the benchmark, or
// by a simulator of its own (ethconf-sim) behind a port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace ethconf::bench {

// A moment of a chain on the line: a request, or the last byte of its reply, with the frame's
// length on the wire.
struct TLineMark {
  enum class TKind { Request, ReplyDone };
  TKind kind;
  std::size_t bytes;
  TClock::time_point at;
};

// What the module can tell of one chain once it has ended.
struct TModuleRun {
  // When the module received each request and sent each reply's last byte; empty when the module
  // keeps no such record (it runs in a process of its own).
  std::vector<TLineMark> marks;
  // CPU time the module used inside the benchmark's process during the chain, in ms.
  double cpuMs = 0;
};

class IChainModule {
 public:
  virtual ~IChainModule() = default;
  // How the heading names the module and its port.
  virtual std::string Description() const = 0;
  // The port number the chains open, and the device the link opens for it.
  virtual std::uint16_t PortNumber() const = 0;
  virtual std::string DeviceName(std::uint16_t port) const = 0;
  // Called just before each chain, and once it has ended.
  virtual void BeginRun() = 0;
  virtual TModuleRun EndRun() = 0;
};

// The simulator on a thread of this process, on a pseudo-terminal linked in a private port
// folder, paced at the rate with the turnaround. Throws std::runtime_error where the simulator
// cannot serve in-process.
std::unique_ptr<IChainModule> StartInProcessModule(unsigned baud,
                                                   std::chrono::milliseconds turnaround);

// The module a simulator in another process serves behind the port, named as ethconf-cli takes
// it: "COM 5", "COM5", "5" or a device path. Throws std::runtime_error for a name that names no
// port.
std::unique_ptr<IChainModule> ModuleBehindPort(const std::string& name);

}  // namespace ethconf::bench
