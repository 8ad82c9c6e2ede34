#include "protocol/password_mask.h"

#include <vector>

#include "protocol/constants.h"
#include "protocol/hex_text.h"

namespace ethconf {
namespace {

// Where the request or reply code and the object id stand in a frame's body, after the address,
// control and protocol bytes; the object's data follows them.
constexpr std::size_t kCodeAt = 3;
constexpr std::size_t kObjectIdAt = 4;
constexpr std::size_t kDataAt = 5;
constexpr std::size_t kFcsSize = 2;

// Marks the password's bytes in the body of one frame, the bytes between two flags. Read from
// the raw bytes, so that a frame that failed its check, or a piece of one, is masked as well.
void MarkPasswordBytes(ByteView body, std::size_t offset, std::vector<bool>& marks) {
  // The raw position of each byte of the unstuffed body: an escape and the byte after it are one.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < body.size(); ++i) {
    starts.push_back(i);
    if (body[i] == FrameEscape) {
      ++i;
    }
  }
  if (starts.size() <= kDataAt || body[starts[kObjectIdAt]] != ObjPassword) {
    return;
  }
  const std::uint8_t code = body[starts[kCodeAt]];
  const std::size_t dataAndFcs = starts.size() - kDataAt;
  // A write carries the password, and so does its echo; a reply does unless it is the write's
  // one-byte result.
  const bool carriesPassword = code == CmdWrite || (code == CmdReply && dataAndFcs > 1 + kFcsSize);
  if (!carriesPassword) {
    return;
  }
  for (std::size_t i = starts[kDataAt]; i < body.size(); ++i) {
    marks[offset + i] = true;
  }
}

}  // namespace

std::string MaskedHexText(ByteView wire, bool& masked) {
  std::vector<bool> marks(wire.size(), false);
  for (std::size_t start = 0; start < wire.size();) {
    if (wire[start] == FrameFlag) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < wire.size() && wire[end] != FrameFlag) {
      ++end;
    }
    MarkPasswordBytes(wire.subspan(start, end - start), start, marks);
    start = end;
  }
  masked = false;
  std::string text;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (i > 0) {
      text += ' ';
    }
    if (marks[i]) {
      text += "**";
      masked = true;
    } else {
      text += HexText(wire.subspan(i, 1));
    }
  }
  return text;
}

}  // namespace ethconf
