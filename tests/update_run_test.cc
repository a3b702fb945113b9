// kestrin-update run in-process on real scratch folders, on every platform:
// conversions that fail under the fault seam, edits that race a run (made by
// a hook between the decisions and the replacement), the lock, the ignore
// file and --quiet, the backup folder, and the other programs beside it.
#include <errno.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "apply.h"
#include "lock.h"
#include "platform.h"
#include "record.h"
#include "test_support.h"
#include "update.h"

namespace fs = std::filesystem;

namespace {

const std::string text_end = bytes({13, 0});
const std::string record = "kestrin-update.rec";

// What an in-process run printed: gtest reads it back with "\n" line ends on
// every platform.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// One in-process run with the words |options| after the program's name.
Outcome update(std::vector<const char*> options = {}) {
  std::vector<const char*> arguments{"kestrin-update"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = update_run((int)arguments.size(), arguments.data());
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  return Outcome{status, out, err};
}

// Every file below the current folder with its content. The lock file holds
// the process id of the run that took the lock last: only its presence
// counts.
std::map<std::string, std::string> contents() {
  std::map<std::string, std::string> files;
  for (const std::string& path : tree())
    files[path] = path.back() == '/' || path == "kestrin-update.lock" ? "" : read_file(path);
  return files;
}

// The folders of the runs in .kbackup, oldest first.
std::vector<std::string> backup_runs() {
  std::vector<std::string> runs;
  if (!fs::is_directory(".kbackup")) return runs;
  for (const auto& entry : fs::directory_iterator(".kbackup"))
    runs.push_back(".kbackup/" + entry.path().filename().string());
  // ".kbackup/000001-20261212-140102Z" and on: the counters have six digits.
  std::sort(runs.begin(), runs.end());
  return runs;
}

std::string last_backup() {
  std::vector<std::string> runs = backup_runs();
  return runs.empty() ? "<none>" : runs.back();
}

const std::string todo_before = written_file("notes", "todo", " milk\r");
const std::string todo_after = written_file("notes", "todo", " milk\r eggs\r");
const std::string memo_before = "memo\r\n";
const std::string memo_after = "memo\r\ntwo\r\n";

// A working folder in step (a text and a variable file from the
// calculator), then one change on each side.
void make_changed_folder() {
  make_dir("notes");
  write_file("notes/todo.txt", "milk\n");
  write_file("notes.memo.89t", variable_file("notes", " memo" + text_end));
  Outcome first = update();
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(read_file("notes.todo.89t"), todo_before);
  ASSERT_EQ(read_file("notes/memo.txt"), memo_before);
  write_file("notes/todo.txt", "milk\neggs\n");
  write_file("notes.memo.89t", variable_file("notes", " memo\r two" + text_end));
}

class UpdateRun : public ScratchTest {
 protected:
  void TearDown() override {
    set_fault(0, 0, 0);
    set_before_conversion_hook(nullptr);
    ScratchTest::TearDown();
  }
  // A fresh folder |name| in the scratch folder, made current.
  void enter_fresh(const std::string& name) {
    fs::current_path(scratch);
    make_dir(name);
    fs::current_path(scratch + "/" + name);
  }
};

// The fault seam fails the nth write, close or rename from the first
// conversion on (the journal's lines among them): the run says it, nothing
// is recorded as converted that was not, and the next run converts what is
// left, ending with the right files and no conflict. The seam counts the
// closes of files read too, whose failure loses nothing: such a run is the
// undisturbed one.
int fault_nth = 0;
bool fault_armed = false;
void arm_fault(const char*) {
  if (fault_armed) return;
  set_fault(FAULT_WRITE | FAULT_CLOSE | FAULT_RENAME, fault_nth, ENOSPC);
  fault_armed = true;
}

TEST_F(UpdateRun, AFailingWriteIsNeverRecordedAndConvertedNextTime) {
  int calls = 0;
  for (int nth = 0; nth == 0 || nth <= calls; ++nth) {
    SCOPED_TRACE("failing call " + std::to_string(nth));
    enter_fresh("fault " + std::to_string(nth));
    make_changed_folder();
    boxes().clear();
    // Counted from the first conversion on: the backups, the conversions
    // and the record written after them.
    fault_nth = nth;
    fault_armed = false;
    set_before_conversion_hook(arm_fault);
    Outcome faulted = update();
    int counted = fault_calls_counted();
    set_fault(0, 0, 0);
    set_before_conversion_hook(nullptr);
    if (nth == 0) {
      // The undisturbed run counts the calls.
      calls = counted;
      EXPECT_EQ(faulted.status, 0) << faulted.err;
      EXPECT_TRUE(boxes().empty());
      EXPECT_EQ(read_file("notes.todo.89t"), todo_after);
      EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
      continue;
    }
    if (faulted.status == 0) {
      EXPECT_TRUE(boxes().empty());
      EXPECT_EQ(read_file("notes.todo.89t"), todo_after);
      EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
      Outcome settled = update();
      EXPECT_EQ(settled.status, 0);
      EXPECT_EQ(settled.err, "kestrin-update: nothing to convert.\n");
      continue;
    }
    // Said in lines, never in a box.
    EXPECT_NE(faulted.err, "");
    EXPECT_TRUE(boxes().empty());
    // Each output is its old file or the right new one.
    std::string todo = read_file("notes.todo.89t");
    EXPECT_TRUE(todo == todo_before || todo == todo_after) << todo;
    std::string memo = read_file("notes/memo.txt");
    EXPECT_TRUE(memo == memo_before || memo == memo_after) << memo;
    for (const std::string& path : tree())
      EXPECT_EQ(path.find(".ti89tmp"), std::string::npos) << path;

    // A record or a journal that could not be written is an error; what was
    // converted is found in step next time all the same.
    bool unsaved = faulted.err.find("cannot write the") != std::string::npos;
    EXPECT_EQ(faulted.status, unsaved ? 2 : 1) << faulted.err;
    Outcome next = update();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err.find("conflict"), std::string::npos) << next.err;
    Outcome settled = update();
    EXPECT_EQ(settled.status, 0);
    EXPECT_EQ(settled.err, "kestrin-update: nothing to convert.\n");
    EXPECT_FALSE(exists("kestrin-update.journal"));
    EXPECT_EQ(read_file("notes.todo.89t"), todo_after);
    EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
  }
  EXPECT_GT(calls, 6);
}

// A variable file holds its text only when every field, size and byte
// agrees; each damage alone is found.
TEST_F(UpdateRun, VariableFilesAreCheckedAgainstTheirText) {
  make_dir("notes");
  write_file("notes/todo.txt", "milk\n\teggs\n");
  const std::string good = written_file("notes", "todo", " milk\r  eggs\r");
  EXPECT_EQ(check_variable_file(good, "notes/todo.txt"), VARIABLE_HOLDS_TEXT);
  struct Damage {
    const char* what;
    std::string file;
  };
  auto with_byte = [&](size_t at, int value) {
    std::string file = good;
    file[at] = (char)value;
    return file;
  };
  const Damage damages[] = {
      {"signature", with_byte(0, 'x')},
      {"folder name", written_file("other", "todo", " milk\r  eggs\r")},
      {"variable name", written_file("notes", "todo2", " milk\r  eggs\r")},
      {"file size", with_byte(76, good[76] + 1)},
      {"variable length", with_byte(87, good[87] + 1)},
      {"checksum", with_byte(good.size() - 2, good[good.size() - 2] + 1)},
      {"a text byte, checksum mended", written_file("notes", "todo", " milk\r  eggz\r")},
      {"text cut short", written_file("notes", "todo", " milk\r")},
      {"text end byte", with_byte(good.size() - 3, 0xE1)},
      {"cut short", good.substr(0, 60)},
  };
  for (const Damage& damage : damages)
    EXPECT_EQ(check_variable_file(damage.file, "notes/todo.txt"), VARIABLE_DIFFERS) << damage.what;
  EXPECT_EQ(check_variable_file(good, "notes/missing.txt"), VARIABLE_DIFFERS);
}

// The hook writes |race_content| to |race_path| right before the conversion
// that replaces |race_target|.
// With |race_own_target| set, only the conversion whose target is
// |race_path| gets it.
std::string race_path;
std::string race_content;
bool race_own_target = false;
void race(const char* target) {
  if (race_path.empty() || (race_own_target && race_path != target)) return;
  write_file(race_path, race_content);
  race_path.clear();
}

TEST_F(UpdateRun, AnEditRacingTheRunIsKeptAndSaid) {
  struct Case {
    const char* name;
    std::string path;     // written by the hook
    std::string content;  // what it writes
    std::string source;   // the file converted
    bool target_raced;    // the hook wrote the target
  };
  const Case cases[] = {
      {"text edited while its variable file is converted", "notes/memo.txt", "my edit\r\n",
       "notes.memo.89t", true},
      {"variable file changed while its text is converted", "notes.todo.89t", "from the TI",
       "notes/todo.txt", true},
      {"text edited again while it is converted", "notes/todo.txt", "milk\neggs\nbread\n",
       "notes/todo.txt", false},
  };
  for (const Case& racing : cases) {
    SCOPED_TRACE(racing.name);
    enter_fresh(racing.name);
    make_changed_folder();
    race_path = racing.path;
    race_content = racing.content;
    set_before_conversion_hook(race);
    Outcome run = update();
    set_before_conversion_hook(nullptr);
    EXPECT_EQ(run.status, 1);
    if (racing.target_raced) {
      // The edit was replaced, and is kept in the backup folder, as said.
      // The two sides agree now, so the next run finds them in step.
      std::string kept = last_backup() + "/" + racing.path;
      EXPECT_NE(run.err.find(("conflict: your edit of " + shown_path(racing.path) +
                              " made during this run is kept as " + shown_path(kept) + "; " +
                              shown_path(racing.source) +
                              " was converted over it. To take your edit, copy it back over " +
                              shown_path(racing.path) + ".\n")),
                std::string::npos)
          << run.err;
      EXPECT_EQ(read_file(kept), racing.content);
      Outcome next = update();
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(next.err, "kestrin-update: nothing to convert.\n");
    } else {
      // What was converted is not what was decided on: listed again.
      EXPECT_NE(run.err.find(("kestrin-update: " + shown_path("notes/todo.txt") +
                              " changed while it was "
                              "converted; it is listed again on the next run.\n")),
                std::string::npos)
          << run.err;
      Outcome next = update();
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(read_file("notes.todo.89t"),
                written_file("notes", "todo", " milk\r eggs\r bread\r"));
    }
  }
}

// An edit saved in the last instant, after the guard's last look and right
// before the new file goes in. Where the new file is exchanged with the old
// one (Linux), the very file replaced is looked at and the edit is kept;
// Windows renames over the old file, and this instant stays open there.
TEST_F(UpdateRun, AnEditInTheLastInstantIsKeptWhereFilesAreExchanged) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows cannot exchange two files in one step";
#endif
  make_changed_folder();
  race_path = "notes/memo.txt";
  race_content = "my late edit\r\n";
  race_own_target = true;
  set_last_instant_hook(race);
  Outcome run = update();
  set_last_instant_hook(nullptr);
  race_own_target = false;
  EXPECT_EQ(run.status, 1);
  std::string kept = last_backup() + "/notes/memo.txt";
  EXPECT_EQ(run.err,
            "kestrin-update: conflict: your edit of notes/memo.txt made during this run is kept "
            "as " +
                kept +
                "; notes.memo.89t was converted over it. To take your edit, copy it back over "
                "notes/memo.txt.\n");
  EXPECT_EQ(read_file(kept), "my late edit\r\n");
  EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
  EXPECT_EQ(read_file("notes.todo.89t"), todo_after);
  for (const std::string& path : tree())
    EXPECT_EQ(path.find(".ti89tmp"), std::string::npos) << path;
  // Taking the edit, as the line says: it is converted to the other side.
  fs::copy_file(kept, "notes/memo.txt", fs::copy_options::overwrite_existing);
  Outcome taken = update();
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(read_file("notes.memo.89t"), written_file("notes", "memo", " my late edit\r"));
}

