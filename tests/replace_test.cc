// Whole-file replacement as a user meets it, with the built programs: what a
// killed run leaves is never converted and is replaced by the next run; a
// link at an output name is replaced, never written through; a sub-folder
// linked elsewhere is converted like any other; permission bits stay; and a
// run killed at any moment leaves each output old or whole.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class Replacing : public ScratchTest {};

TEST_F(Replacing, LeftoverTemporariesAreNeverConvertedAndAreReplaced) {
  make_dir("notes");
  write_file("notes/a.txt", "alpha\n");
  // What killed runs of plovane and zembrik leave behind.
  write_file("notes.a.89t.ti89tmp", "half a variable file");
  write_file("dirlist.txt.ti89tmp", "half a list");
  write_file("notes/a.txt.ti89tmp", "half a text");
  write_file("notes.b.89t.ti89tmp", variable_file("other", " whole, but not ours" + bytes({0})));
  ProgramRun run = run_program("plovane");
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(read_file("notes.a.89t"), written_file("notes", "a", " alpha\r"));
  EXPECT_EQ(tree(), (std::vector<std::string>{"dirlist.txt", "notes.a.89t", "notes.b.89t.ti89tmp",
                                              "notes/", "notes/a.txt", "notes/a.txt.ti89tmp"}));
  run = run_program("zembrik");
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(read_file("notes/a.txt"), "alpha\r\n");
  EXPECT_EQ(tree(), (std::vector<std::string>{"dirlist.txt", "notes.a.89t", "notes.b.89t.ti89tmp",
                                              "notes/", "notes/a.txt"}));
}

#ifndef _WIN32  // links and permission bits

void link_file(const std::string& target, const std::string& link) {
  fs::create_symlink(target, link);
}

bool is_plain_file(const std::string& path) {
  return fs::is_regular_file(fs::symlink_status(path));
}

// The starting folder "work" lies inside the scratch folder, beside
// "outside", whose files the links lead to.
class ReplacingLinks : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    make_dir("outside");
    for (const char* name : {"a", "b", "c", "d"})
      write_file(std::string("outside/") + name, std::string("outside ") + name);
    make_dir("work/notes");
    ASSERT_EQ(change_dir("work"), 0);
    write_file("notes/a.txt", "alpha\n");
  }

  void expect_outside_unchanged() {
    EXPECT_EQ(tree(scratch + "/outside"), (std::vector<std::string>{"a", "b", "c", "d"}));
    for (const char* name : {"a", "b", "c", "d"})
      EXPECT_EQ(read_file(scratch + "/outside/" + name), std::string("outside ") + name);
  }
};

TEST_F(ReplacingLinks, PlovaneReplacesLinksAtItsOutputs) {
  link_file("../outside/a", "notes.a.89t");
  link_file("../outside/b", "dirlist.txt");
  ProgramRun run = run_program("plovane");
  EXPECT_TRUE(showed_boxes(run, ""));
  expect_outside_unchanged();
  EXPECT_TRUE(is_plain_file("notes.a.89t"));
  EXPECT_EQ(read_file("notes.a.89t"), written_file("notes", "a", " alpha\r"));
  EXPECT_TRUE(is_plain_file("dirlist.txt"));
  EXPECT_EQ(read_file("dirlist.txt"), "notes\n");
}

TEST_F(ReplacingLinks, ZembrikReplacesLinksAtItsOutputs) {
  write_file("notes.a.89t", variable_file("notes", " from the calculator" + bytes({0})));
  ASSERT_EQ(remove_file("notes/a.txt"), 0);
  link_file("../../outside/a", "notes/a.txt");
  ProgramRun run = run_program("zembrik");
  EXPECT_TRUE(showed_boxes(run, ""));
  expect_outside_unchanged();
  EXPECT_TRUE(is_plain_file("notes/a.txt"));
  EXPECT_EQ(read_file("notes/a.txt"), "from the calculator");
}

