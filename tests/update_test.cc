// kestrin-update as a user runs it: the built program in the working folder.
#include "update.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "lock.h"
#include "platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string record = "kestrin-update.rec";
const std::string nothing_to_convert = "kestrin-update: nothing to convert.\n";

// Every file below the current folder with its content, to see that a run
// changed nothing at all. The lock file holds the process id of the run
// that took the lock last: only its presence counts.
std::map<std::string, std::string> contents() {
  std::map<std::string, std::string> files;
  for (const std::string& path : tree())
    files[path] = path.back() == '/' || path == "kestrin-update.lock" ? "" : read_file(path);
  return files;
}

// The change list that a run would hand to kestrin.
std::string change_list() { return run_program("kestrin-update", "--dry-run").out; }

// The backup folder of the newest run, ".kbackup/<date-time>".
std::string last_backup() {
  std::string newest;
  if (fs::is_directory(".kbackup")) {
    for (const auto& entry : fs::directory_iterator(".kbackup")) {
      std::string name = entry.path().filename().string();
      if (name > newest) newest = name;
    }
  }
  return ".kbackup/" + newest;
}

// Moves the modification time of |path| by |shift|.
void shift_time(const std::string& path, std::chrono::seconds shift) {
  fs::last_write_time(path, fs::last_write_time(path) + shift);
}

// Rewrites |path| with |content| and gives it back its modification time, as
// a file system that keeps times to two seconds does for a quick edit.
void rewrite_keeping_time(const std::string& path, const std::string& content) {
  fs::file_time_type time = fs::last_write_time(path);
  write_file(path, content);
  fs::last_write_time(path, time);
}

const std::string memo_area = " memo" + bytes({13, 0});

// A working folder in step: two texts and a variable file from the
// calculator, brought in step by a first run.
void make_working_folder() {
  make_dir("notes");
  write_file("notes/todo.txt", "milk\n");
  write_file("notes/plan.txt", "\tstep\n");
  write_file("notes.memo.89t", variable_file("notes", memo_area));
  ProgramRun first = run_program("kestrin-update");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(first.err, "");
  ASSERT_EQ(read_file("notes/memo.txt"), "memo\r\n");
}

class Update : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    make_working_folder();
  }
};

TEST_F(Update, EditedTextRebuildsItsVariableFile) {
  write_file("notes/todo.txt", "milk\neggs\n");
  EXPECT_EQ(change_list(), "tnotes/todo.txt\n");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "Gurdo: notes/todo.txt\n" + texts_summary(1));
  EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " milk\r eggs\r"));
  // The variable file replaced is kept; no change list is written.
  EXPECT_EQ(read_file(last_backup() + "/notes.todo.89t"), written_file("notes", "todo", " milk\r"));
  EXPECT_FALSE(exists("files.lst"));
}

TEST_F(Update, ChangedVariableFileRebuildsItsText) {
  write_file("notes.memo.89t", variable_file("notes", " memo\r two" + bytes({13, 0})));
  EXPECT_EQ(change_list(), "snotes.memo.89t\n");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Zembrik: 'notes.memo.89t' \n" + variables_summary(1));
  EXPECT_EQ(read_file("notes/memo.txt"), "memo\r\ntwo\r\n");
}

TEST_F(Update, SecondRunRightAfterFindsNothing) {
  write_file("notes/todo.txt", "bread\n");
  write_file("notes.memo.89t", variable_file("notes", " new" + bytes({13, 0})));
  EXPECT_EQ(run_program("kestrin-update").status, 0);
  std::map<std::string, std::string> before = contents();
  EXPECT_EQ(change_list(), "");
  ProgramRun again = run_program("kestrin-update");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, nothing_to_convert);
  before.erase(record);
  std::map<std::string, std::string> after = contents();
  after.erase(record);
  EXPECT_EQ(after, before);
}

TEST_F(Update, NewSubFolderTextsAreFound) {
  make_dir("school");
  write_file("school/exams.txt", "maths\n");
  write_file("school/physics.txt", "");
  EXPECT_EQ(change_list(), "tschool/exams.txt\ntschool/physics.txt\n");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.out, "Gurdo: school/exams.txt\nGurdo: school/physics.txt\n" + texts_summary(2));
  EXPECT_EQ(read_file("school.exams.89t"), written_file("school", "exams", " maths\r"));
  EXPECT_EQ(read_file("school.physics.89t"), written_file("school", "physics", ""));
}

TEST_F(Update, RemovedFileIsForgottenNotDeletedOnTheOtherSide) {
  std::string todo_variable = read_file("notes.todo.89t");
  fs::remove("notes/todo.txt");
  fs::remove("notes.memo.89t");
  EXPECT_EQ(change_list(), "");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, nothing_to_convert);
  EXPECT_EQ(read_file("notes.todo.89t"), todo_variable);
  EXPECT_EQ(read_file("notes/memo.txt"), "memo\r\n");
  std::string recorded = read_file(record);
  EXPECT_EQ(recorded.find("notes/todo.txt"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("notes.memo.89t"), std::string::npos) << recorded;

  // A text made anew under the old name is a new file.
  write_file("notes/todo.txt", "cheese\n");
  EXPECT_EQ(change_list(), "tnotes/todo.txt\n");
}