// The journal over the record: a later line of a path replaces an earlier
// one, and the first line that is cut short or damaged ends it; a journal
// that is not one takes nothing.
TEST(Journal, IsTakenOverTheRecordUpToItsFirstBadLine) {
  Record record{{FileState{"a", 1, 10, 0xa}, FileState{"c", 3, 30, 0xc}}};
  const std::string header = "kestrin-update journal 1\n";
  struct Case {
    const char* name;
    std::string journal;
    int taken;
    std::string record;
  };
  const Case cases[] = {
      {"whole",
       header + "2 - 000000000000000b b\n5 50 000000000000000a a\n6 60 000000000000000a a\n", 3,
       "kestrin-update record 1\n6 60 000000000000000a a\n2 - 000000000000000b b\n"
       "3 30 000000000000000c c\nend 3\n"},
      {"its last line cut", header + "2 - 000000000000000b b\n7 70 00000000000", 1,
       "kestrin-update record 1\n1 10 000000000000000a a\n2 - 000000000000000b b\n"
       "3 30 000000000000000c c\nend 3\n"},
      {"a damaged line", header + "x\n2 - 000000000000000b b\n", 0,
       "kestrin-update record 1\n1 10 000000000000000a a\n3 30 000000000000000c c\nend 2\n"},
      {"not a journal", "2 - 000000000000000b b\n", 0,
       "kestrin-update record 1\n1 10 000000000000000a a\n3 30 000000000000000c c\nend 2\n"},
  };
  for (const Case& journal : cases) {
    SCOPED_TRACE(journal.name);
    Record over = record;
    EXPECT_EQ(apply_journal(journal.journal.data(), journal.journal.size(), &over), journal.taken);
    EXPECT_EQ(format_record(over), journal.record);
  }
}

