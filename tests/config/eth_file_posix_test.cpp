#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <system_error>

#include "config/eth_file.h"
#include "temp_folder.h"

namespace ethconf {
namespace {

class EthFilePosixTest : public TTempFolderTest {};

TEST_F(EthFilePosixTest, ReadFailureAfterOpeningIsReportedAsSuch) {
  // A regular file that opens but fails its first read: address 0 of our own memory.
  TDeviceRecords records;
  records.FEthConfig.Port = 77;
  const TFileResult result = LoadEthFile("/proc/self/mem", records);
  EXPECT_EQ(result.outcome, TFileOutcome::readFailed);
  EXPECT_FALSE(result.cause.empty());
  EXPECT_EQ(records.FEthConfig.Port, 77);
}

TEST_F(EthFilePosixTest, ReplacedFileKeepsItsAccessRights) {
  const auto path = Folder() / "conf.eth";
  WriteBytes(path, ByteString(10, 1));
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(SaveEthFile(path, TDeviceRecords{}).ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Makes every later fchmod and fchmodat of this process fail, so a file keeps the mode it was
// created with: what another user who opens it the moment it appears is allowed to do.
bool RefuseModeChanges() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs the body in a child process and returns its exit status, or -1 when it did not exit.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST_F(EthFilePosixTest, TheTemporaryFileIsBornWithTheModeOfTheFileItReplaces) {
  // The temporary file holds the whole configuration, REST.Key included; were it made readable
  // and narrowed afterwards, another user could open it in between and keep reading.
  for (const mode_t mode : {0600, 0640, 0604, 0644, 0664, 0400}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    const auto path = Folder() / "conf.eth";
    WriteBytes(path, ByteString(10, 1));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    enum { kBornWithItsMode, kBornWider, kNotCreated, kNoTemporaryFile, kNoFilter };
    const int outcome = InChild([&] {
      ::umask(0);
      if (!RefuseModeChanges()) {
        return kNoFilter;
      }
      std::string cause;
      const std::unique_ptr<IReplacementFile> file = CreateReplacementFile(path, cause);
      if (!file) {
        return kNotCreated;
      }
      for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        struct stat info {};
        if (entry.path().extension() == ".tmp" && ::stat(entry.path().c_str(), &info) == 0) {
          return (info.st_mode & 07777) == mode ? kBornWithItsMode : kBornWider;
        }
      }
      return kNoTemporaryFile;
    });
    EXPECT_EQ(outcome, kBornWithItsMode);
    std::filesystem::remove(path);
  }
  for (const std::string& name : FolderContents()) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST_F(EthFilePosixTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  // Root saving a user's file: the user must still own it, and reach it as before.
  const struct {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {{65534, 65534, 0600}, {65534, 0, 0640}, {0, 65534, 0660}, {65534, 65534, 02640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uid << ":" << c.gid << " " << std::oct << c.mode);
    const auto path = Folder() / "conf.eth";
    WriteBytes(path, ByteString(10, 1));
    ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    TDeviceRecords records;
    records.FEthConfig.Port = 4242;
    const TFileResult result = SaveEthFile(path, records);
    ASSERT_TRUE(result.ok()) << result.cause;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.uid);
    EXPECT_EQ(info.st_gid, c.gid);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(ReadBytes(path).size(), kEthFileSize);
  }
}

TEST_F(EthFilePosixTest, AFileWhoseOwnerCannotBeKeptIsNotReplaced) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a file of another user is made as root";
  }
  // A user who may write a shared file of another user's cannot give a new file to that user:
  // the save is refused rather than taking the file over.
  ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
  const auto path = Folder() / "shared.eth";
  WriteBytes(path, ByteString(10, 1));
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int status = InChild([&] {
    ::close(pipeFds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      return 3;
    }
    const TFileResult result = SaveEthFile(path, TDeviceRecords{});
    const ssize_t written = ::write(pipeFds[1], result.cause.data(), result.cause.size());
    return written >= 0 && result.outcome == TFileOutcome::openFailed ? 0 : 1;
  });
  ::close(pipeFds[1]);
  std::string cause(512, '\0');
  const ssize_t length = ::read(pipeFds[0], cause.data(), cause.size());
  ::close(pipeFds[0]);
  cause.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  EXPECT_EQ(status, 0) << cause;
  EXPECT_NE(cause.find("owner"), std::string::npos) << cause;
  EXPECT_EQ(ReadBytes(path), ByteString(10, 1));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(FolderContents(), std::set<std::string>{"shared.eth"});
}

TEST_F(EthFilePosixTest, ALinkLoopIsReportedAsOne) {
  const auto first = Folder() / "first.eth";
  const auto second = Folder() / "second.eth";
  std::filesystem::create_symlink(second, first);
  std::filesystem::create_symlink(first, second);
  const TFileResult result = SaveEthFile(first, TDeviceRecords{});
  EXPECT_EQ(result.outcome, TFileOutcome::openFailed);
  EXPECT_EQ(result.cause, std::system_category().message(ELOOP));
  EXPECT_TRUE(std::filesystem::is_symlink(first));
  EXPECT_TRUE(std::filesystem::is_symlink(second));
}

TEST_F(EthFilePosixTest, SavingThroughALinkReplacesTheLinkedFile) {
  const auto real = Folder() / "real.eth";
  const auto link = Folder() / "link.eth";
  WriteBytes(real, ByteString(10, 1));
  std::filesystem::create_symlink(real, link);
  TDeviceRecords records;
  records.FEthConfig.Port = 4242;
  ASSERT_TRUE(SaveEthFile(link, records).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(real).size(), kEthFileSize);
  EXPECT_EQ(FolderContents(), (std::set<std::string>{"link.eth", "real.eth"}));
}

// In a shared sticky folder (/tmp), a link another user planted is not followed: the kernel's rule
// for such links, which a save that resolves the link itself must keep too. The links of the
// saver and of the folder's owner are followed as ever.
TEST_F(EthFilePosixTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a link of another user is made as root";
  }
  const auto shared = Folder() / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const auto victim = Folder() / "victim.conf";
  WriteBytes(victim, ByteString{'s', 'e', 'c', 'r', 'e', 't'});
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const auto planted = shared / "site.eth";
  std::filesystem::create_symlink(victim, planted);
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  // A second hop: the saver's own link leads to the planted one.
  const auto own = shared / "mine.eth";
  std::filesystem::create_symlink(planted, own);

