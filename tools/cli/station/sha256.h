#pragma once
// SHA-256 of a text, for the digest the record keeps of the manifest each attempt was made with:
// two stations, or two runs, can then tell whether they worked from the same file.

#include <string>
#include <string_view>

namespace ethconf::station {

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace ethconf::station