class UpdateConflict : public ScratchTest {};

// Each case in a working folder of its own: both sides of the pair changed,
// then the user removes one of them.
TEST_F(UpdateConflict, NothingIsOverwrittenAndTheKeptSideWins) {
  struct Case {
    std::string removed;
    std::string next_list;
  };
  const Case cases[] = {{"notes.todo.89t", "tnotes/todo.txt\n"},
                        {"notes/todo.txt", "snotes.todo.89t\n"}};
  for (const Case& kept : cases) {
    std::string folder = scratch + "/keeping " + kept.next_list.substr(0, 1);
    make_dir(folder);
    fs::current_path(folder);
    make_working_folder();
    write_file("notes/todo.txt", "edited on the PC\n");
    write_file("notes.todo.89t", variable_file("notes", " edited on the TI" + bytes({13, 0})));
    write_file("notes/plan.txt", "also edited\n");
    std::map<std::string, std::string> before = contents();

    EXPECT_EQ(change_list(), "tnotes/plan.txt\n");
    ProgramRun run = run_program("kestrin-update");
    EXPECT_EQ(run.status, 1);
    std::string calculator_text = last_backup() + "/.compare/notes/todo.txt";
    EXPECT_EQ(run.err,
              "kestrin-update: conflict: notes.todo.89t and notes/todo.txt both changed since the "
              "last run, so neither is converted; remove the one you do not keep, then run "
              "kestrin-update again.\n"
              "kestrin-update: the text of notes.todo.89t is kept as " +
                  calculator_text + ", to compare.\n");
    // The calculator's side as a text, beside the PC's own.
    EXPECT_EQ(read_file(calculator_text), "edited on the TI\r\n");
    EXPECT_EQ(read_file("notes/todo.txt"), before["notes/todo.txt"]);
    EXPECT_EQ(read_file("notes.todo.89t"), before["notes.todo.89t"]);
    EXPECT_EQ(change_list(), "");

    fs::remove(kept.removed);
    EXPECT_EQ(change_list(), kept.next_list) << kept.removed;
    EXPECT_EQ(run_program("kestrin-update").status, 0);
    if (kept.removed == "notes.todo.89t") {
      EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " edited on the PC\r"));
    } else {
      EXPECT_EQ(read_file("notes/todo.txt"), "edited on the TI\r\n");
    }
    EXPECT_EQ(change_list(), "");
  }
}

TEST_F(Update, TwoVariableFilesForOneTextConflict) {
  // Both write notes/memo.txt: the bare name takes its folder from the file.
  write_file("memo.89t", variable_file("notes", " other" + bytes({13, 0})));
  write_file("notes.memo.89t", variable_file("notes", " changed" + bytes({13, 0})));
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  std::string kept = last_backup() + "/.compare";
  EXPECT_EQ(run.err,
            "kestrin-update: conflict: memo.89t and notes.memo.89t both changed since the last "
            "run, so neither is converted; remove the one you do not keep, then run "
            "kestrin-update again.\n"
            "kestrin-update: the text of memo.89t is kept as " +
                kept +
                "/notes/memo.txt, to compare.\n"
                "kestrin-update: the text of notes.memo.89t is kept as " +
                kept + "/notes.memo.89t/notes/memo.txt, to compare.\n" + nothing_to_convert);
  EXPECT_EQ(read_file(kept + "/notes/memo.txt"), "other\r\n");
  EXPECT_EQ(read_file(kept + "/notes.memo.89t/notes/memo.txt"), "changed\r\n");
  EXPECT_EQ(read_file("notes/memo.txt"), "memo\r\n");
}

class UpdateFirstRun : public ScratchTest {};

