#pragma once
// Finding the reply code and object id in a decoded reply and taking its data.

#include <cstdint>
#include <optional>
#include <span>

#include "protocol/byte_string.h"
#include "protocol/records.h"

namespace ethconf {

// Searches the payload for the first reply code, then for the first object id after it, and
// copies what follows into the start of dest, at most dest.size() bytes; the rest of dest keeps
// its bytes. Both bytes are found by search, not by position. Returns false, with dest
// untouched, when either byte is missing.
bool ParseReply(std::uint8_t replyCode, std::uint8_t objectId, std::span<std::uint8_t> dest,
                ByteView payload);

// For a reply that ParseReply accepts: the byte at the object id's usual place, right after the
// reply code, when it is not the object id, which the search then found further on. Such a
// reply may carry another object's record. Empty when the id is in its place or the reply is
// not accepted.
std::optional<std::uint8_t> MisplacedObjectId(std::uint8_t replyCode, std::uint8_t objectId,
                                              ByteView payload);

// The same for a record: the copy lands in the record's image.
template <class R>
bool ParseReply(std::uint8_t replyCode, std::uint8_t objectId, R& record, ByteView payload) {
  TImage<R> image = ToImage(record);
  if (!ParseReply(replyCode, objectId, std::span<std::uint8_t>(image), payload)) {
    return false;
  }
  FromImage(record, std::span<const std::uint8_t, R::kSize>(image));
  return true;
}

}  // namespace ethconf
