// kestrin-update run in-process on real scratch folders, on every platform:
// conversions that fail under the fault seam, edits that race a run (made by
// a hook between the decisions and the replacement), the lock, the ignore
// file and --quiet, the backup folder, and the other programs beside it.
#include <errno.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "apply.h"
#include "charset.h"
#include "guard.h"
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
  // Folders named after the clock by earlier versions ("20261212-150102")
  // first, then ".kbackup/000001-20261212-140102Z" and on: the counters have
  // six digits here.
  std::sort(runs.begin(), runs.end(), [](const std::string& a, const std::string& b) {
    bool counted_a = a.back() == 'Z', counted_b = b.back() == 'Z';
    return counted_a != counted_b ? counted_b : a < b;
  });
  return runs;
}

std::string last_backup() {
  std::vector<std::string> runs = backup_runs();
  return runs.empty() ? "<none>" : runs.back();
}

// Every file and folder below the current folder with its content and its
// modification time, to see that a run wrote nothing at all. The lock file
// holds the process id of the run that took the lock last, rewritten by
// each: only its presence counts.
std::map<std::string, std::string> contents_and_times() {
  std::map<std::string, std::string> files;
  for (const std::string& path : tree()) {
    if (path == "kestrin-update.lock") {
      files[path] = "";
      continue;
    }
    bool folder = path.back() == '/';
    std::string name = folder ? path.substr(0, path.size() - 1) : path;
    files[path] = (folder ? "" : read_file(path)) + " @" +
                  std::to_string(fs::last_write_time(fs::u8path(name)).time_since_epoch().count());
  }
  return files;
}

// The line that says where an edit of |path| made during a run is kept,
// as |kept|, after |source| was converted over it.
std::string edit_kept_line(const std::string& path, const std::string& kept,
                           const std::string& source) {
  return "kestrin-update: conflict: your edit of " + shown_path(path) +
         " made during this run is kept as " + shown_path(kept) + "; " + shown_path(source) +
         " was converted over it. To take your edit, copy it back over " + shown_path(path) + ".\n";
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
  // Fails each read of a run in turn, from the |first| on, each time in a
  // fresh folder that |make| fills, until the run's lines name the file
  // |name|: that run says |said| alone, exits 2 and changes nothing.
  void expect_a_failed_read_to_stop_the_run(int first, const std::string& name,
                                            const std::string& said, void (*make)()) {
    bool met = false;
    for (int nth = first; nth < 10 && !met; ++nth) {
      enter_fresh(name + " " + std::to_string(nth));
      make();
      std::map<std::string, std::string> before = contents();
      set_fault(FAULT_READ, nth, EIO);
      Outcome run = update();
      set_fault(0, 0, 0);
      if (run.err.find(name) == std::string::npos) continue;
      met = true;
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, said);
      EXPECT_EQ(contents(), before);
    }
    EXPECT_TRUE(met) << name;
  }
};

// The fault seam fails the nth write, close or rename, or the nth read,
// once or from then on, from the first conversion on (the journal's lines
// among them), in both character modes: the run says it, each failure in a
// line that gives the system's reason and says what failed (never an edit,
// a change or a conflict that was not there), nothing is recorded as
// converted that was not, and the next run converts what is left, ending
// with the right files and no conflict. The seam counts the closes of files
// read too, whose failure loses nothing: such a run is the undisturbed one.
struct FaultKind {
  int calls;  // FaultableCall values added together
  int error;
};
FaultKind fault_kind;
bool fault_persistent = false;
int fault_nth = 0;
bool fault_armed = false;
void arm_fault(const char*) {
  if (fault_armed) return;
  if (fault_persistent)
    set_persistent_fault(fault_kind.calls, fault_nth, fault_kind.error);
  else
    set_fault(fault_kind.calls, fault_nth, fault_kind.error);
  fault_armed = true;
}