// A run that was stopped after it converted a text whose source then
// changed once more: only the journal knows that the variable file is the
// run's own, so the text is converted again rather than taken for a
// conflict; a journal line cut short by the stop is no damage.
TEST_F(UpdateRun, TheNextRunReadsTheJournal) {
  for (bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "with the journal" : "without it");
    enter_fresh(journal ? "journal" : "none");
    make_changed_folder();
    write_file("notes.todo.89t", todo_after);
    write_file("notes/todo.txt", "milk\neggs\nbread\n");
    if (journal) {
      FileStatus status;
      ASSERT_EQ(file_status("notes.todo.89t", &status), 0);
      Record converted{{FileState{
          "notes.todo.89t", (long long)todo_after.size(), status.modified,
          hash_bytes(hash_start, (const unsigned char*)todo_after.data(), todo_after.size())}}};
      std::string line = format_record(converted);
      line = line.substr(line.find('\n') + 1);
      line = line.substr(0, line.find('\n') + 1);
      write_file("kestrin-update.journal",
                 "kestrin-update journal 1\n" + line + "11 - 0123456789ab");
    }
    Outcome run = update();
    if (journal) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(read_file("notes.todo.89t"),
                written_file("notes", "todo", " milk\r eggs\r bread\r"));
      EXPECT_FALSE(exists("kestrin-update.journal"));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("conflict: notes.todo.89t and " + shown_path("notes/todo.txt")),
                std::string::npos)
          << run.err;
    }
  }
}

