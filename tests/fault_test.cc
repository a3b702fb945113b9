// The three drivers run in-process while the platform layer's fault seam
// fails one write, close or rename after the other: whatever fails, every
// output is its old file or the right new one, no file is left over, and a
// box says so whenever an output kept its old file.
#include <errno.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "kestrin.h"
#include "platform.h"
#include "plovane.h"
#include "test_support.h"
#include "zembrik.h"

namespace {

// Paths ending in "/" are folders, the others files with their content.
typedef std::vector<std::pair<std::string, std::string>> Files;

struct Scene {
  const char* program;
  int (*run)();
  Files before;                      // the inputs and the old outputs
  std::vector<std::string> outputs;  // every file the run writes
  // Each progress line that kestrin prints, with the output it stands for.
  std::vector<std::pair<std::string, std::string>> progress;
};

class Faults : public ScratchTest {
 protected:
  void TearDown() override {
    set_fault(0, 0, 0);
    ScratchTest::TearDown();
  }

  // Lays |files| out in the fresh folder |folder| and enters it.
  void enter_fresh(const std::string& folder, const Files& files) {
    ASSERT_EQ(change_dir(scratch.c_str()), 0);
    make_dir(folder);
    ASSERT_EQ(change_dir(folder.c_str()), 0);
    for (const auto& [path, content] : files) {
      if (path.back() == '/')
        make_dir(path);
      else
        write_file(path, content);
    }
  }

  // Runs |scene|'s program, failing the |nth| call (none when 0). Returns
  // its standard output.
  std::string run(const Scene& scene, int nth) {
    boxes().clear();
    set_fault(FAULT_WRITE | FAULT_CLOSE | FAULT_RENAME, nth, ENOSPC);
    testing::internal::CaptureStdout();
    EXPECT_EQ(scene.run(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    counted = fault_calls_counted();
    set_fault(0, 0, 0);
    return out;
  }

  void run_table(const Scene& scene) {
    std::map<std::string, std::string> old_files;
    for (const auto& [path, content] : scene.before) old_files[path] = content;
    std::string old_missing = "<missing>";

    // The run that nothing disturbs gives the new outputs.
    enter_fresh("undisturbed", scene.before);
    std::vector<std::string> before_tree = tree();
    run(scene, 0);
    ASSERT_TRUE(boxes().empty()) << scene.program;
    std::map<std::string, std::string> new_files;
    for (const std::string& output : scene.outputs) {
      new_files[output] = read_file(output);
      ASSERT_NE(new_files[output], "<missing>") << output;
      ASSERT_NE(new_files[output], old_files.count(output) ? old_files[output] : old_missing)
          << output << ": the new file must differ from the old one";
    }
    std::vector<std::string> undisturbed_tree = tree();
    std::set<std::string> allowed(before_tree.begin(), before_tree.end());
    allowed.insert(undisturbed_tree.begin(), undisturbed_tree.end());

    for (int nth = 1;; ++nth) {
      std::string what = std::string(scene.program) + ", call " + std::to_string(nth) + " failing";
      enter_fresh("run" + std::to_string(nth), scene.before);
      std::string out = run(scene, nth);
      bool kept_an_old_file = false;
      for (const std::string& output : scene.outputs) {
        std::string now = read_file(output);
        std::string old = old_files.count(output) ? old_files[output] : old_missing;
        EXPECT_TRUE(now == old || now == new_files[output]) << what << ": " << output;
        if (now == old) kept_an_old_file = true;
      }
      // Nothing left over, nothing lost.
      std::vector<std::string> now_tree = tree();
      for (const std::string& path : now_tree)
        EXPECT_EQ(allowed.count(path), 1u) << what << ": " << path;
      for (const std::string& path : before_tree)
        EXPECT_NE(std::find(now_tree.begin(), now_tree.end(), path), now_tree.end())
            << what << ": " << path;
      if (kept_an_old_file) {
        ASSERT_EQ(boxes().size(), 1u) << what;
        EXPECT_EQ(boxes()[0].caption, "Error!") << what;
        // It names an output that kept its old file.
        const std::string opening = "I was unable to write all of '";
        const std::string& text = boxes()[0].text;
        ASSERT_EQ(text.compare(0, opening.size(), opening), 0) << what << ": " << text;
        std::string named =
            text.substr(opening.size(), text.find('\'', opening.size()) - opening.size());
        std::replace(named.begin(), named.end(), separator, '/');
        EXPECT_EQ(text, opening + boxes()[0].text.substr(opening.size(), named.size()) +
                            "' (the disk may be full). The old file is unchanged. Program ending.")
            << what;
        ASSERT_EQ(new_files.count(named), 1u) << what << ": " << named;
        EXPECT_EQ(read_file(named), old_files.count(named) ? old_files[named] : old_missing)
            << what << ": " << named;
      }
      // A progress line only for a file written whole.
      for (const auto& [line, output] : scene.progress) {
        if (out.find(line) != std::string::npos) {
          EXPECT_EQ(read_file(output), new_files[output]) << what << ": " << line;
        }
      }
      if (counted < nth) {
        // The run did not reach the failing call: it is the undisturbed run.
        EXPECT_TRUE(boxes().empty()) << what;
        EXPECT_EQ(now_tree, undisturbed_tree) << what;
        EXPECT_GT(nth, 3) << what << ": too few calls to fail";
        break;
      }
    }
  }

  int counted = 0;
};

TEST_F(Faults, Plovane) {
  Scene scene = {"plovane",
                 plovane_run,
                 {{"A/", ""},
                  {"A/x.txt", "x is new\n"},
                  {"A/y.txt", "\ty\n"},
                  {"B/", ""},
                  {"B/z.txt", std::string(40000, 'z')},  // more than one block
                  {"A.x.89t", "the old A.x"},
                  {"B.z.89t", "the old B.z"},
                  {"dirlist.txt", "old\n"}},
                 {"dirlist.txt", "A.x.89t", "A.y.89t", "B.z.89t"},
                 {}};
  run_table(scene);
}

TEST_F(Faults, Zembrik) {
  Scene scene = {
      "zembrik",
      zembrik_run,
      {{"main.a.89t", variable_file("main", " alpha" + bytes({13, 0}))},
       {"main.b.89t", variable_file("main", " " + std::string(100000, 'b') + bytes({0}))},
       {"prog.89p", variable_file("games", " p" + bytes({0}))},
       {"main/", ""},
       {"main/a.txt", "the old a"},
       {"games/", ""},
       {"games/prog.txt", "the old prog"}},
      {"main/a.txt", "main/b.txt", "games/prog.txt"},
      {}};
  run_table(scene);
}

TEST_F(Faults, Kestrin) {
  Scene scene = {"kestrin",
                 kestrin_run,
                 {{"files.lst", "tnotes/a.txt\nsnotes.c.89t\ntnotes/b.txt\n"},
                  {"notes/", ""},
                  {"notes/a.txt", "alpha\n"},
                  {"notes/b.txt", "beta\n"},
                  {"notes.c.89t", variable_file("notes", " gamma" + bytes({13, 0}))},
                  {"notes.a.89t", "the old notes.a"},
                  {"notes/c.txt", "the old c"}},
                 {"notes.a.89t", "notes/c.txt", "notes.b.89t", "files.lst"},
                 {{"Gurdo: a.txt", "notes.a.89t"},
                  {"Zembrik: 'notes.c.89t'", "notes/c.txt"},
                  {"Gurdo: b.txt", "notes.b.89t"}}};
  run_table(scene);
}

}  // namespace