TEST_F(UpdateRun, AFailingWriteOrReadIsNeverRecordedAndConvertedNextTime) {
  struct Case {
    const char* name;
    FaultKind kind;
    bool persistent;
  };
  const Case cases[] = {
      {"write", {FAULT_WRITE | FAULT_CLOSE | FAULT_RENAME, ENOSPC}, false},
      {"persistent write", {FAULT_WRITE | FAULT_CLOSE | FAULT_RENAME, ENOSPC}, true},
      {"read", {FAULT_READ, EIO}, false},
      {"persistent read", {FAULT_READ, EIO}, true},
  };
  // The lines that name no failure of their own, which the line before
  // them gives.
  const std::vector<std::string> plain_lines = {
      "kestrin-update: " + shown_path("notes/todo.txt") +
          " was not converted; it is listed again on the next run.",
      "kestrin-update: notes.memo.89t was not converted; it is listed again on the next run.",
      "kestrin-update: what was converted is kept in the journal kestrin-update.journal, for the "
      "next run.",
  };
  for (bool utf8 : {false, true}) {
    for (const Case& c : cases) {
      int calls = 0;
      for (int nth = 0; nth == 0 || nth <= calls; ++nth) {
        SCOPED_TRACE(std::string(utf8 ? "UTF-8 mode, " : "calculator mode, ") + c.name +
                     ", failing call " + std::to_string(nth));
        enter_fresh(std::string(utf8 ? "utf8 " : "calc ") + c.name + " " + std::to_string(nth));
        if (utf8) write_file("ti89sync.ini", "charset=utf-8\n");
        make_changed_folder();
        boxes().clear();
        // Counted from the first conversion on: the backups, the
        // conversions and the record written after them.
        fault_kind = c.kind;
        fault_persistent = c.persistent;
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

        // Each line gives the system's reason for the failure, and says
        // what failed: nothing changed or differed but by the fault.
        std::istringstream lines(faulted.err);
        for (std::string line; std::getline(lines, line);) {
          bool plain = std::find(plain_lines.begin(), plain_lines.end(), line) != plain_lines.end();
          EXPECT_TRUE(plain || line.find(reason(c.kind.error)) != std::string::npos) << line;
          for (const char* wrong :
               {"changed while", "changed since", "does not hold", "your edit of", "both changed"})
            EXPECT_EQ(line.find(wrong), std::string::npos) << line;
        }
        // A record or a journal that could not be written is an error; what
        // was converted is found in step next time all the same.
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
  }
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
  EXPECT_EQ(check_variable_file(good, "notes/missing.txt"), VARIABLE_TEXT_UNREAD);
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
      EXPECT_NE(run.err.find(edit_kept_line(racing.path, kept, racing.source)), std::string::npos)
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
// before the new file goes in: the very file replaced goes into the backup
// folder, so the edit is kept there, on every platform.
TEST_F(UpdateRun, AnEditInTheLastInstantIsKept) {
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
  EXPECT_EQ(run.err, edit_kept_line("notes/memo.txt", kept, "notes.memo.89t"));
  EXPECT_EQ(read_file(kept), "my late edit\r\n");
  EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
  EXPECT_EQ(read_file("notes.todo.89t"), todo_after);
  for (const std::string& path : tree())
    EXPECT_EQ(path.find(".ti89tmp"), std::string::npos) << path;
  // Taking the edit, as the line says: it is converted to the other side.
  write_file("notes/memo.txt", read_file(kept));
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
  // Found before any conversion: never listed, and a run with nothing else
  // changed writes nothing and converts nothing.
  Outcome again = update({"-n"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, first.err);
  std::map<std::string, std::string> before = contents_and_times();
  Outcome third = update();
  EXPECT_EQ(third.status, 1);
  EXPECT_EQ(third.out, "");
  EXPECT_EQ(third.err, first.err + "kestrin-update: nothing to convert.\n");
  EXPECT_EQ(contents_and_times(), before);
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

// A run killed right after a new file went in, before the file it replaced
// was moved into the backup folder, leaves the replaced file at the
// temporary name: the next run keeps it in the backup folder, and says so
// when it is not as recorded, since it may hold an edit saved during that
// run; a new file cut short (beside a file as recorded, or none) is removed.
TEST_F(UpdateRun, AFileReplacedByAKilledRunIsKeptByTheNext) {
  make_changed_folder();
  write_file("notes/plan.txt", "plan\n");
  ASSERT_EQ(update().status, 0);
  write_file("notes/todo.txt", "milk\neggs\nbread\n");
  const std::string bread = written_file("notes", "todo", " milk\r eggs\r bread\r");
  write_file("notes.todo.89t", bread);
  write_file("notes.todo.89t.ti89tmp", todo_after);
  write_file("notes.plan.89t", variable_file("notes", " plan\r more" + text_end));
  write_file("notes/plan.txt", "plan\r\nmore\r\n");
  write_file("notes/plan.txt.ti89tmp", "plan\nmy edit\n");
  write_file("notes/memo.txt.ti89tmp", "me");
  write_file("notes/new.txt.ti89tmp", "ne");
  write_file("kestrin-update.journal", "kestrin-update journal 1\n");
  Outcome next = update();
  std::string kept = last_backup();
  // Its two sides agree: nothing is left to convert.
  EXPECT_EQ(next.err, "kestrin-update: " + shown_path("notes/plan.txt.ti89tmp") +
                          ", which a stopped run left, is not " + shown_path("notes/plan.txt") +
                          " as recorded and may hold an edit saved during that run: it is kept "
                          "as " +
                          shown_path(kept + "/notes/plan.txt") +
                          ".\nkestrin-update: nothing to convert.\n");
  EXPECT_EQ(next.status, 1);
  EXPECT_EQ(tree(kept), (std::vector<std::string>{"notes.todo.89t", "notes/", "notes/plan.txt"}));
  EXPECT_EQ(read_file(kept + "/notes.todo.89t"), todo_after);
  EXPECT_EQ(read_file(kept + "/notes/plan.txt"), "plan\nmy edit\n");
  EXPECT_EQ(read_file("notes.todo.89t"), bread);
  for (const std::string& path : tree())
    EXPECT_EQ(path.find(".ti89tmp"), std::string::npos) << path;
  EXPECT_FALSE(exists("kestrin-update.journal"));
  Outcome settled = update();
  EXPECT_EQ(settled.status, 0);
  EXPECT_EQ(settled.err, "kestrin-update: nothing to convert.\n");
}

// A temporary file that a stopped run left and that can be neither kept
// nor removed stops the next run before anything is converted, since
// converting its file would write over it: named with the system's reason,
// left where it is with the journal, and settled by the run after.
TEST_F(UpdateRun, ALeftoverThatCannotBeKeptStopsTheRun) {
  make_changed_folder();
  write_file("notes/plan.txt", "plan\n");
  ASSERT_EQ(update().status, 0);
  write_file("notes/plan.txt", "plan\nmore\n");
  write_file("notes/plan.txt.ti89tmp", "plan\nmy edit\n");
  write_file("kestrin-update.journal", "kestrin-update journal 1\n");
  // No folder can be made in a backup folder that is a file (a reason the
  // system does not give: the run finds it).
  fs::remove_all(".kbackup");
  write_file(".kbackup", "");
  const std::vector<std::string> before = tree();
  Outcome stopped = update();
  EXPECT_EQ(stopped.err, "kestrin-update: cannot keep " + shown_path("notes/plan.txt.ti89tmp") +
                             ", which a stopped run left, in .kbackup nor remove it; nothing "
                             "was converted.\n");
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(read_file("notes/plan.txt.ti89tmp"), "plan\nmy edit\n");
  EXPECT_EQ(read_file("kestrin-update.journal"), "kestrin-update journal 1\n");
  remove_file(".kbackup");
  Outcome next = update();
  EXPECT_EQ(next.status, 1) << next.err;
  EXPECT_EQ(read_file(last_backup() + "/notes/plan.txt"), "plan\nmy edit\n");
  EXPECT_FALSE(exists("notes/plan.txt.ti89tmp"));
}

// The file replaced is kept, but a read of it fails when the run looks at it
// again: the run cannot tell whether it was edited, and says so, naming
// where it is kept and the system's reason.
void fail_the_next_read(const char* target) {
  if (std::string(target) == "notes/memo.txt") set_fault(FAULT_READ, 1, EIO);
}

// From that read on, every read fails: the new file cannot be read back
// either, and the file kept is still named.
void fail_every_read_from_now(const char* target) {
  if (std::string(target) == "notes/memo.txt") set_persistent_fault(FAULT_READ, 1, EIO);
}

TEST_F(UpdateRun, AReplacedFileThatCannotBeReadBackIsNamed) {
  for (GuardHook failing : {fail_the_next_read, fail_every_read_from_now}) {
    SCOPED_TRACE(failing == fail_the_next_read ? "once" : "from then on");
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    make_changed_folder();
    set_last_instant_hook(failing);
    Outcome run = update();
    set_last_instant_hook(nullptr);
    set_fault(0, 0, 0);
    std::string kept = last_backup() + "/notes/memo.txt";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kestrin-update: conflict: the version of " + shown_path("notes/memo.txt") +
                           " that this run replaced is kept as " + shown_path(kept) +
                           ", but it cannot be read" + reason(EIO) +
                           " to see whether you edited it during the run; notes.memo.89t was "
                           "converted over it.\n");
    EXPECT_EQ(read_file(kept), memo_before);
    EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
    EXPECT_EQ(update().err, "kestrin-update: nothing to convert.\n");
  }
}

// The file that a conversion or a restore replaces can go neither into the
// backup folder (a file stands in its way there) nor back where the
// exchange took it from: the line says where it lies, the journal stays,
// and the next run moves it into the backup folder and goes on. Only an
// exchange leaves a file so; Windows makes none.
void block_the_backup(const char* target) {
  if (std::string(target) != "notes/memo.txt") return;
  write_file(last_backup() + "/notes/memo.txt", "in the way");
  set_persistent_fault(FAULT_EXCHANGE, 2, EIO);
}

// The line that says that |what| put its file in, but that the version it
// replaced lies at |left|.
std::string old_at_temporary_line(const std::string& what, const std::string& left) {
  return "kestrin-update: " + what +
         ", but the version that it replaced could not be moved into .kbackup" + reason(EEXIST) +
         " and lies at " + left + "; the next run of kestrin-update moves it there.\n";
}

TEST_F(UpdateRun, AReplacedFileLeftAtItsTemporaryNameIsSaidAndKeptNextRun) {
  if (path_separator != '/') GTEST_SKIP() << "no exchange of two names here";
  const std::string left = std::string("notes/memo.txt") + temporary_suffix;
  make_changed_folder();
  set_last_instant_hook(block_the_backup);
  Outcome run = update();
  set_last_instant_hook(nullptr);
  set_fault(0, 0, 0);
  EXPECT_EQ(run.err,
            old_at_temporary_line("notes.memo.89t was converted over notes/memo.txt", left));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
  EXPECT_EQ(read_file(left), memo_before);
  EXPECT_TRUE(exists("kestrin-update.journal"));
  // Restoring would write over it: refused until it is settled.
  Outcome refused = update({"--restore", "notes/memo.txt"});
  EXPECT_EQ(refused.err, "kestrin-update: " + left +
                             ", which a stopped run left, may hold a version of notes/memo.txt: "
                             "move it away first (after a stopped run of its own, kestrin-update "
                             "keeps it in .kbackup); nothing was changed.\n");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(read_file(left), memo_before);
  Outcome next = update();
  EXPECT_EQ(next.err, "kestrin-update: nothing to convert.\n");
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(read_file(last_backup() + "/notes/memo.txt"), memo_before);
  EXPECT_FALSE(exists(left));
  EXPECT_FALSE(exists("kestrin-update.journal"));

  std::string from = last_backup() + "/notes/memo.txt";
  set_last_instant_hook(block_the_backup);
  Outcome restored = update({"--restore", "notes/memo.txt"});
  set_last_instant_hook(nullptr);
  set_fault(0, 0, 0);
  EXPECT_EQ(restored.err, old_at_temporary_line("restored notes/memo.txt from " + from, left));
  EXPECT_EQ(restored.status, 2);
  EXPECT_EQ(read_file("notes/memo.txt"), memo_before);
  EXPECT_EQ(read_file(left), memo_after);
  Outcome converted = update();
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(read_file(last_backup() + "/notes/memo.txt"), memo_after);
  EXPECT_EQ(read_file("notes.memo.89t"), written_file("notes", "memo", " memo\r"));
  EXPECT_FALSE(exists(left));
  EXPECT_FALSE(exists("kestrin-update.journal"));
}

// An editor that saves in place (nano, Python's open('w')): another process
// opens the text and empties it before the run replaces it, and writes into
// the file it holds open afterwards. The very file replaced is in the backup
// folder, so the bytes land there, and the line names that file.
std::string editor_ready;
StartedProgram editor;
void start_editor(const char* target) {
  if (std::string(target) != "notes/memo.txt") return;
  editor = start_program_with("hold_open", {"notes/memo.txt", editor_ready,
                                            ScratchTest::output_dir() + "/go", "my edit\r\n"});
  for (int turn = 0; turn < 60000 && !exists(editor_ready); ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(UpdateRun, AWriterThatSavesInPlaceDuringARunKeepsItsEdit) {
  make_changed_folder();
  editor_ready = output_dir() + "/ready";
  set_last_instant_hook(start_editor);
  Outcome run = update();
  set_last_instant_hook(nullptr);
  ASSERT_TRUE(exists(editor_ready));
  write_file(output_dir() + "/go", "");
  EXPECT_EQ(wait_for_program(editor), 0);
  std::string kept = last_backup() + "/notes/memo.txt";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, edit_kept_line("notes/memo.txt", kept, "notes.memo.89t"));
  EXPECT_EQ(read_file(kept), "my edit\r\n");
  EXPECT_EQ(read_file("notes/memo.txt"), memo_after);
  // Restored, the edit is converted to the other side by the next run.
  Outcome restored = update({"--restore", "notes/memo.txt"});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(read_file("notes/memo.txt"), "my edit\r\n");
  Outcome taken = update();
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(read_file("notes.memo.89t"), written_file("notes", "memo", " my edit\r"));
}

// A listing as --list-backups writes it, of the files |kept| (each a run
// and a path in its folder): the run's name as wide as the longest, the
// file's time and size, and its path; a compare copy (in .compare) marked.
std::string listing(const std::vector<std::pair<std::string, std::string>>& kept) {
  const std::string compare = ".compare/";
  size_t width = 0;
  for (const auto& file : kept) width = std::max(width, file.first.size());
  std::string lines;
  for (const auto& file : kept) {
    std::string path = ".kbackup/" + file.first + "/" + file.second;
    FileStatus status;
    EXPECT_EQ(file_status(path.c_str(), &status), 0) << path;
    time_t seconds = (time_t)(status.modified / 1000000000LL);
    char time_text[32];
    strftime(time_text, sizeof time_text, "%Y-%m-%d %H:%M:%S", localtime(&seconds));
    bool compare_copy = file.second.rfind(compare, 0) == 0;
    char line[512];
    snprintf(line, sizeof line, "%-*s  %s  %10lld  %s%s\n", (int)width, file.first.c_str(),
             time_text, (long long)read_file(path).size(),
             shown_path(file.second.substr(compare_copy ? compare.size() : 0)).c_str(),
             compare_copy ? "  (compare copy)" : "");
    lines += line;
  }
  return lines;
}

// A conflict left as it is over 25 daily runs, each of which converts
// another note: the text of the calculator's side is written once, apart
// from the files kept, and named by every later run; the backups of the runs
// before it, the only ones of their files (the PC's version of the text in
// conflict among them), outlive the 20 runs that --keep keeps, and that
// version is what --restore puts back.
TEST_F(UpdateRun, APendingConflictWritesItsCompareCopyOnceAndPrunesNoLastCopy) {
  make_changed_folder();
  ASSERT_EQ(update().status, 0);
  std::string before_conflict = last_backup();
  // A calculator edit replaces the text: the PC's version is kept.
  write_file("notes.todo.89t", variable_file("notes", " milk\r eggs\r ham" + text_end));
  ASSERT_EQ(update().status, 0);
  std::string text_kept = last_backup();
  ASSERT_EQ(read_file(text_kept + "/notes/todo.txt"), "milk\neggs\n");
  write_file("notes/todo.txt", "the PC's side\n");
  write_file("notes.todo.89t", variable_file("notes", " the TI's side" + text_end));
  std::string said;
  std::string compare_copy;
  fs::file_time_type written;
  for (int day = 0; day < 25; ++day) {
    SCOPED_TRACE(day);
    write_file("notes/extra.txt", "day " + std::to_string(day) + "\n");
    Outcome run = update();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Gurdo: " + shown_path("notes/extra.txt") + "\n" + texts_summary(1));
    if (day == 0) {
      said = run.err;
      compare_copy = last_backup() + "/.compare/notes/todo.txt";
      EXPECT_EQ(read_file(compare_copy), "the TI's side\r\n");
      written = fs::last_write_time(compare_copy);
    }
    EXPECT_EQ(run.err, "kestrin-update: conflict: notes.todo.89t and " +
                           shown_path("notes/todo.txt") +
                           " both changed since the last run, so neither is converted; remove "
                           "the one you do not keep, then run kestrin-update again.\n"
                           "kestrin-update: the text of notes.todo.89t is kept as " +
                           shown_path(compare_copy) + ", to compare.\n");
    EXPECT_EQ(run.err, said);
  }
  EXPECT_EQ(read_file(compare_copy), "the TI's side\r\n");
  EXPECT_EQ(fs::last_write_time(compare_copy), written);
  // The first three runs' folders hold the newest copies of their files; of
  // the 24 that replaced notes.extra.89t, the last 20 are kept.
  std::vector<std::string> runs = backup_runs();
  ASSERT_EQ(runs.size(), 23u);
  EXPECT_EQ(runs[0], before_conflict);
  EXPECT_EQ(read_file(before_conflict + "/notes.todo.89t"), todo_before);
  EXPECT_EQ(read_file(before_conflict + "/notes/memo.txt"), memo_before);
  EXPECT_EQ(runs[1], text_kept);
  EXPECT_EQ(tree(text_kept), (std::vector<std::string>{"notes/", "notes/todo.txt"}));
  EXPECT_EQ(read_file(text_kept + "/notes/todo.txt"), "milk\neggs\n");
  EXPECT_EQ(runs[2] + "/.compare/notes/todo.txt", compare_copy);
  for (size_t at = 3; at < runs.size(); ++at)
    EXPECT_EQ(tree(runs[at]), std::vector<std::string>{"notes.extra.89t"}) << runs[at];
  // Listed, the compare copy is marked as one; the PC's version is the one
  // put back.
  Outcome listed = update({"--list-backups", "notes/todo.txt"});
  EXPECT_EQ(listed.out, listing({{runs[2].substr(9), ".compare/notes/todo.txt"},
                                 {text_kept.substr(9), "notes/todo.txt"}}));
  Outcome restored = update({"--restore", "notes/todo.txt", "-q"});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(read_file("notes/todo.txt"), "milk\neggs\n");
}

// A compare copy that cannot be written is said with the system's reason
// (the writes of the run are failed in turn until one is the copy's); the
// next run writes it.
TEST_F(UpdateRun, ACompareCopyThatCannotBeWrittenGivesTheReason) {
  make_changed_folder();
  ASSERT_EQ(update().status, 0);
  write_file("notes/todo.txt", "the PC's side\n");
  write_file("notes.todo.89t", variable_file("notes", " the TI's side" + text_end));
  const std::string not_written =
      "kestrin-update: the text of notes.todo.89t could not be "
      "written into .kbackup" +
      reason(ENOSPC) + " to compare.\n";
  bool said = false;
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    set_fault(FAULT_WRITE, nth, ENOSPC);
    Outcome run = update();
    set_fault(0, 0, 0);
    if (run.err.find("could not be written into") == std::string::npos) continue;
    said = true;
    EXPECT_NE(run.err.find(not_written), std::string::npos) << run.err;
    Outcome next = update();
    EXPECT_EQ(next.status, 1);
    EXPECT_NE(next.err.find(", to compare.\n"), std::string::npos) << next.err;
    break;
  }
  EXPECT_TRUE(said);
}

// Folders from a clock that was ahead, then set right: a run folder named
// after the local clock for 2099, and a counted one whose time is 2099. The
// run's own folder comes after both by its counter, so --keep 1 keeps it,
// and the edit that the run names as kept there is there; of the older
// folders only the last copies of their files are kept.
TEST_F(UpdateRun, AClockSetBackReordersNoRun) {
  make_changed_folder();
  make_dir(".kbackup/20991231-235959/notes");
  write_file(".kbackup/20991231-235959/notes/memo.txt", "old style\r\n");
  write_file(".kbackup/20991231-235959/notes/old.txt", "only here\r\n");
  make_dir(".kbackup/000007-20991231-235959Z/notes");
  write_file(".kbackup/000007-20991231-235959Z/notes/memo.txt", "counted\r\n");
  race_path = "notes/memo.txt";
  race_content = "my edit\r\n";
  set_before_conversion_hook(race);
  Outcome run = update({"--keep", "1"});
  set_before_conversion_hook(nullptr);
  std::vector<std::string> runs = backup_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], ".kbackup/20991231-235959");
  EXPECT_EQ(runs[1].substr(0, 16), ".kbackup/000008-");
  EXPECT_EQ(runs[1].back(), 'Z');
  std::string kept = runs[1] + "/notes/memo.txt";
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is kept as " + shown_path(kept) + ";"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(kept), "my edit\r\n");
  EXPECT_EQ(tree(runs[0]), (std::vector<std::string>{"notes/", "notes/old.txt"}));
  EXPECT_EQ(tree(runs[1]),
            (std::vector<std::string>{"notes.todo.89t", "notes/", "notes/memo.txt"}));
}

// What the backup folder keeps, listed, and put back: a table on one
// working folder with two counted runs and a folder named after the clock
// by an earlier version. Each restore works in a copy of it; the next run
// lists the restored file as an edit.
TEST_F(UpdateRun, BackupsAreListedAndRestored) {
  make_dir("fixture");
  fs::current_path("fixture");
  make_changed_folder();
  ASSERT_EQ(update().status, 0);
  write_file("notes/todo.txt", "one\n");
  ASSERT_EQ(update().status, 0);
  const std::string legacy = ".kbackup/20261212-150102";
  make_dir(legacy + "/notes");
  make_dir(legacy + "/lost");
  write_file(legacy + "/notes/todo.txt", "legacy\r\n");
  write_file(legacy + "/notes/memo.txt", memo_after);
  write_file(legacy + "/notes/gone.txt", "gone\r\n");
  write_file(legacy + "/lost/x.txt", "lost\r\n");
  std::vector<std::string> runs = backup_runs();
  ASSERT_EQ(runs.size(), 3u);
  const std::string first = runs[1].substr(9), second = runs[2].substr(9);
  const std::string one = written_file("notes", "todo", " one\r");

  const std::string clock_named = "20261212-150102";
  struct Listing {
    std::vector<const char*> options;
    std::string out;
  };
  const Listing listings[] = {
      {{"--list-backups"},
       listing({{second, "notes.todo.89t"},
                {first, "notes.todo.89t"},
                {first, "notes/memo.txt"},
                {clock_named, "lost/x.txt"},
                {clock_named, "notes/gone.txt"},
                {clock_named, "notes/memo.txt"},
                {clock_named, "notes/todo.txt"}})},
      {{"--list-backups", "notes.todo.89t"},
       listing({{second, "notes.todo.89t"}, {first, "notes.todo.89t"}})},
      {{"--list-backups=notes/memo.txt"},
       listing({{first, "notes/memo.txt"}, {clock_named, "notes/memo.txt"}})},
      {{"--list-backups", "lost"}, listing({{clock_named, "lost/x.txt"}})},
  };
  for (const Listing& listing : listings) {
    SCOPED_TRACE(listing.options.back());
    Outcome listed = update(listing.options);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, listing.out);
    EXPECT_EQ(listed.err, "");
  }

  struct Case {
    std::vector<const char*> options;
    int status;
    std::string restored;  // the path put back, "" when none
    std::string from;      // the version put back, from .kbackup
    std::string content;   // what it holds
    std::string replaced;  // what it held, kept in a new run folder; "" when nothing was there
    std::string err;
  };
  const std::string nothing_changed = "; nothing was changed.\n";
  const Case cases[] = {
      {{"--restore", "notes.todo.89t"}, 0, "notes.todo.89t", second, todo_after, one, ""},
      {{"--restore", "notes.todo.89t", "1"}, 0, "notes.todo.89t", first, todo_before, one, ""},
      {{"--restore=notes.todo.89t", first.c_str()},
       0,
       "notes.todo.89t",
       first,
       todo_before,
       one,
       ""},
      {{"--restore", "notes/todo.txt", "20261212-150102"},
       0,
       "notes/todo.txt",
       "20261212-150102",
       "legacy\r\n",
       "one\n",
       ""},
      {{"-q", "--restore", "notes/memo.txt"},
       0,
       "notes/memo.txt",
       first,
       memo_before,
       memo_after,
       ""},
      {{"--restore", "notes/gone.txt"}, 0, "notes/gone.txt", "20261212-150102", "gone\r\n", "", ""},
      {{"--restore", "lost/x.txt"}, 0, "lost/x.txt", "20261212-150102", "lost\r\n", "", ""},
      {{"--restore", "notes/memo.txt", "20261212-150102"},
       0,
       "",
       "",
       "",
       "",
       shown_path("notes/memo.txt") + " holds the version kept as " +
           shown_path(".kbackup/20261212-150102/notes/memo.txt") + " already" + nothing_changed},
      {{"--restore", "notes/none.txt"},
       2,
       "",
       "",
       "",
       "",
       "no version of " + shown_path("notes/none.txt") + " is kept in .kbackup" + nothing_changed},
      {{"--restore", "notes.todo.89t", "9"},
       2,
       "",
       "",
       "",
       "",
       "no version of notes.todo.89t from the run 9 is kept in .kbackup" + nothing_changed},
      {{"--restore", "../todo.txt"},
       2,
       "",
       "",
       "",
       "",
       shown_path("../todo.txt") + " is no text or variable file of the working folder" +
           nothing_changed},
      {{"--restore", "notes/a/todo.txt"},
       2,
       "",
       "",
       "",
       "",
       shown_path("notes/a/todo.txt") + " is no text or variable file of the working folder" +
           nothing_changed},
      {{"--restore", ".compare/todo.txt"},
       2,
       "",
       "",
       "",
       "",
       shown_path(".compare/todo.txt") + " is no text or variable file of the working folder" +
           nothing_changed},
  };
  int number = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.options[row.options.size() > 2 ? 2 : 1]) + " " +
                 row.options.back());
    std::string folder = scratch + "/restore " + std::to_string(++number);
    fs::copy(scratch + "/fixture", folder, fs::copy_options::recursive);
    fs::current_path(folder);
    std::map<std::string, std::string> before = contents();
    Outcome restored = update(row.options);
    EXPECT_EQ(restored.status, row.status);
    EXPECT_EQ(restored.err, row.err.empty() ? "" : "kestrin-update: " + row.err);
    if (row.restored.empty()) {
      EXPECT_EQ(restored.out, "");
      EXPECT_EQ(contents(), before);
      continue;
    }
    std::vector<std::string> now = backup_runs();
    std::string from = ".kbackup/" + row.from + "/" + row.restored;
    std::string kept = now.back() + "/" + row.restored;
    std::string said = "Restored " + shown_path(row.restored) + " from " + shown_path(from);
    if (!row.replaced.empty()) said += "; the version it replaced is kept as " + shown_path(kept);
    EXPECT_EQ(restored.out, row.options[0] == std::string("-q") ? "" : said + ".\n");
    EXPECT_EQ(read_file(row.restored), row.content);
    EXPECT_EQ(now.size(), row.replaced.empty() ? 3u : 4u);
    if (!row.replaced.empty()) {
      EXPECT_EQ(tree(now.back()).back(), row.restored);
      EXPECT_EQ(read_file(kept), row.replaced);
    }
    bool text = row.restored.find('/') != std::string::npos;
    EXPECT_EQ(update({"-n"}).out, (text ? "t" : "s") + row.restored + "\n");
  }
}

