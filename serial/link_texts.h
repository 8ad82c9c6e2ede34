#pragma once
// The serial link's own error texts.

#include <string>
#include <string_view>

namespace ethconf::link_texts {

inline constexpr const char* kBadId = "ie_BadId - Specified comport doesn't exist";
inline constexpr const char* kAlreadyOpen = "ie_Open - device already open";
// A device the system would not open; the system's reason follows.
inline constexpr const char* kCannotOpen = "ie_Open - cannot open";
// The text of any other open that failed, with what went wrong.
inline std::string OpenFailed(std::string_view what) {
  return "ie_Open - " + std::string(what);
}
// The start of the text for a device the user may not open.
inline constexpr const char* kNoAccess = "ie_Access";
// An open called off while it waited (for the name service, the connect or the server).
inline constexpr const char* kOpenInterrupted = "ie_Open - the open was interrupted";
inline constexpr const char* kNotOpen = "ie_NOpen - device not open";
inline constexpr const char* kBufferEmpty = "Buffer is empty";
inline constexpr const char* kOutputTooSmall = "Output buffer too small for block";
inline constexpr const char* kReadError = "Device read error";
inline constexpr const char* kWriteError = "Device write error";
// The cause named with a read error when received bytes pile up faster than they are taken.
inline constexpr const char* kFlooded =
    "the port sends more than the tool can take: 1 MiB of received bytes wait";

}  // namespace ethconf::link_texts
