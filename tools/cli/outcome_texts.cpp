#include "tools/cli/outcome_texts.h"

#include <algorithm>

#include "config/texts.h"
#include "protocol/status_texts.h"
#include "protocol/texts.h"
#include "serial/link_texts.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

struct TTranslated {
  const char* system;
  const char* english;
};

// The Polish catalogue gives back each system text exactly; a test holds it to that.
const TTranslated kSystemTexts[] = {
    {texts::kReadDone, Marked("Reading the configuration from the device succeeded.")},
    {texts::kWriteDone, Marked("Writing the configuration to the device succeeded.")},
    {texts::kFactoryDone, Marked("Restoring the device's factory settings succeeded.")},
    {texts::kWriteError, Marked("Error writing the configuration to the device!")},
    {texts::kNoResponse, Marked("The device does not respond!")},
    {texts::kPortOpenError, Marked("Error opening the port!")},
    {texts::kPortCloseError, Marked("Error closing the port!")},
    {texts::kFrameSize, Marked("Invalid frame size!")},
    {texts::kFrameFormat, Marked("Invalid frame format!")},
    {texts::kFrameChecksum, Marked("Invalid frame checksum!")},
    {texts::kFileLoadError, Marked("Cannot load the configuration file!")},
    {texts::kFileSaveError, Marked("Cannot save the configuration file!")},
};

// The link status texts modules are known to send, as the module's bytes (its code page is
// 1250 whatever the system's is), and their English; any other is shown as the module sent it.
const TTranslated kModuleStatusTexts[] = {
    {"Po\xB3\xB9"
     "czony z sieci\xB9",
     Marked("Connected to the network")},
};

// The link's texts for a failure on an open port.
const TTranslated kLinkTexts[] = {
    {link_texts::kReadError, Marked("reading from the device failed")},
    {link_texts::kWriteError, Marked("writing to the device failed")},
    {link_texts::kFlooded,
     Marked("the port sends more than the tool can take: 1 MiB of received bytes wait")},
};

// The link's text without its leading code ("ie_Open - ").
std::string_view WithoutCode(std::string_view cause) {
  const std::size_t dash = cause.find(" - ");
  return cause.starts_with("ie_") && dash != std::string_view::npos ? cause.substr(dash + 3)
                                                                    : cause;
}

}  // namespace

std::string SystemText(std::string_view polish) {
  for (const TTranslated& text : kSystemTexts) {
    if (polish == text.system) {
      return Tr(text.english);
    }
  }
  return std::string(polish);
}

std::string ModuleStatusText(ByteView field) {
  // The module's bytes are compared, not their decoding: on a Western Windows the system's code
  // page would make "Połączony" of them, which no table entry matches.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  const std::string_view bytes(reinterpret_cast<const char*>(field.data()),
                               static_cast<std::size_t>(end - field.begin()));
  for (const TTranslated& known : kModuleStatusTexts) {
    if (bytes == known.system) {
      return Tr(known.english);
    }
  }
  return CharFieldText(field);
}

std::string PortOpenCause(const TSessionOutcome& outcome, const std::string& label) {
  switch (outcome.portError) {
    case TPortErrorKind::Missing:
      return Tr("{1} does not exist", {label});
    case TPortErrorKind::Busy:
      return Tr("{1} is in use by another program", {label});
    case TPortErrorKind::NoPermission:
      return Tr(
          "no permission to open {1}; on Linux the members of the group dialout may open serial "
          "ports (sudo usermod -aG dialout $USER, then log in again)",
          {label});
    case TPortErrorKind::Network: {
      const std::string cause =
          Tr("the server of {1} cannot be reached: {2}", {label, outcome.reason});
      // What the server said is its own and quoted apart; the cause is what the link saw.
      return outcome.peerText.empty()
                 ? cause
                 : Tr("{1}; the server said: \"{2}\"", {cause, outcome.peerText});
    }
    case TPortErrorKind::None:
    case TPortErrorKind::Other:
      break;
  }
  return outcome.reason.empty() ? std::string() : Tr("{1}: {2}", {label, outcome.reason});
}

std::string LinkFailureText(std::string_view cause) {
  for (const TTranslated& text : kLinkTexts) {
    const std::string_view known = text.system;
    if (!cause.starts_with(known)) {
      continue;
    }
    // "Device read error (cause)": the cause may be one of the link's texts too.
    std::string_view rest = cause.substr(known.size());
    if (rest.starts_with(" (") && rest.ends_with(")")) {
      return Tr(text.english) + " (" + LinkFailureText(rest.substr(2, rest.size() - 3)) + ")";
    }
    return Tr(text.english) + std::string(rest);
  }
  return std::string(WithoutCode(cause));
}

}  // namespace ethconf::cli
