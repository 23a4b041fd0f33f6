/*
 * Runs the credential-file functions against real files in a temporary directory. Each test puts
 * chosen bytes in ENV_FILE, calls a load, save, pending, obstacle or clean-up function, then
 * compares either the loaded value or the raw bytes on disk. Reading raw bytes keeps the parser
 * from vouching for the writer. Later tests turn to what surrounds the content: file mode,
 * leftover files, failing writes, and readers running beside writers.
 */
#include "access/credential_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "support/platform.h"
#include "support/temp_dir.h"

namespace {

// A new fixture object is built for each test, so every test starts in its own directory with no
// ENV_FILE there.
class CredentialFileTest : public testing::Test {
 protected:
  // The functions under test take no path and find the file through ENV_FILE. Moving the base
  // directory is what points them at this test's own file.
  void SetUp() override { set_base_dir(dir_.path()); }

  // Binary mode keeps CR and LF exactly as given, which the line-ending cases rely on. The
  // temporary stream closes at the end of the statement, so the bytes are in the file before the
  // next call opens it.
  void write_env(const std::string& bytes) { std::ofstream(ENV_FILE, std::ios::binary) << bytes; }

  // Opens the file directly, without the lock that the credential functions share. A missing file
  // reads as the empty text.
  std::string read_env() {
    std::ifstream file(ENV_FILE, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

  // What a save of `password` makes of an old file holding `old`.
  std::string saved(const std::string& old, const std::string& password) {
    write_env(old);
    save_server_password(password);
    return read_env();
  }

  // Names come in whatever order the directory yields them, so a test expecting more than one must
  // sort first.
  std::vector<std::string> files_in_dir() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
};

TEST_F(CredentialFileTest, NoFileIsNoPassword) {
  EXPECT_EQ(std::nullopt, load_server_password());
  EXPECT_EQ("", get_current_password());
}

TEST_F(CredentialFileTest, DirectoryInPlaceOfFileIsNoPassword) {
  // Unlike a missing file, a directory does exist under this name, so an existence check alone
  // would not catch it.
  std::filesystem::create_directory(ENV_FILE);
  EXPECT_EQ(std::nullopt, load_server_password());
}

TEST_F(CredentialFileTest, Load) {
  // The first line with the deciding key counts even when its value is empty: an empty
  // ADMIN_PASSWORD followed by "later" still gives no password. Trimming works on the whole line,
  // which starts with the key, so blanks right after "=" survive while those at the end go: "=
  // inner space \t " loads as "  inner space". White space is meant in the Unicode sense, so the
  // trailing U+3000 in the "ends" row goes too.
  const struct {
    std::string file;
    std::optional<std::string> password;
  } cases[] = {
      {"SERVER_PASSWORD=secret\n", "secret"},
      {"SERVER_PASSWORD=secret", "secret"},
      {"", std::nullopt},
      {"K=1\nOTHER=2\n", std::nullopt},
      {"SERVER_PASSWORD=\n", std::nullopt},
      {"SERVER_PASSWORD= \t\n", std::nullopt},
      {"SERVER_PASSWORD=\nADMIN_PASSWORD=admin\n", std::nullopt},
      {"ADMIN_PASSWORD=admin\n", "admin"},
      {"ADMIN_PASSWORD=\nADMIN_PASSWORD=later\n", std::nullopt},
      // SERVER_PASSWORD decides wherever it stands.
      {"ADMIN_PASSWORD=admin\nSERVER_PASSWORD=server\n", "server"},
      {"ADMIN_PASSWORD=admin\nSERVER_PASSWORD=\n", std::nullopt},
      {"ADMIN_PASSWORD=\nSERVER_PASSWORD=server\n", "server"},
      {"SERVER_PASSWORD=first\nSERVER_PASSWORD=second\n", "first"},
      {" SERVER_PASSWORD=indented\n", std::nullopt},
      {"\tSERVER_PASSWORD=indented\nADMIN_PASSWORD=admin\n", "admin"},
      {"server_password=lower\n", std::nullopt},
      {"#SERVER_PASSWORD=comment\n", std::nullopt},
      {"SERVER_PASSWORD=a=b==c\n", "a=b==c"},
      {"SERVER_PASSWORD=  inner space \t \n", "  inner space"},
      {"SERVER_PASSWORD=пароль\n", "пароль"},
      {"SERVER_PASSWORD=ends\xe3\x80\x80\n", "ends"},
      {"K=1\r\nSERVER_PASSWORD=crlf\r\n", "crlf"},
      {"K=1\rSERVER_PASSWORD=cr\rK=2", "cr"},
      {"\r\r\nSERVER_PASSWORD=blank lines\n", "blank lines"},
      // A byte-order mark is part of the first line, not white space.
      {"\xef\xbb\xbfSERVER_PASSWORD=bom\n", std::nullopt},
      {"\xef\xbb\xbfSERVER_PASSWORD=bom\nADMIN_PASSWORD=admin\n", "admin"},
      // Not UTF-8 anywhere in the file: nothing is stored.
      {"SERVER_PASSWORD=bad\xff\n", std::nullopt},
      {"SERVER_PASSWORD=good\nK=\xc3\n", std::nullopt},
  };
  for (const auto& c : cases) {
    write_env(c.file);
    // PrintToString escapes control characters and stray bytes, so a failing row can be told from
    // its neighbours.
    EXPECT_EQ(c.password, load_server_password()) << testing::PrintToString(c.file);
    EXPECT_EQ(c.password.value_or(""), get_current_password()) << testing::PrintToString(c.file);
  }
}

TEST_F(CredentialFileTest, SaveWithoutFileCreatesIt) {
  save_server_password("new");
  EXPECT_EQ("SERVER_PASSWORD=new\n", read_env());
  EXPECT_EQ("new", load_server_password());
}

TEST_F(CredentialFileTest, Save) {
  // A key keeps the place where it first appeared but takes its last value: K=1, the password, K=2
  // becomes K=2, then the password. Comments are recognised before trimming, so "  #c=1" is
  // carried over as "#c=1" while "#d=2" is dropped. Lines without "=" vanish, yet an empty key is
  // kept. A byte-order mark belongs to the first key, and alone on its line it goes like any line
  // without "=".
  const struct {
    std::string old;
    std::string password;
    std::string file;
  } cases[] = {
      // A comment, a blank line, K=1, the password, K=2.
      {"# comment\n\nK=1\nSERVER_PASSWORD=old\nK=2\n", "new", "K=2\nSERVER_PASSWORD=new\n"},
      {"SERVER_PASSWORD=old\nA=1\nSERVER_PASSWORD=older\nA=2\n", "new",
       "SERVER_PASSWORD=new\nA=2\n"},
      {"A=1\nADMIN_PASSWORD=admin\n", "new", "A=1\nADMIN_PASSWORD=admin\nSERVER_PASSWORD=new\n"},
      {"  K = v  \r\nX=a=b\rno equals\r\n", "new", "K = v\nX=a=b\nSERVER_PASSWORD=new\n"},
      {"  #c=1\n#d=2\n", "new", "#c=1\nSERVER_PASSWORD=new\n"},
      {"=only value\n", "new", "=only value\nSERVER_PASSWORD=new\n"},
      {"\xef\xbb\xbfK=1\n", "new", "\xef\xbb\xbfK=1\nSERVER_PASSWORD=new\n"},
      {"\xef\xbb\xbf\nK=1\n", "new", "K=1\nSERVER_PASSWORD=new\n"},
      // Not UTF-8: the entries before the first ill-formed line are kept.
      {"A=1\nB=2\nbad=\xff\nC=3\n", "new", "A=1\nB=2\nSERVER_PASSWORD=new\n"},
      {"\xc3\nA=1\n", "new", "SERVER_PASSWORD=new\n"},
      // The password is written as it came.
      {"", " lead=и=равно", "SERVER_PASSWORD= lead=и=равно\n"},
      {"SERVER_PASSWORD=old\n", "", "SERVER_PASSWORD=\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.file, saved(c.old, c.password)) << testing::PrintToString(c.old);
  }
}

TEST_F(CredentialFileTest, SavedPasswordIsReadBack) {
  // Each old file holds something that could hide the new password: a fallback key, an empty
  // value, or an ill-formed byte. The last would make the whole file load as no password, so the
  // save must leave that line out.
  for (const std::string old : {"", "ADMIN_PASSWORD=admin\n", "ADMIN_PASSWORD=\n",
                                "SERVER_PASSWORD=\nADMIN_PASSWORD=admin\n", "K=\xff"}) {
    write_env(old);
    save_server_password(" new pass");
    EXPECT_EQ(" new pass", load_server_password()) << testing::PrintToString(old);
  }
}

TEST_F(CredentialFileTest, CommentLikeEntryIsDroppedBySecondSave) {
  // The first save trims the entry to "#c=1", which now starts with "#", so the second save takes
  // it for a comment.
  write_env("  #c=1\n");
  save_server_password("one");
  save_server_password("two");
  EXPECT_EQ("SERVER_PASSWORD=two\n", read_env());
}

// The pending password stands beside the stored one until a save of the
// password or a drop ends it; the other entries stay as they were.
TEST_F(CredentialFileTest, PendingPasswordGoesWithTheNextSave) {
  write_env("# kept\nOTHER=1\nSERVER_PASSWORD=old\n");
  EXPECT_EQ(std::nullopt, load_pending_password());
  save_pending_password("new-password");
  // The comment line is gone, as in any save, and the pending key, being new, is added at the end.
  EXPECT_EQ("OTHER=1\nSERVER_PASSWORD=old\nPENDING_SERVER_PASSWORD=new-password\n", read_env());
  // Keys are matched at the start of a line, so the pending line is not mistaken for the
  // SERVER_PASSWORD one.
  EXPECT_EQ("old", get_current_password());
  EXPECT_EQ("new-password", load_pending_password());
  save_server_password("new-password");
  EXPECT_EQ("OTHER=1\nSERVER_PASSWORD=new-password\n", read_env());
  EXPECT_EQ(std::nullopt, load_pending_password());

  save_pending_password("newer-password");
  drop_pending_password();
  EXPECT_EQ("OTHER=1\nSERVER_PASSWORD=new-password\n", read_env());
  // A pending password must also be readable unchanged, so the same refusal applies to it.
  EXPECT_THROW(save_pending_password("trailing "), std::invalid_argument);
}

TEST_F(CredentialFileTest, CanStorePassword) {
  // The byte sequences are UTF-8 for U+0085, U+2028 and U+2029, which count as line breaks, and
  // for the no-break space U+00A0, which counts as white space at the end. The empty password is
  // storable because get_current_password gives the empty text for it. An ill-formed byte is
  // refused, since it would make the whole file unreadable to a load.
  const struct {
    std::string password;
    bool storable;
  } cases[] = {
      {"", true},
      {"abc", true},
      {" leading", true},
      {"in side", true},
      {"a=b", true},
      {"пароль", true},
      {"a\nb", false},
      {"a\rb", false},
      {"a\vb", false},
      {"a\fb", false},
      {"a\x1e", false},
      {"a\xc2\x85z", false},
      {"a\xe2\x80\xa8z", false},
      {"a\xe2\x80\xa9z", false},
      {"trailing ", false},
      {"trailing\t", false},
      {"trailing\xc2\xa0", false},
      {"   ", false},
      {"bad\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.storable, can_store_password(c.password)) << testing::PrintToString(c.password);
  }
}

TEST_F(CredentialFileTest, UnstorablePasswordWritesNothing) {
  write_env("SERVER_PASSWORD=old\n");
  for (const std::string password : {"a\nb", "a\rb", "a\xe2\x80\xa8z", "trailing "}) {
    EXPECT_THROW(save_server_password(password), std::invalid_argument);
  }
  // One look after the loop is enough: had any of the saves gone through, the old line would no
  // longer be there.
  EXPECT_EQ("SERVER_PASSWORD=old\n", read_env());
}

TEST_F(CredentialFileTest, SavedFileIsPrivateAndAlone) {
  write_env("SERVER_PASSWORD=old\n");
  // Starting from the widest mode shows that the private mode comes from the new file and is not
  // inherited from the old one.
  std::filesystem::permissions(ENV_FILE, std::filesystem::perms::all);
  save_server_password("new");
  EXPECT_TRUE(is_private_file(ENV_FILE));
  EXPECT_EQ(std::vector<std::string>{".env"}, files_in_dir());
}

TEST_F(CredentialFileTest, SaveReplacesTheFileInsteadOfRewritingIt) {
  write_env("SERVER_PASSWORD=old\n");
  if (kOpenFilesBlockReplacement) GTEST_SKIP() << "an open file cannot be replaced here";
  // A reader that opened the old file keeps reading the old file whole.
  std::ifstream reader(ENV_FILE, std::ios::binary);
  // The reader has the old file open but has read nothing yet. Writing in place would show it new
  // bytes; a rename leaves its open file untouched.
  save_server_password("new");
  EXPECT_EQ("SERVER_PASSWORD=old\n", std::string(std::istreambuf_iterator<char>(reader), {}));
  EXPECT_EQ("SERVER_PASSWORD=new\n", read_env());
}

TEST_F(CredentialFileTest, WriteFailureThrowsAndLeavesNoTemporaryFile) {
  // A file cannot be renamed over a directory, so the save fails at its last step, after the
  // temporary file was written. The file inside shows that the directory was not emptied to make
  // room.
  std::filesystem::create_directory(ENV_FILE);
  std::ofstream(ENV_FILE / "inside") << "kept";
  EXPECT_THROW(save_server_password("new"), std::system_error);
  EXPECT_TRUE(std::filesystem::is_regular_file(ENV_FILE / "inside"));
  EXPECT_EQ(std::vector<std::string>{".env"}, files_in_dir());
}

TEST_F(CredentialFileTest, MissingBaseDirectoryThrows) {
  set_base_dir(dir_.path() / "missing");
  EXPECT_THROW(save_server_password("new"), std::system_error);
}

using CredentialFileConcurrencyTest = CredentialFileTest;

// Saves rewrite a large file while readers read it, through the lock and
// around it: neither ever sees a file that is not one of the saved ones.
TEST_F(CredentialFileConcurrencyTest, ReadsSeeWholeFiles) {
  std::string filler;
  // The keys are all different, so each save carries these lines over in the same order and byte
  // for byte. They come to 26,890 bytes, which makes a partly written file likelier to be noticed.
  for (int i = 0; i < 2000; ++i) filler += "KEY" + std::to_string(i) + "=value\n";
  write_env(filler + "SERVER_PASSWORD=start\n");
  // Index 0 is the value before any save; the writers use indices 1 to 3.
  const std::vector<std::string> passwords = {"start", "first", "second", "third"};

  std::atomic<bool> done = false;
  std::atomic<int> bad_reads = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        const std::optional<std::string> password = load_server_password();
        // A password is stored from the start, so an absent one is as wrong as an unknown one.
        if (!password ||
            std::find(passwords.begin(), passwords.end(), *password) == passwords.end())
          ++bad_reads;
        // This read bypasses the lock, so only the replacement in one step keeps it from seeing a
        // partial file.
        const std::string raw = read_env();
        if (!raw.starts_with(filler) || !raw.ends_with("\n")) ++bad_reads;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int i = 1; i <= 3; ++i) {
    // The index is copied because the loop changes it while the thread runs. The other locals can
    // be shared by reference, as the threads are joined before they go out of scope.
    writers.emplace_back([&, i] {
      for (int round = 0; round < 15; ++round) save_server_password(passwords[i]);
    });
  }
  // Writers are joined before the flag is set, so the readers keep checking through all 45 saves.
  for (auto& writer : writers) writer.join();
  done = true;
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(0, bad_reads);
  const std::string raw = read_env();
  EXPECT_TRUE(raw.starts_with(filler));
  EXPECT_EQ(std::vector<std::string>{".env"}, files_in_dir());
}

// What a crash between writing and renaming leaves must not keep a password
// on disk, while files of the administrator's own stay.
TEST_F(CredentialFileTest, StartUpRemovesOnlyTheTemporaryFilesOfASave) {
  // Only the first two names have exactly six letters or digits after ".env.". "example" and
  // "Ab12Cd7" have seven, "local" has five, ".envAb12Cd" lacks the second dot, and the last has
  // another stem.
  for (const char* name : {".env.Ab12Cd", ".env.XXXXXX", ".env.example", ".env.local",
                           ".env.Ab12Cd7", ".envAb12Cd", "other.Ab12Cd"}) {
    std::ofstream(dir_.path() / name) << "SERVER_PASSWORD=secret\n";
  }
  // The name fits the pattern, but a directory is not a regular file and must stay.
  std::filesystem::create_directory(dir_.path() / ".env.dir123");
  write_env("SERVER_PASSWORD=kept\n");
  EXPECT_EQ(2, remove_stale_temp_files());
  std::vector<std::string> names = files_in_dir();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{".env", ".env.Ab12Cd7", ".env.dir123", ".env.example",
                                      ".env.local", ".envAb12Cd", "other.Ab12Cd"}),
            names);
  EXPECT_EQ("SERVER_PASSWORD=kept\n", read_env());
}

TEST_F(CredentialFileTest, SaveObstacleNamesWhatWouldFailAndLeavesNoFile) {
  EXPECT_EQ("", save_obstacle());
  write_env("SERVER_PASSWORD=old\n");
  EXPECT_EQ("", save_obstacle());
  // The probe has to create a file to find its answer; none of it may remain.
  EXPECT_EQ(std::vector<std::string>{".env"}, files_in_dir());

  std::filesystem::remove(ENV_FILE);
  std::filesystem::create_directory(ENV_FILE);
  EXPECT_NE("", save_obstacle());
  std::filesystem::remove(ENV_FILE);

  // Mode bits do not hold back a privileged user such as root, for whom the save would succeed and
  // the check below would fail.
  if (!writes_whatever_the_mode_says()) {
    namespace fs = std::filesystem;
    // Without the write bit the directory can still be listed and entered, but takes no new file.
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(std::string::npos, save_obstacle().find("Permission denied")) << save_obstacle();
    // Gives the owner full rights again, so that the directory can be cleaned up.
    fs::permissions(dir_.path(), fs::perms::owner_all);
  }
}

}  // namespace