TEST_F(UpdateRun, EveryReplacedFileIsKeptForTheLastRuns) {
  make_changed_folder();
  Outcome first = update({"--keep", "2"});
  EXPECT_EQ(first.status, 0) << first.err;
  std::vector<std::string> runs = backup_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(tree(runs[0]),
            (std::vector<std::string>{"notes.todo.89t", "notes/", "notes/memo.txt"}));
  EXPECT_EQ(read_file(runs[0] + "/notes.todo.89t"), todo_before);
  EXPECT_EQ(read_file(runs[0] + "/notes/memo.txt"), memo_before);
  // Restoring is copying back: the next run takes the old version as an
  // edit, and converts it.
  for (const char* version : {"one\n", "two\n", "three\n"}) {
    write_file("notes/todo.txt", version);
    EXPECT_EQ(update({"--keep=2"}).status, 0);
  }
  // The last two runs' folders, and the first run's backup of
  // notes/memo.txt, the only one of it.
  runs = backup_runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(tree(runs[0]), (std::vector<std::string>{"notes/", "notes/memo.txt"}));
  EXPECT_EQ(read_file(runs[0] + "/notes/memo.txt"), memo_before);
  EXPECT_EQ(tree(runs[1]), std::vector<std::string>{"notes.todo.89t"});
  EXPECT_EQ(read_file(runs[1] + "/notes.todo.89t"), written_file("notes", "todo", " one\r"));
  EXPECT_EQ(read_file(runs[2] + "/notes.todo.89t"), written_file("notes", "todo", " two\r"));
  Outcome wrong = update({"--keep", "0"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(
      wrong.err.rfind("kestrin-update: option '--keep' takes a number of runs from 1 on, not '0'\n"
                      "Usage: kestrin-update [OPTION]...\n",
                      0),
      0u)
      << wrong.err;
}

// Nothing is replaced without its old version kept: when the backup folder
// cannot be made, the run stops before replacing anything.
TEST_F(UpdateRun, NoReplacementWithoutABackup) {
  make_changed_folder();
  fs::remove_all(".kbackup");
  write_file(".kbackup", "a file where the backup folder belongs");
  boxes().clear();
  Outcome run = update();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, nothing_converted);
  EXPECT_EQ(run.err,
            "kestrin-update: " + shown_path("notes/todo.txt") +
                " was not converted: the version of notes.todo.89t that "
                "it would replace could not be kept in .kbackup; it is listed again on the next "
                "run.\n"
                "kestrin-update: notes.memo.89t was not converted; it is listed again on the next "
                "run.\n");
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(read_file("notes.todo.89t"), todo_before);
  EXPECT_EQ(read_file("notes/memo.txt"), memo_before);
  fs::remove(".kbackup");
  Outcome next = update();
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_file("notes.todo.89t"), todo_after);
  EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
}

