#include "tools/soak/cli_chain.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/eth_file.h"

namespace ethconf::soak {
namespace {

ByteString ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return ByteString(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The outcome the tool's JSON document gives by its code; the tool tells a time-out apart from
// a lost device, and both from a port that did not open.
TOutcome OutcomeOfCode(const std::string& code) {
  if (code == "ok") {
    return TOutcome::Success;
  }
  if (code == "refused") {
    return TOutcome::Refused;
  }
  if (code == "timeout") {
    return TOutcome::TimeOut;
  }
  if (code == "unplugged") {
    return TOutcome::Unplug;
  }
  if (code == "mismatch") {
    return TOutcome::VerifyMismatch;
  }
  if (code == "port-missing" || code == "port-busy" || code == "no-permission" ||
      code == "network" || code == "port-error") {
    return TOutcome::PortError;
  }
  return TOutcome::None;
}

// The code of the port's document: the last line of standard output.
std::string DocumentCode(const std::string& output) {
  const std::size_t end = output.find_last_not_of('\n');
  if (end == std::string::npos) {
    return {};
  }
  const std::size_t begin = output.rfind('\n', end);
  const auto document = nlohmann::json::parse(
      output.substr(begin == std::string::npos ? 0 : begin + 1, end + 1), nullptr, false);
  if (!document.is_object() || !document.contains("code") || !document["code"].is_string()) {
    return {};
  }
  return document["code"].get<std::string>();
}

}  // namespace

TCliObservation RunCliChain(const std::string& cli, const TChainPlan& plan,
                            const std::string& device, const std::filesystem::path& folder) {
  const std::filesystem::path saved = folder / "read.eth";
  const std::filesystem::path toWrite = folder / "write.eth";
  const std::filesystem::path errors = folder / "cli.err";
  std::filesystem::remove(saved);
  std::vector<std::string> args;
  switch (plan.kind) {
    case TChainKind::Read:
      args = {"read", "--port", device, "--out", saved.string(), "--format", "json"};
      break;
    case TChainKind::WriteVerify: {
      const TEthFileImage image = EthFileImage(plan.written);
      std::ofstream(toWrite, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()), image.size());
      // The password goes through a file, as a script keeps it off the command line.
      const std::filesystem::path password = folder / "password";
      std::ofstream(password) << plan.values.loginPassword << '\n';
      args = {"write",           "--port",          device,     "--in",     toWrite.string(),
              "--password-file", password.string(), "--verify", "--format", "json"};
      break;
    }
    case TChainKind::Reset:
      args = {"reset", "--port", device, "--yes", "--format", "json"};
      break;
  }

  TCliObservation seen;
  {
    TChildProcess tool(cli, args, errors.string());
    // The tool caps an operation at a minute without progress; a run twice as long hangs.
    seen.output = tool.ReadAll(std::chrono::seconds(150));
    seen.end = tool.Wait(std::chrono::seconds(5));
  }
  const std::string code = DocumentCode(seen.output);
  const ByteString errorText = ReadBytes(errors);
  seen.output.append(errorText.begin(), errorText.end());
  if (!seen.end.exited) {
    return seen;
  }
  // A tool that prints no document still claims success by its exit status 0.
  seen.outcome = code.empty() && seen.end.status == 0 ? TOutcome::Success : OutcomeOfCode(code);
  if (seen.outcome == TOutcome::Success && plan.kind == TChainKind::Read) {
    const TEthFileImage expected = EthFileImage(plan.initial);
    const ByteString file = ReadBytes(saved);
    seen.dataMatches = file == ByteString(expected.begin(), expected.end());
  }
  return seen;
}

}  // namespace ethconf::soak
