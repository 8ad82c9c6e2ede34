#pragma once
// What the tool says of an operation's end in the run's language: the system's own texts (in
// Polish exactly as the window shows them), and the causes of a port that did not open or a link
// that failed in plain words, without the link's internal codes (those stay in the trace).

#include <string>
#include <string_view>

#include "protocol/byte_string.h"
#include "session/session_outcome.h"

namespace ethconf::cli {

// One of the system's own texts (the outcome's, a broken frame's) in the run's language; any
// other text unchanged.
std::string SystemText(std::string_view polish);

// The link status text a module sent in its field ("Połączony z siecią"), in the run's language
// when it is one modules are known to send; any other as it came.
std::string ModuleStatusText(ByteView field);

// Why the port named label did not open: "COM 221 does not exist", "COM 5 is in use by another
// program", no permission, a server not reached; the link's own words for any other cause.
std::string PortOpenCause(const TSessionOutcome& outcome, const std::string& label);

// The link's text for a failure on an open port ("Device read error"), in plain words.
std::string LinkFailureText(std::string_view cause);

}  // namespace ethconf::cli
