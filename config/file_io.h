#pragma once
// The few file operations the configuration file needs, one implementation per platform.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/byte_string.h"

namespace ethconf {

enum class TFileOutcome {
  ok,
  openFailed,   // the file could not be opened (load) or created (save)
  readFailed,   // opened, but reading it failed
  writeFailed,  // created, but its bytes could not all be written and put on disk
};

struct TFileResult {
  TFileOutcome outcome = TFileOutcome::ok;
  std::string cause;  // the system's description of the failure (UTF-8); empty on success
  bool ok() const { return outcome == TFileOutcome::ok; }
};

// The line end of the system's own text files: "\r\n" on Windows, "\n" elsewhere.
std::string_view NativeLineEnd();

// Opens the file for reading only and reads until maxBytes are in or the file ends. Anything but
// a regular file (a folder, device, FIFO or socket) is refused as openFailed without reading a
// byte. On a read failure bytes holds what was read before it.
TFileResult ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes,
                         ByteString& bytes);

// A file that replaces its target as a whole or not at all. The bytes go to a new temporary file
// in the target's folder; only Commit puts them on disk and moves them over the target.
// Destroying it without a successful Commit removes the temporary file and leaves the target as
// it was.
class IReplacementFile {
 public:
  virtual ~IReplacementFile() = default;
  // Appends all of the bytes, or returns false with the cause.
  virtual bool Write(ByteView bytes, std::string& cause) = 0;
  // Flushes the bytes to disk and renames the temporary file over the target.
  virtual bool Commit(std::string& cause) = 0;
};

// Creates the temporary file for the target. Only a regular file is replaced, or a name that
// does not exist yet is created; a link to a regular file replaces the file it leads to. The
// replacement keeps the owner, group and access rights of the file it replaces, and is never
// readable by more users than those. Returns null with the cause when the target is a folder, a
// device, a FIFO or anything else that is not a regular file, is a loop of links, is not
// writable, its owner and group cannot be kept (POSIX), or the temporary file cannot be created
// (missing folder, no access).
std::unique_ptr<IReplacementFile> CreateReplacementFile(const std::filesystem::path& target,
                                                        std::string& cause);

// Whether the links the name starts (if any) may be followed to write through them: a link in a
// folder every user may write to (sticky, like /tmp) is followed only when it belongs to the one
// following it or to the folder's owner (POSIX; on Windows always). Returns false with the cause
// otherwise.
bool LinksMayBeFollowed(const std::filesystem::path& target, std::string& cause);

}  // namespace ethconf
