#pragma once
// The machine's name, which the record keeps for a station not named otherwise, so it tells
// which machine did what.

#include <string>

namespace ethconf::station {

// The host name; "station" when the system does not tell it.
std::string HostName();

}  // namespace ethconf::station
