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

// The tool's words for each end of a chain and each broken frame, by kind. The Polish catalogue
// gives back the window's own text for each exactly; a test holds it to that.
struct TEndWords {
  TChainEnd end;
  const char* english;
};
const TEndWords kEndWords[] = {
    {TChainEnd::ReadDone, Marked("Reading the configuration from the device succeeded.")},
    {TChainEnd::WriteDone, Marked("Writing the configuration to the device succeeded.")},
    {TChainEnd::FactoryDone, Marked("Restoring the device's factory settings succeeded.")},
    {TChainEnd::Refused, Marked("Error writing the configuration to the device!")},
    {TChainEnd::TimeOut, Marked("The device does not respond!")},
    {TChainEnd::OpenFailed, Marked("Error opening the port!")},
    {TChainEnd::CloseFailed, Marked("Error closing the port!")},
};

struct TFrameWords {
  TFrameCheck check;
  const char* english;
};
const TFrameWords kFrameWords[] = {
    {TFrameCheck::BadSize, Marked("Invalid frame size!")},
    {TFrameCheck::BadFormat, Marked("Invalid frame format!")},
    {TFrameCheck::BadChecksum, Marked("Invalid frame checksum!")},
};

// The file boxes' texts, which are no outcome of a chain.
const TTranslated kFileTexts[] = {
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

// The link's cause of a flood, link_texts::kFlooded, in the run's language.
const char* const kFloodedWords =
    Marked("the port sends more than the tool can take: 1 MiB of received bytes wait");

}  // namespace

std::string ChainEndWords(TChainEnd end) {
  for (const TEndWords& words : kEndWords) {
    if (words.end == end) {
      return Tr(words.english);
    }
  }
  return std::string(ChainEndText(end));
}

std::string FrameCheckWords(TFrameCheck check) {
  for (const TFrameWords& words : kFrameWords) {
    if (words.check == check) {
      return Tr(words.english);
    }
  }
  return std::string(FrameCheckText(check));
}

std::string FileText(const char* polish) {
  for (const TTranslated& text : kFileTexts) {
    if (std::string_view(polish) == text.system) {
      return Tr(text.english);
    }
  }
  return polish;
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

std::string LostDeviceWords(TLinkErrorKind kind, std::string_view reason) {
  std::string words = kind == TLinkErrorKind::WriteFailed ? Tr("writing to the device failed")
                                                          : Tr("reading from the device failed");
  if (!reason.empty()) {
    // The link's own cause is the tool's text; the device's words are the device's.
    words +=
        " (" + (kind == TLinkErrorKind::Flooded ? Tr(kFloodedWords) : std::string(reason)) + ")";
  }
  return words;
}

}  // namespace ethconf::cli
