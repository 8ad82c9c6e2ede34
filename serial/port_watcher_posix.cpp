#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "serial/port_watcher.h"

namespace ethconf {

namespace {

// Events of a watched folder that can add or take away a port.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// After a first event, later ones of the same burst (udev creates a node and then sets its
// mode; a plug often brings several devices) are gathered for this long before telling.
constexpr int kSettleMs = 20;

// Which names in a watched folder stand for a port.
enum class TFolderKind { Devices, PortLinks };

bool IsPortName(TFolderKind kind, const std::string& name) {
  return kind == TFolderKind::Devices ? PortNumberForDevice(name) != 0
                                      : PortNumberForLinkName(name) != 0;
}

class TInotifyPortWatch final : public IPlatformPortWatch {
 public:
  TInotifyPortWatch(const TPortRoots& roots, std::function<void()> changed)
      : m_changed(std::move(changed)) {
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0 || ::pipe2(m_stop.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
      Close();
      throw std::runtime_error("inotify is not available");
    }
    Watch(roots.DeviceFolder, TFolderKind::Devices);
    // The port folder is made when missing, so a link the user or the simulator adds later is
    // seen; an unsafe folder is never used, and not watched either.
    try {
      Watch(PortFolder(roots), TFolderKind::PortLinks);
    } catch (const std::runtime_error&) {
    }
    if (m_folders.empty()) {
      Close();
      throw std::runtime_error("no folder to watch");
    }
    m_thread = std::thread([this] { Run(); });
  }

  ~TInotifyPortWatch() override {
    const char stop = 1;
    while (::write(m_stop[1], &stop, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
    Close();
  }

 private:
  void Watch(const std::filesystem::path& folder, TFolderKind kind) {
    const int watch = ::inotify_add_watch(m_inotify, folder.c_str(), kFolderEvents | IN_ONLYDIR);
    if (watch >= 0)
      m_folders[watch] = kind;
  }

  void Close() {
    for (int fd : {m_inotify, m_stop[0], m_stop[1]}) {
      if (fd >= 0)
        ::close(fd);
    }
  }

  // The watch's thread: waits for events or the stop byte; tells once per burst.
  void Run() {
    bool pending = false;
    for (;;) {
      std::array<pollfd, 2> fds{pollfd{m_inotify, POLLIN, 0}, pollfd{m_stop[0], POLLIN, 0}};
      const int ready = ::poll(fds.data(), fds.size(), pending ? kSettleMs : -1);
      if (ready < 0 && errno != EINTR)
        return;
      if (fds[1].revents != 0)
        return;
      if (ready == 0 && pending) {
        pending = false;
        m_changed();
        continue;
      }
      if ((fds[0].revents & POLLIN) != 0)
        pending = ReadEvents() || pending;
    }
  }

  // Drains the queued events; true when one of them can change the ports.
  bool ReadEvents() {
    bool relevant = false;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t length = ::read(m_inotify, buffer.data(), buffer.size());
      if (length <= 0)
        return relevant;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // The kernel dropped the events beyond its queue's limit, which a burst can reach while
        // the owner keeps this thread waiting: any port may have come or gone meanwhile.
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          relevant = true;
          continue;
        }
        const auto folder = m_folders.find(event->wd);
        if (folder == m_folders.end())
          continue;
        // A watched folder that goes away takes its ports with it.
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
          relevant = true;
          continue;
        }
        if (event->len > 0 && IsPortName(folder->second, event->name))
          relevant = true;
      }
    }
  }

  std::function<void()> m_changed;
  int m_inotify = -1;
  std::array<int, 2> m_stop{-1, -1};
  std::map<int, TFolderKind> m_folders;
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<IPlatformPortWatch> StartPlatformPortWatch(const TPortRoots& roots,
                                                           std::function<void()> changed) {
  try {
    return std::make_unique<TInotifyPortWatch>(roots, std::move(changed));
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

std::unique_ptr<IPlatformPortWatch> StartSystemPortWatch(std::function<void()> changed) {
  return StartPlatformPortWatch(DefaultPortRoots(), std::move(changed));
}

}  // namespace ethconf