// The first run knows no side for newer: a pair whose sides agree (as
// plovane or zembrik wrote them) is in step; one whose sides differ is a
// conflict like any other, both kept; files without their other side are
// converted.
TEST_F(UpdateFirstRun, PairsThatAgreeAreInStepThoseThatDifferConflict) {
  make_dir("notes");
  write_file("notes/todo.txt", "the PC's version\n");
  std::string calculator_todo = variable_file("notes", " the TI's version" + bytes({13, 0}));
  write_file("notes.todo.89t", calculator_todo);
  write_file("notes/plan.txt", "\tstep\n");
  write_file("notes.plan.89t", written_file("notes", "plan", "  step\r"));
  write_file("notes/memo.txt", "memo\r\n");
  write_file("memo.89t", variable_file("notes", memo_area));
  write_file("notes/lone.txt", "only here\n");
  write_file("notes.list.89t", variable_file("notes", " list" + bytes({13, 0})));

  EXPECT_EQ(change_list(), "tnotes/lone.txt\nsnotes.list.89t\n");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 1);
  std::string kept = last_backup() + "/.compare/notes/todo.txt";
  EXPECT_EQ(run.err,
            "kestrin-update: conflict: notes.todo.89t and notes/todo.txt differ, and no run has "
            "recorded either yet, so neither is converted; remove the one you do not keep, then "
            "run kestrin-update again.\n"
            "kestrin-update: first run: 2 pairs found in step on both sides, not converted.\n"
            "kestrin-update: the text of notes.todo.89t is kept as " +
                kept + ", to compare.\n");
  EXPECT_EQ(run.out, "Gurdo: notes/lone.txt\nZembrik: 'notes.list.89t' \n" + texts_summary(1) +
                         variables_summary(1));
  EXPECT_EQ(read_file(kept), "the TI's version\r\n");
  EXPECT_EQ(read_file("notes/todo.txt"), "the PC's version\n");
  EXPECT_EQ(read_file("notes.todo.89t"), calculator_todo);
  EXPECT_EQ(read_file("notes.lone.89t"), written_file("notes", "lone", " only here\r"));
  EXPECT_EQ(read_file("notes/list.txt"), "list\r\n");
  EXPECT_EQ(change_list(), "");

  // Keeping the PC's side: the next run converts it.
  fs::remove("notes.todo.89t");
  EXPECT_EQ(change_list(), "tnotes/todo.txt\n");
  EXPECT_EQ(run_program("kestrin-update").status, 0);
  write_file("notes/plan.txt", "edited\n");
  EXPECT_EQ(change_list(), "tnotes/plan.txt\n");
}

// More files than any fixed table would hold: 5,000 notes in 50 folders,
// and the 5,000 variable files that kestrin makes of them.
TEST_F(UpdateFirstRun, TenThousandFiles) {
  const int folders = 50;
  const int notes_per_folder = 100;
  std::string expected_out;
  for (int folder = 0; folder < folders; ++folder) {
    char folder_name[16];
    snprintf(folder_name, sizeof folder_name, "f%02d", folder);
    make_dir(folder_name);
    for (int note = 0; note < notes_per_folder; ++note) {
      char name[16];
      snprintf(name, sizeof name, "n%04d", folder * notes_per_folder + note);
      write_file(std::string(folder_name) + "/" + name + ".txt", std::string(name) + "\n");
      expected_out += "Gurdo: " + std::string(folder_name) + "/" + name + ".txt\n";
    }
  }
  const int notes = folders * notes_per_folder;
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected_out + texts_summary(notes));
  int variable_files = 0;
  for (const std::string& path : tree()) variable_files += path.find(".89t") != std::string::npos;
  EXPECT_EQ(variable_files, notes);
  EXPECT_EQ(read_file("f42.n4217.89t"), written_file("f42", "n4217", " n4217\r"));

  ProgramRun again = run_program("kestrin-update");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, nothing_to_convert);
  write_file("f07/n0712.txt", "edited\n");
  write_file("f31.n3100.89t", variable_file("f31", " from the TI" + bytes({13, 0})));
  EXPECT_EQ(change_list(), "tf07/n0712.txt\nsf31.n3100.89t\n");
  std::string recorded = read_file(record);
  EXPECT_EQ(recorded.substr(recorded.size() - 11), "\nend 10000\n");
}