// The lock is the system's own: a lock file that no run holds stops
// nothing, whatever process id it names; one that a run holds stops every
// other run, which changes nothing.
TEST_F(UpdateRun, OneRunAtATime) {
  const std::string own = std::to_string(current_process_id());
  const std::string held_by_own = "kestrin-update: another run (process " + own +
                                  ") is working in this folder; nothing was " + "changed.\n";
  struct Case {
    const char* name;
    bool held;         // this process holds the lock
    std::string note;  // then written into the lock file
    int status;
    std::string err;
  };
  // Ids this high are never given out; 1 is a process that surely runs.
  const Case cases[] = {
      {"held by this process", true, "", 2, held_by_own},
      {"held, its note unreadable", true, "garbage", 2,
       "kestrin-update: another run is working in this folder; nothing was changed.\n"},
      {"naming a process that is gone", false, "999999996\n", 0, ""},
      {"naming a live process that holds no lock", false, "1\n", 0, ""},
  };
  for (const Case& lock : cases) {
    SCOPED_TRACE(lock.name);
    enter_fresh(lock.name);
    make_changed_folder();
    Lock taken = Lock{nullptr};
    long other = -1;
    if (lock.held) {
      ASSERT_EQ(take_lock(&taken, &other), LOCK_TAKEN);
    }
    if (!lock.note.empty()) write_file("kestrin-update.lock", lock.note);
    std::map<std::string, std::string> before = contents();
    // The built program, a process of its own.
    ProgramRun run = run_program("kestrin-update", "--quiet");
    release_lock(&taken);
    EXPECT_EQ(run.status, lock.status);
    EXPECT_EQ(run.err, console(lock.err));
    if (lock.status == 2) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(contents(), before);
    } else {
      EXPECT_EQ(read_file("notes.todo.89t"), todo_after);
      EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
    }
  }
  // A dry run writes nothing, and needs no lock.
  Lock taken;
  long other = -1;
  ASSERT_EQ(take_lock(&taken, &other), LOCK_TAKEN);
  EXPECT_EQ(update({"--dry-run"}).status, 0);
  release_lock(&taken);
}

