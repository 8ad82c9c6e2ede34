#include "tools/soak/cli_chain.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "config/eth_file.h"
#include "protocol/texts.h"
#include "serial/link_texts.h"

namespace ethconf::soak {
namespace {

// The tool's exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitDevice = 1;
constexpr int kExitPort = 3;

ByteString ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return ByteString(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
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
      args = {"read", "--port", device, "--out", saved.string()};
      break;
    case TChainKind::WriteVerify: {
      const TEthFileImage image = EthFileImage(plan.written);
      std::ofstream(toWrite, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()), image.size());
      // The password goes through a file, as a script keeps it off the command line.
      const std::filesystem::path password = folder / "password";
      std::ofstream(password) << plan.values.loginPassword << '\n';
      args = {"write",           "--port",          device,    "--in", toWrite.string(),
              "--password-file", password.string(), "--verify"};
      break;
    }
    case TChainKind::Reset:
      args = {"reset", "--port", device, "--yes"};
      break;
  }

  TCliObservation seen;
  {
    TChildProcess tool(cli, args, errors.string());
    // The tool caps an operation at a minute without progress; a run twice as long hangs.
    seen.output = tool.ReadAll(std::chrono::seconds(150));
    seen.end = tool.Wait(std::chrono::seconds(5));
  }
  const ByteString errorText = ReadBytes(errors);
  seen.output.append(errorText.begin(), errorText.end());
  if (!seen.end.exited) {
    return seen;
  }
  const std::string& text = seen.output;
  if (seen.end.status == kExitOk) {
    seen.outcome = TOutcome::Success;
    if (plan.kind == TChainKind::Read) {
      const TEthFileImage expected = EthFileImage(plan.initial);
      const ByteString file = ReadBytes(saved);
      seen.dataMatches = file == ByteString(expected.begin(), expected.end());
    }
  } else if (seen.end.status == kExitPort) {
    seen.outcome = TOutcome::PortError;
  } else if (seen.end.status == kExitDevice) {
    if (Holds(text, texts::kWriteError)) {
      seen.outcome = TOutcome::Refused;
    } else if (Holds(text, texts::kNoResponse)) {
      seen.outcome = Holds(text, link_texts::kReadError) ? TOutcome::Unplug
                     : Holds(text, texts::kFrameSize) || Holds(text, texts::kFrameFormat) ||
                             Holds(text, texts::kFrameChecksum)
                         ? TOutcome::FrameErrorTimeOut
                         : TOutcome::TimeOut;
    } else if (Holds(text, "verification failed")) {
      seen.outcome = TOutcome::VerifyMismatch;
    }
  }
  return seen;
}

}  // namespace ethconf::soak
