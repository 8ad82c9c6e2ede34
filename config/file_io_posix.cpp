#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "config/file_io.h"

namespace ethconf {
namespace {

std::string ErrnoText(int error) {
  return std::system_category().message(error);
}

// Devices, FIFOs and sockets are neither read as a configuration nor replaced by one: reading a
// FIFO waits for a writer that may never come, and renaming over /dev/null would turn the device
// into a plain file.
constexpr const char* kNotRegularFile =
    "not a regular file; only regular files are read and replaced";

// Closes the descriptor on every path out of a scope.
class TFd {
 public:
  explicit TFd(int fd) : m_fd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Close(); }
  int Get() const { return m_fd; }
  // Returns the error of close(), which is where some file systems report a failed write.
  int Close() {
    int error = 0;
    if (m_fd >= 0 && ::close(m_fd) != 0) {
      error = errno;
    }
    m_fd = -1;
    return error;
  }

 private:
  int m_fd;
};

class TPosixReplacementFile final : public IReplacementFile {
 public:
  TPosixReplacementFile(int fd, std::filesystem::path temp, std::filesystem::path target)
      : m_fd(fd), m_temp(std::move(temp)), m_target(std::move(target)) {}

  ~TPosixReplacementFile() override {
    m_fd.Close();
    if (!m_committed) {
      ::unlink(m_temp.c_str());
    }
  }

  bool Write(ByteView bytes, std::string& cause) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(m_fd.Get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        cause = ErrnoText(errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Commit(std::string& cause) override {
    if (::fsync(m_fd.Get()) != 0) {
      cause = ErrnoText(errno);
      return false;
    }
    if (const int error = m_fd.Close(); error != 0) {
      cause = ErrnoText(error);
      return false;
    }
    if (!TargetStillReplaceable(cause)) {
      return false;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
      cause = ErrnoText(errno);
      return false;
    }
    m_committed = true;
    SyncFolder();
    return true;
  }

 private:
  // The target was checked when the temporary file was made; a device or FIFO put in its place
  // meanwhile must not be renamed over either.
  bool TargetStillReplaceable(std::string& cause) const {
    struct stat info {};
    if (::lstat(m_target.c_str(), &info) != 0) {
      return true;
    }
    if (!S_ISREG(info.st_mode)) {
      cause = S_ISDIR(info.st_mode) ? ErrnoText(EISDIR) : kNotRegularFile;
      return false;
    }
    return true;
  }

  // Makes the rename itself durable. The new file is complete either way, so a failure here is
  // not the save's failure.
  void SyncFolder() const {
    const std::filesystem::path folder =
        m_target.parent_path().empty() ? std::filesystem::path(".") : m_target.parent_path();
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
      ::fsync(dir.Get());
    }
  }

  TFd m_fd;
  std::filesystem::path m_temp;
  std::filesystem::path m_target;
  bool m_committed = false;
};

std::string RandomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix;
  auto value = generator();
  for (int i = 0; i < 12; ++i, value >>= 4) {
    suffix += kDigits[value & 0xF];
  }
  return suffix;
}

// The mode the temporary file is created with. It holds the whole configuration from its first
// byte on, so it is never readable by anyone the finished file would not let read it: a new
// file gets the usual 0666 less the umask; a replacement gets the old file's rights, only the
// owner's while the old file has another owner or group, which the new one takes over next.
mode_t BirthMode(bool exists, const struct stat& existing) {
  if (!exists) {
    return 0666;
  }
  const bool sameOwner = existing.st_uid == ::geteuid() && existing.st_gid == ::getegid();
  return existing.st_mode & (sameOwner ? 0777 : 0700);
}

// Gives the temporary file the owner, group and mode of the file it replaces, so that root
// saving a user's file leaves it the user's. A user who may write another user's file cannot
// give the new file away; the save is then refused rather than taking the file over.
bool TakeOverOwnerAndMode(int fd, const struct stat& existing, std::string& cause) {
  struct stat created {};
  if (::fstat(fd, &created) != 0) {
    cause = ErrnoText(errno);
    return false;
  }
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if ((created.st_uid != existing.st_uid || created.st_gid != existing.st_gid) &&
      ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    cause = "the new file cannot keep the owner and group of the one it replaces (" +
            std::to_string(existing.st_uid) + ":" + std::to_string(existing.st_gid) +
            "): " + ErrnoText(errno);
    return false;
  }
  // The umask may have taken bits away, and the owner's rights alone were given above.
  const mode_t mode = existing.st_mode & 07777;
  if ((created.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
    cause =
        "the new file cannot keep the access rights of the one it replaces: " + ErrnoText(errno);
    return false;
  }
  return true;
}

}  // namespace

TFileResult ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes,
                         ByteString& bytes) {
  bytes.clear();
  // Non-blocking, so that opening a FIFO does not wait for a writer before it can be refused.
  TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) {
    return {TFileOutcome::openFailed, ErrnoText(errno)};
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    return {TFileOutcome::openFailed, ErrnoText(errno)};
  }
  if (!S_ISREG(info.st_mode)) {
    return {TFileOutcome::openFailed, kNotRegularFile};
  }
  bytes.resize(maxBytes);
  std::size_t done = 0;
  while (done < maxBytes) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + done, maxBytes - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      bytes.resize(done);
      return {TFileOutcome::readFailed, ErrnoText(error)};
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return {};
}