// Runs under time zones that move the local clock back and forth by a day:
// each run's folder is named by its counter and the time in UTC, so that
// with --keep 1 the last run keeps its own folder, whatever the local clock
// says.
TEST_F(Update, RunFoldersAreOrderedWhateverTheTimeZone) {
  const char* saved = getenv("TZ");
  std::string zone_before = saved ? saved : "";
  std::vector<std::string> names;
  int edit = 0;
  for (const char* zone : {"XST+12", "YST-14", "XST+12"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    write_file("notes/todo.txt", "edit " + std::to_string(++edit) + "\n");
    ProgramRun run = run_program("kestrin-update", "--keep 1");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> runs = tree(".kbackup");
    ASSERT_FALSE(runs.empty());
    names.push_back(runs[0].substr(0, runs[0].find('/')));
    EXPECT_EQ(read_file(".kbackup/" + names.back() + "/notes.todo.89t"),
              written_file("notes", "todo",
                           edit == 1 ? " milk\r" : " edit " + std::to_string(edit - 1) + "\r"));
  }
  if (saved) {
    setenv("TZ", zone_before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  ASSERT_EQ(names.size(), 3u);
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(names[run].substr(0, 7), "00000" + std::to_string(run + 1) + "-") << names[run];
    EXPECT_EQ(names[run].size(), 23u) << names[run];
    EXPECT_EQ(names[run].back(), 'Z') << names[run];
  }
  // Each run's time in UTC, whatever the zone: never going back.
  EXPECT_LE(names[0].substr(7), names[1].substr(7));
  EXPECT_LE(names[1].substr(7), names[2].substr(7));
  // Only the last run's folder is left: the others held older copies of
  // the file that it keeps.
  EXPECT_EQ(tree(".kbackup"),
            (std::vector<std::string>{names[2] + "/", names[2] + "/notes.todo.89t"}));
}

// Names as they arrive from a FAT drive are watched like any other.
TEST_F(UpdateFirstRun, NamesAreFoundWhateverTheirCase) {
  make_dir("notes");
  write_file("notes/TODO.TXT", "fat\n");
  write_file("MEMO.89T", variable_file("notes", memo_area));
  EXPECT_EQ(change_list(), "tnotes/TODO.TXT\nsMEMO.89T\n");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "Gurdo: notes/TODO.TXT\nZembrik: 'MEMO.89T' \n" + texts_summary(1) +
                         variables_summary(1));
  EXPECT_EQ(read_file("notes.TODO.89t"), written_file("notes", "TODO", " fat\r"));
  EXPECT_EQ(read_file("notes/MEMO.txt"), "memo\r\n");
  EXPECT_EQ(change_list(), "");
}

// Started in the wrong folder: nothing that could be a note is there, so
// nothing is written, and no record makes it a working folder.
TEST_F(UpdateFirstRun, AFolderWithNothingToKeepInStepIsNotMadeAWorkingFolder) {
  const std::string refused =
      "kestrin-update: nothing here to keep in step (no *.txt in a sub-folder, no *.89t, *.89p "
      "or *.89g); nothing was recorded.\n";
  make_dir("photos");
  write_file("photos/cat.jpg", "jpeg");
  write_file("readme.txt", "a text, but in no sub-folder");
  std::vector<std::string> before = tree();
  for (const char* options : {"", "--dry-run", "--quiet"}) {
    ProgramRun run = run_program("kestrin-update", options);
    EXPECT_EQ(run.status, 2) << options;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, refused);
    EXPECT_EQ(tree(), before);
  }
  // One text in a sub-folder, even one that is left out, makes it one.
  write_file("photos/a-very-long-name.txt", "x");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(exists(record));
}

TEST_F(Update, DamagedRecordGivesAClearErrorAndChangesNothing) {
  struct Case {
    std::string record;
    std::string problem;
  };
  const std::string header = "kestrin-update record 1\n";
  const std::string entry = "6 1 0123456789abcdef notes/todo.txt\n";
  const Case cases[] = {
      {"", "line 1 (it is empty)"},
      {"garbage\n", "line 1 (it does not begin as a record of this program)"},
      {header + entry, "line 2 (its end is missing)"},
      {header + entry + "end 1", "line 3 (its last line is cut short)"},
      {header + entry + "end 2\n", "line 3 (its count of files does not match)"},
      {header + entry + "end 1\nend 1\n", "line 4 (a line follows its end)"},
      {header + "six 1 0123456789abcdef a\nend 1\n", "line 2 (a size is not a number)"},
      {header + "99999999999999999999 1 0123456789abcdef a\nend 1\n",
       "line 2 (a size is not a number)"},
      {header + "6 x 0123456789abcdef a\nend 1\n", "line 2 (a time is not a number)"},
      {header + "6 1 0123456789ABCDEF a\nend 1\n", "line 2 (a content hash is not 16 hex digits)"},
      {header + "6 1 0123456789abcdef \nend 1\n", "line 2 (a path is empty or too long)"},
      {header + "6 1 0123456789abcdef b\n6 1 0123456789abcdef a\nend 2\n",
       "line 3 (its paths are out of order)"},
  };
  write_file("notes/todo.txt", "changed\n");
  for (const Case& damaged : cases) {
    write_file(record, damaged.record);
    std::map<std::string, std::string> before = contents();
    for (const char* options : {"", "--dry-run"}) {
      ProgramRun run = run_program("kestrin-update", options);
      EXPECT_EQ(run.status, 2) << damaged.record;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "kestrin-update: the record kestrin-update.rec is damaged at " +
                             damaged.problem +
                             "; nothing was changed. Move it away to start again as on a first "
                             "run.\n");
      EXPECT_EQ(contents(), before) << damaged.record;
    }
  }
}