// A run in which nothing changed writes nothing, not even with a conflict
// pending and backups beyond what --keep keeps: no record, no journal, no
// backup and no compare copy; every file and folder keeps its time.
TEST_F(UpdateRun, ARunInWhichNothingChangedWritesNothing) {
  make_changed_folder();
  ASSERT_EQ(update().status, 0);
  write_file("notes/todo.txt", "the PC's side\n");
  write_file("notes.todo.89t", variable_file("notes", " the TI's side" + text_end));
  ASSERT_EQ(update().status, 1);
  // Times an hour old, as on the next day: a first run after them records
  // them, since they are old enough to be trusted.
  for (const std::string& path : tree()) {
    if (path.back() != '/')
      fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  }
  Outcome settling = update();
  ASSERT_EQ(settling.status, 1) << settling.err;
  ASSERT_EQ(backup_runs().size(), 2u);
  std::map<std::string, std::string> before = contents_and_times();
  for (std::vector<const char*> options :
       {std::vector<const char*>{}, {"--keep", "1"}, {"--list-backups"}, {"-n"}}) {
    SCOPED_TRACE(options.empty() ? "no options" : options[0]);
    Outcome run = update(options);
    EXPECT_EQ(run.status, options.empty() || options[0] != std::string("--list-backups") ? 1 : 0);
    EXPECT_EQ(contents_and_times(), before);
  }
  Outcome run = update();
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, settling.err);
  EXPECT_NE(run.err.find("is kept as"), std::string::npos) << run.err;
}