namespace {

// The kernel's rule for links in shared folders (fs.protected_symlinks), kept here because the
// link is resolved in user space and the rename goes to where it leads, so the kernel never sees
// the link: in a sticky folder others may write to (/tmp), a link is followed only when it
// belongs to the one following it or to the folder's owner. Otherwise another user could plant
// a link there and have a save replace any file the saver may write.
bool LinkMayBeFollowed(const std::filesystem::path& link, std::string& cause) {
  struct stat linkInfo {};
  struct stat folderInfo {};
  const std::filesystem::path folder =
      link.has_parent_path() ? link.parent_path() : std::filesystem::path(".");
  if (::lstat(link.c_str(), &linkInfo) != 0 || ::stat(folder.c_str(), &folderInfo) != 0) {
    return true;  // nothing to follow; the save meets the cause itself
  }
  const bool shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
  if (shared && linkInfo.st_uid != ::geteuid() && linkInfo.st_uid != folderInfo.st_uid) {
    cause = "the link " + link.string() +
            " lies in a folder every user may write to and belongs to another user; it is not "
            "followed";
    return false;
  }
  return true;
}

}  // namespace

bool LinksMayBeFollowed(const std::filesystem::path& target, std::string& cause) {
  // Every link of the chain the name starts is checked before any is followed.
  std::filesystem::path hop = target;
  std::error_code linkError;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(hop, linkError); ++hops) {
    if (!LinkMayBeFollowed(hop, cause)) {
      return false;
    }
    const std::filesystem::path next = std::filesystem::read_symlink(hop, linkError);
    if (linkError) {
      break;
    }
    hop = next.is_absolute() ? next : hop.parent_path() / next;
  }
  return true;
}

std::unique_ptr<IReplacementFile> CreateReplacementFile(const std::filesystem::path& target,
                                                        std::string& cause) {
  if (!LinksMayBeFollowed(target, cause)) {
    return nullptr;
  }
  std::filesystem::path resolved = target;
  // A link is followed, so the file it points to is replaced rather than the link itself.
  std::error_code error;
  if (std::filesystem::is_symlink(target, error)) {
    resolved = std::filesystem::weakly_canonical(target, error);
    if (error) {
      // A loop of links, say, which has no file at its end to replace.
      cause = ErrnoText(error.value());
      return nullptr;
    }
  }
  if (resolved.filename().empty()) {
    cause = ErrnoText(EISDIR);
    return nullptr;
  }
  struct stat existing {};
  const bool exists = ::stat(resolved.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    cause = ErrnoText(errno);
    return nullptr;
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    cause = ErrnoText(EISDIR);
    return nullptr;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    cause = kNotRegularFile;
    return nullptr;
  }
  if (exists && ::access(resolved.c_str(), W_OK) != 0) {
    cause = ErrnoText(errno);
    return nullptr;
  }

  const std::filesystem::path folder = resolved.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Appended piece by piece: GCC 12 at -O3 misreads the chained operator+ as overlapping.
    std::string name = ".";
    name += resolved.filename().string();
    name += '.';
    name += RandomSuffix();
    name += ".tmp";
    const std::filesystem::path temp = folder / name;
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, BirthMode(exists, existing));
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      cause = ErrnoText(errno);
      return nullptr;
    }
    auto file = std::make_unique<TPosixReplacementFile>(fd, temp, resolved);
    if (exists && !TakeOverOwnerAndMode(fd, existing, cause)) {
      return nullptr;  // the file's destructor removes the temporary file
    }
    return file;
  }
  cause = ErrnoText(EEXIST);
  return nullptr;
}

std::string_view NativeLineEnd() {
  return "\n";
}

}  // namespace ethconf
