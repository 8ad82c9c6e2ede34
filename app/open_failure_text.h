#pragma once
// The sentence the window's "Błąd otwarcia portu!" box shows below its text: why the port did not
// open, in the user's words. The protocol trace keeps the link's own text.

#include <string>

#include "session/session_outcome.h"

namespace ethconf {

// "Port COM 5 jest zajęty przez inny program.": the cause of a port that did not open, for the
// port number the command opened and the device it led to (a device path, a network port's URL,
// or empty when the number led to none); empty for an outcome that is no failed open.
std::string OpenFailureText(const TSessionOutcome& outcome, int port, const std::string& device);

// The device as the user knows it: a link (a COM<n> link in the port folder) followed to the
// device it leads to, while it exists; anything else, a network port's URL among them, as given.
std::string ShownDevice(const std::string& device);

}  // namespace ethconf