// An interrupted transfer leaves a variable file cut short: it is never
// converted over its text, and it is named again on every run until the
// whole file comes.
TEST_F(UpdateRun, AVariableFileThatIsNotWholeLeavesItsTextAsItIs) {
  make_dir("notes");
  write_file("notes.memo.89t", variable_file("notes", " memo" + text_end));
  ASSERT_EQ(update().status, 0);
  const std::string whole = variable_file("notes", " memo\r a longer memo" + text_end);
  const std::string memo = shown_path("notes/memo.txt");
  struct Case {
    std::string file;
    std::string line;
  };
  std::string damaged = whole;
  damaged[damaged.size() - 3] = 'x';
  const Case cases[] = {
      {whole.substr(0, 60), "is cut short: 60 bytes, fewer than any variable file has"},
      {whole.substr(0, 100), "is cut short: 100 of " + std::to_string(whole.size()) + " bytes"},
      {damaged, "does not end its text with the bytes 0x00 0xE0 where its length says"},
  };
  for (const Case& c : cases) {
    write_file("notes.memo.89t", c.file);
    for (int run = 0; run < 2; ++run) {
      Outcome cut = update();
      EXPECT_EQ(cut.status, 1);
      EXPECT_EQ(cut.err, "kestrin-update: notes.memo.89t " + c.line + "; " + memo +
                             " is left as it is.\nkestrin-update: nothing to convert.\n");
      EXPECT_EQ(read_file("notes/memo.txt"), memo_before);
    }
  }
  write_file("notes.memo.89t", whole);
  Outcome converted = update();
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(read_file("notes/memo.txt"), "memo\r\na longer memo\r\n");
}

