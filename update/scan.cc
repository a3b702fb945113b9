// Finding the texts and variable files, and the platform's side of the
// table of calls; see scan.h.
#include "scan.h"

#include <string.h>

#include <algorithm>
#include <unordered_set>

#include "agree.h"
#include "backup.h"
#include "convert.h"
#include "groups.h"
#include "model.h"
#include "record.h"

const char ignore_file_name[] = ".kestrin-ignore";

// Kestrin reads at most this many characters of a change-list line.
static const int longest_list_line = 128;

// ---- The working folder through the platform layer --------------------------

std::string platform_path(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '/', path_separator);
  return native;
}

// A SearchMatch: the name goes to the list of its pattern.
static void add_match(void* context, int pattern, const char* name) {
  ((std::vector<std::string>*)context)[pattern].push_back(name);
}

static int list_on_disk(void*, const char* folder, const char* const* patterns, int count,
                        std::vector<std::string>* names, int* error) {
  for (int pattern = 0; pattern < count; ++pattern) names[pattern].clear();
  clear_system_error();
  if (folder[0] != '\0' && enter_subfolder(folder) != 0) {
    *error = system_error();
    return LISTING_NOT_ENTERED;
  }
  dir_search_each(patterns, count, add_match, names);
  clear_system_error();
  if (folder[0] != '\0' && return_to_start_dir() != 0) {
    *error = system_error();
    return LISTING_LOST;
  }
  return LISTING_DONE;
}

static int status_on_disk(void*, const char* path, FileStatus* status) {
  return file_status(path, status);
}

// A file read whole passes through here.
static unsigned char content_block[stream_buffer_size];

static int read_content_on_disk(void*, const char* path, ContentSink sink, void* sink_context,
                                int* error) {
  Stream file;
  clear_system_error();
  if (stream_open(&file, path, "rb") != 0) {
    *error = system_error();
    return -1;
  }
  for (int count; (count = stream_read(&file, content_block, (int)sizeof content_block)) > 0;)
    sink(sink_context, content_block, count);
  stream_close(&file);
  *error = file.error;
  return file.read_failed ? -1 : 0;
}

static int read_start_on_disk(void*, const char* path, unsigned char* bytes, int size, int* error) {
  Stream file;
  clear_system_error();
  if (stream_open(&file, path, "rb") != 0) {
    *error = system_error();
    return -1;
  }
  int count = stream_read(&file, bytes, size);
  stream_close(&file);
  *error = file.error;
  return file.read_failed ? -1 : count;
}

static int sides_agree_on_disk(void*, const char* text_path, const char* variable_path,
                               const FoundMember* member) {
  return sides_agree(text_path, variable_path, member) == SIDES_AGREE ? 1 : 0;
}

// A TextAreaSink that takes the bytes and does nothing with them.
static int pass_bytes_over(void*, const unsigned char*, int) { return 0; }

static int text_refused_on_disk(void*, const char* text_path, std::string* problem) {
  const char* slash = strchr(text_path, '/');
  if (!slash) return 0;
  std::string folder(text_path, (size_t)(slash - text_path));
  if (variable_file_of(folder.c_str(), slash + 1, pass_bytes_over, nullptr) != TEXT_AREA_REFUSED)
    return 0;
  *problem = conversion_problem;
  return 1;
}

static long long now_on_disk(void*) { return current_time(); }

const DiskCalls platform_disk = {nullptr,
                                 list_on_disk,
                                 status_on_disk,
                                 read_content_on_disk,
                                 read_start_on_disk,
                                 sides_agree_on_disk,
                                 text_refused_on_disk,
                                 now_on_disk};

// ---- The search ---------------------------------------------------------------

// A name that a change-list line carries unchanged and that kestrin reads as
// a name of one file in its folder.
static bool is_listable_name(const char* name) {
  for (const unsigned char* at = (const unsigned char*)name; *at; ++at) {
    if (*at < 32 || *at == '/' || *at == '\\') return false;
  }
  return true;
}

