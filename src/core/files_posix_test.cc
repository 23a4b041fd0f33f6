#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
  return info.st_mode & 0777;
}

// The private working directory of a tool run: the tool reads and writes
// there, so nothing in it may lead elsewhere.
TEST(PrivateFilesTest, NewFilesAreCreatedPrivatelyAndNeverThroughALink) {
  TempDir temp;
  const fs::path dir = make_private_directory(temp.path() / "run-");
  EXPECT_TRUE(dir.filename().string().starts_with("run-"));
  EXPECT_EQ(0700u, mode_of(dir));

  write_new_private_file(dir / "a.txt", "bytes");
  EXPECT_EQ(0600u, mode_of(dir / "a.txt"));
  EXPECT_EQ("bytes", read_regular_file(dir / "a.txt", 5));
  EXPECT_THROW(write_new_private_file(dir / "a.txt", "again"), std::system_error);

  std::ofstream(temp.path() / "outside") << "outside";
  fs::create_symlink(temp.path() / "outside", dir / "link");
  EXPECT_THROW(write_new_private_file(dir / "link", "x"), std::system_error);
  EXPECT_EQ(std::nullopt, read_regular_file(dir / "link", 100));
  EXPECT_EQ("outside", read_file_bytes(temp.path() / "outside"));
}

TEST(PrivateFilesTest, ReadsOnlyRegularFilesWithinTheCap) {
  TempDir temp;
  std::ofstream(temp.path() / "six") << "123456";
  EXPECT_EQ("123456", read_regular_file(temp.path() / "six", 6));
  EXPECT_EQ(std::nullopt, read_regular_file(temp.path() / "six", 5));
  EXPECT_EQ(std::nullopt, read_regular_file(temp.path() / "missing", 100));
  EXPECT_EQ(std::nullopt, read_regular_file(temp.path(), 100));
}

}  // namespace
