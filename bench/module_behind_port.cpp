// The module behind a port that a simulator in another process serves: the benchmark knows only
// the port, so the module's side of the line is not on record.

#include <stdexcept>

#include "bench/chain_module.h"
#include "serial/port_names.h"
#include "tools/cli/port_argument.h"

namespace ethconf::bench {
namespace {

class TModuleBehindPort final : public IChainModule {
 public:
  explicit TModuleBehindPort(cli::TPortTarget target) : m_target(std::move(target)) {}

  std::string Description() const override {
    return m_target.label + ", served by a simulator in another process";
  }
  std::uint16_t PortNumber() const override { return m_target.number; }
  std::string DeviceName(std::uint16_t port) const override {
    return m_target.devicePath.empty() ? DeviceNameForPort(port) : m_target.devicePath;
  }
  void BeginRun() override {}
  TModuleRun EndRun() override { return {}; }

 private:
  cli::TPortTarget m_target;
};

}  // namespace

std::unique_ptr<IChainModule> ModuleBehindPort(const std::string& name) {
  std::optional<cli::TPortTarget> target = cli::ParsePortArgument(name);
  if (!target) {
    throw std::runtime_error("--port " + name + " names no port (COM 5, 5 or a device path)");
  }
  return std::make_unique<TModuleBehindPort>(std::move(*target));
}

}  // namespace ethconf::bench