  TDeviceRecords records;
  for (const auto& name : {planted, own}) {
    const TFileResult saved = SaveEthFile(name, records);
    EXPECT_EQ(saved.outcome, TFileOutcome::openFailed) << name;
    EXPECT_NE(saved.cause.find("belongs to another user"), std::string::npos) << saved.cause;
  }
  EXPECT_EQ(ReadBytes(victim), (ByteString{'s', 'e', 'c', 'r', 'e', 't'}));
  EXPECT_EQ(std::filesystem::status(victim).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Nothing was left in the shared folder either.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"mine.eth", "site.eth"}));

  // The folder's owner's link is followed.
  ASSERT_EQ(::lchown(planted.c_str(), 0, 0), 0);
  EXPECT_TRUE(SaveEthFile(planted, records).ok());
  EXPECT_EQ(ReadBytes(victim).size(), kEthFileSize);
}

// Things at a file's name that are not regular files, each made by its maker in the folder.
struct TNotRegular {
  const char* what;
  std::function<bool(const std::filesystem::path&)> make;
  bool (*stillThere)(const std::filesystem::path&);
};

bool IsFifo(const std::filesystem::path& path) {
  return std::filesystem::is_fifo(path);
}
bool IsCharacterDevice(const std::filesystem::path& path) {
  return std::filesystem::is_character_file(path);
}
bool IsFolder(const std::filesystem::path& path) {
  return std::filesystem::is_directory(path);
}
bool IsLinkToFifo(const std::filesystem::path& path) {
  return std::filesystem::is_symlink(path) && std::filesystem::is_fifo(path);
}

std::vector<TNotRegular> NotRegularTargets() {
  return {
      {"FIFO", [](const auto& path) { return ::mkfifo(path.c_str(), 0644) == 0; }, IsFifo},
      {"link to a FIFO",
       [](const auto& path) {
         const auto fifo = path.parent_path() / "fifo";
         std::error_code error;
         std::filesystem::create_symlink(fifo, path, error);
         return ::mkfifo(fifo.c_str(), 0644) == 0 && !error;
       },
       IsLinkToFifo},
      // The null device, made here so that a fault can only turn this copy into a file.
      {"character device",
       [](const auto& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       IsCharacterDevice},
      {"folder", [](const auto& path) { return std::filesystem::create_directory(path); },
       IsFolder},
  };
}

TEST_F(EthFilePosixTest, OnlyRegularFilesAreReplaced) {
  for (const TNotRegular& target : NotRegularTargets()) {
    SCOPED_TRACE(target.what);
    const auto path = Folder() / (std::string(target.what) + ".eth");
    if (!target.make(path)) {
      continue;  // a device node needs privileges the test may not have
    }
    const TFileResult result = SaveEthFile(path, TDeviceRecords{});
    EXPECT_EQ(result.outcome, TFileOutcome::openFailed);
    EXPECT_FALSE(result.cause.empty());
    EXPECT_TRUE(target.stillThere(path));
  }
  for (const std::string& name : FolderContents()) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST_F(EthFilePosixTest, AFifoPutInPlaceOfTheTargetDuringTheSaveIsNotReplaced) {
  const auto path = Folder() / "conf.eth";
  std::string cause;
  const std::unique_ptr<IReplacementFile> file = CreateReplacementFile(path, cause);
  ASSERT_TRUE(file) << cause;
  ASSERT_TRUE(file->Write(ByteString(kEthFileSize, 1), cause));
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  EXPECT_FALSE(file->Commit(cause));
  EXPECT_FALSE(cause.empty());
  EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST_F(EthFilePosixTest, OnlyRegularFilesAreRead) {
  // A FIFO without a writer would block a plain read for good; the null and zero devices would
  // read as an empty and an all-zero configuration.
  ASSERT_EQ(::mkfifo((Folder() / "fifo.eth").c_str(), 0644), 0);
  std::filesystem::create_directory(Folder() / "folder.eth");
  for (const std::filesystem::path& path :
       {Folder() / "fifo.eth", Folder() / "folder.eth", std::filesystem::path("/dev/zero"),
        std::filesystem::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    TDeviceRecords records;
    records.FEthConfig.Port = 77;
    const TFileResult result = LoadEthFile(path, records);
    EXPECT_EQ(result.outcome, TFileOutcome::openFailed);
    EXPECT_FALSE(result.cause.empty());
    EXPECT_EQ(records.FEthConfig.Port, 77);
  }
}

}  // namespace
}  // namespace ethconf
