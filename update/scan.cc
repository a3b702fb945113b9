// Finding the texts and variable files, and the platform's side of the
// table of calls; see scan.h.
#include "scan.h"

#include <string.h>

#include <algorithm>
#include <unordered_set>

#include "agree.h"
#include "backup.h"
#include "convert.h"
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

static int list_on_disk(void*, const char* folder, const char* pattern,
                        std::vector<std::string>* names) {
  names->clear();
  if (folder[0] != '\0' && enter_subfolder(folder) != 0) return LISTING_NOT_ENTERED;
  DirSearch search;
  if (dir_search_first(&search, pattern) == 0) {
    do names->push_back(search.name);
    while (dir_search_next(&search) == 0);
    dir_search_close(&search);
  }
  if (folder[0] != '\0' && return_to_start_dir() != 0) return LISTING_LOST;
  return LISTING_DONE;
}

static int status_on_disk(void*, const char* path, FileStatus* status) {
  return file_status(path, status);
}

static int content_hash_on_disk(void*, const char* path, unsigned long long* hash) {
  FileSum sum;
  if (sum_file(path, 0, &sum) != SUM_TAKEN) return -1;
  *hash = sum.hash;
  return 0;
}

static int read_start_on_disk(void*, const char* path, unsigned char* bytes, int size) {
  Stream file;
  if (stream_open(&file, path, "rb") != 0) return -1;
  int count = stream_read(&file, bytes, size);
  stream_close(&file);
  return file.read_failed ? -1 : count;
}

static int sides_agree_on_disk(void*, const char* text_path, const char* variable_path) {
  return sides_agree(text_path, variable_path) == SIDES_AGREE ? 1 : 0;
}

static long long now_on_disk(void*) { return current_time(); }

const DiskCalls platform_disk = {nullptr,
                                 list_on_disk,
                                 status_on_disk,
                                 content_hash_on_disk,
                                 read_start_on_disk,
                                 sides_agree_on_disk,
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

typedef std::vector<std::string> Patterns;

// The search pattern of the files of |kind| of the folder's model: "*.89t".
static std::string pattern_of(int kind) { return std::string("*") + model_extension(kind); }

// The patterns of the ignore file; none when there is none.
static Patterns read_ignore_file(const DiskCalls* disk) {
  Patterns patterns;
  FileStatus status;
  if (disk->status(disk->context, ignore_file_name, &status) != 0 || status.is_folder ||
      status.is_special || status.size <= 0 || status.size > (1 << 30))
    return patterns;
  std::vector<unsigned char> bytes((size_t)status.size);
  int count = disk->read_start(disk->context, ignore_file_name, bytes.data(), (int)bytes.size());
  if (count <= 0) return patterns;
  std::string text((const char*)bytes.data(), (size_t)count);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Written on Windows, a line ends in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') patterns.push_back(line);
    start = end + 1;
  }
  return patterns;
}

static bool is_ignored(const Patterns& patterns, const std::string& path) {
  for (const std::string& pattern : patterns) {
    // "*" matches "/" too, and the case of names counts.
    if (wildcard_matches(pattern.c_str(), path.c_str(), 0)) return true;
  }
  return false;
}

static void leave_out(Scan* scan, const std::string& path, LeftOutReason reason) {
  scan->left_out.push_back(LeftOut{path, reason});
}

static void add_found(Scan* scan, const std::string& path, FileSide side,
                      const FileStatus& status) {
  scan->files.push_back(FoundFile{path, side, status.size, status.modified});
}

// The variable files of the working folder; each name found as a file goes
// into |variable_names|.
static void find_variable_files(const DiskCalls* disk, const Patterns& ignored, Scan* scan,
                                std::unordered_set<std::string>* variable_names) {
  std::vector<std::string> names;
  for (int kind : {TEXT_VARIABLE_FILE, PROGRAM_FILE}) {
    disk->list(disk->context, "", pattern_of(kind).c_str(), &names);
    for (const std::string& name : names) {
      FileStatus status;
      if (disk->status(disk->context, name.c_str(), &status) != 0 || status.is_folder) continue;
      variable_names->insert(name);
      if (is_ignored(ignored, name)) continue;
      if (status.is_special)
        leave_out(scan, name, NOT_A_PLAIN_FILE);
      else if (!is_listable_name(name.c_str()))
        leave_out(scan, name, NAME_NOT_LISTABLE);
      else if ((int)name.size() + 1 > longest_list_line)
        leave_out(scan, name, NAME_TOO_LONG_FOR_LIST);
      else
        add_found(scan, name, VARIABLE_SIDE, status);
    }
  }
}

static LeftOutReason reason_of_names(int check) {
  switch (check) {
    case TEXT_STEM_TOO_LONG: return TEXT_STEM_NAME_TOO_LONG;
    case TEXT_STEM_HAS_FOLDER_PART: return TEXT_STEM_NAME_WITH_FOLDER;
    case TEXT_FOLDER_TOO_LONG: return TEXT_FOLDER_NAME_TOO_LONG;
    default: return TEXT_FOLDER_NAME_UNUSABLE;
  }
}

// The texts of the sub-folder |folder|.
static ScanResult find_texts_of_folder(const DiskCalls* disk, const Patterns& ignored,
                                       const std::string& folder, Scan* scan) {
  std::vector<std::string> texts;
  int listed = disk->list(disk->context, folder.c_str(), "*.txt", &texts);
  if (listed == LISTING_LOST) return SCAN_LOST;
  if (listed == LISTING_NOT_ENTERED) {
    leave_out(scan, folder, FOLDER_NOT_ENTERED);
    return SCAN_DONE;
  }
  // Only where a program lies is there a program to look for beside a text.
  std::vector<std::string> programs;
  if (!texts.empty() && disk->list(disk->context, folder.c_str(), pattern_of(PROGRAM_FILE).c_str(),
                                   &programs) == LISTING_LOST)
    return SCAN_LOST;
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

// True when |name| is a text variable or a program file of a calculator
// model other than the folder's.
static bool is_other_models_variable_file(const char* name) {
  int model, kind;
  return model_of_file_name(name, &model, &kind) && model != calculator_model() &&
         (kind == TEXT_VARIABLE_FILE || kind == PROGRAM_FILE);
}

ScanResult scan_working_folder(const DiskCalls* disk, Scan* scan) {
  scan->files.clear();
  scan->left_out.clear();
  scan->other_models_files.clear();
  Patterns ignored = read_ignore_file(disk);
  std::unordered_set<std::string> variable_names;
  find_variable_files(disk, ignored, scan, &variable_names);

  std::vector<std::string> names;
  disk->list(disk->context, "", "*", &names);
  std::vector<std::string> folders;
  for (const std::string& name : names) {
    // A variable file is no folder: it needs no second look. The backup
    // folder holds old versions, which must never be converted; like any
    // hidden folder (.git), it is passed over without a word.
    if (variable_names.count(name) || name == backup_folder_name ||
        check_folder_name(name.c_str()) == TEXT_FOLDER_HIDDEN || is_ignored(ignored, name))
      continue;
    FileStatus status;
    if (disk->status(disk->context, name.c_str(), &status) != 0) continue;
    if (status.is_folder)
      folders.push_back(name);
    else if (is_other_models_variable_file(name.c_str()))
      scan->other_models_files.push_back(name);
  }
  for (const std::string& folder : folders) {
    if (find_texts_of_folder(disk, ignored, folder, scan) != SCAN_DONE) return SCAN_LOST;
  }
  std::sort(scan->files.begin(), scan->files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  std::sort(scan->other_models_files.begin(), scan->other_models_files.end());
  return SCAN_DONE;
}