// The search pattern of the files of |kind| of the folder's model: "*.89t".
static std::string pattern_of(int kind) { return std::string("*") + model_extension(kind); }

void append_content(void* context, const unsigned char* bytes, int count) {
  ((std::string*)context)->append((const char*)bytes, (size_t)count);
}

// Reads the patterns of the ignore file into |patterns|: none when there is
// none. Returns SCAN_DONE; otherwise the files it names would be converted:
// SCAN_IGNORE_UNREADABLE when it cannot be read, with the system's reason
// in |*error|, and SCAN_IGNORE_NOT_A_FILE when a folder, a FIFO, a socket or
// a device bears its name (never opened).
static ScanResult read_ignore_file(const DiskCalls* disk, Patterns* patterns, int* error) {
  patterns->clear();
  FileStatus status;
  if (disk->status(disk->context, ignore_file_name, &status) != 0) return SCAN_DONE;
  if (status.is_folder || status.is_special) return SCAN_IGNORE_NOT_A_FILE;
  std::string text;
  if (disk->read_content(disk->context, ignore_file_name, append_content, &text, error) != 0)
    return SCAN_IGNORE_UNREADABLE;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Written on Windows, a line ends in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') patterns->push_back(line);
    start = end + 1;
  }
  return SCAN_DONE;
}

bool is_ignored(const Patterns& patterns, const std::string& path) {
  for (const std::string& pattern : patterns) {
    if (wildcard_matches(pattern.c_str(), path.c_str(), 0)) return true;
  }
  return false;
}

static void leave_out(Scan* scan, const std::string& path, LeftOutReason reason, int error = 0) {
  scan->left_out.push_back(LeftOut{path, reason, {}, error, ContentFault()});
}

static bool by_path(const FoundFile& a, const FoundFile& b) { return a.path < b.path; }

static void add_found(Scan* scan, const std::string& path, FileSide side,
                      const FileStatus& status) {
  scan->files.push_back(FoundFile{path, side, status.size, status.modified});
}

// Whether the file |name| of the working folder, a variable file or a group
// file by its name, may be watched: a plain file whose name a change-list
// line carries. Leaves it out otherwise.
static bool may_watch(Scan* scan, const std::string& name, const FileStatus& status) {
  if (status.is_special)
    leave_out(scan, name, NOT_A_PLAIN_FILE);
  else if (!is_listable_name(name.c_str()))
    leave_out(scan, name, NAME_NOT_LISTABLE);
  else if ((int)name.size() + 1 > longest_list_line)
    leave_out(scan, name, NAME_TOO_LONG_FOR_LIST);
  else
    return true;
  return false;
}

// The variable files of the working folder, from the names that its text
// variable and program patterns matched (|names_of_kind|, in that order);
// each name found as a file goes into |variable_names|.
static void find_variable_files(const DiskCalls* disk, const Patterns& ignored,
                                std::vector<std::string>* names_of_kind, Scan* scan,
                                std::unordered_set<std::string>* variable_names) {
  // Found in the order of their names: those of each kind sorted, then
  // merged.
  std::vector<std::string>& texts = names_of_kind[0];
  std::vector<std::string>& programs = names_of_kind[1];
  std::sort(texts.begin(), texts.end());
  std::sort(programs.begin(), programs.end());
  std::vector<std::string> names(texts.size() + programs.size());
  std::merge(std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()),
             std::make_move_iterator(programs.begin()), std::make_move_iterator(programs.end()),
             names.begin());
  for (const std::string& name : names) {
    FileStatus status;
    if (disk->status(disk->context, name.c_str(), &status) != 0 || status.is_folder) continue;
    variable_names->insert(name);
    if (!is_ignored(ignored, name) && may_watch(scan, name, status))
      add_found(scan, name, VARIABLE_SIDE, status);
  }
}