TEST_F(ReplacingLinks, KestrinReplacesLinksAtItsOutputs) {
  write_file("notes.c.89t", variable_file("notes", " gamma" + bytes({0})));
  write_file("../outside/list", "tnotes/a.txt\nsnotes.c.89t\n");
  link_file("../outside/list", "files.lst");  // read through, then replaced
  link_file("../outside/a", "notes.a.89t");
  link_file("../../outside/c", "notes/c.txt");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Gurdo: a.txt\nZembrik: 'notes.c.89t' \n" + texts_summary(1) +
                             variables_summary(1)));
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(read_file("../outside/list"), "tnotes/a.txt\nsnotes.c.89t\n");
  ASSERT_EQ(remove_file("../outside/list"), 0);
  expect_outside_unchanged();
  for (const char* path : {"files.lst", "notes.a.89t", "notes/c.txt"})
    EXPECT_TRUE(is_plain_file(path)) << path;
  EXPECT_EQ(read_file("files.lst"), "");
  EXPECT_EQ(read_file("notes.a.89t"), written_file("notes", "a", " alpha\r"));
  EXPECT_EQ(read_file("notes/c.txt"), "gamma");
}

// A sub-folder that links to a folder elsewhere (a synced folder, say): each
// program reads and writes its texts through it, and the variable files stay
// in the working folder; nothing else appears beside the link's target.
TEST_F(ReplacingLinks, SubFolderLinkedElsewhereWorksLikeAnyOther) {
  ASSERT_EQ(change_dir(scratch.c_str()), 0);
  make_dir("synced/notes");
  write_file("synced/notes/a.txt", "alpha\n");
  fs::remove_all("work/notes");
  symlink_dir("../synced/notes", "work/notes");
  ASSERT_EQ(change_dir("work"), 0);

  ProgramRun run = run_program("plovane");
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(read_file("notes.a.89t"), written_file("notes", "a", " alpha\r"));

  write_file("notes.c.89t", variable_file("notes", " gamma" + bytes({0})));
  write_file("files.lst", "tnotes/a.txt\nsnotes.c.89t\n");
  run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Gurdo: a.txt\nZembrik: 'notes.c.89t' \n" + texts_summary(1) +
                             variables_summary(1)));
  EXPECT_TRUE(showed_boxes(run, ""));

  write_file("notes/a.txt", "changed on the PC\n");
  write_file("notes.a.89t", variable_file("notes", " changed on the calculator" + bytes({0})));
  run = run_program("zembrik");
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(read_file("notes/a.txt"), "changed on the calculator");
  EXPECT_EQ(read_file("notes/c.txt"), "gamma");

  ASSERT_EQ(change_dir(scratch.c_str()), 0);
  EXPECT_EQ(tree("synced"), (std::vector<std::string>{"notes/", "notes/a.txt", "notes/c.txt"}));
  EXPECT_EQ(tree("work"), (std::vector<std::string>{"dirlist.txt", "files.lst", "notes.a.89t",
                                                    "notes.c.89t", "notes@"}));
}

int mode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? (int)(status.st_mode & 07777) : -1;
}

TEST_F(ReplacingLinks, ReplacedFilesKeepTheirPermissionBits) {
  write_file("notes.a.89t", "old");
  chmod("notes.a.89t", 0640);
  ProgramRun run = run_program("plovane");
  EXPECT_EQ(read_file("notes.a.89t"), written_file("notes", "a", " alpha\r"));
  EXPECT_EQ(mode_of("notes.a.89t"), 0640);
  chmod("notes/a.txt", 0604);
  run = run_program("zembrik");
  EXPECT_EQ(read_file("notes/a.txt"), "alpha\r\n");
  EXPECT_EQ(mode_of("notes/a.txt"), 0604);
  if (geteuid() == 0) return;  // no file is read-only to the superuser
  // A file its owner keeps from being written stays as it is.
  chmod("notes.a.89t", 0444);
  write_file("notes/a.txt", "changed\n");
  run = run_program("plovane");
  EXPECT_TRUE(showed_boxes(run,
                           "[Error!] You don't have write permissions to this folder, or "
                           "something has locked notes.a.89t, or something. I was unable to open "
                           "that file for writing. Program ending.\n"));
  EXPECT_EQ(read_file("notes.a.89t"), written_file("notes", "a", " alpha\r"));
}

