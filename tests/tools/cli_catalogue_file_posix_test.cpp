// The Polish catalogue beside the program, as the POSIX build finds it: only a regular file of a
// catalogue's size is read.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/cli/catalogue_bytes.h"

namespace ethconf::cli {
namespace {

// What lies where the catalogue is looked for is read only when it is a regular file of a
// catalogue's size: a link to /dev/zero, a FIFO with no writer and a huge file are passed over
// at once, and the tool speaks English.
TEST(MessageCatalogue, OnlyARegularFileOfACataloguesSizeIsRead) {
  const std::string folder = ::testing::TempDir() + "/catalogue-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink("/dev/zero", folder + "/zero.mo");
  ASSERT_EQ(::mkfifo((folder + "/fifo.mo").c_str(), 0600), 0);
  {
    std::ofstream huge(folder + "/huge.mo", std::ios::binary);
    huge.seekp(5 * 1024 * 1024);
    huge << 'x';
  }
  std::ofstream(folder + "/real.mo", std::ios::binary) << "catalogue";
  EXPECT_FALSE(CatalogueBytesAt(folder + "/zero.mo").has_value());
  EXPECT_FALSE(CatalogueBytesAt(folder + "/fifo.mo").has_value());
  EXPECT_FALSE(CatalogueBytesAt(folder + "/huge.mo").has_value());
  EXPECT_EQ(CatalogueBytesAt(folder + "/real.mo"), std::string("catalogue"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ethconf::cli
