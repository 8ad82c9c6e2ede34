// The per-user port folder and the device path for a port number on POSIX systems.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "serial/port_names.h"

namespace ethconf {
namespace {

std::runtime_error FolderError(const std::filesystem::path& folder, const std::string& why) {
  return std::runtime_error("Port folder " + folder.string() + " " + why);
}

// Another user could otherwise plant links that send us to a device of their choosing.
void CheckFolderIsSafe(const std::filesystem::path& folder, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) {
    throw FolderError(folder, "is not a folder");
  }
  if (info.st_uid != ::geteuid()) {
    throw FolderError(folder, "belongs to another user");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw FolderError(folder, "may be written by other users");
  }
}

// The folder that holds the port folder decides who may rename or replace it: it must be ours
// or the system's, and no one else may write to it.
void CheckParentIsSafe(const std::filesystem::path& parent, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) {
    throw FolderError(parent, "is not a folder");
  }
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    throw FolderError(parent, "belongs to another user");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw FolderError(parent, "may be written by other users");
  }
}

// A folder descriptor closed when it goes.
class TFolderFd {
 public:
  explicit TFolderFd(int fd = -1) : m_fd(fd) {}
  ~TFolderFd() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  TFolderFd(TFolderFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  TFolderFd(const TFolderFd&) = delete;
  TFolderFd& operator=(const TFolderFd&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

// Opens the port folder through its parent, checks both through the descriptors it holds and
// returns the folder's; -1 inside when the folder (or its parent) does not exist. An unsafe
// parent is refused whether the folder exists or not. What was checked
// is what is used afterwards: the names are not looked up again.
TFolderFd OpenCheckedFolder(const std::filesystem::path& folder) {
  const std::filesystem::path parent = folder.parent_path();
  TFolderFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFd.Get() < 0) {
    if (errno == ENOENT) {
      return TFolderFd();
    }
    throw FolderError(parent, std::string("cannot be examined: ") + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(parentFd.Get(), &info) != 0) {
    throw FolderError(parent, std::string("cannot be examined: ") + std::strerror(errno));
  }
  // Checked before the folder is looked for: a parent someone else made (/tmp/ethconf-<uid>)
  // keeps the folder from ever being made, which the user must hear of.
  CheckParentIsSafe(parent, info);
  TFolderFd folderFd(::openat(parentFd.Get(), folder.filename().c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folderFd.Get() < 0) {
    if (errno == ENOENT) {
      return TFolderFd();
    }
    if (errno == ELOOP || errno == ENOTDIR) {
      throw FolderError(folder, "is not a folder");
    }
    throw FolderError(folder, std::string("cannot be examined: ") + std::strerror(errno));
  }
  if (::fstat(folderFd.Get(), &info) != 0) {
    throw FolderError(folder, std::string("cannot be examined: ") + std::strerror(errno));
  }
  CheckFolderIsSafe(folder, info);
  return folderFd;
}

// The folder's own status, not its link target's; false when it does not exist.
bool FolderStatus(const std::filesystem::path& folder, struct stat& info) {
  if (::lstat(folder.c_str(), &info) == 0) {
    return true;
  }
  if (errno == ENOENT) {
    return false;
  }
  throw FolderError(folder, std::string("cannot be examined: ") + std::strerror(errno));
}

}  // namespace

TPortRoots DefaultPortRoots() {
  TPortRoots roots;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    roots.PortFolder = std::filesystem::path(runtime) / "ethconf" / "ports";
  } else {
    roots.PortFolder =
        std::filesystem::path("/tmp") / ("ethconf-" + std::to_string(::geteuid())) / "ports";
  }
  roots.DeviceFolder = "/dev";
  return roots;
}

std::filesystem::path PortFolder(const TPortRoots& roots) {
  const std::filesystem::path& folder = roots.PortFolder;
  // The folder and the parent made for it ("ethconf", "ethconf-<uid>") are ours alone; a
  // parent that already exists (the runtime folder, /tmp) is left as it is.
  for (const std::filesystem::path& step : {folder.parent_path(), folder}) {
    struct stat info {};
    if (!FolderStatus(step, info)) {
      if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
        throw FolderError(step, std::string("cannot be created: ") + std::strerror(errno));
      }
      if (!FolderStatus(step, info)) {
        throw FolderError(step, "vanished while being created");
      }
      CheckFolderIsSafe(step, info);
    } else if (step == folder) {
      CheckFolderIsSafe(step, info);
    } else {
      CheckParentIsSafe(step, info);
    }
  }
  return folder;
}

std::string DevicePathForPort(std::uint16_t port, const TPortRoots& roots) {
  if (port == 0) {
    return {};
  }
  const TFolderFd folder = OpenCheckedFolder(roots.PortFolder);
  const std::string name = "COM" + std::to_string(port);
  struct stat info {};
  if (folder.Get() >= 0 && ::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return (roots.PortFolder / name).string();
  }
  const std::string file = DeviceFileForPort(port);
  return file.empty() ? std::string() : (roots.DeviceFolder / file).string();
}

std::string DeviceForPort(std::uint16_t port, const TPortRoots& roots) {
  if (port == 0) {
    return {};
  }
  const TFolderFd folder = OpenCheckedFolder(roots.PortFolder);
  if (folder.Get() >= 0) {
    const std::string name = "COM" + std::to_string(port);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder.Get(), name.c_str(), target.data(), target.size());
    if (length >= 0 && static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      // A relative link leads on from the folder it lies in.
      return target.front() == '/' ? target : (roots.PortFolder / target).string();
    }
    struct stat info {};
    if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      return (roots.PortFolder / name).string();  // a device node placed there itself
    }
  }
  const std::string file = DeviceFileForPort(port);
  return file.empty() ? std::string() : (roots.DeviceFolder / file).string();
}

std::string DeviceNameForPort(std::uint16_t port) {
  return DeviceForPort(port, DefaultPortRoots());
}

bool UserMayOpenDevice(const std::string& device) {
  // The kernel's own permission check, made for the effective user as open would make it.
  return !device.empty() && ::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

}  // namespace ethconf
