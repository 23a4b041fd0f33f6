#include "core/files.h"

#include <gtest/gtest.h>

#include <system_error>

namespace fs = std::filesystem;

// The pieces a run of the tool works in: its private directory, the files
// put there and the files the tool leaves.
TEST(PrivateFilesTest, DirectoryTakesNewFilesOnlyAndGivesRegularFilesBack) {
  const fs::path directory = make_private_directory("tarnwick-test-");
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_NE(make_private_directory("tarnwick-test-"), directory);

  write_new_private_file(directory / "a.txt", "content");
  EXPECT_THROW(write_new_private_file(directory / "a.txt", "again"), std::system_error);
  EXPECT_EQ(read_regular_file(directory / "a.txt", 7), "content");
  EXPECT_EQ(read_regular_file(directory / "a.txt", 6), std::nullopt);
  EXPECT_EQ(read_regular_file(directory / "missing", 100), std::nullopt);
  fs::create_directory(directory / "sub");
  EXPECT_EQ(read_regular_file(directory / "sub", 100), std::nullopt);

  replace_shared_file(directory / "shared.txt", "one");
  replace_shared_file(directory / "shared.txt", "two");
  EXPECT_EQ(read_file_bytes(directory / "shared.txt"), "two");
  EXPECT_EQ(remove_replace_leftovers(directory / "shared.txt"), 0);

  std::error_code ignored;
  fs::remove_all(directory, ignored);
  fs::remove_all(make_private_directory("tarnwick-test-"), ignored);
}
