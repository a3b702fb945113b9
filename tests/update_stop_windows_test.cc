// kestrin-update.exe stopped by the console's control events and killed
// outright (TerminateProcess), then picked up by the next run: the Windows
// side of the stops that update_test.cc makes with signals on POSIX.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "test_support.h"
#include "update.h"

namespace fs = std::filesystem;

namespace {

const int notes = 300;

int quiet_update() {
  const char* const arguments[] = {"kestrin-update", "--quiet"};
  testing::internal::CaptureStderr();
  int status = update_run(2, arguments);
  testing::internal::GetCapturedStderr();
  return status;
}

int journal_lines() {
  std::string journal = read_file("kestrin-update.journal");
  if (journal == "<missing>") return -1;
  return (int)std::count(journal.begin(), journal.end(), '\n');
}

// Starts kestrin-update.exe in the current folder, in a process group of its
// own, its standard output and error into |out| and |err|.
bool start_update(PROCESS_INFORMATION* process, const std::string& out, const std::string& err) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE output = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                              CREATE_ALWAYS, 0, nullptr);
  HANDLE error = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             0, nullptr);
  STARTUPINFOA startup = STARTUPINFOA();
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  std::string command =
      "\"" + (fs::path(PROGRAM_DIR) / "kestrin-update.exe").make_preferred().string() + "\"";
  BOOL made = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                             nullptr, nullptr, &startup, process);
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(error);
  return made != 0;
}

class StopOnWindows : public ScratchTest {};

// Each way of stopping at a moment when some files are converted and some
// are not: the next run converts the rest without a conflict, and leaves
// every pair in step, no lock held, no temporary file and no journal.
TEST_F(StopOnWindows, AStoppedRunIsPickedUp) {
  fs::create_directory("template");
  fs::current_path("template");
  make_edited_notes(notes);
  std::string out = output_dir() + "\\stdout";
  std::string err = output_dir() + "\\stderr";
  for (bool console_event : {true, false}) {
    SCOPED_TRACE(console_event ? "Ctrl-Break" : "TerminateProcess");
    std::string folder = scratch + (console_event ? "\\break" : "\\terminate");
    fs::copy(scratch + "\\template", folder, fs::copy_options::recursive);
    fs::current_path(folder);
    PROCESS_INFORMATION process;
    ASSERT_TRUE(start_update(&process, out, err));
    // Some files converted, many not.
    for (int turn = 0; turn < 60000 && journal_lines() < 1 + 2 * 20; ++turn) {
      if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    bool delivered =
        console_event && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
    if (!delivered || WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
      if (console_event) printf("(the console's Ctrl-Break did not reach the run)\n");
      TerminateProcess(process.hProcess, 9);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (console_event && status != 9) {
      // Ctrl-Break is the signal 21.
      EXPECT_EQ(status, 128u + 21);
      std::string said = read_file(err);
      EXPECT_EQ(said.rfind("kestrin-update: stopped: ", 0), 0u) << said;
      EXPECT_NE(said.find(" of " + std::to_string(notes) +
                          " files converted; run kestrin-update again to go on.\r\n"),
                std::string::npos)
          << said;
    }
    EXPECT_EQ(quiet_update(), UPDATE_IN_STEP);
    expect_edited_notes_converted(notes);
    fs::current_path(scratch);
  }
}

}  // namespace