// No file is written that the conversion back would cut: a byte 0 ends a
// text on the calculator, a byte 26 ends one on the PC. In the calculator
// mode the calculator's character 26 is the byte 26 in a text; the UTF-8
// mode writes it as a character, and takes that back.
TEST_F(UpdateRun, NoRoundTripThatCuts) {
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8 mode" : "calculator mode");
    enter_fresh(utf8 ? "utf-8" : "calculator");
    if (utf8) write_file("ti89sync.ini", "charset = utf-8\n");
    make_dir("notes");
    write_file("notes/todo.txt", "milk\n");
    ASSERT_EQ(update().status, 0);
    const std::string todo = shown_path("notes/todo.txt");
    struct Case {
      std::string text;
      std::string line;
    };
    const Case cases[] = {
        {"milk\n" + bytes({0}) + "eggs\n",
         " holds the byte 0 on line 2, which would end its text there on the calculator"},
        {"milk\r\neggs" + bytes({26}) + " and bread\r\n",
         " holds the byte 26 on line 2, which ends a text there on the PC, so the rest would not "
         "reach the calculator"},
    };
    for (const Case& c : cases) {
      write_file("notes/todo.txt", c.text);
      Outcome run = update();
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "kestrin-update: " + todo + c.line +
                             "; left out.\nkestrin-update: nothing to convert.\n");
      EXPECT_EQ(read_file("notes.todo.89t"), todo_before);
    }
    write_file("notes/todo.txt", "milk\n");

    write_file("notes.memo.89t", variable_file("notes", " play " + bytes({26}) + text_end));
    Outcome run = update();
    if (utf8) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(read_file("notes/memo.txt"),
                std::string("play ") + calculator_characters[26] + "\r\n");
      EXPECT_EQ(update().err, "kestrin-update: nothing to convert.\n");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err,
                "kestrin-update: notes.memo.89t holds the calculator's character 26 on "
                "line 1, which in this mode would end its text there on the PC; " +
                    shown_path("notes/memo.txt") +
                    " is left as it is, and the line charset=utf-8 in ti89sync.ini "
                    "converts it whole.\nkestrin-update: nothing to convert.\n");
      EXPECT_FALSE(exists("notes/memo.txt"));
    }
  }
}

