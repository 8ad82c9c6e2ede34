// The port watch on a fake /dev and port folder: links and devices coming and going reach the
// main thread as one notification per burst, other names do not, and a stopped watch is silent.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "serial/headless_event_loop.h"
#include "serial/port_watcher.h"
#include "tests/serial/counting_queue.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Long enough for a loaded machine; the watch tells within a few tens of milliseconds.
constexpr milliseconds kGenerous{10000};
// How long a change that must not be told is given to show up anyway.
constexpr milliseconds kQuiet{300};

class PortWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("ethconf-watch-" + std::to_string(random()));
    fs::create_directories(Dev());
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    // A watch held in its post must get out of it to end.
    m_queue.Release();
    m_watcher.reset();
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  fs::path Dev() const { return m_root / "dev"; }
  fs::path Ports() const { return m_root / "ports"; }

  void Start() {
    m_watcher = std::make_unique<TPortWatcher>(
        m_queue, [this] { ++m_told; }, TPortRoots{Ports(), Dev()});
    ASSERT_TRUE(m_watcher->Active());
  }
  bool ToldAgain(int before) {
    return m_loop.RunUntil([&] { return m_told > before; }, kGenerous);
  }
  bool StaysQuiet(int before) {
    return !m_loop.RunUntil([&] { return m_told > before; }, kQuiet);
  }

  THeadlessEventLoop m_loop;
  TCountingQueue m_queue{m_loop};
  std::unique_ptr<TPortWatcher> m_watcher;
  int m_told = 0;
  fs::path m_root;
};

TEST_F(PortWatcherTest, MakesAMissingPortFolderAndTellsOfLinksAddedAndRemoved) {
  Start();
  ASSERT_TRUE(fs::is_directory(Ports()));
  std::ofstream(m_root / "device").put('\0');

  fs::create_symlink(m_root / "device", Ports() / "COM7");
  EXPECT_TRUE(ToldAgain(0));
  const int afterAdd = m_told;
  fs::remove(Ports() / "COM7");
  EXPECT_TRUE(ToldAgain(afterAdd));
  // A link renamed into place, as a tool that replaces its link atomically does.
  const int afterRemove = m_told;
  fs::create_symlink(m_root / "device", Ports() / "new");
  fs::rename(Ports() / "new", Ports() / "COM8");
  EXPECT_TRUE(ToldAgain(afterRemove));
}

TEST_F(PortWatcherTest, TellsOfSerialDevicesAndNotOfOtherNames) {
  Start();
  std::ofstream(Dev() / "ttyUSB0").put('\0');
  EXPECT_TRUE(ToldAgain(0));
  int told = m_told;
  fs::remove(Dev() / "ttyUSB0");
  EXPECT_TRUE(ToldAgain(told));

  told = m_told;
  std::ofstream(Dev() / "sda1").put('\0');
  std::ofstream(Dev() / "ttyUSB99").put('\0');  // outside the port map
  fs::create_symlink(Dev() / "sda1", Ports() / "COM0");
  fs::create_symlink(Dev() / "sda1", Ports() / "serial");
  EXPECT_TRUE(StaysQuiet(told));
}

TEST_F(PortWatcherTest, ABurstOfChangesIsToldOnce) {
  Start();
  // The first change is told; the watch's thread is then held until the rest of the burst has
  // happened, as a busy machine may keep it waiting, so its next look finds the whole burst.
  m_queue.Hold();
  fs::create_symlink(Dev(), Ports() / "COM1");
  ASSERT_TRUE(m_queue.WaitForPosts(1, kGenerous));
  ASSERT_TRUE(ToldAgain(0));
  for (int n = 2; n <= 20; ++n)
    fs::create_symlink(Dev(), Ports() / ("COM" + std::to_string(n)));
  m_queue.Release();
  EXPECT_TRUE(ToldAgain(1));
  EXPECT_TRUE(StaysQuiet(2));
  EXPECT_EQ(m_told, 2);
}

TEST_F(PortWatcherTest, AStoppedWatchTellsNothingMore) {
  Start();
  const int posted = m_queue.Posts();
  fs::create_symlink(Dev(), Ports() / "COM3");
  // The watch queues its notification; it is stopped before the loop runs the task.
  ASSERT_TRUE(m_queue.WaitForPosts(posted + 1, kGenerous));
  m_watcher.reset();
  EXPECT_TRUE(StaysQuiet(0));
}

TEST_F(PortWatcherTest, AnUnsafePortFolderIsNotWatchedButDevicesAre) {
  fs::create_directory(Ports());
  fs::permissions(Ports(), fs::perms::all, fs::perm_options::replace);
  Start();
  fs::create_symlink(Dev(), Ports() / "COM3");
  EXPECT_TRUE(StaysQuiet(0));
  std::ofstream(Dev() / "ttyACM0").put('\0');
  EXPECT_TRUE(ToldAgain(0));
}

// How many events the kernel queues for one inotify instance before it drops the rest.
int QueuedEventLimit() {
  int limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  return limit;
}

TEST_F(PortWatcherTest, AnOverflowOfTheEventQueueCountsAsAChangeOfEverything) {
  // The watch's thread is held in its first notification, as a stopped window holds it, while
  // more changes come than the kernel queues: the link added last is lost in the overflow.
  std::mutex mutex;
  std::condition_variable wake;
  bool released = false;
  int told = 0;
  const std::unique_ptr<IPlatformPortWatch> watch =
      StartPlatformPortWatch(TPortRoots{Ports(), Dev()}, [&] {
        std::unique_lock lock(mutex);
        ++told;
        wake.notify_all();
        wake.wait(lock, [&] { return released; });
      });
  ASSERT_TRUE(watch);
  struct TRelease {
    std::mutex& mutex;
    std::condition_variable& wake;
    bool& released;
    ~TRelease() {
      const std::lock_guard lock(mutex);
      released = true;
      wake.notify_all();
    }
  } release{mutex, wake, released};

  fs::create_symlink(Dev(), Ports() / "COM1");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(wake.wait_for(lock, kGenerous, [&] { return told == 1; }));
  }
  // Each round queues two events for a name that is no port.
  for (int i = 0; i <= QueuedEventLimit() / 2; ++i) {
    fs::create_symlink(Dev(), Ports() / "scratch");
    fs::remove(Ports() / "scratch");
  }
  fs::create_symlink(Dev(), Ports() / "COM2");

  std::unique_lock lock(mutex);
  released = true;
  wake.notify_all();
  EXPECT_TRUE(wake.wait_for(lock, kGenerous, [&] { return told == 2; }));
}

}  // namespace
}  // namespace ethconf
