#pragma once
// What the tool says of an operation's end in the run's language: the system's own texts (in
// Polish exactly as the window shows them), and the causes of a port that did not open or a link
// that failed in plain words, without the link's internal codes (those stay in the trace).

#include <string>
#include <string_view>

#include "protocol/byte_string.h"
#include "protocol/frame_codec.h"
#include "protocol/sequencer_ports.h"
#include "session/session_outcome.h"

namespace ethconf::cli {

// How a chain ended, and what was wrong with a frame, in the run's language: in Polish the
// window's own words for it.
std::string ChainEndWords(TChainEnd end);
std::string FrameCheckWords(TFrameCheck check);
// One of the file boxes' texts (texts::kFileLoadError, texts::kFileSaveError) in the run's
// language.
std::string FileText(const char* polish);

// The link status text a module sent in its field ("Połączony z siecią"), in the run's language
// when it is one modules are known to send; any other as it came.
std::string ModuleStatusText(ByteView field);

// Why the port named label did not open: "COM 221 does not exist", "COM 5 is in use by another
// program", no permission, a server not reached; the link's own words for any other cause.
std::string PortOpenCause(const TSessionOutcome& outcome, const std::string& label);

// A device lost while the port was open, by the link's kind ("reading from the device failed"),
// with the device's own words for the cause when it has any.
std::string LostDeviceWords(TLinkErrorKind kind, std::string_view reason);

}  // namespace ethconf::cli