TEST_F(Update, NamesThatCannotGoThroughKestrinAreLeftOut) {
  make_dir("longfolder");
  write_file("longfolder/x.txt", "x");
  write_file("notes/toolongname.txt", "x");
  write_file("notes/back\\slash.txt", "x");
  write_file("empty.89t", variable_file("", memo_area));
  // Its text would be notes/longname1.txt, a file that is not kept in step.
  write_file("notes/longname1.txt", "left alone");
  write_file("notes.longname1.89t", variable_file("notes", memo_area));
  // Kestrin would stop at this one and drop the rest of its list.
  write_file("main", "a file, not a folder");
  write_file("main.x.89t", variable_file("main", memo_area));
  write_file("notes/todo.txt", "changed\n");
  ProgramRun dry_run = run_program("kestrin-update", "--dry-run");
  EXPECT_EQ(dry_run.status, 1);
  EXPECT_EQ(dry_run.out, "tnotes/todo.txt\n");
  const std::string left_out =
      "kestrin-update: left out empty.89t: the calculator folder that it records cannot be a "
      "folder here.\n"
      "kestrin-update: left out longfolder/x.txt: calculator folder names have at most 8 "
      "characters.\n"
      "kestrin-update: left out main.x.89t: a file stands where its folder would be.\n"
      "kestrin-update: left out notes.longname1.89t: it would overwrite a file that is not kept "
      "in step.\n"
      "kestrin-update: left out notes/back\\slash.txt: its name holds a character that the "
      "change list cannot carry.\n"
      "kestrin-update: left out notes/longname1.txt: calculator variable names have at most 8 "
      "characters.\n"
      "kestrin-update: left out notes/toolongname.txt: calculator variable names have at most 8 "
      "characters.\n";
  EXPECT_EQ(dry_run.err, left_out);
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, left_out);
  EXPECT_EQ(run.out, "Gurdo: notes/todo.txt\n" + texts_summary(1));
  EXPECT_EQ(read_file("notes/longname1.txt"), "left alone");
}

// On Linux two texts may differ only in the case of their names; both would
// write notes.todo.89t, and be one variable on the calculator. Neither is
// converted, one line names both, until one of them goes.
TEST_F(Update, TextsWhoseNamesDifferOnlyInCaseAreLeftOutTogether) {
  std::string variable = read_file("notes.todo.89t");
  write_file("notes/todo.TXT", "shouted\n");
  write_file("notes/todo.txt", "edited\n");
  for (int run = 0; run < 2; ++run) {
    ProgramRun refused = run_program("kestrin-update");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "kestrin-update: left out notes/todo.TXT and notes/todo.txt: their names differ only "
              "in case, so they would write one variable file.\n" +
                  nothing_to_convert);
    EXPECT_EQ(read_file("notes.todo.89t"), variable);
  }
  fs::remove("notes/todo.TXT");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " edited\r"));
}

TEST_F(Update, TextBesideAProgramOfItsNameIsPassedOverSilently) {
  write_file("notes/todo.89p", "");
  write_file("notes/todo.txt", "changed\n");
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, nothing_to_convert);
}

TEST_F(Update, FileThatIsNotConvertedStaysListed) {
  // Too long for a text variable: the conversion's rule finds it before any
  // conversion, and every run says it again, converting and writing nothing.
  write_file("notes/big.txt", std::string(70000, 'x'));
  const std::string refused =
      "kestrin-update: notes/big.txt is too long for the TI-89: a text variable holds at most "
      "65531 bytes; left out.\n";
  for (int run_number = 0; run_number < 2; ++run_number) {
    ProgramRun run = run_program("kestrin-update");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, refused + "kestrin-update: nothing to convert.\n");
  }
  EXPECT_FALSE(exists(".kbackup"));
  EXPECT_FALSE(exists("notes.big.89t"));
  ProgramRun listed = run_program("kestrin-update", "--dry-run");
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, refused);
}

TEST_F(Update, ContentIsComparedWhenTheTimeCannotBeTrusted) {
  // Recorded right after it was written: a change within the same time
  // stamp is still seen.
  rewrite_keeping_time("notes/todo.txt", "eggs\n");
  EXPECT_EQ(change_list(), "tnotes/todo.txt\n");
  EXPECT_EQ(run_program("kestrin-update").status, 0);

  // Recorded long after its last change: size and time are trusted, and a
  // time that moved alone is no change.
  shift_time("notes/todo.txt", std::chrono::seconds(-3600));
  EXPECT_EQ(run_program("kestrin-update").err, nothing_to_convert);
  shift_time("notes/todo.txt", std::chrono::seconds(-60));
  EXPECT_EQ(change_list(), "");
  EXPECT_EQ(run_program("kestrin-update").err, nothing_to_convert);
  rewrite_keeping_time("notes/todo.txt", "milk\n");
  EXPECT_EQ(change_list(), "");
  write_file("notes/todo.txt", "milk\n");
  EXPECT_EQ(change_list(), "tnotes/todo.txt\n");
}

TEST_F(Update, RecordThatCannotBeWrittenStopsBeforeAnyConversion) {
  write_file("notes/todo.txt", "changed\n");
  make_dir("kestrin-update.rec.ti89tmp");
  std::map<std::string, std::string> before = contents();
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "kestrin-update: cannot write the record kestrin-update.rec (Is a directory).\n");
  EXPECT_EQ(contents(), before);
}

TEST_F(Update, RecordThatCannotBeReadIsAnError) {
  fs::remove(record);
  make_dir(record);
  write_file("notes/todo.txt", "changed\n");
  std::map<std::string, std::string> before = contents();
  ProgramRun run = run_program("kestrin-update");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "kestrin-update: cannot read the record kestrin-update.rec; nothing was changed.\n");
  EXPECT_EQ(contents(), before);
}