// The calculator keeps names in lower case: a variable file sent back as
// notes.todo.89t converts into notes/TODO.TXT, the text it pairs with, and
// never into a second text beside it.
TEST_F(UpdateRun, AVariableFileConvertsIntoTheTextThatItPairsWith) {
  make_dir("notes");
  write_file("notes/TODO.TXT", "fat\n");
  ASSERT_EQ(update().status, 0);
  ASSERT_EQ(read_file("notes.TODO.89t"), written_file("notes", "TODO", " fat\r"));
  write_file("notes.todo.89t", variable_file("notes", " from the TI" + text_end));
  Outcome run = update();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file("notes/TODO.TXT"), "from the TI\r\n");
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator("notes"))
    texts.push_back(entry.path().filename().string());
  EXPECT_EQ(texts, std::vector<std::string>{"TODO.TXT"});
  EXPECT_EQ(read_file(last_backup() + "/notes/TODO.TXT"), "fat\n");
}

// A program's text, edited on the PC, would go back as a text variable with
// the program's name: it is left out, and named on every run.
TEST_F(UpdateRun, ProgramsGoFromTheCalculatorToThePcOnly) {
  write_file("math.quad.89p", variable_file("math", " :quad()\r :Prgm\r :EndPrgm" + text_end));
  ASSERT_EQ(update().status, 0);
  std::string text = read_file("math/quad.txt");
  ASSERT_EQ(text.rfind(":quad()\r\n:Prgm\r\n:EndPrgm", 0), 0u) << text;
  write_file("math/quad.txt", ":quad()\r\n:Prgm\r\n:Disp 1\r\n:EndPrgm\r\n");
  for (int run = 0; run < 2; ++run) {
    Outcome refused = update();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kestrin-update: " + shown_path("math/quad.txt") +
                               " is the text of the program math.quad.89p; programs go from the "
                               "calculator to the PC only.\nkestrin-update: nothing to convert.\n");
  }
  EXPECT_FALSE(exists("math.quad.89t"));
}

