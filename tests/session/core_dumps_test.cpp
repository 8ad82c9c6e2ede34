// A process that holds the module's password leaves no core file, whatever ends it.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "session/core_dumps.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;

TEST(CoreDumps, AnAbortLeavesNoCoreFileWhereTheUserAllowsThem) {
  std::string pattern = (fs::temp_directory_path() / "ethconf-core-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Core files allowed, as a user's shell may allow them, and written into this folder.
    rlimit unlimited{};
    getrlimit(RLIMIT_CORE, &unlimited);
    unlimited.rlim_cur = unlimited.rlim_max;
    setrlimit(RLIMIT_CORE, &unlimited);
    if (chdir(pattern.c_str()) != 0) {
      _exit(3);
    }
    KeepCoreDumpsOff();
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) {
      _exit(4);
    }
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_FALSE(WCOREDUMP(status)) << "the process left a core dump";
  EXPECT_TRUE(fs::is_empty(pattern));
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace ethconf