TEST_F(Update, RecordIsRenamedIntoPlace) {
  write_file("notes/todo.txt", "changed\n");
  EXPECT_EQ(run_program("kestrin-update").status, 0);
  EXPECT_FALSE(exists("kestrin-update.rec.ti89tmp"));
  EXPECT_FALSE(exists("kestrin-update.journal"));
  std::string recorded = read_file(record);
  EXPECT_EQ(recorded.rfind("kestrin-update record 1\n", 0), 0u) << recorded;
  EXPECT_NE(recorded.find(" notes.todo.89t\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(" notes/todo.txt\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.substr(recorded.size() - 7), "\nend 6\n") << recorded;
}

// A sub-folder that is a link to a folder elsewhere: kestrin-update lists
// its texts exactly when kestrin may enter it, so that kestrin never stops
// its list there. Which way the platform rules, enter_subfolder says.
TEST_F(Update, LinkedSubFolderFollowsKestrinsRule) {
  std::string elsewhere = output_dir() + "/elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere + "/x.txt", "linked\n");
  symlink_dir(elsewhere, "tlinked");
  write_file("notes/todo.txt", "changed\n");
  // Listed after the linked folder's text, where a stop would drop it.
  make_dir("zz");
  write_file("zz/last.txt", "last\n");
  ASSERT_EQ(remember_start_dir(), 0);
  bool enters = enter_subfolder("tlinked") == 0;
  ASSERT_EQ(return_to_start_dir(), 0);

  ProgramRun run = run_program("kestrin-update");
  if (enters) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Gurdo: notes/todo.txt\nGurdo: tlinked/x.txt\nGurdo: zz/last.txt\n" +
                           texts_summary(3));
    EXPECT_EQ(read_file("tlinked.x.89t"), written_file("tlinked", "x", " linked\r"));
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kestrin-update: left out tlinked: the folder cannot be entered.\n");
    EXPECT_EQ(run.out, "Gurdo: notes/todo.txt\nGurdo: zz/last.txt\n" + texts_summary(2));
    EXPECT_FALSE(exists("tlinked.x.89t"));
  }
  EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " changed\r"));
  EXPECT_EQ(read_file("zz.last.89t"), written_file("zz", "last", " last\r"));
}

// Runs a copy of kestrin-update that has no kestrin beside it, with |path| as
// its PATH.
ProgramRun run_alone(const std::string& path) {
  std::string alone = ScratchTest::output_dir() + "/alone";
  fs::create_directories(alone);
  fs::copy_file(std::string(PROGRAM_DIR) + "/kestrin-update", alone + "/kestrin-update",
                fs::copy_options::overwrite_existing);
  std::string out = ScratchTest::output_dir() + "/stdout";
  std::string err = ScratchTest::output_dir() + "/stderr";
  std::string command = "PATH='" + path + "' '" + alone + "/kestrin-update' > '" + out + "' 2> '" +
                        err + "' < /dev/null";
  int status = system(command.c_str());
  return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

// The conversions are its own: no kestrin is needed, beside it or on the PATH.
TEST_F(Update, ConvertsWithoutKestrin) {
  write_file("notes/todo.txt", "changed\n");
  ProgramRun alone = run_alone("/nonexistent::");
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.err, "");
  EXPECT_EQ(alone.out, "Gurdo: notes/todo.txt\n" + texts_summary(1));
  EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " changed\r"));
}

TEST_F(Update, RunsInProcessAndStaysInItsFolder) {
  write_file("notes/todo.txt", "changed\n");
  std::string start = fs::current_path().string();
  const char* const arguments[] = {"kestrin-update", "--dry-run"};
  EXPECT_EQ(update_run(2, arguments), UPDATE_IN_STEP);
  EXPECT_EQ(fs::current_path().string(), start);
  EXPECT_FALSE(exists("files.lst"));
  EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " milk\r"));
}

// ---- Files that are not files -------------------------------------------------

