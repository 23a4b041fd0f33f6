#include "bridge/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_scenario.h"

namespace {

using namespace std::chrono_literals;

ProcessResult run(const std::vector<std::string>& argv, std::string_view input = "",
                  std::chrono::milliseconds timeout = 20s) {
  ProcessOptions options;
  options.input = input;
  options.timeout = timeout;
  options.search_path = true;
  return run_process(argv, options);
}

pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(RunProcess, EchoesStdinAndClosesIt) {
  for (const std::string& input :
       {std::string(), std::string("one line\n"), std::string("no final line feed"),
        std::string("\0\xFF\r\n", 4)}) {
    const ProcessResult result = run({"cat"}, input);
    EXPECT_TRUE(result.finished);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(input, result.out);
    EXPECT_EQ("", result.err);
  }
}

TEST(RunProcess, ReportsExitCodeAndBothOutputs) {
  const ProcessResult result = run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(3, result.exit_code);
  EXPECT_EQ("out\n", result.out);
  EXPECT_EQ("err\n", result.err);
  EXPECT_EQ("", result.error);

  EXPECT_EQ(128 + SIGKILL, run({"sh", "-c", "kill -KILL $$"}).exit_code);
}

TEST(RunProcess, ServesMegabytesOnAllThreePipesAtOnce) {
  // tee writes each chunk to standard error and then to standard output, so
  // it stalls unless both are drained while its input is still being written.
  const std::string input = pattern_bytes(5 * 1024 * 1024 + 17);
  const ProcessResult result = run({"tee", "/dev/stderr"}, input);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_TRUE(result.out == input) << result.out.size() << " bytes on stdout";
  EXPECT_TRUE(result.err == input) << result.err.size() << " bytes on stderr";
}

TEST(RunProcess, ChildExitingBeforeReadingItsInputIsNoFailure) {
  // SIGPIPE keeps its default action here: had the write raised it at this
  // thread, the test process would have died.
  const std::string input = pattern_bytes(4 * 1024 * 1024);
  const ProcessResult result = run({"sh", "-c", "exit 5"}, input);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(5, result.exit_code);

  sigset_t pending, mask;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

struct HangCase {
  const char* name;
  // Writes the pid to watch into the file "$1", then hangs.
  const char* script;
};

TEST(RunProcess, TimeOutKillsTheWholeProcessGroup) {
  const HangCase cases[] = {
      {"sleeps past the limit", "echo $$ > \"$1\"; echo partial; exec sleep 30"},
      {"waits for a grandchild", "sleep 30 & echo $! > \"$1\"; wait"},
      {"leaves a grandchild holding its outputs", "sleep 30 & echo $! > \"$1\""},
      {"closes its outputs and runs on", "exec >&- 2>&-; echo $$ > \"$1\"; exec sleep 30"},
  };
  for (const HangCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto pid_file = dir.path() / "pid";
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = run({"sh", "-c", c.script, "sh", pid_file.string()}, "", 500ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(result.finished);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ("Timeout", result.error);
    EXPECT_EQ("", result.out);
    EXPECT_GE(elapsed, 500ms);
    EXPECT_LT(elapsed, 5s);
    const pid_t pid = read_pid(pid_file);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_gone(pid));
  }
}

TEST(RunProcess, MissingProgramIsReportedNotThrown) {
  const ProcessResult absolute = run({"/nonexistent/tarnwick-tool"});
  EXPECT_FALSE(absolute.finished);
  EXPECT_FALSE(absolute.timed_out);
  EXPECT_EQ("No such file or directory", absolute.error);

  EXPECT_EQ("No such file or directory", run({"tarnwick-no-such-tool"}).error);
  EXPECT_FALSE(run_process({}, ProcessOptions{}).error.empty());
  // Cut at the NUL, the argument would say "exit 0".
  const ProcessResult nul = run({"sh", "-c", std::string("exit 0\0 ; exit 9", 15)});
  EXPECT_FALSE(nul.finished);
  EXPECT_EQ("Invalid argument", nul.error);
}

TEST(RunProcess, SearchesPathOnlyWhenAsked) {
  EXPECT_EQ(7, run({"sh", "-c", "exit 7"}).exit_code);

  ProcessOptions options;
  options.search_path = false;
  const ProcessResult result = run_process({"sh", "-c", "exit 7"}, options);
  EXPECT_FALSE(result.finished);
  EXPECT_EQ("No such file or directory", result.error);
}

TEST(RunProcess, ChildGetsOnlyTheStandardDescriptors) {
  // A descriptor opened without close-on-exec, as other code may do.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  const ProcessResult result = run({"ls", "/proc/self/fd"});
  close(stray);
  // ls's own descriptor for the directory it lists is the fourth.
  EXPECT_EQ("0\n1\n2\n3\n", result.out);
}

TEST(RunProcess, ChildStartsWithDefaultSignalsAndEmptyMask) {
  struct sigaction ignore {
  }, previous_action{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous_action);
  sigset_t usr1, previous_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask);

  const ProcessResult result = run({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"});

  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGPIPE, &previous_action, nullptr);
  std::istringstream status(result.out);
  std::string blocked_label, ignored_label;
  std::uint64_t blocked = ~0ull, ignored = ~0ull;
  status >> blocked_label >> std::hex >> blocked >> ignored_label >> ignored;
  EXPECT_EQ("SigBlk:", blocked_label);
  EXPECT_EQ(0u, blocked);
  // Bit n - 1 stands for signal n. glibc's spawn leaves its two internal
  // signals, 32 and 33, ignored; no program sends them by number.
  EXPECT_EQ(0u, ignored & 0x7FFFFFFF) << std::hex << ignored;
}

TEST(RunProcess, WithoutCaptureOutputsGoToTheNullDevice) {
  ProcessOptions options;
  options.search_path = true;
  options.capture = false;
  const ProcessResult result =
      run_process({"sh", "-c",
                   "test \"$(readlink /proc/$$/fd/1)\" = /dev/null || exit 1;"
                   "test \"$(readlink /proc/$$/fd/2)\" = /dev/null || exit 2;"
                   "echo dropped; echo dropped >&2; exit 4"},
                  options);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(4, result.exit_code);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("", result.err);
}

TEST(RunProcess, StartsInTheGivenWorkingDirectoryOrFailsWithoutIt) {
  ProcessOptions options;
  options.search_path = true;
  options.working_dir = "/proc";
  ProcessResult result = run_process({"pwd"}, options);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ("/proc\n", result.out);

  options.working_dir = "/nonexistent-working-dir";
  result = run_process({"pwd"}, options);
  EXPECT_FALSE(result.finished);
  EXPECT_NE("", result.error);
}

// A relative working directory counts from ours, once: "d" holds no "d".
TEST(RunProcess, ARelativeWorkingDirectoryIsEnteredOnce) {
  const std::string name = "relative-dir-" + std::to_string(::getpid());
  std::filesystem::create_directory(name);
  ProcessOptions options;
  options.search_path = true;
  options.working_dir = name;
  const ProcessResult result = run_process({"pwd"}, options);
  std::filesystem::remove(name);
  EXPECT_TRUE(result.finished) << result.error;
  EXPECT_EQ((std::filesystem::current_path() / name).string() + "\n", result.out);
}

TEST(RunProcess, RunsOnManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::string> inputs;
  for (int i = 0; i < kThreads; ++i) {
    std::string input = std::to_string(i);
    input += pattern_bytes(300000);
    inputs.push_back(std::move(input));
  }
  std::vector<ProcessResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &inputs, &results] { results[i] = run({"cat"}, inputs[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(0, results[i].exit_code) << i;
    EXPECT_TRUE(results[i].out == inputs[i]) << i;
  }
}

}  // namespace
