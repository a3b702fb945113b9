// kestrin-update's decisions, one case for each rule that README.md states,
// on a working folder held in memory with a clock that the test moves: the
// search, the decisions and the next record run as in a real run, and a
// stand-in for the conversions writes the target of every listed file, by
// rules of its own that also tell whether two sides agree. Nothing here
// touches the disk, so the same table runs on every platform.
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "apply.h"
#include "charset.h"
#include "decide.h"
#include "record.h"
#include "scan.h"
#include "test_support.h"
#include "update.h"

namespace {

// Times are counted in billionths of a second; the clock starts at 1700000000 seconds, and the
// tests move it in steps of ten seconds.
const long long second = 1000000000LL;

// One file or folder of the tree. A folder's content is empty, and modified is the time that
// status_in_memory reports.
struct MemoryEntry {
  std::string content;
  long long modified;
  bool is_folder;
  // Matters only for folders: list_in_memory refuses to list one that cannot be entered.
  bool enterable;
  bool is_special = false;  // a FIFO, which no call may read
  int error = 0;            // what a read of it, or entering it, fails with
};

// The working folder: paths as kestrin-update names them ("notes/todo.txt").
struct MemoryTree {
  // Keys sort by byte, so the map walks paths in order; a folder is listed by its own key, with no
  // content.
  std::map<std::string, MemoryEntry> entries;
  long long clock = 1700000000LL * second;
  int contents_read = 0;  // whole files hashed or compared
};

// Fills names[p] with the entries directly inside folder that match patterns[p]; an empty folder
// lists the top of the tree. Every list is cleared first, even when the folder cannot be entered.
// In that case error holds the folder's own error, or 0 when the folder does not exist. A name
// that matches several patterns lands in each of their lists.
int list_in_memory(void* context, const char* folder, const char* const* patterns, int count,
                   std::vector<std::string>* names, int* error) {
  MemoryTree* tree = (MemoryTree*)context;
  for (int pattern = 0; pattern < count; ++pattern) names[pattern].clear();
  std::string prefix;
  if (folder[0] != '\0') {
    auto found = tree->entries.find(folder);
    *error = found == tree->entries.end() ? 0 : found->second.error;
    if (found == tree->entries.end() || !found->second.is_folder || !found->second.enterable)
      return LISTING_NOT_ENTERED;
    prefix = std::string(folder) + "/";
  }
  for (const auto& entry : tree->entries) {
    const std::string& path = entry.first;
    // Keeps only paths under the prefix; at the top of the tree the prefix is empty and every path
    // passes.
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = path.substr(prefix.size());
    // As the platform's search matches: the case of A to Z does not count.
    if (name.find('/') != std::string::npos) continue;
    for (int pattern = 0; pattern < count; ++pattern) {
      if (wildcard_matches(patterns[pattern], name.c_str(), 1)) names[pattern].push_back(name);
    }
  }
  return LISTING_DONE;
}

// The pointer lives in the map and stays valid while no entry is erased.
const MemoryEntry* find_entry(void* context, const char* path) {
  MemoryTree* tree = (MemoryTree*)context;
  auto found = tree->entries.find(path);
  return found == tree->entries.end() ? nullptr : &found->second;
}

// Returns -1 for a path the tree lacks; a folder reports size 0, and a file the length of its
// content.
int status_in_memory(void* context, const char* path, FileStatus* status) {
  const MemoryEntry* entry = find_entry(context, path);
  if (!entry) return -1;
  status->is_folder = entry->is_folder;
  status->is_special = entry->is_special;
  status->size = entry->is_folder ? 0 : (long long)entry->content.size();
  status->modified = entry->modified;
  return 0;
}

// The content of a plain file, or null; a FIFO read would never return.
const std::string* readable(void* context, const char* path) {
  const MemoryEntry* entry = find_entry(context, path);
  if (!entry || entry->is_folder) return nullptr;
  EXPECT_FALSE(entry->is_special) << path << " was read";
  return entry->is_special ? nullptr : &entry->content;
}

// Hands the content over in blocks of 7 bytes, so that what reads it meets
// blocks that end anywhere.
int read_content_in_memory(void* context, const char* path, ContentSink sink, void* sink_context,
                           int* error) {
  // A path that is absent, a folder or a FIFO fails with error 0; an entry with an error set fails
  // with that error. Only a successful read counts in contents_read, even for an empty file, for
  // which the sink is never called.
  const std::string* content = readable(context, path);
  *error = content ? find_entry(context, path)->error : 0;
  if (!content || *error) return -1;
  ++((MemoryTree*)context)->contents_read;
  // A 10-byte file arrives as a block of 7 bytes and then one of 3.
  for (size_t at = 0; at < content->size(); at += 7)
    sink(sink_context, (const unsigned char*)content->data() + at,
         (int)std::min((size_t)7, content->size() - at));
  return 0;
}

// Copies at most size bytes and returns how many it copied. It leaves contents_read alone, so
// looking at a file's first bytes never counts as reading it.
int read_start_in_memory(void* context, const char* path, unsigned char* bytes, int size,
                         int* error) {
  const std::string* content = readable(context, path);
  *error = content ? find_entry(context, path)->error : 0;
  if (!content || *error) return -1;
  int count = std::min(size, (int)content->size());
  memcpy(bytes, content->data(), count);
  return count;
}

// A variable file built by hand from ' milk' + text_end has the same area that variable_of_text
// gives for 'milk\n', whose last line ends in CR and which then adds byte 0 itself.
const std::string text_end = bytes({13, 0});

// The stand-in for the conversions, by rules of its own: each line "x" of a
// text is " x" and a line end in the text area of the variable file, which
// records the text's folder.
std::string variable_of_text(const std::string& text_path, const std::string& text) {
  std::string area;
  for (size_t start = 0; start < text.size();) {
    // With no further LF, find gives npos, and min turns that into the text's end.
    size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    area += " " + line + "\r";
    start = end + 1;
  }
  return variable_file(text_path.substr(0, text_path.find('/')), area + bytes({0}));
}

// ... and back: each line of the text area, its first byte dropped, with CR LF.
std::string text_of_variable(const std::string& variable) {
  std::string text;
  size_t area_end = variable.find('\0', 90);
  for (size_t start = 90; start < area_end && area_end != std::string::npos;) {
    size_t end = std::min(variable.find('\r', start), area_end);
    text += variable.substr(start + 1, end - start - 1) + "\r\n";
    start = end + 1;
  }
  return text;
}

// A member of a group file is the single file of its bytes, whose header is
// the search's own: only its data, from offset 82 on, is compared with that
// of the stand-in's variable file.
int sides_agree_in_memory(void* context, const char* text_path, const char* variable_path,
                          const FoundMember* member) {
  const std::string* text = readable(context, text_path);
  const std::string* variable = member ? &member->file : readable(context, variable_path);
  if (!text || !variable || !readable(context, variable_path)) return 0;
  ((MemoryTree*)context)->contents_read += 2;
  std::string converted = variable_of_text(text_path, *text);
  if (member)
    return converted.substr(82) == variable->substr(82) || *text == text_of_variable(*variable);
  return *variable == converted || *text == text_of_variable(*variable);
}

// The stand-in's conversion refuses a text that holds "\xE2\x82\xAC".
int text_refused_in_memory(void* context, const char* text_path, std::string* problem) {
  const std::string* text = readable(context, text_path);
  // A text without those bytes, or one that cannot be read, is accepted without counting a read; a
  // refused one counts one read and sets the problem.
  if (!text || text->find("\xE2\x82\xAC") == std::string::npos) return 0;
  ++((MemoryTree*)context)->contents_read;
  *problem = "holds a character that the stand-in refuses";
  return 1;
}

// The run's idea of now, which only the tests move.
long long now_in_memory(void* context) { return ((MemoryTree*)context)->clock; }

// The calls through which the search and the decisions see |tree|.
DiskCalls memory_disk(MemoryTree* tree) {
  // The functions go in the order of DiskCalls' fields, since aggregate initialisation fills the
  // fields by position.
  return DiskCalls{tree,
                   list_in_memory,
                   status_in_memory,
                   read_content_in_memory,
                   read_start_in_memory,
                   sides_agree_in_memory,
                   text_refused_in_memory,
                   now_in_memory};
}

// Writes |path| now, with the folder that holds it.
void put(MemoryTree& tree, const std::string& path, const std::string& content) {
  // Only the folder before the first slash is made, at the current clock, and an existing one
  // keeps its time, so a deeper path's inner folders get no entries. Every put stamps the file
  // with the clock.
  size_t slash = path.find('/');
  if (slash != std::string::npos && !tree.entries.count(path.substr(0, slash)))
    tree.entries[path.substr(0, slash)] = MemoryEntry{"", tree.clock, true, true};
  tree.entries[path] = MemoryEntry{content, tree.clock, false, true};
}

// Gives |path| new content and keeps its time, as a file system that keeps
// times to two seconds does for a quick edit.
void rewrite_keeping_time(MemoryTree& tree, const std::string& path, const std::string& content) {
  // The size may change while the time stays. 'milk\n' to 'eggs\n' keeps both the size and the
  // time, so only the content can show the edit; 'milk!\n' adds a byte.
  tree.entries[path].content = content;
}

// A pair in step: notes/todo.txt and the variable file written from it.
void pair_in_step(MemoryTree& tree) {
  // Both sides carry one clock, and the variable file equals variable_of_text of the text, so the
  // pair agrees.
  put(tree, "notes/todo.txt", "milk\n");
  put(tree, "notes.todo.89t", variable_file("notes", " milk" + text_end));
}

// The conversions' place: writes the target of every listed file, and
// returns what it wrote, as the conversions report it.
std::vector<Conversion> convert_in_memory(MemoryTree& tree, const Scan& scan,
                                          const Decisions& decisions) {
  // Each file with a convert verdict is turned, by the rules above, from its own bytes or its
  // member's into its target: a text becomes a variable file, anything else a text. Each
  // Conversion holds the scan index and the target's path, size, clock and content hash.
  std::vector<Conversion> converted;
  for (size_t at = 0; at < scan.files.size(); ++at) {
    if (decisions.files[at].verdict != VERDICT_CONVERT) continue;
    const std::string& target = decisions.files[at].target;
    size_t member = scan.files[at].member;
    const std::string& source =
        member != no_member ? scan.members[member].file : tree.entries[scan.files[at].path].content;
    if (scan.files[at].side == TEXT_SIDE)
      put(tree, target, variable_of_text(scan.files[at].path, source));
    else
      put(tree, target, text_of_variable(source));
    // The content is read back from the tree, so the recorded size and hash are those of the
    // stored bytes.
    const std::string& content = tree.entries[target].content;
    converted.push_back(Conversion{
        at,
        FileState{target, (long long)content.size(), tree.clock,
                  hash_bytes(hash_start, (const unsigned char*)content.data(), content.size())},
        true});
  }
  return converted;
}

// What a run decided, as the lines that a case expects.
struct Outcome {
  std::string list;
  std::vector<std::string> lines;  // conflicts, then left out (sorted), then pairs in step
  std::string recorded;            // the paths of the next record
};

// One run as update_run makes it, on |tree|, from the record |*record|
// (empty for a first run), which it replaces by the next one.
Outcome run_in_memory(MemoryTree& tree, Record* record) {
  // Takes a run's steps in order: scan, decide, change list, messages, conversion, and then the
  // next record built from the old one, the scan, the decisions and the conversions. Conflicts
  // keep the decisions' order; left-out files of the search and of the decisions are merged and
  // stably sorted by path; backups come last.
  const DiskCalls disk = memory_disk(&tree);
  Outcome outcome;
  Scan scan;
  int error;
  EXPECT_EQ(scan_working_folder(&disk, &scan, &error), SCAN_DONE);
  Decisions decisions;
  decide(&disk, *record, scan, &decisions);
  outcome.list = change_list_text(scan, decisions);
  for (const std::vector<std::string>& conflict : decisions.conflicts) {
    std::string line = "conflict:";
    for (size_t at = 0; at < conflict.size(); ++at)
      line += (at == 0 ? " " : at + 1 == conflict.size() ? " and " : ", ") + conflict[at];
    outcome.lines.push_back(shown_path(line));
  }
  std::vector<LeftOut> left_out = scan.left_out;
  left_out.insert(left_out.end(), decisions.left_out.begin(), decisions.left_out.end());
  std::stable_sort(left_out.begin(), left_out.end(),
                   [](const LeftOut& a, const LeftOut& b) { return a.path < b.path; });
  for (const LeftOut& file : left_out) outcome.lines.push_back(left_out_line(file));
  if (decisions.pairs_in_step > 0)
    outcome.lines.push_back("in step " + std::to_string(decisions.pairs_in_step));
  for (const std::string& backup : scan.backups) outcome.lines.push_back("backup " + backup);

  std::vector<Conversion> converted = convert_in_memory(tree, scan, decisions);
  Record next;
  // The old record must still be in place here, since the next one is built from it before being
  // copied over it.
  build_next_record(&disk, *record, scan, &decisions, converted, &next);
  *record = next;
  // Each path of the new record goes into recorded, marked '(-)' when its time is unknown.
  for (const FileState& state : next.files)
    outcome.recorded += (outcome.recorded.empty() ? "" : " ") + state.path +
                        (state.modified == time_unknown ? "(-)" : "");
  return outcome;
}

// Every case runs before and then one run; when change is set, the change and a second run follow,
// and only that run's outcome is compared.
struct Case {
  const char* rule;
  void (*before)(MemoryTree& tree);  // the folder that the first run finds
  // The changes between the first run and the second, whose outcome is
  // expected; null when the first run's is.
  void (*change)(MemoryTree& tree);
  std::string list;
  std::vector<std::string> lines;
  std::string recorded;
  bool first_run_at_once = false;  // else ten seconds after the files were written
  // The mode holds for both runs and is reset after the whole table.
  int character_mode = CALCULATOR_BYTES;
};

// A variable file of |folder| cut to its first |count| bytes.
std::string cut_variable_file(const std::string& folder, const std::string& text_area, int count) {
  // A count past the file's length keeps the whole file.
  return variable_file(folder, text_area).substr(0, (size_t)count);
}

// An edit on the calculator that holds its character 26.
void character_26_from_the_calculator(MemoryTree& tree) {
  put(tree, "notes.todo.89t", variable_file("notes", " milk\r eggs" + bytes({26}) + text_end));
}

// all.89g, whose members the first run converts.
void group_in_step(MemoryTree& tree) {
  put(tree, "all.89g", calculator_group("**TI89**", " milk\r"));
}

// |group| with the offset of its entry |entry| (from 1) past its end.
std::string entry_past_end(std::string group, int entry) {
  // Writes group.size() + 1, low byte first, into the four bytes at 60 + 16 × (entry − 1), so
  // entry 5 gets bytes 124 to 127.
  size_t at = 60 + 16 * (size_t)(entry - 1);
  size_t past = group.size() + 1;
  for (int byte = 0; byte < 4; ++byte) group[at + byte] = (char)(past >> (8 * byte) & 0xFF);
  return group;
}

// A change-list line is a kind letter and a path: t for a text, s for a variable file, g for a
// member of a group file. recorded is in path order, with '(-)' marking a time that is not yet
// trusted, such as that of a file written at the run's own clock.
const Case cases[] = {
    {"first run: a pair that agrees is in step, lone files are converted",
     [](MemoryTree& tree) {
       // The first run converts notes/lone.txt and notes.memo.89t, and records each new target
       // with an unknown time.
       pair_in_step(tree);
       put(tree, "notes/lone.txt", "only here\n");
       put(tree, "notes.memo.89t", variable_file("notes", " memo" + text_end));
     },
     nullptr,
     "tnotes/lone.txt\nsnotes.memo.89t\n",
     {"in step 1"},
     "notes.lone.89t(-) notes.memo.89t notes.todo.89t notes/lone.txt notes/memo.txt(-) "
     "notes/todo.txt"},
    {"first run: a bare variable file pairs through the folder it records",
     [](MemoryTree& tree) {
       put(tree, "notes/todo.txt", "milk\n");
       put(tree, "todo.89t", variable_file("notes", " milk" + text_end));
     },
     nullptr,
     "",
     {"in step 1"},
     "notes/todo.txt todo.89t"},
    {"first run: a pair that differs is a conflict, and neither side is recorded",
     [](MemoryTree& tree) {
       // Neither side of the differing pair is recorded, while the agreeing pair is.
       put(tree, "notes/todo.txt", "the PC's version\n");
       put(tree, "notes.todo.89t", variable_file("notes", " the TI's version" + text_end));
       put(tree, "notes/same.txt", "same\n");
       put(tree, "notes.same.89t", variable_file("notes", " same" + text_end));
     },
     nullptr,
     "",
     {"conflict: notes.todo.89t and notes/todo.txt", "in step 1"},
     "notes.same.89t notes/same.txt"},
    {"both sides changed and agree, by the text's conversion: in step (a run stopped before "
     "it recorded them)",
     pair_in_step,
     [](MemoryTree& tree) {
       // Both sides are rewritten at the run's clock and agree, so nothing converts, and both
       // times are left unknown.
       put(tree, "notes/todo.txt", "milk\neggs\n");
       put(tree, "notes.todo.89t", variable_of_text("notes/todo.txt", "milk\neggs\n"));
     },
     "",
     {"in step 1"},
     "notes.todo.89t(-) notes/todo.txt(-)"},
    {"both sides changed and agree, by the variable file's conversion: in step",
     pair_in_step,
     [](MemoryTree& tree) {
       // The variable ' bread' turned back gives 'bread\r\n', exactly the text.
       put(tree, "notes.todo.89t", variable_file("notes", " bread" + text_end));
       put(tree, "notes/todo.txt", "bread\r\n");
     },
     "",
     {"in step 1"},
     "notes.todo.89t(-) notes/todo.txt(-)"},
    {"a pair that agrees is in step even when the record holds neither",
     [](MemoryTree& tree) { put(tree, "notes/other.txt", "x\n"); },
     [](MemoryTree& tree) {
       // The first run recorded only notes/other.txt and its target, so this pair is new to the
       // record yet is still found in step.
       put(tree, "notes/todo.txt", "milk\n");
       put(tree, "notes.todo.89t", variable_of_text("notes/todo.txt", "milk\n"));
     },
     "",
     {"in step 1"},
     "notes.other.89t notes.todo.89t(-) notes/other.txt notes/todo.txt(-)"},
    {"FIFOs named like texts, variable files or a program are left out, never read",
     pair_in_step,
     [](MemoryTree& tree) {
       // Each FIFO is put first and then marked special, and the search must read none of them.
       // The FIFO named like a program does not stop notes/game.txt from converting, and it is not
       // reported.
       for (const char* fifo : {"notes/b.txt", "x.89t", "notes/game.89p"}) {
         put(tree, fifo, "");
         tree.entries[fifo].is_special = true;
       }
       put(tree, "notes/game.txt", "no program lies beside it\n");
     },
     "tnotes/game.txt\n",
     {"left out notes/b.txt: it is a FIFO, a socket or a device, not a file",
      "left out x.89t: it is a FIFO, a socket or a device, not a file"},
     "notes.game.89t(-) notes.todo.89t notes/game.txt(-) notes/todo.txt"},
    {"a new text",
     pair_in_step,
     [](MemoryTree& tree) { put(tree, "school/exams.txt", "maths\n"); },
     "tschool/exams.txt\n",
     {},
     "notes.todo.89t notes/todo.txt school.exams.89t(-) school/exams.txt(-)"},
    {"a new variable file",
     pair_in_step,
     [](MemoryTree& tree) { put(tree, "notes.memo.89t", variable_file("notes", " m" + text_end)); },
     "snotes.memo.89t\n",
     {},
     "notes.memo.89t(-) notes.todo.89t notes/memo.txt(-) notes/todo.txt"},
    {"an edited text",
     pair_in_step,
     [](MemoryTree& tree) { put(tree, "notes/todo.txt", "milk\neggs\n"); },
     "tnotes/todo.txt\n",
     {},
     "notes.todo.89t(-) notes/todo.txt(-)"},
    {"an edited variable file",
     pair_in_step,
     [](MemoryTree& tree) {
       // Only the variable file changed, so it converts back over the text.
       put(tree, "notes.todo.89t", variable_file("notes", " bread" + text_end));
     },
     "snotes.todo.89t\n",
     {},
     "notes.todo.89t(-) notes/todo.txt(-)"},
    {"both sides edited: a conflict, and the record keeps both as they were",
     pair_in_step,
     [](MemoryTree& tree) {
       // Both sides changed since the record, so neither converts, and the record keeps the first
       // run's entries.
       put(tree, "notes/todo.txt", "edited on the PC\n");
       put(tree, "notes.todo.89t", variable_file("notes", " edited on the TI" + text_end));
     },
     "",
     {"conflict: notes.todo.89t and notes/todo.txt"},
     "notes.todo.89t notes/todo.txt"},
    {"two variable files that write one text conflict, even on a first run",
     [](MemoryTree& tree) {
       // Both record the folder notes, so both would write notes/memo.txt; neither is recorded.
       put(tree, "memo.89t", variable_file("notes", " one" + text_end));
       put(tree, "notes.memo.89t", variable_file("notes", " two" + text_end));
     },
     nullptr,
     "",
     {"conflict: memo.89t and notes.memo.89t"},
     ""},
    {"three variable files that write one text",
     pair_in_step,
     [](MemoryTree& tree) {
       put(tree, "notes.todo.89t", variable_file("notes", " zero" + text_end));
       put(tree, "todo.89t", variable_file("notes", " one" + text_end));
       put(tree, "x.todo.89t", variable_file("notes", " two" + text_end));
     },
     "",
     {"conflict: notes.todo.89t, todo.89t and x.todo.89t"},
     "notes.todo.89t notes/todo.txt"},
    {"a target that changed under another pair",
     pair_in_step,
     [](MemoryTree& tree) {
       put(tree, "notes/todo.txt", "edited\n");
       // Now the calculator's "other" folder: it writes other/todo.txt.
       put(tree, "notes.todo.89t", variable_file("other", " other" + text_end));
     },
     "",
     {"conflict: notes/todo.txt and notes.todo.89t"},
     "notes.todo.89t notes/todo.txt"},
    {"a target that is not kept in step is not overwritten",
     pair_in_step,
     [](MemoryTree& tree) {
       // 'longname1' has nine letters, so the text is left out, and its variable file may not
       // write over a text that is not kept in step.
       put(tree, "notes/longname1.txt", "left alone");
       put(tree, "notes.longname1.89t", variable_file("notes", " x" + text_end));
     },
     "",
     {"left out notes.longname1.89t: it would overwrite a file that is not kept in step",
      "left out notes/longname1.txt: calculator variable names have at most 8 characters"},
     "notes.todo.89t notes/todo.txt"},
    {"a file where the target's folder would be",
     pair_in_step,
     [](MemoryTree& tree) {
       // The variable file records the folder main, but main is a file.
       put(tree, "main", "a file, not a folder");
       put(tree, "main.x.89t", variable_file("main", " x" + text_end));
     },
     "",
     {"left out main.x.89t: a file stands where its folder would be"},
     "notes.todo.89t notes/todo.txt"},
    {"a removed file is forgotten, its other side left as it is",
     pair_in_step,
     [](MemoryTree& tree) { tree.entries.erase("notes/todo.txt"); },
     "",
     {},
     "notes.todo.89t"},
    {"within the time grain: an edit that keeps the time is seen",
     pair_in_step,
     [](MemoryTree& tree) { rewrite_keeping_time(tree, "notes/todo.txt", "eggs\n"); },
     "tnotes/todo.txt\n",
     {},
     "notes.todo.89t(-) notes/todo.txt",
     true},
    {"past the time grain: size and time are trusted",
     pair_in_step,
     [](MemoryTree& tree) { rewrite_keeping_time(tree, "notes/todo.txt", "eggs\n"); },
     "",
     {},
     "notes.todo.89t notes/todo.txt"},
    {"past the time grain: a time that moved alone is no change",
     pair_in_step,
     [](MemoryTree& tree) { tree.entries["notes/todo.txt"].modified -= 3600 * second; },
     "",
     {},
     "notes.todo.89t notes/todo.txt"},
    {"past the time grain: a new size is a change",
     pair_in_step,
     [](MemoryTree& tree) { rewrite_keeping_time(tree, "notes/todo.txt", "milk!\n"); },
     "tnotes/todo.txt\n",
     {},
     "notes.todo.89t(-) notes/todo.txt"},
    {"a clock set back an hour: an edit saved with an older time than recorded is seen",
     pair_in_step,
     [](MemoryTree& tree) {
       // The clock goes back an hour before the edit, so the text is stamped older than the
       // recorded time; the change is still seen.
       tree.clock -= 3600 * second;
       put(tree, "notes/todo.txt", "eggs\n");
     },
     "tnotes/todo.txt\n",
     {},
     "notes.todo.89t(-) notes/todo.txt(-)"},
    {"a clock set back an hour: nothing changed, and times it has not reached are not trusted",
     pair_in_step,
     [](MemoryTree& tree) { tree.clock -= 3600 * second; },
     "",
     {},
     "notes.todo.89t(-) notes/todo.txt(-)"},
    {"left-out names, and a text beside a program passed over without a word",
     pair_in_step,
     [](MemoryTree& tree) {
       // Each path breaks one naming rule and gets its own message.
       put(tree, "longfolder/x.txt", "x");
       put(tree, "a*b/x.txt", "x");
       put(tree, "notes/toolongname.txt", "x");
       put(tree, "notes/back\\slash.txt", "x");
       put(tree, "back\\slash.89t", variable_file("notes", " x" + text_end));
       // empty.89t records an empty folder and dots.89t records '..', and neither can be a folder
       // here.
       put(tree, "empty.89t", variable_file("", " x" + text_end));
       put(tree, "dots.89t", variable_file("..", " x" + text_end));
       // game.txt beside game.89p is neither converted nor reported.
       put(tree, "notes/game.txt", "x");
       put(tree, "notes/game.89p", "");
     },
     "",
     {"left out a*b/x.txt: its folder's name cannot name a calculator folder",
      "left out back\\slash.89t: its name holds a character that the change list cannot carry",
      "left out dots.89t: the calculator folder that it records cannot be a folder here",
      "left out empty.89t: the calculator folder that it records cannot be a folder here",
      "left out longfolder/x.txt: calculator folder names have at most 8 characters",
      "left out notes/back\\slash.txt: its name holds a character that the change list cannot "
      "carry",
      "left out notes/toolongname.txt: calculator variable names have at most 8 characters"},
     "notes.todo.89t notes/todo.txt"},
    {"a linked sub-folder that the platform enters is searched like any other",
     pair_in_step,
     [](MemoryTree& tree) { put(tree, "tlinked/x.txt", "x\n"); },
     "ttlinked/x.txt\n",
     {},
     "notes.todo.89t notes/todo.txt tlinked.x.89t(-) tlinked/x.txt(-)"},
    {"a linked sub-folder that the platform refuses is left out, not listed",
     pair_in_step,
     [](MemoryTree& tree) {
       // The folder's error comes through fault_error_code, and the message adds the matching
       // reason.
       put(tree, "tlinked/x.txt", "x\n");
       tree.entries["tlinked"].enterable = false;
       tree.entries["tlinked"].error = fault_error_code(EACCES);
     },
     "",
     {"left out tlinked: the folder cannot be entered" + reason(EACCES)},
     "notes.todo.89t notes/todo.txt"},
    {"a text or a variable file that cannot be read is left out with the system's reason",
     pair_in_step,
     [](MemoryTree& tree) {
       put(tree, "school/exams.txt", "maths\n");
       put(tree, "notes.memo.89t", variable_file("notes", " m" + text_end));
       // Both files exist, but reading either fails with EACCES, and each is reported instead of
       // converted.
       for (const char* path : {"school/exams.txt", "notes.memo.89t"})
         tree.entries[path].error = fault_error_code(EACCES);
     },
     "",
     {"left out notes.memo.89t: it cannot be read" + reason(EACCES),
      "left out school/exams.txt: it cannot be read" + reason(EACCES)},
     "notes.todo.89t notes/todo.txt"},
    {"a text that the conversion refuses for its content is left out, and not recorded",
     pair_in_step,
     [](MemoryTree& tree) { put(tree, "notes/todo.txt", "5 \xE2\x82\xAC\n"); },
     "",
     {shown_path("notes/todo.txt") + " holds a character that the stand-in refuses; left out"},
     "notes.todo.89t notes/todo.txt"},
    {"the ignore file: ignored files are neither listed nor left out",
     pair_in_step,
     [](MemoryTree& tree) {
       // The ignore file mixes a comment, a blank line, CR LF and LF line ends, an exact path and
       // two wildcards. longfolder/x.txt matches none of them and is reported.
       put(tree, ".kestrin-ignore",
           "# names the calculator cannot take\r\n\nnotes/verylongname.txt\r\n*.bak.89t\nold?/*\n");
       put(tree, "notes/verylongname.txt", "x");
       put(tree, "x.bak.89t", variable_file("", " x" + text_end));
       put(tree, "old1/a.txt", "x");
       put(tree, "longfolder/x.txt", "x");
       put(tree, "notes/new.txt", "new\n");
     },
     "tnotes/new.txt\n",
     {"left out longfolder/x.txt: calculator folder names have at most 8 characters"},
     "notes.new.89t(-) notes.todo.89t notes/new.txt(-) notes/todo.txt"},
    {"the ignore file: a comment ignores nothing; an ignored pair is forgotten, not converted",
     pair_in_step,
     [](MemoryTree& tree) {
       // '#' makes the first line a comment. The last line, though it has no line end, still
       // ignores the variable file. The ignored pair drops out of the record, and the edited text
       // is not converted.
       put(tree, ".kestrin-ignore", "#notes/verylongname.txt\nnotes/todo.txt\nnotes.todo.89t");
       put(tree, "notes/verylongname.txt", "x");
       put(tree, "notes/todo.txt", "edited\n");
     },
     "",
     {"left out notes/verylongname.txt: calculator variable names have at most 8 characters"},
     ""},
    {"a dot in a folder's name: left out; a hidden folder passed over without a word",
     pair_in_step,
     [](MemoryTree& tree) {
       // A dot in a folder name breaks the variable file's name, whose first dot ends the folder.
       // Folders whose names begin with a dot are passed over silently, though hidden.89t, which
       // records one, is still reported.
       put(tree, "my.notes/x.txt", "x");
       put(tree, "dotted.89t", variable_file("my.notes", " x" + text_end));
       put(tree, ".git/x.txt", "x");
       put(tree, ".Spotlight-V100/x.txt", "x");
       put(tree, "hidden.89t", variable_file(".git", " x" + text_end));
     },
     "",
     {"left out dotted.89t: the calculator folder that it records holds a dot, and in a "
      "variable file's name the first dot ends the folder's name",
      "left out hidden.89t: the calculator folder that it records holds a dot, and in a variable "
      "file's name the first dot ends the folder's name",
      "left out my.notes/x.txt: its folder's name holds a dot, and in a variable file's name the "
      "first dot ends the folder's name"},
     "notes.todo.89t notes/todo.txt"},
    {"a variable file that is not whole is left out, its text left as it is; a whole one with "
     "a damaged twin converts",
     pair_in_step,
     [](MemoryTree& tree) {
       // 100 of the 106 bytes that this area's file needs; x.89t keeps only 60.
       put(tree, "notes.todo.89t", cut_variable_file("notes", " milk\r eggs" + text_end, 100));
       put(tree, "x.89t", cut_variable_file("notes", " x" + text_end, 60));
       std::string damaged = variable_file("notes", " memo" + text_end);
       // Flipping the last byte's low bit makes the checksum disagree with the bytes.
       damaged[damaged.size() - 1] ^= 1;
       put(tree, "notes.memo.89t", damaged);
       // notes.plan.89t is whole and converts despite the damaged files beside it.
       put(tree, "notes.plan.89t", variable_file("notes", " plan" + text_end));
     },
     "snotes.plan.89t\n",
     {"notes.memo.89t has a checksum that disagrees with its bytes; notes/memo.txt is left as it "
      "is",
      "notes.todo.89t is cut short: 100 of 106 bytes; notes/todo.txt is left as it is",
      "x.89t is cut short: 60 bytes, fewer than any variable file has; notes/x.txt is left as it "
      "is"},
     "notes.plan.89t(-) notes.todo.89t notes/plan.txt(-) notes/todo.txt"},
    {"a text that a byte 0 or 26 would cut is left out, both ways, in the calculator mode",
     pair_in_step,
     [](MemoryTree& tree) {
       put(tree, "notes/todo.txt", "milk\r\neggs" + bytes({0}) + "\r\n");
       put(tree, "notes/b.txt", "a\nb\nc" + bytes({26}) + "d\n");
       put(tree, "notes/c.txt", "the old end mark\r\n" + bytes({26}));
     },
     "tnotes/c.txt\n",
     {"notes/b.txt holds the byte 26 on line 3, which ends a text there on the PC, so the rest "
      "would not reach the calculator; left out",
      "notes/todo.txt holds the byte 0 on line 2, which would end its text there on the "
      "calculator; left out"},
     "notes.c.89t(-) notes.todo.89t notes/c.txt(-) notes/todo.txt"},
    {"... and in the UTF-8 mode",
     pair_in_step,
     [](MemoryTree& tree) { put(tree, "notes/todo.txt", "milk" + bytes({0}) + "\n"); },
     "",
     {"notes/todo.txt holds the byte 0 on line 1, which would end its text there on the "
      "calculator; left out"},
     "notes.todo.89t notes/todo.txt",
     false,
     UTF8_CHARACTERS},
    {"the calculator's character 26 would end a text on the PC in the calculator mode",
     pair_in_step,
     character_26_from_the_calculator,
     "",
     {"notes.todo.89t holds the calculator's character 26 on line 2, which in this mode would "
      "end its text there on the PC; notes/todo.txt is left as it is, and the line "
      "charset=utf-8 in ti89sync.ini converts it whole"},
     "notes.todo.89t notes/todo.txt"},
    {"... which the UTF-8 mode writes as a character",
     pair_in_step,
     character_26_from_the_calculator,
     "snotes.todo.89t\n",
     {},
     "notes.todo.89t(-) notes/todo.txt(-)",
     false,
     UTF8_CHARACTERS},
    {"texts whose names differ only in case are left out together; their variable file too",
     pair_in_step,
     [](MemoryTree& tree) {
       put(tree, "notes/TODO.txt", "shouted\n");
       put(tree, "notes.todo.89t", variable_file("notes", " bread" + text_end));
       put(tree, "Notes/a.txt", "one\n");
       put(tree, "notes/a.txt", "two\n");
       put(tree, "notes/A.TXT", "three\n");
     },
     "",
     {"left out Notes/a.txt, notes/A.TXT and notes/a.txt: their names differ only in case, so "
      "they would write one variable file",
      "left out notes.todo.89t: it would overwrite a file that is not kept in step",
      "left out notes/TODO.txt and notes/todo.txt: their names differ only in case, so they "
      "would write one variable file"},
     "notes.todo.89t"},
    {"a variable file converts into the text that it pairs with, whatever the case of its name",
     [](MemoryTree& tree) {
       put(tree, "notes/TODO.TXT", "milk\n");
       put(tree, "notes.TODO.89t", variable_of_text("notes/TODO.TXT", "milk\n"));
     },
     [](MemoryTree& tree) {
       // Back from the calculator, which keeps names in lower case.
       put(tree, "notes.todo.89t", variable_file("notes", " bread" + text_end));
     },
     "snotes.todo.89t\n",
     {},
     "notes.TODO.89t notes.todo.89t(-) notes/TODO.TXT(-)"},
    {"the text of a program is never turned into a text variable",
     [](MemoryTree& tree) {
       // One program names the folder math, and the bare one records the folder other; the first
       // run writes a text for each.
       put(tree, "math.quad.89p", variable_file("math", " :quad()" + text_end));
       put(tree, "quad.89p", variable_file("other", " :quad()" + text_end));
     },
     [](MemoryTree& tree) {
       put(tree, "math/quad.txt", ":quad()\r\n:edited\r\n");
       // The text written from quad.89p is replaced by one whose name differs only in case. Both
       // edited texts are refused, since programs go to the PC only, and other/QUAD.txt is not
       // recorded.
       tree.entries.erase("other/quad.txt");
       put(tree, "other/QUAD.txt", ":edited\r\n");
     },
     "",
     {"math/quad.txt is the text of the program math.quad.89p; programs go from the calculator "
      "to the PC only",
      "other/QUAD.txt is the text of the program quad.89p; programs go from the calculator to "
      "the PC only"},
     "math.quad.89p math/quad.txt(-) quad.89p"},
    {"first run: each text and program of a group file is a file of its own; other types are "
     "passed over",
     group_in_step,
     nullptr,
     "gall.89g: main/game\ngall.89g: notes/shop\ngall.89g: notes/todo\n",
     {},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt(-) "
     "notes/shop.txt(-) notes/todo.txt(-)"},
    {"first run: a member that agrees with its text is in step, one that differs a conflict",
     [](MemoryTree& tree) {
       group_in_step(tree);
       put(tree, "notes/todo.txt", "milk\n");
       put(tree, "notes/shop.txt", "the PC's list\n");
     },
     nullptr,
     "gall.89g: main/game\n",
     {"conflict: all.89g: notes/shop and notes/shop.txt", "in step 1"},
     "all.89g: main/game(-) all.89g: notes/todo(-) main/game.txt(-) notes/todo.txt"},
    {"a member that changed is converted, and the others of its group are left alone",
     group_in_step,
     [](MemoryTree& tree) { put(tree, "all.89g", calculator_group("**TI89**", " milk\r eggs\r")); },
     "gall.89g: notes/todo\n",
     {},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt "
     "notes/shop.txt notes/todo.txt(-)"},
    {"two members that changed are converted",
     group_in_step,
     [](MemoryTree& tree) {
       // The third argument changes the member notes/shop as well.
       put(tree, "all.89g", calculator_group("**TI89**", " milk\r eggs\r", " bread\r butter\r"));
     },
     "gall.89g: notes/shop\ngall.89g: notes/todo\n",
     {},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt "
     "notes/shop.txt(-) notes/todo.txt(-)"},
    {"a member that changed with its text is a conflict; another member of its group converts",
     group_in_step,
     [](MemoryTree& tree) {
       put(tree, "all.89g", calculator_group("**TI89**", " milk\r eggs\r", " bread\r butter\r"));
       // The text changed along with its member, and differently, so the two conflict.
       put(tree, "notes/todo.txt", "milk\nflour\n");
     },
     "gall.89g: notes/shop\n",
     {"conflict: all.89g: notes/todo and notes/todo.txt"},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt "
     "notes/shop.txt(-) notes/todo.txt(-)"},
    {"a member that changed with its text and agrees with it is in step",
     group_in_step,
     [](MemoryTree& tree) {
       // The member and the text both changed to the same line, so they agree and nothing
       // converts.
       put(tree, "all.89g", calculator_group("**TI89**", " eggs\r"));
       put(tree, "notes/todo.txt", "eggs\n");
     },
     "",
     {"in step 1"},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt "
     "notes/shop.txt notes/todo.txt(-)"},
    {"the edit of a member's text goes back as a single variable file",
     group_in_step,
     [](MemoryTree& tree) { put(tree, "notes/todo.txt", "milk\neggs\n"); },
     "tnotes/todo.txt\n",
     {},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt "
     "notes.todo.89t(-) notes/shop.txt notes/todo.txt(-)"},
    {"a member and a variable file that write one text and both changed conflict",
     group_in_step,
     [](MemoryTree& tree) {
       put(tree, "all.89g", calculator_group("**TI89**", " milk\r eggs\r"));
       put(tree, "notes.todo.89t", variable_file("notes", " milk\r ham\r" + text_end));
     },
     "",
     {"conflict: all.89g: notes/todo and notes.todo.89t"},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt "
     "notes/shop.txt notes/todo.txt"},
    {"two group files that write one text and both changed conflict",
     group_in_step,
     [](MemoryTree& tree) {
       put(tree, "all.89g", calculator_group("**TI89**", " milk\r eggs\r"));
       put(tree, "more.89g",
           group_file("**TI92P*", "notes", {{"todo", text_entry, text_variable(" ham\r"), 0}}));
     },
     "",
     {"conflict: all.89g: notes/todo and more.89g: notes/todo"},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt "
     "notes/shop.txt notes/todo.txt"},
    {"the text of a program in a group file is never turned into a text variable",
     group_in_step,
     [](MemoryTree& tree) { put(tree, "main/game.txt", ":game()\r\n:edited\r\n"); },
     "",
     {"main/game.txt is the text of the program all.89g: main/game; programs go from the "
      "calculator to the PC only"},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt(-) "
     "notes/shop.txt notes/todo.txt"},
    {"a member whose text would be cut on the PC is left out, its text left as it is",
     group_in_step,
     [](MemoryTree& tree) {
       // Byte 26 on the member's second line would end its text on the PC in this mode.
       put(tree, "all.89g", calculator_group("**TI89**", " milk\r eggs" + bytes({26})));
     },
     "",
     {"all.89g: notes/todo holds the calculator's character 26 on line 2, which in this mode "
      "would end its text there on the PC; notes/todo.txt is left as it is, and the line "
      "charset=utf-8 in ti89sync.ini converts it whole"},
     "all.89g: main/game(-) all.89g: notes/shop(-) all.89g: notes/todo(-) main/game.txt "
     "notes/shop.txt notes/todo.txt"},
    {"a group file that is not whole is left out whole, a backup is named and left alone",
     pair_in_step,
     [](MemoryTree& tree) {
       // cut.89g keeps its first 200 bytes, and past.89g has entry 5 pointing one byte past its
       // end; backup.89g holds one entry of another type and is named as a backup.
       put(tree, "cut.89g", calculator_group("**TI89**", " x\r").substr(0, 200));
       put(tree, "past.89g", entry_past_end(calculator_group("**TI89**", " x\r"), 5));
       put(tree, "backup.89g",
           group_file("**TI89**", "main", {{"backup", 0x1D, bytes({0, 1, 2, 3}), 0}}));
     },
     "",
     {"left out cut.89g and every variable in it: it is cut short",
      "left out past.89g and every variable in it: an entry points past the end of the file "
      "(entry 5)",
      "backup backup.89g"},
     "notes.todo.89t notes/todo.txt"},
    {"members whose names cannot name a text are left out; an ignored member is passed over",
     pair_in_step,
     [](MemoryTree& tree) {
       // Folder entries set the folder of the entries after them: x falls under '..', and a:b and
       // skip under main.
       put(tree, "odd.89g",
           group_file("**TI89**", "main",
                      {{"..", folder_entry, "", 0},
                       {"x", text_entry, text_variable(" x"), 0},
                       {"main", folder_entry, "", 0},
                       {"a:b", text_entry, text_variable(" y"), 0},
                       {"skip", text_entry, text_variable(" z"), 0}}));
       // A member is ignored by its group file's name, a colon and the member's path.
       put(tree, ".kestrin-ignore", "odd.89g: main/skip\n");
     },
     "",
     {"left out odd.89g: ../x: the calculator folder that it records cannot be a folder here",
      "left out odd.89g: main/a:b: its name cannot be the name of a text here"},
     "notes.todo.89t notes/todo.txt"},
    {"the backup folder is never searched",
     pair_in_step,
     [](MemoryTree& tree) {
       // Files under .kbackup, however deep, are neither listed nor reported.
       put(tree, ".kbackup/20261212-150102/notes/todo.txt", "old\n");
       put(tree, ".kbackup/notes.txt", "x");
     },
     "",
     {},
     "notes.todo.89t notes/todo.txt"},
};

TEST(UpdateDecisions, EveryRuleOnATreeInMemory) {
  for (const Case& rule : cases) {
    SCOPED_TRACE(rule.rule);
    // Each case starts from a new tree and an empty record, so cases share only the character
    // mode.
    MemoryTree tree;
    set_character_mode(rule.character_mode);
    rule.before(tree);
    // Ten seconds after the files were written, their times are past the grain and trusted; a case
    // that runs at once leaves them untrusted.
    if (!rule.first_run_at_once) tree.clock += 10 * second;
    Record record;
    Outcome outcome = run_in_memory(tree, &record);
    if (rule.change) {
      // The change is stamped ten seconds later, and the second run starts from the record that
      // the first run left.
      tree.clock += 10 * second;
      rule.change(tree);
      outcome = run_in_memory(tree, &record);
    }
    EXPECT_EQ(outcome.list, rule.list);
    // The lines name paths as messages show them ("notes\\todo.txt" on
    // Windows); the change list and the record keep "/".
    std::vector<std::string> lines;
    for (const std::string& line : rule.lines) lines.push_back(shown_path(line));
    EXPECT_EQ(outcome.lines, lines);
    EXPECT_EQ(outcome.recorded, rule.recorded);
  }
  set_character_mode(CALCULATOR_BYTES);
}

// An ignore file that cannot be read, or that is no file, would let the
// files it names be converted: the search stops, with the system's reason
// where there is one.
TEST(UpdateDecisions, AnIgnoreFileThatCannotBeReadStopsTheSearch) {
  struct Case {
    const char* name;
    void (*make)(MemoryEntry* ignore);
    ScanResult result;
    int error;
  };
  // A failing read, a FIFO and a folder each take the place of the ignore file.
  const Case cases[] = {
      {"a read that fails", [](MemoryEntry* ignore) { ignore->error = EIO; },
       SCAN_IGNORE_UNREADABLE, EIO},
      {"a FIFO", [](MemoryEntry* ignore) { ignore->is_special = true; }, SCAN_IGNORE_NOT_A_FILE, 0},
      {"a folder", [](MemoryEntry* ignore) { ignore->is_folder = ignore->enterable = true; },
       SCAN_IGNORE_NOT_A_FILE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTree tree;
    pair_in_step(tree);
    put(tree, ".kestrin-ignore", "notes/todo.txt\n");
    c.make(&tree.entries[".kestrin-ignore"]);
    const DiskCalls disk = memory_disk(&tree);
    Scan scan;
    int error = 0;
    EXPECT_EQ(scan_working_folder(&disk, &scan, &error), c.result);
    // The error comes back as it was set on the entry, EIO as it stands.
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(scan.files.empty());
    // The search stops before any file is hashed or compared.
    EXPECT_EQ(tree.contents_read, 0);
  }
}

// A run right after a run that converted finds nothing, and the record it
// leaves is byte for byte the one before, so nothing needs writing.
TEST(UpdateDecisions, SecondRunFindsNothingAndKeepsTheRecord) {
  MemoryTree tree;
  pair_in_step(tree);
  put(tree, "notes/new.txt", "new\n");
  Record record;
  // The first run converts the new text, and its record, formatted, is the baseline.
  EXPECT_EQ(run_in_memory(tree, &record).list, "tnotes/new.txt\n");
  std::string after_first = format_record(record);
  // At the same clock nothing moved, so the record comes out byte for byte the same.
  Outcome again = run_in_memory(tree, &record);
  EXPECT_EQ(again.list, "");
  EXPECT_EQ(again.lines, std::vector<std::string>());
  EXPECT_EQ(format_record(record), after_first);
  // Later, every time is trusted; and then nothing moves any more.
  tree.clock += 10 * second;
  run_in_memory(tree, &record);
  std::string settled = format_record(record);
  // Once every time is trusted, the formatted record is expected to hold no ' - '.
  EXPECT_EQ(settled.find(" - "), std::string::npos) << settled;
  run_in_memory(tree, &record);
  EXPECT_EQ(format_record(record), settled);
}

// Runs until all is in step and every time is trusted, then once more:
// returns what that run decided, with the files it read counted in
// |tree.contents_read|.
Outcome run_when_settled(MemoryTree& tree, Record* record) {
  // The first run settles the folder, the second, ten seconds later, trusts the times, and the
  // third is counted from zero reads.
  run_in_memory(tree, record);
  tree.clock += 10 * second;
  run_in_memory(tree, record);
  tree.clock += 10 * second;
  tree.contents_read = 0;
  return run_in_memory(tree, record);
}

// The content rule costs nothing where nothing moved: a run that finds no
// change reads no file, and one side that changed alone is hashed, not
// compared with its pair.
TEST(UpdateDecisions, ContentsAreReadOnlyWhereSomethingMoved) {
  MemoryTree tree;
  pair_in_step(tree);
  put(tree, "notes/plan.txt", "plan\n");
  Record record;
  EXPECT_EQ(run_when_settled(tree, &record).list, "");
  EXPECT_EQ(tree.contents_read, 0);

  rewrite_keeping_time(tree, "notes/todo.txt", "eggs\n");
  // The size stays the same and the time moves by one second. The changed text is hashed once; as
  // the only changed side it is not compared with its pair, which would count two reads more.
  tree.entries["notes/todo.txt"].modified += second;
  EXPECT_EQ(run_in_memory(tree, &record).list, "tnotes/todo.txt\n");
  EXPECT_EQ(tree.contents_read, 1);
}

// The files found come in the order of their paths, whatever the order of
// their folders' names ("a-b/x.txt" comes before "a/x.txt", "a_c/x.txt"
// after it) and of the file system, so that the record is walked in step
// with them: once all is in step, a run lists nothing and reads no file.
TEST(UpdateDecisions, FilesComeInTheOrderOfTheirPaths) {
  MemoryTree tree;
  // Four folders, two names each, a text and a variable file each, give 16 files; the program
  // a.q.89p and the text the first run writes for it make 18. By byte, '-' sorts before '.' and
  // '/', and '_' after them, so a-b comes first, then a.q.89p, then a/, a_c and ab.
  for (const std::string folder : {"a_c", "ab", "a", "a-b"}) {
    for (const std::string name : {"y", "x"}) {
      put(tree, folder + "/" + name + ".txt", name + "\n");
      // folder + '/' makes variable_of_text take the whole folder name.
      put(tree, folder + "." + name + ".89t", variable_of_text(folder + "/", name + "\n"));
    }
  }
  put(tree, "a.q.89p", variable_file("a", " q" + text_end));
  Record record;
  EXPECT_EQ(run_when_settled(tree, &record).list, "");
  EXPECT_EQ(tree.contents_read, 0);
  std::vector<std::string> paths;
  for (const FileState& state : record.files) paths.push_back(state.path);
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(paths, sorted);
  EXPECT_EQ(paths.size(), 18u);
}

// A group file is read whole on every run, since its members are found in
// it, and compared by the hash of each; nothing else is read where nothing
// moved, and a backup is told by its first bytes alone.
TEST(UpdateDecisions, GroupFilesAreReadOnEveryRunAndNothingMore) {
  MemoryTree tree;
  put(tree, "notes/plan.txt", "plan\n");
  group_in_step(tree);
  // calc.89g holds a single entry of another type and is told to be a backup.
  put(tree, "calc.89g", group_file("**TI89**", "main", {{"b", 0x1D, bytes({0, 1, 2}), 0}}));
  Record record;
  run_in_memory(tree, &record);
  tree.clock += 10 * second;
  run_in_memory(tree, &record);
  for (int run = 0; run < 2; ++run) {
    tree.clock += 10 * second;
    tree.contents_read = 0;
    Outcome outcome = run_in_memory(tree, &record);
    EXPECT_EQ(outcome.list, "");
    EXPECT_EQ(outcome.lines, std::vector<std::string>{"backup calc.89g"});
    // Only all.89g is read whole; calc.89g is looked at through its first bytes, which
    // read_start_in_memory does not count.
    EXPECT_EQ(tree.contents_read, 1);
  }
}

}  // namespace