// An ignore file that cannot be read would let the files it names be
// converted: the run stops, with the system's reason, and changes nothing.
// Each read of a run fails in turn until the ignore file's does.
TEST_F(UpdateRun, AnIgnoreFileThatCannotBeReadIsAnError) {
  expect_a_failed_read_to_stop_the_run(
      1, ".kestrin-ignore",
      "kestrin-update: cannot read the ignore file .kestrin-ignore" + reason(EIO) +
          "; nothing was changed.\n",
      [] {
        make_changed_folder();
        write_file(".kestrin-ignore", "notes/todo.txt\n");
      });
}

// Where the system says why the record or the lock failed, the line says it.
TEST_F(UpdateRun, TheRecordAndTheLockGiveTheSystemsReason) {
  make_changed_folder();
  set_fault(FAULT_READ, 1, EIO);
  Outcome unread = update();
  set_fault(0, 0, 0);
  EXPECT_EQ(unread.status, 2);
  EXPECT_EQ(unread.err, "kestrin-update: cannot read the record kestrin-update.rec" + reason(EIO) +
                            "; nothing was changed.\n");

  // A journal that cannot be read may hold conversions that the record
  // lacks.
  expect_a_failed_read_to_stop_the_run(
      2, "kestrin-update.journal",
      "kestrin-update: cannot read the journal kestrin-update.journal" + reason(EIO) +
          "; nothing was changed.\n",
      [] {
        make_changed_folder();
        write_file("kestrin-update.journal", "kestrin-update journal 1\n");
      });

  enter_fresh("locked");
  make_dir("notes");
  write_file("notes/todo.txt", "milk\n");
  make_dir("kestrin-update.lock");
  Outcome unlocked = update();
  EXPECT_EQ(unlocked.status, 2);
  const std::string start = "kestrin-update: cannot make or lock kestrin-update.lock (";
  const std::string end = "); nothing was changed.\n";
  EXPECT_EQ(unlocked.err.rfind(start, 0), 0u) << unlocked.err;
  EXPECT_GT(unlocked.err.size(), start.size() + end.size()) << unlocked.err;
  EXPECT_EQ(unlocked.err.substr(unlocked.err.size() - end.size()), end) << unlocked.err;
}

// ---- Group files -------------------------------------------------------------

// The line of a member converted.
std::string member_converted(const std::string& name) {
  return "Zembrik: '" + shown_path(name) + "' \n";
}

// Group files in the daily loop, in each model's group file: each text and
// program converts as a single file of its bytes does (a function is passed
// over) and is recorded by its name, a member that changed is converted
// alone, the edit of its text goes back as a single variable file of the
// model, a member that changed with its text is a conflict, and the group
// file is never written.
TEST_F(UpdateRun, GroupFilesInTheDailyLoop) {
  const struct {
    const char* settings;
    std::string group;
    const char* text_variable;
    const char* signature;
  } models[] = {
      {"", "all.89g", "notes.todo.89t", "**TI89**"},
      {"calculator = ti92plus\n", "all.9xg", "notes.todo.9xt", "**TI92P*"},
      {"calculator = v200\n", "all.v2g", "notes.todo.v2t", "**TI92P*"},
  };
  for (const auto& model : models) {
    SCOPED_TRACE(model.group);
    enter_fresh(model.group);
    if (model.settings[0] != '\0') write_file("ti89sync.ini", model.settings);
    const std::string& group = model.group;
    const std::string first = calculator_group("**V200**", " milk\r");
    write_file(group, first);
    Outcome run = update();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, member_converted(group + ": main/game") +
                           member_converted(group + ": notes/shop") +
                           member_converted(group + ": notes/todo") + variables_summary(3));
    EXPECT_EQ(read_file("notes/todo.txt"), "milk\r\n");
    EXPECT_EQ(read_file("notes/shop.txt"), "bread\r\n");
    EXPECT_EQ(read_file("main/game.txt"), ":game()\r\n:Disp 1\r\n" + tokenized_program_notice);
    const std::string recorded = read_file(record);
    for (const char* member : {": main/game\n", ": notes/shop\n", ": notes/todo\n"})
      EXPECT_NE(recorded.find(" " + group + member), std::string::npos) << recorded;
    EXPECT_EQ(update().err, "kestrin-update: nothing to convert.\n");

    write_file("notes/todo.txt", "milk\neggs\n");
    run = update();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Gurdo: " + shown_path("notes/todo.txt") + "\n" + texts_summary(1));
    std::string single = written_file("notes", "todo", " milk\r eggs\r");
    EXPECT_EQ(read_file(model.text_variable), single.replace(0, 8, model.signature));
    EXPECT_EQ(read_file(group), first);

    // Saved again on the calculator with todo changed: shop and game are
    // left alone.
    write_file(group, calculator_group("**TI92P*", " milk\r eggs\r ham\r"));
    run = update();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, member_converted(group + ": notes/todo") + variables_summary(1));
    EXPECT_EQ(read_file("notes/todo.txt"), "milk\r\neggs\r\nham\r\n");
    EXPECT_EQ(read_file(last_backup() + "/notes/todo.txt"), "milk\neggs\n");

    write_file(group, calculator_group("**TI92P*", " ham\r"));
    write_file("notes/todo.txt", "milk\nbutter\n");
    std::string copy;
    for (int again = 0; again < 2; ++again) {
      run = update();
      if (again == 0) copy = last_backup() + "/.compare/notes/todo.txt";
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "kestrin-update: conflict: " + shown_path(group + ": notes/todo") +
                             " and " + shown_path("notes/todo.txt") +
                             " both changed since the last run, so neither is converted; remove "
                             "the one you do not keep (for a variable of a group file, its group "
                             "file), then run kestrin-update again.\nkestrin-update: the text of " +
                             shown_path(group + ": notes/todo") + " is kept as " +
                             shown_path(copy) +
                             ", to compare.\nkestrin-update: nothing to "
                             "convert.\n");
      EXPECT_EQ(read_file(copy), "ham\r\n");
      EXPECT_EQ(read_file("notes/todo.txt"), "milk\nbutter\n");
    }
  }
}