// A second run started while a first one converts: the hook starts it in
// the middle of the first run's conversions.
ProgramRun second_run;
void start_second_run(const char*) {
  second_run = run_program("kestrin-update");
  set_before_conversion_hook(nullptr);
}

TEST_F(UpdateRun, ASecondRunWaitsForNoneAndTouchesNothing) {
  make_changed_folder();
  set_before_conversion_hook(start_second_run);
  Outcome first = update();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second_run.status, 2);
  EXPECT_EQ(second_run.out, "");
  EXPECT_EQ(second_run.err,
            console("kestrin-update: another run (process " + std::to_string(current_process_id()) +
                    ") is working in this folder; nothing was changed.\n"));
  EXPECT_EQ(read_file("notes.todo.89t"), todo_after);
  EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
  // The lock went with the first run; its file stays.
  Lock after;
  long other = -1;
  EXPECT_EQ(take_lock(&after, &other), LOCK_TAKEN);
  release_lock(&after);
  EXPECT_EQ(update().err, "kestrin-update: nothing to convert.\n");
}

// The ignore file and --quiet, on one working folder: a text whose name the
// calculator cannot take, and one edited text.
TEST_F(UpdateRun, IgnoreFileAndQuietRuns) {
  struct Case {
    const char* ignore;  // the ignore file, or null for none
    std::vector<const char*> options;
    int status;
    std::string out;
    std::string err;
  };
  const std::string converted = "Gurdo: " + shown_path("notes/todo.txt") + "\n" + texts_summary(1);
  const std::string left_out = "kestrin-update: left out " + shown_path("notes/verylongname.txt") +
                               ": calculator variable names have at most 8 "
                               "characters.\n";
  const Case cases[] = {
      {nullptr, {}, 1, converted, left_out},
      {nullptr, {"--quiet"}, 1, "", left_out},
      {"notes/verylongname.txt\n", {}, 0, converted, ""},
      {"notes/verylongname.txt\n", {"--quiet"}, 0, "", ""},
      {"# names the calculator cannot take\r\n\r\n*/very*.txt\r\n", {}, 0, converted, ""},
      {"notes/verylongname.tx?", {}, 0, converted, ""},
      {"#notes/verylongname.txt\n", {}, 1, converted, left_out},
      // Both sides of a pair are ignored: the edit is not converted at all.
      {"notes/verylongname.txt\nnotes/todo.txt\nnotes.todo.89t\n",
       {},
       0,
       "",
       "kestrin-update: nothing to convert.\n"},
      {"notes/verylongname.txt\nnotes/todo.txt\nnotes.todo.89t\n", {"--quiet"}, 0, "", ""},
      // An ignored side still may not be overwritten.
      {"notes/verylongname.txt\nnotes.todo.89t\n",
       {},
       1,
       "",
       "kestrin-update: left out " + shown_path("notes/todo.txt") +
           ": it would overwrite a file that is not kept in "
           "step.\nkestrin-update: nothing to convert.\n"},
  };
  int number = 0;
  for (const Case& ignoring : cases) {
    SCOPED_TRACE(std::string(ignoring.ignore ? ignoring.ignore : "no ignore file") + " " +
                 (ignoring.options.empty() ? "" : ignoring.options[0]));
    enter_fresh("case " + std::to_string(++number));
    make_dir("notes");
    write_file("notes/todo.txt", "milk\n");
    ASSERT_EQ(update().status, 0);
    write_file("notes/todo.txt", "milk\neggs\n");
    write_file("notes/verylongname.txt", "left out\n");
    if (ignoring.ignore) write_file(".kestrin-ignore", ignoring.ignore);
    Outcome run = update(ignoring.options);
    EXPECT_EQ(run.status, ignoring.status);
    EXPECT_EQ(run.out, ignoring.out);
    EXPECT_EQ(run.err, ignoring.err);
  }
}