static LeftOutReason reason_of_names(int check) {
  switch (check) {
    case TEXT_STEM_TOO_LONG: return TEXT_STEM_NAME_TOO_LONG;
    case TEXT_STEM_HAS_FOLDER_PART: return TEXT_STEM_NAME_WITH_FOLDER;
    case TEXT_FOLDER_TOO_LONG: return TEXT_FOLDER_NAME_TOO_LONG;
    case TEXT_FOLDER_HAS_DOT: return TEXT_FOLDER_NAME_WITH_DOT;
    default: return TEXT_FOLDER_NAME_UNUSABLE;
  }
}

// The texts of the sub-folder |folder|, in the order of their names.
static ScanResult find_texts_of_folder(const DiskCalls* disk, const Patterns& ignored,
                                       const std::string& folder, Scan* scan, int* error) {
  const std::string program_pattern = pattern_of(PROGRAM_FILE);
  const char* const patterns[] = {"*.txt", program_pattern.c_str()};
  std::vector<std::string> names[2];
  int listed = disk->list(disk->context, folder.c_str(), patterns, 2, names, error);
  if (listed == LISTING_LOST) return SCAN_LOST;
  if (listed == LISTING_NOT_ENTERED) {
    leave_out(scan, folder, FOLDER_NOT_ENTERED, *error);
    return SCAN_DONE;
  }
  std::vector<std::string>& texts = names[0];
  // Only where a program lies is there a program to look for beside a text.
  const std::vector<std::string>& programs = names[1];
  std::sort(texts.begin(), texts.end());
  for (const std::string& name : texts) {
    std::string path = folder + "/" + name;
    if (is_ignored(ignored, path)) continue;
    FileStatus status;
    if (disk->status(disk->context, path.c_str(), &status) != 0 || status.is_folder) continue;
    if (status.is_special) {
      leave_out(scan, path, NOT_A_PLAIN_FILE);
      continue;
    }
    if (!is_listable_name(name.c_str())) {
      leave_out(scan, path, NAME_NOT_LISTABLE);
      continue;
    }
    int check = check_text_names(folder.c_str(), name.c_str());
    if (check != TEXT_NAMES_ACCEPTED) {
      leave_out(scan, path, reason_of_names(check));
      continue;
    }
    // A program of the same name beside a text takes its place: the
    // conversion passes over such a text without a word, and so do we.
    if (!programs.empty()) {
      std::string program = path.substr(0, path.rfind('.')) + model_extension(PROGRAM_FILE);
      FileStatus program_status;
      if (disk->status(disk->context, program.c_str(), &program_status) == 0 &&
          !program_status.is_folder && !program_status.is_special)
        continue;
    }
    add_found(scan, path, TEXT_SIDE, status);
  }
  return SCAN_DONE;
}

// True when |name| is a text variable, program or group file of a
// calculator model other than the folder's.
static bool is_other_models_variable_file(const char* name) {
  int model, kind;
  return model_of_file_name(name, &model, &kind) && model != calculator_model();
}

std::string folded(const std::string& path) {
  std::string folded = path;
  for (char& letter : folded) {
    if (letter >= 'A' && letter <= 'Z') letter = (char)(letter - 'A' + 'a');
  }
  return folded;
}

// Whether |path| holds a letter A to Z.
static bool has_capital(const std::string& path) {
  for (char letter : path) {
    if (letter >= 'A' && letter <= 'Z') return true;
  }
  return false;
}

