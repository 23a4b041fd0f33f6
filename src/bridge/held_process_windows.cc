#include "bridge/held_process.h"

#include <windows.h>

#include <algorithm>
#include <exception>

#include "bridge/child_start_windows.h"
#include "core/win32.h"

namespace {

// One of the child's outputs, read with overlapped calls. Between calls no
// read is left outstanding, so that what the child wrote stays in the pipe
// where PeekNamedPipe sees it.
struct Output {
  Handle pipe;
  Handle event;  // manual-reset, for the read in flight
  OVERLAPPED overlapped{};
  bool reading = false;
  char buffer[64 * 1024];
};

DWORD milliseconds_until(HeldProcess::Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HeldProcess::Clock::now());
  // Rounded up, so that a wait never ends just before the deadline.
  return static_cast<DWORD>(std::clamp<long long>(left.count() + 1, 0, 60'000));
}

Handle make_event() { return Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// Waits until either output has something, `also` (when not null) is
// signalled or the deadline passes, and appends what was read to the sinks.
// An output found closed is closed here too. Leaves no read outstanding.
// False when a read failed otherwise.
bool read_once(Output (&outputs)[2], std::string* const (&sinks)[2],
               HeldProcess::Clock::time_point deadline, HANDLE also) {
  HANDLE waiting[3];
  DWORD count = 0;
  bool failed = false;
  for (Output& output : outputs) {
    if (!output.pipe.is_open()) continue;
    ResetEvent(output.event.get());
    output.overlapped = OVERLAPPED{};
    output.overlapped.hEvent = output.event.get();
    if (ReadFile(output.pipe.get(), output.buffer, sizeof output.buffer, nullptr,
                 &output.overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
      output.reading = true;
      waiting[count++] = output.event.get();
    } else if (GetLastError() == ERROR_BROKEN_PIPE) {
      output.pipe.close();
    } else {
      failed = true;
    }
  }
  if (also) waiting[count++] = also;
  if (count > 0 && !failed)
    WaitForMultipleObjects(count, waiting, FALSE, milliseconds_until(deadline));
  // Every read ends here, finished or cancelled; a read that finished while
  // it was being cancelled keeps its bytes.
  for (int i = 0; i < 2; ++i) {
    Output& output = outputs[i];
    if (!output.reading) continue;
    output.reading = false;
    if (WaitForSingleObject(output.event.get(), 0) != WAIT_OBJECT_0)
      CancelIoEx(output.pipe.get(), &output.overlapped);
    DWORD got = 0;
    if (GetOverlappedResult(output.pipe.get(), &output.overlapped, &got, TRUE)) {
      sinks[i]->append(output.buffer, got);
    } else if (GetLastError() == ERROR_BROKEN_PIPE) {
      output.pipe.close();
    } else if (GetLastError() != ERROR_OPERATION_ABORTED) {
      failed = true;
    }
  }
  return !failed;
}

}  // namespace

struct HeldProcess::Child {
  StartedChild started;
  Output outputs[2];  // standard output, standard error
  Handle write_event;
  bool reaped = false;
  int status = -1;
};

HeldProcess::HeldProcess() : child_(std::make_unique<Child>()) {}

std::unique_ptr<HeldProcess> HeldProcess::start(const std::vector<std::string>& argv,
                                                bool search_path, const std::string& working_dir,
                                                std::string& error) {
  try {
    std::unique_ptr<HeldProcess> process(new HeldProcess());
    Child& child = *process->child_;
    child.write_event = make_event();
    for (Output& output : child.outputs) output.event = make_event();
    if (!child.write_event.is_open() || !child.outputs[0].event.is_open() ||
        !child.outputs[1].event.is_open()) {
      error = windows_message(GetLastError());
      return nullptr;
    }
    if (DWORD failure = start_child(argv, search_path, working_dir, true, PipeEnds::kOverlapped,
                                    child.started)) {
      error = windows_message(failure);
      return nullptr;  // the destructor ends whatever started
    }
    child.outputs[0].pipe = std::move(child.started.output);
    child.outputs[1].pipe = std::move(child.started.errors);
    return process;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

HeldProcess::~HeldProcess() {
  Child& child = *child_;
  // The job goes in any case: whatever the child left running holds its pipes.
  if (child.started.job.is_open()) TerminateJobObject(child.started.job.get(), 1);
  if (child.started.process.is_open()) reap();
}

bool HeldProcess::write(std::string_view bytes, Clock::time_point deadline) {
  Child& child = *child_;
  while (!bytes.empty()) {
    if (!child.started.input.is_open()) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = child.write_event.get();
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    if (!WriteFile(child.started.input.get(), bytes.data(), chunk, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      child.started.input.close();
      return false;
    }
    const bool done =
        WaitForSingleObject(overlapped.hEvent, milliseconds_until(deadline)) == WAIT_OBJECT_0;
    if (!done) CancelIoEx(child.started.input.get(), &overlapped);
    DWORD written = 0;
    if (!GetOverlappedResult(child.started.input.get(), &overlapped, &written, TRUE) || !done) {
      // A write cut short leaves the input in no state to go on from.
      child.started.input.close();
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

HeldProcess::Read HeldProcess::read_some(std::string& out, std::string& err,
                                         Clock::time_point deadline) {
  Child& child = *child_;
  std::string* const sinks[] = {&out, &err};
  for (;;) {
    const std::size_t before = out.size() + err.size();
    if (!read_once(child.outputs, sinks, deadline, nullptr)) return Read::kError;
    if (out.size() + err.size() > before) return Read::kData;
    if (!child.outputs[0].pipe.is_open() && !child.outputs[1].pipe.is_open()) return Read::kEnd;
    if (Clock::now() >= deadline) return Read::kTimeout;
  }
}

bool HeldProcess::output_pending() const {
  for (const Output& output : child_->outputs) {
    DWORD available = 0;
    // A closed or broken pipe counts: the child is going or gone.
    if (!output.pipe.is_open() ||
        !PeekNamedPipe(output.pipe.get(), nullptr, 0, nullptr, &available, nullptr) ||
        available > 0)
      return true;
  }
  // Its end too: a killed child's pipes may close a moment after it ended.
  return WaitForSingleObject(child_->started.process.get(), 0) == WAIT_OBJECT_0;
}

void HeldProcess::close_input() { child_->started.input.close(); }

int HeldProcess::reap() {
  Child& child = *child_;
  if (!child.reaped) {
    WaitForSingleObject(child.started.process.get(), INFINITE);
    DWORD code = 0;
    child.status =
        GetExitCodeProcess(child.started.process.get(), &code) ? static_cast<int>(code) : -1;
    child.reaped = true;
  }
  return child.status;
}

int HeldProcess::finish(Clock::time_point deadline) {
  Child& child = *child_;
  if (child.reaped) return child.status;
  // Its outputs are drained meanwhile, so that a child writing at its end
  // never blocks on a full pipe.
  std::string ignored_out, ignored_err;
  std::string* const sinks[] = {&ignored_out, &ignored_err};
  const HANDLE process = child.started.process.get();
  for (;;) {
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return reap();
    if (Clock::now() >= deadline) {
      kill();
      child.status = -1;
      return -1;
    }
    if (!read_once(child.outputs, sinks, deadline, process)) {
      child.outputs[0].pipe.close();
      child.outputs[1].pipe.close();
    }
    ignored_out.clear();
    ignored_err.clear();
  }
}

void HeldProcess::kill() {
  Child& child = *child_;
  if (!child.started.process.is_open() || child.reaped) return;
  TerminateJobObject(child.started.job.get(), 1);
  reap();
}

pid_t HeldProcess::pid() const { return static_cast<pid_t>(child_->started.id); }
