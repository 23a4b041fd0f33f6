#include "host/static_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class StaticFilesTest : public testing::Test {
 protected:
  StaticFilesTest() {
    fs::create_directories(public_dir_ / "css");
    fs::create_directories(public_dir_ / "sub dir");
    write(public_dir_ / "index.html");
    write(public_dir_ / "css" / "app.css");
    write(public_dir_ / "sub dir" / "a b.js");
    write(root_.path() / ".env");
    fs::create_directories(root_.path() / "public2");
    write(root_.path() / "public2" / "secret.txt");
    // Windows makes symbolic links only with a privilege (and wine not at
    // all); there the cases that need them are left out.
    try {
      fs::create_symlink(root_.path() / ".env", public_dir_ / "out");
      fs::create_symlink("../..", public_dir_ / "css" / "up");
      fs::create_symlink("index.html", public_dir_ / "in");
      fs::create_symlink("../public2/secret.txt", public_dir_ / "sibling");
      links_ = true;
    } catch (const fs::filesystem_error&) {
    }
  }

  static void write(const fs::path& file) { std::ofstream(file) << "x"; }

  // The resolved file relative to the public directory, or "none".
  std::string resolve(std::string_view encoded_name) {
    std::optional<StaticFile> file = open_static_file(public_dir_, encoded_name);
    if (!file) return "none";
    return file->real_path().lexically_relative(fs::canonical(public_dir_)).generic_string();
  }

  bool links_ = false;
  TempDir root_;
  fs::path public_dir_ = root_.path() / "public";
};

TEST_F(StaticFilesTest, ServesRegularFilesInside) {
  EXPECT_EQ("index.html", resolve("index.html"));
  EXPECT_EQ("css/app.css", resolve("css/app.css"));
  EXPECT_EQ("css/app.css", resolve("css%2Fapp.css"));
  EXPECT_EQ("sub dir/a b.js", resolve("sub%20dir/a%20b.js"));
  if (links_) {
    EXPECT_EQ("index.html", resolve("in"));
  }
}

TEST_F(StaticFilesTest, RefusesEverythingElse) {
  for (std::string_view name : {
           "",                         // the directory itself
           "css",                      // a directory
           "css/",                     //
           "missing.js",               //
           "../.env",                  // parent segments, plain and encoded
           "%2e%2e/.env",              //
           "%2E%2E%2F.env",            //
           "..%2f.env",                //
           ".%2e/.env",                //
           "css/../index.html",        //
           "./index.html",             //
           "..\\.env",                 // backslashes
           "..%5c.env",                //
           "index.html%00.png",        // NUL
           "/etc/passwd",              // absolute
           "%2Fetc%2Fpasswd",          //
           "css//app.css",             // empty segment
           "%ZZ",                      // malformed encoding
           "index.html%",              //
           "out",                      // symbolic link pointing outside
           "css/up/.env",              //
           "sibling",                  // into a directory whose name begins like this one
           "NUL",                      // names Windows opens as devices
           "nul.txt",                  //
           "css/COM1.css",             //
           "index.html::$DATA",        // an alternate data stream, plain and encoded
           "index.html%3A%3A%24DATA",  //
           "index.html.",              // trailing dots and spaces, which Windows drops
           "index.html%20",            //
           "C:%2Findex.html",          // a drive
       }) {
    EXPECT_EQ("none", resolve(name)) << "for " << name;
    EXPECT_FALSE(read_static_file(public_dir_, name)) << "for " << name;
  }
}

TEST_F(StaticFilesTest, SeesChangesAtOnce) {
  EXPECT_EQ("none", resolve("late.js"));
  write(public_dir_ / "late.js");
  EXPECT_EQ("late.js", resolve("late.js"));
  fs::remove(public_dir_ / "late.js");
  EXPECT_EQ("none", resolve("late.js"));
}

// The kept contents: files settled long enough to be kept, read once to fill
// the cache, then changed in every way a deployment or an intruder might.
TEST_F(StaticFilesTest, KeptContentFollowsChanges) {
  auto put = [](const fs::path& file, std::string_view text) { std::ofstream(file) << text; };
  auto read = [this](std::string_view name) -> std::string {
    std::optional<StaticContent> file = read_static_file(public_dir_, name);
    return file ? *file->content : "none";
  };
  for (const char* name : {"rewritten.js", "renamed.js", "removed.js", "linked.js"})
    put(public_dir_ / name, "old");
  put(public_dir_ / "css" / "deep.css", "old");
  // Files changed less than 2 s ago are read anew every time.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  for (const char* name :
       {"rewritten.js", "renamed.js", "removed.js", "linked.js", "css/deep.css"}) {
    EXPECT_EQ("old", read(name)) << name;
    EXPECT_EQ("old", read(name)) << name;
  }

  put(public_dir_ / "rewritten.js", "new");  // same size, same inode
  put(public_dir_ / "renamed.js.tmp", "new");
  fs::rename(public_dir_ / "renamed.js.tmp", public_dir_ / "renamed.js");
  fs::remove(public_dir_ / "removed.js");
  put(public_dir_ / "css" / "deep.css", "new");
  EXPECT_EQ("new", read("rewritten.js"));
  EXPECT_EQ("new", read("renamed.js"));
  EXPECT_EQ("none", read("removed.js"));
  EXPECT_EQ("new", read("css/deep.css"));
  if (links_) {
    fs::remove(public_dir_ / "linked.js");
    fs::create_symlink(root_.path() / ".env", public_dir_ / "linked.js");
    EXPECT_EQ("none", read("linked.js"));
  }

  // The whole directory swapped for another under the same path.
  fs::rename(public_dir_, root_.path() / "public.old");
  fs::create_directories(public_dir_);
  put(public_dir_ / "rewritten.js", "newer");
  EXPECT_EQ("newer", read("rewritten.js"));
  EXPECT_EQ("none", read("renamed.js"));
}

TEST(ContentTypeTest, ChoosesByExtension) {
  EXPECT_EQ("text/html; charset=utf-8", content_type_for("index.html"));
  EXPECT_EQ("text/css; charset=utf-8", content_type_for("css/APP.CSS"));
  EXPECT_EQ("text/javascript; charset=utf-8", content_type_for("a.js"));
  EXPECT_EQ("image/svg+xml", content_type_for("logo.svg"));
  EXPECT_EQ("font/woff2", content_type_for("f.woff2"));
  EXPECT_EQ("application/octet-stream", content_type_for("archive.tar.gz"));
  EXPECT_EQ("application/octet-stream", content_type_for("Makefile"));
}

}  // namespace