// Runs the built program |name| with |arguments| as run_program does, but
// ends it after a minute: a program that waits on a FIFO fails the test
// rather than hanging it.
ProgramRun run_bounded(const std::string& name, const std::string& arguments = "") {
  std::string out = ScratchTest::output_dir() + "/stdout";
  std::string err = ScratchTest::output_dir() + "/stderr";
  std::string command = "timeout -s KILL 60 '" + std::string(PROGRAM_DIR) + "/" + name + "' " +
                        arguments + " > '" + out + "' 2> '" + err + "' < /dev/null";
  int status = system(command.c_str());
  return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

// A FIFO named like a text, a variable file, a program, the ignore file, the
// record or the change list: kestrin-update leaves it out with a line,
// --dry-run too (the ignore file and the record are errors: nothing
// changed), and no program opens one in a way that waits for a writer.
TEST_F(Update, NothingWaitsOnAFifo) {
  for (const char* fifo : {"notes/b.txt", "x.89t", "notes/todo.89p"})
    ASSERT_EQ(mkfifo(fifo, 0644), 0) << fifo;
  write_file("notes/todo.txt", "changed\n");
  const std::string left_out =
      "kestrin-update: left out notes/b.txt: it is a FIFO, a socket or a device, not a file.\n"
      "kestrin-update: left out x.89t: it is a FIFO, a socket or a device, not a file.\n";
  ProgramRun dry_run = run_bounded("kestrin-update", "--dry-run");
  EXPECT_EQ(dry_run.status, 1);
  EXPECT_EQ(dry_run.err, left_out);
  // The text is converted: a FIFO is no program beside it.
  EXPECT_EQ(dry_run.out, "tnotes/todo.txt\n");
  ProgramRun run = run_bounded("kestrin-update");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, left_out);
  EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " changed\r"));

  // The ignore file a FIFO or a folder: the files it would name are not
  // converted.
  write_file("notes/todo.txt", "changed again\n");
  for (bool folder : {false, true}) {
    ASSERT_EQ(folder ? mkdir(".kestrin-ignore", 0755) : mkfifo(".kestrin-ignore", 0644), 0);
    for (const char* option : {"--dry-run", ""}) {
      ProgramRun no_ignore = run_bounded("kestrin-update", option);
      EXPECT_EQ(no_ignore.status, 2) << option;
      EXPECT_EQ(no_ignore.err,
                "kestrin-update: cannot read the ignore file .kestrin-ignore: it is a folder, a "
                "FIFO, a socket or a device, not a file; nothing was changed.\n");
      EXPECT_EQ(no_ignore.out, "");
    }
    EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " changed\r"));
    fs::remove(".kestrin-ignore");
  }

  // The record itself a FIFO: it cannot be read.
  fs::remove(record);
  ASSERT_EQ(mkfifo(record.c_str(), 0644), 0);
  ProgramRun no_record = run_bounded("kestrin-update");
  EXPECT_EQ(no_record.status, 2);
  EXPECT_EQ(no_record.err,
            "kestrin-update: cannot read the record kestrin-update.rec; nothing was changed.\n");

  // The converters refuse to read one as they refuse any file they cannot
  // open: each with its box, and the first such failure ends a run.
  struct Case {
    const char* program;
    std::string box;
  };
  ASSERT_EQ(mkfifo("files.lst", 0644), 0);
  const Case converters[] = {
      {"plovane", "[Error!] Unable to open 'b.txt' for reading.\n"},
      {"zembrik", "[Error!] Unable to open 'x.89t' for reading.\n"},
      {"kestrin",
       "[Error] I can't find files.lst, which is supposed to tell me what files to do what with. "
       "You shouldn't run Kestrin directly, run the update script instead.\n"},
  };
  for (const Case& converter : converters) {
    ProgramRun converted = run_bounded(converter.program);
    EXPECT_EQ(converted.status, 0) << converter.program;
    EXPECT_EQ(converted.err, converter.box) << converter.program;
  }
  fs::remove("files.lst");
  write_file("files.lst", "tnotes/b.txt\nsx.89t\n");
  ProgramRun listed = run_bounded("kestrin");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "[Error!] Unable to open 'b.txt' for reading.\n");
}

// ---- Runs stopped in every way ----------------------------------------------

const int interrupted_notes = 2000;
const std::string stopped_tail = " files converted; run kestrin-update again to go on.\n";

// The lines that the journal holds so far, its first line included.
int journal_lines() {
  std::string journal = read_file("kestrin-update.journal");
  if (journal == "<missing>") return -1;
  return (int)std::count(journal.begin(), journal.end(), '\n');
}

// kestrin-update started in the current folder, its standard output into
// |out| (a descriptor), its standard error into the file |err|.
pid_t start_update(int out, const std::string& err) {
  std::string program = std::string(PROGRAM_DIR) + "/kestrin-update";
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child != 0) return child;
  int input = open("/dev/null", O_RDONLY);
  int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input < 0 || error < 0 || dup2(input, 0) < 0 || dup2(out, 1) < 0 || dup2(error, 2) < 0)
    _exit(126);
  execl(program.c_str(), program.c_str(), (char*)nullptr);
  _exit(127);
}

