/*
 * Sets up the pseudo-terminal pair and the numbered port link on a POSIX system. The constructor
 * opens the master, gets the slave's name, opens the slave and sets it raw, builds the slave's key
 * in the lock table from its device and inode, and watches the slave's node for closes. HangUp
 * closes all three descriptors, and the destructor calls it. TPortLink makes a symbolic link in
 * the port folder, and its destructor removes the link only while it still names the same device.
 */
#include "tools/sim/pty_endpoint.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ethconf::sim {
namespace {

// The message uses the current errno, so callers that close descriptors first save errno and put
// it back before calling.
[[noreturn]] void ThrowSystemError(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

TPtyEndpoint::TPtyEndpoint() {
  m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_master < 0) {
    ThrowSystemError("posix_openpt");
  }
  char name[128];
  if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
      ptsname_r(m_master, name, sizeof name) != 0) {
    // close can change errno, so it is saved and restored for the message.
    const int saved = errno;
    close(m_master);
    errno = saved;
    ThrowSystemError("pseudo-terminal set-up");
  }
  m_slaveName = name;
  m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (m_slave < 0 || tcgetattr(m_slave, &settings) != 0) {
    const int saved = errno;
    // HangUp closes whatever is open so far: the master, and the slave if its open succeeded.
    HangUp();
    errno = saved;
    ThrowSystemError(m_slaveName);
  }
  cfmakeraw(&settings);
  if (tcsetattr(m_slave, TCSANOW, &settings) != 0 ||
      fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0) {
    const int saved = errno;
    HangUp();
    errno = saved;
    ThrowSystemError(m_slaveName);
  }
  // Lines of the lock table read "1: FLOCK  ADVISORY  WRITE 4242 00:19:3 0 EOF": the holder's
  // process, then the file as device major:minor (hex) and inode.
  if (struct stat slave{}; fstat(m_slave, &slave) == 0) {
    // Two hex digits at least for major and minor, so major 0, minor 0x19, inode 3 gives
    // "00:19:3". If fstat fails the key stays empty and LockHolders returns nobody.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(slave.st_dev), minor(slave.st_dev),
                  static_cast<unsigned long long>(slave.st_ino));
    m_lockTableName = file;
  }
  // Every close of the device node, also the one the system makes for a killed client.
  m_sessionEnds = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // If inotify or the watch cannot be set up, the descriptor is dropped, so SessionEnds returns
  // -1.
  if (m_sessionEnds >= 0 &&
      inotify_add_watch(m_sessionEnds, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(m_sessionEnds);
    m_sessionEnds = -1;
  }
}

TPtyEndpoint::~TPtyEndpoint() {
  HangUp();
}

int TPtyEndpoint::UnreadAtSlave() const {
  int unread = 0;
  // A closed endpoint or a failing ioctl counts as nothing unread.
  if (m_slave < 0 || ioctl(m_slave, FIONREAD, &unread) != 0) {
    return 0;
  }
  return unread;
}

void TPtyEndpoint::TakeSessionEnds() {
  alignas(inotify_event) char notices[4096];
  // Reads until the non-blocking queue is empty or the descriptor is closed; the buffer is aligned
  // for inotify_event records.
  while (m_sessionEnds >= 0 && read(m_sessionEnds, notices, sizeof notices) > 0) {
  }
}

std::vector<int> TPtyEndpoint::LockHolders() const {
  std::vector<int> holders;
  if (m_lockTableName.empty()) {
    return holders;
  }
  // Looked up rather than tried, since taking the lock even for a moment could turn a client
  // away.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    int pid = 0;
    // Lines that do not parse as far as the device field are skipped. Only FLOCK entries on the
    // slave's key count, not other lock kinds.
    if (fields >> number >> kind >> mode >> access >> pid >> device && kind == "FLOCK" &&
        device == m_lockTableName) {
      holders.push_back(pid);
    }
  }
  return holders;
}

void TPtyEndpoint::ClearExclusiveMode() {
  if (m_slave >= 0) {
    // Any error from the ioctl is ignored.
    ioctl(m_slave, TIOCNXCL);
  }
}

void TPtyEndpoint::HangUp() {
  // The watch is closed before the slave, so the simulator's own close is never reported. Each
  // descriptor is set to -1, so a later call, such as the destructor's, closes nothing twice.
  if (m_sessionEnds >= 0) {
    close(m_sessionEnds);
    m_sessionEnds = -1;
  }
  if (m_master >= 0) {
    close(m_master);
    m_master = -1;
  }
  if (m_slave >= 0) {
    close(m_slave);
    m_slave = -1;
  }
}

TPortLink::TPortLink(const std::filesystem::path& folder, const std::string& device, int port)
    : m_device(device) {
  if (port < 0 || port > 65535) {
    throw std::runtime_error("port number " + std::to_string(port) + " is outside 1 to 65535");
  }
  // Port 0 searches 100 through 65535 in order; any other port tries only that number.
  const int first = port == 0 ? kFirstAutomaticPort : port;
  const int last = port == 0 ? 65535 : port;
  for (int number = first; number <= last; ++number) {
    const std::filesystem::path path = folder / ("COM" + std::to_string(number));
    // At most two tries per number: a stale link is removed and the symlink call repeated. Any
    // other outcome moves on to the next number.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (symlink(device.c_str(), path.c_str()) == 0) {
        m_path = path;
        m_number = number;
        return;
      }
      if (errno != EEXIST) {
        ThrowSystemError(path.string());
      }
      // A link whose device has gone was left by a simulator that did not end cleanly.
      struct stat target {};
      // stat follows the link, so success means the device exists and the number is taken. Only
      // ENOENT followed by a successful unlink clears the way for the second try.
      if (stat(path.c_str(), &target) == 0 || errno != ENOENT || unlink(path.c_str()) != 0) {
        break;
      }
    }
  }
  if (port != 0) {
    throw std::runtime_error("COM" + std::to_string(port) + " is already taken in " +
                             folder.string());
  }
  throw std::runtime_error("no free port number in " + folder.string());
}

TPortLink::~TPortLink() {
  char target[4096];
  // readlink does not add a terminating NUL, so the returned length bounds the string. A link that
  // names some other device is left in place.
  const ssize_t length = readlink(m_path.c_str(), target, sizeof target - 1);
  if (length >= 0 && std::string(target, static_cast<std::size_t>(length)) == m_device) {
    unlink(m_path.c_str());
  }
}

}  // namespace ethconf::sim