// Two group files that hold one variable, both changed: a conflict, and the
// text of each is kept to compare, the second's in a sub-folder named after
// its group file, folder and name.
TEST_F(UpdateRun, TwoGroupFilesThatHoldOneVariableConflict) {
  write_file("all.89g", calculator_group("**TI89**", " milk\r"));
  ASSERT_EQ(update().status, 0);
  write_file("all.89g", calculator_group("**TI89**", " eggs\r"));
  write_file("more.89g",
             group_file("**TI89**", "notes", {{"todo", text_entry, text_variable(" ham\r"), 0}}));
  Outcome run = update();
  EXPECT_EQ(run.status, 1);
  const std::string first = last_backup() + "/.compare/notes/todo.txt";
  const std::string second = last_backup() + "/.compare/more.89g/notes/todo/notes/todo.txt";
  EXPECT_EQ(run.err, "kestrin-update: conflict: " + shown_path("all.89g: notes/todo") + " and " +
                         shown_path("more.89g: notes/todo") +
                         " both changed since the last run, so neither is converted; remove the "
                         "one you do not keep (for a variable of a group file, its group file), "
                         "then run kestrin-update again.\nkestrin-update: the text of " +
                         shown_path("all.89g: notes/todo") + " is kept as " + shown_path(first) +
                         ", to compare.\nkestrin-update: the text of " +
                         shown_path("more.89g: notes/todo") + " is kept as " + shown_path(second) +
                         ", to compare.\nkestrin-update: nothing to "
                         "convert.\n");
  EXPECT_EQ(read_file(first), "eggs\r\n");
  EXPECT_EQ(read_file(second), "ham\r\n");
  EXPECT_EQ(read_file("notes/todo.txt"), "milk\r\n");
  remove_file("more.89g");
  run = update();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file("notes/todo.txt"), "eggs\r\n");
}

// Each read of a run fails in turn, once and from then on, while a member
// of a group file has changed: nothing wrong is converted, no text is cut,
// the group file is never written, a group file that cannot be read is left
// out with the system's reason, and the next run converts the member.
TEST_F(UpdateRun, AFailingReadOfAGroupFileConvertsNothingWrong) {
  const std::string before = calculator_group("**TI89**", " milk\r");
  const std::string after = calculator_group("**TI89**", " milk\r eggs\r");
  const std::string unreadable =
      "kestrin-update: left out all.89g: it cannot be read" + reason(EIO) + ".\n";
  bool group_unread = false;
  for (bool persistent : {false, true}) {
    int calls = 0;
    for (int nth = 0; nth == 0 || nth <= calls; ++nth) {
      SCOPED_TRACE((persistent ? "failing from read " : "failing read ") + std::to_string(nth));
      enter_fresh(std::string(persistent ? "persistent " : "once ") + std::to_string(nth));
      write_file("all.89g", before);
      ASSERT_EQ(update().status, 0);
      write_file("all.89g", after);
      boxes().clear();
      if (persistent)
        set_persistent_fault(FAULT_READ, nth, EIO);
      else
        set_fault(FAULT_READ, nth, EIO);
      Outcome faulted = update();
      if (nth == 0) calls = fault_calls_counted();
      set_fault(0, 0, 0);
      EXPECT_TRUE(boxes().empty());
      const std::string todo = read_file("notes/todo.txt");
      EXPECT_TRUE(todo == "milk\r\n" || todo == "milk\r\neggs\r\n") << todo;
      if (faulted.status == 0) {
        EXPECT_EQ(todo, "milk\r\neggs\r\n");
      }
      group_unread = group_unread || faulted.err.find(unreadable) != std::string::npos;
      EXPECT_EQ(read_file("all.89g"), after);
      EXPECT_EQ(read_file("notes/shop.txt"), "bread\r\n");
      Outcome next = update();
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(read_file("notes/todo.txt"), "milk\r\neggs\r\n");
      EXPECT_EQ(update().err, "kestrin-update: nothing to convert.\n");
    }
  }
  EXPECT_TRUE(group_unread);
}

// A group file that is not whole is left out whole, on every run, until a
// whole one comes; a backup of the calculator is named on every run and
// left alone; a group file that changes between the decisions and its
// member's conversion is not converted from, and the next run reads it
// again.
TEST_F(UpdateRun, GroupFilesNotWholeBackupsAndAGroupThatMoves) {
  write_file("all.89g", calculator_group("**TI89**", " milk\r"));
  ASSERT_EQ(update().status, 0);
  const std::string whole = calculator_group("**TI89**", " milk\r eggs\r");
  // The second entry points past the end; a byte of its text is changed.
  std::string past = whole;
  const size_t beyond = whole.size() + 1;
  for (int byte = 0; byte < 4; ++byte) past[76 + byte] = (char)(beyond >> (8 * byte) & 0xFF);
  std::string damaged = whole;
  damaged[whole.find(" eggs")] = 'X';
  const struct {
    std::string file;
    std::string fault;
  } cases[] = {
      {whole.substr(0, whole.size() - 1), "it is cut short"},
      {past, "an entry points past the end of the file (entry 2)"},
      {damaged, "a variable's checksum disagrees with its bytes (entry 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    write_file("all.89g", c.file);
    for (int again = 0; again < 2; ++again) {
      Outcome run = update();
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "kestrin-update: left out all.89g and every variable in it: " + c.fault +
                             ".\nkestrin-update: nothing to convert.\n");
      EXPECT_EQ(read_file("notes/todo.txt"), "milk\r\n");
    }
  }

  write_file("all.89g", whole);
  const std::string backup = group_file("**TI89**", "main", {{"b", 0x1D, bytes({0, 1, 2}), 0}});
  write_file("calc.89g", backup);
  const std::string backup_line =
      "kestrin-update: calc.89g is a backup of the whole calculator; it is left alone, for the "
      "link software to send back.\n";
  Outcome run = update();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, backup_line);
  EXPECT_EQ(read_file("notes/todo.txt"), "milk\r\neggs\r\n");
  run = update();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, backup_line + "kestrin-update: nothing to convert.\n");
  EXPECT_EQ(read_file("calc.89g"), backup);
  remove_file("calc.89g");

  write_file("all.89g", calculator_group("**TI89**", " eggs\r"));
  race_path = "all.89g";
  race_content = calculator_group("**TI89**", " bread\r");
  race_own_target = false;
  set_before_conversion_hook(race);
  run = update();
  set_before_conversion_hook(nullptr);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kestrin-update: all.89g changed since this run read it, so " +
                         shown_path("all.89g: notes/todo") +
                         " was not converted; it is listed again on the next run.\n");
  EXPECT_EQ(run.out, nothing_converted);
  EXPECT_EQ(read_file("notes/todo.txt"), "milk\r\neggs\r\n");
  run = update();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, member_converted("all.89g: notes/todo") + variables_summary(1));
  EXPECT_EQ(read_file("notes/todo.txt"), "bread\r\n");

  // Changed while the member was converted: its text goes in, and is
  // converted again from the group as it is now by the next run.
  write_file("all.89g", calculator_group("**TI89**", " jam\r"));
  race_path = "all.89g";
  race_content = calculator_group("**TI89**", " tea\r");
  set_last_instant_hook(race);
  run = update();
  set_last_instant_hook(nullptr);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kestrin-update: " + shown_path("all.89g: notes/todo") +
                         " changed while it was converted; it is listed again on the next "
                         "run.\n");
  EXPECT_EQ(read_file("notes/todo.txt"), "jam\r\n");
  run = update();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file("notes/todo.txt"), "tea\r\n");
}

}  // namespace