// Waits up to a minute for |moment| to hold or for |child| to end. Returns
// true when the moment came with the child still running.
bool wait_for(pid_t child, bool (*moment)()) {
  for (int turn = 0; turn < 60000; ++turn) {
    if (moment()) return true;
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      ADD_FAILURE() << "the run ended before the moment came";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the moment never came";
  return false;
}

// The moments of a run at which it is stopped.
struct Moment {
  const char* name;
  bool (*came)();
};
const Moment moments[] = {
    {"its journal begun", [] { return journal_lines() >= 1; }},
    {"one file converted", [] { return journal_lines() >= 1 + 2; }},
    {"half the files converted", [] { return journal_lines() >= 1 + interrupted_notes; }},
    {"three quarters converted", [] { return journal_lines() >= 1 + interrupted_notes * 3 / 2; }},
};

// After a run that was stopped: the next run converts what is left, with no
// conflict and no other line; every pair is in step then (a third run finds
// nothing), and no lock is held, no temporary file and no journal left.
// Returns the number of files that the next run converted.
int check_picked_up() {
  ProgramRun next = run_program("kestrin-update");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  int converted = (int)std::count(next.out.begin(), next.out.end(), '\n') - 1;
  expect_edited_notes_converted(interrupted_notes);
  ProgramRun settled = run_program("kestrin-update");
  EXPECT_EQ(settled.status, 0);
  EXPECT_EQ(settled.err, nothing_to_convert);
  return converted;
}

class Interruption : public ScratchTest {
 protected:
  // Stops a run of the working folder with |signal| at each moment, each
  // time in a copy of the same folder, and checks that the next run picks
  // it up.
  void stop_at_each_moment(int signal) {
    fs::create_directory("template");
    fs::current_path("template");
    make_edited_notes(interrupted_notes);
    std::string err = output_dir() + "/stopped.err";
    for (const Moment& moment : moments) {
      SCOPED_TRACE(moment.name);
      std::string folder = scratch + "/" + moment.name;
      fs::copy(scratch + "/template", folder, fs::copy_options::recursive);
      fs::current_path(folder);
      int out = open("/dev/null", O_WRONLY);
      pid_t child = start_update(out, err);
      close(out);
      ASSERT_GT(child, 0);
      bool came = wait_for(child, moment.came);
      if (came) kill(child, signal);
      int status = 0;
      waitpid(child, &status, 0);
      if (!came) continue;
      std::string said = read_file(err);
      int converted = -1;
      if (signal == SIGKILL) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      } else {
        // The stop is taken between two files: it names how many were
        // converted, and the next run converts the others, no more.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << status;
        const std::string head = "kestrin-update: stopped: ";
        ASSERT_EQ(said.rfind(head, 0), 0u) << said;
        converted = atoi(said.c_str() + head.size());
        EXPECT_EQ(said, head + std::to_string(converted) + " of " +
                            std::to_string(interrupted_notes) + stopped_tail);
        EXPECT_FALSE(exists("kestrin-update.journal"));
      }
      int rest = check_picked_up();
      if (converted >= 0) {
        EXPECT_EQ(rest, interrupted_notes - converted);
      }
      fs::current_path(scratch);
      fs::remove_all(folder);
    }
  }
};

TEST_F(Interruption, Sigint) { stop_at_each_moment(SIGINT); }
TEST_F(Interruption, Sigterm) { stop_at_each_moment(SIGTERM); }
TEST_F(Interruption, Sighup) { stop_at_each_moment(SIGHUP); }
TEST_F(Interruption, Sigkill) { stop_at_each_moment(SIGKILL); }

// "kestrin-update | head -2": once the reader is gone, the next line it
// prints finds no one, and the run stops as on a signal.
TEST_F(Interruption, ClosedStandardOutput) {
  make_edited_notes(interrupted_notes);
  // Only the test holds the end that reads.
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  std::string err = output_dir() + "/stopped.err";
  pid_t child = start_update(pipe_ends[1], err);
  close(pipe_ends[1]);
  ASSERT_GT(child, 0);
  std::string read_lines;
  char byte;
  while (std::count(read_lines.begin(), read_lines.end(), '\n') < 2 &&
         read(pipe_ends[0], &byte, 1) == 1)
    read_lines += byte;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(read_lines, "Gurdo: f00/n0000.txt\nGurdo: f00/n0001.txt\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE) << status;
  std::string said = read_file(err);
  EXPECT_EQ(said.rfind("kestrin-update: stopped: ", 0), 0u) << said;
  int converted = atoi(said.c_str() + 25);
  EXPECT_EQ(check_picked_up(), interrupted_notes - converted);
}

// The lock goes with its process however that ends: a run killed while it
// holds the lock stops no later run.
TEST_F(Interruption, ALockHeldByAKilledProcessStopsNoRun) {
  make_dir("notes");
  write_file("notes/todo.txt", "milk\n");
  fflush(stdout);
  // The child says on a pipe that it holds the lock, so that no run of the
  // parent's can take it first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    Lock lock;
    long other;
    char taken = take_lock(&lock, &other) == LOCK_TAKEN ? 'y' : 'n';
    if (write(ready[1], &taken, 1) != 1 || taken != 'y') _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  close(ready[1]);
  char taken = 'n';
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  ASSERT_EQ(taken, 'y');
  ProgramRun held = run_program("kestrin-update");
  EXPECT_EQ(held.status, 2);
  EXPECT_EQ(held.err, "kestrin-update: another run (process " + std::to_string(holder) +
                          ") is working in this folder; nothing was changed.\n");
  EXPECT_EQ(tree(), (std::vector<std::string>{"kestrin-update.lock", "notes/", "notes/todo.txt"}));
  kill(holder, SIGKILL);
  int status;
  waitpid(holder, &status, 0);
  ProgramRun after = run_program("kestrin-update");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(read_file("notes.todo.89t"), written_file("notes", "todo", " milk\r"));
}

}  // namespace
