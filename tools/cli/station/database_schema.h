#pragma once
// The record's tables, the same in SQLite and PostgreSQL, and the steps that bring an older
// record up to date. A step is never changed once released: a new version adds a new step.

#include <string>
#include <vector>

namespace ethconf::station {

// The schema version this build writes. A record at a higher version was made by a newer
// ethconf and is refused rather than written in a shape that ethconf would not expect.
inline constexpr int kSchemaVersion = 2;

// The statements that take a record from version v - 1 to version v, for v from 1 up; each
// holds the dialect's own name for an auto-numbered key and a byte string.
std::vector<std::vector<std::string>> SchemaSteps(const std::string& autoKey,
                                                  const std::string& bytes);

}  // namespace ethconf::station
