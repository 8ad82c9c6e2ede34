// The ".eth" file against failures only Windows produces: a target another program holds open,
// and names that lead to devices.

#include <windows.h>

#include <gtest/gtest.h>

#include "config/eth_file.h"
#include "temp_folder.h"

namespace ethconf {
namespace {

class EthFileWin32Test : public TTempFolderTest {};

TEST_F(EthFileWin32Test, SaveOverAFileHeldOpenFailsAndLeavesItWhole) {
  const auto path = Folder() / "held.eth";
  const ByteString previous(500, 0x5A);
  WriteBytes(path, previous);
  // Another program reading the file without letting it be deleted or renamed meanwhile.
  const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const TFileResult result = SaveEthFile(path, TDeviceRecords{});
  CloseHandle(held);

  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.cause.empty());
  EXPECT_EQ(ReadBytes(path), previous);
  EXPECT_EQ(FolderContents(), std::set<std::string>{"held.eth"});
}

TEST_F(EthFileWin32Test, DeviceNamesAreNeitherLoadedNorReplaced) {
  for (const char* name : {"NUL", "nul.eth", "COM1"}) {
    SCOPED_TRACE(name);
    TDeviceRecords records;
    records.FEthConfig.Port = 77;
    EXPECT_EQ(LoadEthFile(Folder() / name, records).outcome, TFileOutcome::openFailed);
    EXPECT_EQ(records.FEthConfig.Port, 77);
    EXPECT_EQ(SaveEthFile(Folder() / name, records).outcome, TFileOutcome::openFailed);
    EXPECT_TRUE(FolderContents().empty());
  }
}

}  // namespace
}  // namespace ethconf
