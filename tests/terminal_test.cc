// A box on a terminal: the program runs on a pseudo-terminal as in a user's
// console, its line ends with a prompt, and it waits for Enter.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

// Reads what the terminal shows until |wanted| has been seen or the program
// side is closed. A program that never shows it fails the test rather than
// hanging it.
std::string read_terminal(int terminal, const std::string& wanted) {
  std::string seen;
  while (wanted.empty() || seen.find(wanted) == std::string::npos) {
    pollfd ready = {terminal, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) break;
    char chunk[256];
    ssize_t count = read(terminal, chunk, sizeof chunk);
    if (count <= 0) break;  // EIO once the program has ended
    seen.append(chunk, (size_t)count);
  }
  return seen;
}

// Starts |program| on a new pseudo-terminal, the terminal being its standard
// input, output and error, and its standard error the file |error_file| when
// that is not empty. Returns the child's id, with the terminal's other side in
// |*terminal|, or -1. (posix_openpt rather than forkpty: valgrind, which runs
// the tests too, knows its calls.)
pid_t start_on_terminal(const std::string& program, const std::string& error_file, int* terminal) {
  *terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (*terminal < 0 || grantpt(*terminal) != 0 || unlockpt(*terminal) != 0) return -1;
  std::string terminal_name = ptsname(*terminal);
  pid_t child = fork();
  if (child != 0) return child;
  // A new session, whose controlling terminal is the first one it opens.
  setsid();
  int side = open(terminal_name.c_str(), O_RDWR);
  if (side < 0 || dup2(side, 0) < 0 || dup2(side, 1) < 0 || dup2(side, 2) < 0) _exit(126);
  if (!error_file.empty()) {
    int file = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || dup2(file, 2) < 0) _exit(126);
  }
  execl(program.c_str(), program.c_str(), (char*)nullptr);
  _exit(127);
}

const std::string box = "[Error!] No .89t files found in current directory.";

class Terminal : public ScratchTest {};

TEST_F(Terminal, BoxEndsWithAPromptAndWaitsForEnter) {
  struct {
    bool error_to_file;        // standard error redirected, standard input the terminal
    std::string before_enter;  // shown on the terminal
    std::string after_enter;
    std::string in_file;
  } cases[] = {
      // The terminal echoes Enter as CR LF, which ends the box's line.
      {false, box + " (press Enter)", "\r\n", "<missing>"},
      // The echo does not reach the file, so the program ends the line there.
      {true, "", "\r\n", box + " (press Enter)\n"},
  };
  std::string program = std::string(PROGRAM_DIR) + "/zembrik";
  std::string error_file = output_dir() + "/stderr";
  for (const auto& row : cases) {
    SCOPED_TRACE(row.error_to_file ? "standard error to a file" : "all on the terminal");
    std::filesystem::remove(error_file);
    int terminal;
    pid_t child = start_on_terminal(program, row.error_to_file ? error_file : "", &terminal);
    ASSERT_GE(child, 0);
    // Until Enter the program waits, so the prompt is all there is. With
    // standard error in a file nothing shows before Enter, which the terminal
    // keeps until the program reads it.
    int status = 0;
    if (!row.error_to_file) {
      EXPECT_EQ(read_terminal(terminal, "(press Enter)"), row.before_enter);
      EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the program did not wait for Enter";
    }
    ASSERT_EQ(write(terminal, "\n", 1), 1);
    EXPECT_EQ(read_terminal(terminal, ""), row.after_enter);
    if (waitpid(child, &status, 0) != child) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(error_file), row.in_file);
    EXPECT_TRUE(tree().empty());
  }
}

// kestrin-update never waits: on a terminal, a conversion's complaint is a
// line like any other, and the run ends without anyone pressing Enter.
TEST_F(Terminal, KestrinUpdateNeverWaits) {
  write_file("ti89sync.ini", "charset = utf-8\n");
  std::filesystem::create_directory("notes");
  write_file("notes/euro.txt", "5 \xE2\x82\xAC\n");
  int terminal;
  pid_t child = start_on_terminal(std::string(PROGRAM_DIR) + "/kestrin-update", "", &terminal);
  ASSERT_GE(child, 0);
  std::string shown = read_terminal(terminal, "");
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  EXPECT_EQ(shown,
            "kestrin-update: notes/euro.txt holds the character U+20AC on line 1, which the TI-89 "
            "can't show; left out.\r\n"
            "kestrin-update: nothing to convert.\r\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