// Texts whose paths fold alike would write one variable file (on Windows,
// one name): each such set is left out in one LeftOut, none of them found.
// The order of the files stays.
static void leave_out_case_sets(Scan* scan) {
  // Two paths fold alike only where one of them holds a capital letter: the
  // texts whose folds are among those of such paths are sorted by fold.
  std::unordered_set<std::string> capital_folds;
  for (const FoundFile& file : scan->files) {
    if (file.side == TEXT_SIDE && has_capital(file.path)) capital_folds.insert(folded(file.path));
  }
  if (capital_folds.empty()) return;
  std::vector<std::pair<std::string, size_t>> by_fold;
  for (size_t at = 0; at < scan->files.size(); ++at) {
    if (scan->files[at].side != TEXT_SIDE) continue;
    std::string fold = folded(scan->files[at].path);
    if (capital_folds.count(fold)) by_fold.emplace_back(fold, at);
  }
  std::sort(by_fold.begin(), by_fold.end());
  std::vector<bool> in_a_set(scan->files.size(), false);
  for (size_t first = 0; first < by_fold.size();) {
    size_t end = first + 1;
    while (end < by_fold.size() && by_fold[end].first == by_fold[first].first) ++end;
    if (end - first > 1) {
      std::vector<std::string> paths;
      for (size_t at = first; at < end; ++at) {
        paths.push_back(scan->files[by_fold[at].second].path);
        in_a_set[by_fold[at].second] = true;
      }
      std::sort(paths.begin(), paths.end());
      leave_out(scan, paths[0], TEXT_NAMES_DIFFER_IN_CASE);
      scan->left_out.back().others.assign(paths.begin() + 1, paths.end());
    }
    first = end;
  }
  size_t kept = 0;
  for (size_t at = 0; at < scan->files.size(); ++at) {
    if (!in_a_set[at]) scan->files[kept++] = scan->files[at];
  }
  scan->files.resize(kept);
}

ScanResult scan_working_folder(const DiskCalls* disk, Scan* scan, int* error) {
  scan->files.clear();
  scan->left_out.clear();
  scan->other_models_files.clear();
  scan->groups.clear();
  scan->members.clear();
  scan->backups.clear();
  *error = 0;
  Patterns ignored;
  ScanResult ignore_read = read_ignore_file(disk, &ignored, error);
  if (ignore_read != SCAN_DONE) return ignore_read;
  // One look at the working folder: its variable files, and every name for
  // the folders among them.
  const std::string text_pattern = pattern_of(TEXT_VARIABLE_FILE);
  const std::string program_pattern = pattern_of(PROGRAM_FILE);
  const char* const patterns[] = {text_pattern.c_str(), program_pattern.c_str(), "*"};
  std::vector<std::string> names[3];
  disk->list(disk->context, "", patterns, 3, names, error);
  std::unordered_set<std::string> variable_names;
  find_variable_files(disk, ignored, names, scan, &variable_names);
  // The variable files, then the texts, each sorted as they are found.
  size_t variable_count = scan->files.size();

  std::vector<std::string> folders;
  std::vector<FoundFile> groups;
  for (const std::string& name : names[2]) {
    // A variable file is no folder: it needs no second look. The backup
    // folder holds old versions, which must never be converted; like any
    // hidden folder (.git), it is passed over without a word.
    if (variable_names.count(name) || name == backup_folder_name ||
        check_folder_name(name.c_str()) == TEXT_FOLDER_HIDDEN || is_ignored(ignored, name))
      continue;
    FileStatus status;
    if (disk->status(disk->context, name.c_str(), &status) != 0) continue;
    if (status.is_folder) {
      folders.push_back(name);
    } else if (is_group_file_name(name.c_str())) {
      if (may_watch(scan, name, status))
        groups.push_back(FoundFile{name, VARIABLE_SIDE, status.size, status.modified});
    } else if (is_other_models_variable_file(name.c_str())) {
      scan->other_models_files.push_back(name);
    }
  }
  // In the order of their paths: a folder's name and the separator first,
  // so that "a-b/x.txt" comes before "a/y.txt" as in byte order.
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a + "/" < b + "/"; });
  for (const std::string& folder : folders) {
    if (find_texts_of_folder(disk, ignored, folder, scan, error) != SCAN_DONE) return SCAN_LOST;
  }
  std::inplace_merge(scan->files.begin(), scan->files.begin() + (long)variable_count,
                     scan->files.end(), by_path);
  leave_out_case_sets(scan);
  *error = 0;
  std::sort(scan->other_models_files.begin(), scan->other_models_files.end());
  find_group_members(disk, ignored, groups, scan);
  return SCAN_DONE;
}