// The backup folder, the lock and the ignore file lie in the working folder:
// no program converts anything of them or complains about them.
// In UTF-8 mode each conversion is checked in that mode: a text of
// calculator characters converts and stays in step; one the calculator
// cannot show is refused, not recorded, and listed again.
TEST_F(UpdateRun, UTF8ModeConversionsAreCheckedInThatMode) {
  write_file("ti89sync.ini", "charset=utf-8\n");
  make_dir("notes");
  write_file("notes/pi.txt", "\xCF\x80 \xE2\x89\xA4 2\n");
  write_file("notes/euro.txt", "5 \xE2\x82\xAC\n");
  Outcome first = update();
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(read_file("notes.pi.89t"),
            written_file("notes", "pi", bytes({' ', 140, ' ', 156}) + " 2\r"));
  EXPECT_FALSE(fs::exists("notes.euro.89t"));
  // One line, no box, nothing that waits.
  EXPECT_EQ(first.err, "kestrin-update: " + shown_path("notes/euro.txt") +
                           " holds the character U+20AC on line 1, which the TI-89 can't show; "
                           "left out.\n");
  EXPECT_TRUE(boxes().empty());
  Outcome again = update({"-n"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "tnotes/euro.txt\n");
}

// A backup folder that is a link would put the copies, and the pruning,
// outside the working folder: nothing is kept there, so nothing is replaced,
// and the folders behind the link stay as they are.
TEST_F(UpdateRun, ABackupFolderThatIsALinkIsNotUsed) {
#ifdef _WIN32
  GTEST_SKIP() << "links are made by the POSIX tests";
#else
  make_changed_folder();
  std::string elsewhere = scratch + "/elsewhere";
  fs::create_directories(elsewhere + "/20200101-000000");
  fs::remove_all(".kbackup");
  fs::create_directory_symlink(elsewhere, ".kbackup");
  Outcome run = update({"--keep", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file("notes.todo.89t"), todo_before);
  EXPECT_EQ(read_file("notes/memo.txt"), memo_before);
  EXPECT_NE(run.err.find("could not be kept in .kbackup"), std::string::npos) << run.err;
  std::vector<std::string> behind;
  for (const auto& entry : fs::directory_iterator(elsewhere))
    behind.push_back(entry.path().filename().string());
  EXPECT_EQ(behind, std::vector<std::string>{"20200101-000000"});
#endif
}

TEST_F(UpdateRun, OtherProgramsPassTheBackupFolderOver) {
  make_changed_folder();
  ASSERT_EQ(update().status, 0);
  write_file(".kestrin-ignore", "*.tmp\n");
  write_file("kestrin-update.lock", "999999996\n");
  fs::create_directories(".kbackup/20260101-000000");
  write_file(".kbackup/20260101-000000/notes.memo.89t",
             variable_file("notes", " old memo" + text_end));
  write_file("files.lst", "");
  std::vector<std::string> before = tree();
  std::string kept = read_file(".kbackup/20260101-000000/notes.memo.89t");
  for (const char* program : {"plovane", "zembrik", "kestrin"}) {
    SCOPED_TRACE(program);
    ProgramRun run = run_program(program);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(showed_boxes(run, ""));
  }
  std::vector<std::string> after = tree();
  after.erase(std::remove(after.begin(), after.end(), "dirlist.txt"), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(read_file(".kbackup/20260101-000000/notes.memo.89t"), kept);
  EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
  Outcome again = update();
  EXPECT_EQ(again.status, 0) << again.err;
}

}  // namespace