// Runs killed at moments taken from a fixed seed: each output is its old
// file or the whole new one, and a clean run afterwards, which replaces what
// the killed one left, gives exactly the files of a run never killed.
class ReplacingKilled : public ScratchTest {
 protected:
  typedef std::map<std::string, std::string> Files;  // a missing old file: "<missing>"

  void lay_out(const Files& files) {
    for (const auto& [path, content] : files) {
      if (content == "<missing>") {
        std::error_code ignored;
        fs::remove(path, ignored);
      } else {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) make_dir(path.substr(0, slash));
        write_file(path, content);
      }
    }
  }

  void kill_table(const char* program, const Files& inputs, const Files& old_outputs) {
    lay_out(inputs);
    lay_out(old_outputs);
    std::vector<std::string> before = tree();
    auto started = std::chrono::steady_clock::now();
    run_program(program);
    // Only to spread the moments of the kills over a whole run.
    long run_us = (long)std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
    Files new_outputs;
    for (const auto& [path, old] : old_outputs) {
      new_outputs[path] = read_file(path);
      ASSERT_NE(new_outputs[path], old) << path;
    }
    std::vector<std::string> finished = tree();

    std::mt19937 moments(20261211);
    int killed_while_running = 0;
    for (int round = 0; round < 20; ++round) {
      lay_out(old_outputs);
      long delay_us = (long)(moments() % (unsigned long)(run_us + 1));
      int child = start_program(program);
      ASSERT_GT(child, 0);
      usleep((useconds_t)delay_us);
      kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (WIFSIGNALED(status)) ++killed_while_running;
      std::string what = std::string(program) + " killed after " + std::to_string(delay_us) + " us";
      for (const auto& [path, old] : old_outputs) {
        std::string now = read_file(path);
        EXPECT_TRUE(now == old || now == new_outputs[path]) << what << ": " << path;
      }
      // Whatever the killed run left is only temporary files.
      for (const std::string& path : tree()) {
        if (std::find(finished.begin(), finished.end(), path) == finished.end() &&
            std::find(before.begin(), before.end(), path) == before.end()) {
          EXPECT_NE(path.find(temporary_suffix), std::string::npos) << what << ": " << path;
        }
      }
      run_program(program);
      for (const auto& [path, old] : old_outputs)
        EXPECT_EQ(read_file(path), new_outputs[path]) << what << ", then run again: " << path;
      EXPECT_EQ(tree(), finished) << what << ", then run again";
    }
    EXPECT_GT(killed_while_running, 0) << program << " was never killed while it ran";
  }
};

// Lines of every length up to 200 bytes, some opening with tabs.
std::string lines_of_text(size_t size, unsigned seed) {
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    if (seed & 0x100) text += '\t';
    text += std::string((seed >> 16) % 200, (char)('a' + seed % 26)) + "\n";
  }
  return text.substr(0, size);
}

TEST_F(ReplacingKilled, Zembrik) {
  Files inputs = {
      {"main.big.89t", variable_file("main", " " + lines_of_text(8000000, 1) + bytes({0}))},
      {"main.x.89t", variable_file("main", " x" + bytes({0}))},
      {"prog.89p", variable_file("games", " " + lines_of_text(20000, 2) + bytes({0}))}};
  Files old_outputs = {{"main/big.txt", "the old big text"},
                       {"main/x.txt", "<missing>"},
                       {"games/prog.txt", "the old program"}};
  kill_table("zembrik", inputs, old_outputs);
}

TEST_F(ReplacingKilled, PlovaneAndKestrin) {
  Files inputs;
  Files old_outputs;
  std::string list;
  for (int index = 0; index < 150; ++index) {
    std::string folder = "f" + std::to_string(index % 3);
    std::string name = "t" + std::to_string(index);
    inputs[folder + "/" + name + ".txt"] = lines_of_text(2000 + index * 40, index);
    old_outputs[folder + "." + name + ".89t"] = index % 2 ? "<missing>" : "an old variable";
    list += "t" + folder + "/" + name + ".txt\n";
  }
  old_outputs["dirlist.txt"] = "an old list";
  kill_table("plovane", inputs, old_outputs);
  old_outputs.erase("dirlist.txt");
  old_outputs["files.lst"] = list;
  kill_table("kestrin", inputs, old_outputs);
}

#endif  // _WIN32

}  // namespace
