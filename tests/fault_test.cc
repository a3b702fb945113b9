// The three drivers run in-process, after reading the folder's settings as
// the programs do, while the platform layer's fault seam fails one read,
// write, close or rename of the system after the other, once and from then
// on, in both character modes: whatever fails, every output is its old file
// or the right new one, no file is left over, and a box says so whenever an
// output kept its old file.
#include <errno.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "charset.h"
#include "kestrin.h"
#include "platform.h"
#include "plovane.h"
#include "settings.h"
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

// The two character modes, each with its settings file, which the run reads
// first as every program does.
const struct Mode {
  const char* name;
  const char* settings;
} modes[] = {{"calculator", "charset = calculator\n"}, {"utf-8", "charset = utf-8\n"}};

// The seam fails the nth call alone, or every call from the nth on.
enum FaultKind { ONCE, PERSISTENT };

// Every call fails with this error; the boxes give the system's words for it.
const int fault_error = EIO;

std::string reason() {
  char words[256];
  describe_error(fault_error_code(fault_error), words, (int)sizeof words);
  return std::string(" (") + words + ")";
}

// |path| as the boxes name it.
std::string shown(std::string path) {
  std::replace(path.begin(), path.end(), '/', separator);
  return path;
}

class Faults : public ScratchTest {
 protected:
  void TearDown() override {
    set_fault(0, 0, 0);
    set_character_mode(CALCULATOR_BYTES);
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

  // Runs |scene|'s program as a program runs it, failing the |nth| call
  // (none when 0) as |kind| says. Returns its standard output.
  std::string run(const Scene& scene, int nth, FaultKind kind) {
    boxes().clear();
    const int calls = FAULT_READ | FAULT_WRITE | FAULT_CLOSE | FAULT_RENAME;
    if (kind == PERSISTENT)
      set_persistent_fault(calls, nth, fault_error);
    else
      set_fault(calls, nth, fault_error);
    testing::internal::CaptureStdout();
    settings_read = use_folder_settings() == SETTINGS_READ;
    if (settings_read) {
      EXPECT_EQ(scene.run(), 0);
    }
    std::string out = testing::internal::GetCapturedStdout();
    counted = fault_calls_counted();
    set_fault(0, 0, 0);
    return out;
  }

  // Whether |box| is one that a failed call may show: a write box naming an
  // output that kept its old file, a read box naming a file that was there
  // to read, kestrin's box about its list, or the settings' box.
  bool is_expected_box(const Box& box, const Scene& scene, const std::set<std::string>& kept,
                       const std::set<std::string>& readable) {
    if (box.caption != "Error!") return false;
    if (box.text == "ti89sync.ini cannot be read" + reason() + ". Nothing was converted.")
      return !settings_read;
    if (box.text == "I was unable to read all of files.lst" + reason() +
                        ". I left it as it is, so that its files are converted again next time.")
      return scene.run == kestrin_run && kept.count("files.lst");
    for (const std::string& output : kept) {
      if (box.text == "I was unable to write all of '" + shown(output) + "'" + reason() +
                          ". The old file is unchanged. Program ending.")
        return true;
    }
    for (const std::string& input : readable) {
      if (box.text == "I was unable to read all of '" + shown(input) + "'" + reason() +
                          ". Nothing was converted from it. Program ending.")
        return true;
    }
    return false;
  }

  void run_table(const Scene& scene, const Mode& mode, FaultKind kind) {
    Files before = scene.before;
    before.push_back({"ti89sync.ini", mode.settings});
    std::map<std::string, std::string> old_files;
    std::set<std::string> readable;
    for (const auto& [path, content] : before) {
      old_files[path] = content;
      if (path.back() != '/') readable.insert(path);
    }
    readable.insert("dirlist.txt");  // plovane writes it, then reads it
    std::string old_missing = "<missing>";
    std::string name = std::string(scene.program) + " " + mode.name +
                       (kind == PERSISTENT ? " persistent" : " once");

    // The run that nothing disturbs gives the new outputs.
    enter_fresh(name + " undisturbed", before);
    std::vector<std::string> before_tree = tree();
    run(scene, 0, kind);
    ASSERT_TRUE(boxes().empty()) << name;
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
      std::string what = name + ", call " + std::to_string(nth) + " failing";
      enter_fresh(name + " " + std::to_string(nth), before);
      std::string out = run(scene, nth, kind);
      std::set<std::string> kept;
      for (const std::string& output : scene.outputs) {
        std::string now = read_file(output);
        std::string old = old_files.count(output) ? old_files[output] : old_missing;
        EXPECT_TRUE(now == old || now == new_files[output]) << what << ": " << output;
        if (now == old) kept.insert(output);
      }
      // Nothing left over, nothing lost.
      std::vector<std::string> now_tree = tree();
      for (const std::string& path : now_tree)
        EXPECT_EQ(allowed.count(path), 1u) << what << ": " << path;
      for (const std::string& path : before_tree)
        EXPECT_NE(std::find(now_tree.begin(), now_tree.end(), path), now_tree.end())
            << what << ": " << path;
      // A box whenever an output kept its old file, and only then; each
      // names a file that failed, with the system's reason.
      EXPECT_EQ(boxes().empty(), kept.empty()) << what;
      for (const Box& box : boxes())
        EXPECT_TRUE(is_expected_box(box, scene, kept, readable)) << what << ": " << box.text;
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

  void run_tables(const Scene& scene) {
    for (const Mode& mode : modes) {
      run_table(scene, mode, ONCE);
      run_table(scene, mode, PERSISTENT);
    }
  }

  int counted = 0;
  bool settings_read = true;
};

TEST_F(Faults, Plovane) {
  Scene scene = {"plovane",
                 plovane_run,
                 {{"A/", ""},
                  {"A/x.txt", "x is new \xcf\x80\n"},  // UTF-8 pi, two bytes in the calculator mode
                  {"A/y.txt", "\ty\n"},
                  {"B/", ""},
                  {"B/z.txt", std::string(40000, 'z')},  // more than one block
                  {"A.x.89t", "the old A.x"},
                  {"B.z.89t", "the old B.z"},
                  {"dirlist.txt", "old\n"}},
                 {"dirlist.txt", "A.x.89t", "A.y.89t", "B.z.89t"},
                 {}};
  run_tables(scene);
}

TEST_F(Faults, Zembrik) {
  Scene scene = {
      "zembrik",
      zembrik_run,
      {{"main.a.89t", variable_file("main", " alpha " + bytes({140, 13, 0}))},
       {"main.b.89t", variable_file("main", " " + std::string(100000, 'b') + bytes({0}))},
       {"prog.89p", variable_file("games", " p" + bytes({0}))},
       {"main/", ""},
       {"main/a.txt", "the old a"},
       {"games/", ""},
       {"games/prog.txt", "the old prog"}},
      {"main/a.txt", "main/b.txt", "games/prog.txt"},
      {}};
  run_tables(scene);
}

TEST_F(Faults, Kestrin) {
  Scene scene = {"kestrin",
                 kestrin_run,
                 {{"files.lst", "tnotes/a.txt\nsnotes.c.89t\ntnotes/b.txt\n"},
                  {"notes/", ""},
                  {"notes/a.txt", "alpha \xcf\x80\n"},
                  {"notes/b.txt", "beta\n"},
                  {"notes.c.89t", variable_file("notes", " gamma " + bytes({140, 13, 0}))},
                  {"notes.a.89t", "the old notes.a"},
                  {"notes/c.txt", "the old c"}},
                 {"notes.a.89t", "notes/c.txt", "notes.b.89t", "files.lst"},
                 {{"Gurdo: a.txt", "notes.a.89t"},
                  {"Zembrik: 'notes.c.89t'", "notes/c.txt"},
                  {"Gurdo: b.txt", "notes.b.89t"}}};
  run_tables(scene);
}

}  // namespace
