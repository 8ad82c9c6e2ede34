#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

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
