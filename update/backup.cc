// The backup folder of kestrin-update; see backup.h.
#include "backup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <set>

#include "platform.h"
#include "record.h"

const char backup_folder_name[] = ".kbackup";
const char compare_folder_name[] = ".compare";

// Bytes hashed at a time.
static unsigned char sum_block[65536];

// ---- Run folders and their order --------------------------------------------

// Reads the digits at |*at|, moving past them. Returns their count.
static int skip_digits(const char** at) {
  int count = 0;
  for (; **at >= '0' && **at <= '9'; ++*at) ++count;
  return count;
}

// True when |name| is a counted run's ("000042-20261212-140102Z"), with its
// counter in |*counter|.
static bool counted_run(const char* name, long long* counter) {
  const char* at = name;
  int digits = skip_digits(&at);
  if (digits == 0 || digits > 15 || *at++ != '-' || skip_digits(&at) != 8 || *at++ != '-' ||
      skip_digits(&at) != 6 || strcmp(at, "Z") != 0)
    return false;
  *counter = strtoll(name, nullptr, 10);
  return true;
}

// True when |name| is the name of a run folder that an earlier version
// named after the local clock: digits and dashes only.
static bool clock_named_run(const char* name) {
  if (!*name) return false;
  for (const char* at = name; *at; ++at) {
    if (!(*at >= '0' && *at <= '9') && *at != '-') return false;
  }
  return true;
}

// The order of run folders: those named after the clock first, by their
// names ("-2" and later after the first of the same second), then the
// counted ones by their counters.
static bool runs_in_order(const std::string& a, const std::string& b) {
  long long count_a = 0, count_b = 0;
  bool counted_a = counted_run(a.c_str(), &count_a);
  bool counted_b = counted_run(b.c_str(), &count_b);
  if (counted_a != counted_b) return counted_b;
  if (counted_a) return count_a != count_b ? count_a < count_b : a < b;
  return a.size() != b.size() && a.compare(0, 15, b, 0, 15) == 0 ? a.size() < b.size() : a < b;
}

std::vector<std::string> backup_runs() {
  std::vector<std::string> runs;
  // Never through a link: the folders it leads to are not ours.
  if (is_link(backup_folder_name) || change_dir(backup_folder_name) != 0) {
    return_to_start_dir();
    return runs;
  }
  DirSearch search;
  if (dir_search_first(&search, "*") == 0) {
    do {
      FileStatus status;
      long long counter;
      if ((counted_run(search.name, &counter) || clock_named_run(search.name)) &&
          !is_link(search.name) && file_status(search.name, &status) == 0 && status.is_folder)
        runs.push_back(search.name);
    } while (dir_search_next(&search) == 0);
    dir_search_close(&search);
  }
  return_to_start_dir();
  std::sort(runs.begin(), runs.end(), runs_in_order);
  return runs;
}

bool names_run(const std::string& run, const std::string& given) {
  if (run == given) return true;
  long long counter;
  const char* at = given.c_str();
  return counted_run(run.c_str(), &counter) && skip_digits(&at) > 0 && *at == '\0' &&
         given.size() <= 15 && strtoll(given.c_str(), nullptr, 10) == counter;
}

// The name of the run after the counted run |last| (0: none yet) that
// started at |started|: "000042-20261212-140102Z".
static std::string run_folder_name(long long last, long long started) {
  time_t seconds = (time_t)(started / 1000000000LL);
  struct tm* utc = gmtime(&seconds);
  char time_text[32] = "00000000-000000";
  if (utc) strftime(time_text, sizeof time_text, "%Y%m%d-%H%M%S", utc);
  char name[64];
  snprintf(name, sizeof name, "%06lld-%sZ", last + 1, time_text);
  return name;
}

// Makes |folder| unless it is a folder already, noting it in |run| when it
// made it. Returns 0 when it is one.
static int ensure_folder(BackupRun* run, const std::string& folder) {
  FileStatus status;
  if (file_status(folder.c_str(), &status) == 0) return status.is_folder ? 0 : -1;
  if (make_folder(folder.c_str()) != 0) return -1;
  run->made.push_back(folder);
  return 0;
}

// Makes the run's own folder, its counter one past the highest in use.
static int make_run_folder(BackupRun* run) {
  // A backup folder that is a link would put the copies outside the working
  // folder: then nothing is kept, and so nothing is replaced.
  if (is_link(backup_folder_name) || ensure_folder(run, backup_folder_name) != 0) return -1;
  long long last = 0;
  for (const std::string& name : backup_runs()) {
    long long counter;
    if (counted_run(name.c_str(), &counter)) last = std::max(last, counter);
  }
  std::string folder = std::string(backup_folder_name) + "/" + run_folder_name(last, run->started);
  if (make_folder(folder.c_str()) != 0) return -1;
  run->made.push_back(folder);
  run->folder = folder;
  return 0;
}

BackupPlace make_backup_place(BackupRun* run, const std::string& path, std::string* kept) {
  if (run->folder.empty() && make_run_folder(run) != 0) return PLACE_NOT_MADE;
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (ensure_folder(run, run->folder + "/" + path.substr(0, slash)) != 0) return PLACE_NOT_MADE;
  }
  *kept = run->folder + "/" + path;
  return PLACE_MADE;
}

void drop_empty_backup_folders(BackupRun* run) {
  for (size_t at = run->made.size(); at-- > 0;) {
    if (remove_empty_folder(run->made[at].c_str()) == 0 && run->made[at] == run->folder)
      run->folder.clear();
  }
  run->made.clear();
}

// ---- What is kept --------------------------------------------------------------

static int open_for_reading(Stream* file, const char* path, int in_start_dir) {
  return in_start_dir ? stream_open_at_start(file, path, "rb") : stream_open(file, path, "rb");
}

SumResult sum_file(const char* path, int in_start_dir, FileSum* sum) {
  Stream file;
  if (open_for_reading(&file, path, in_start_dir) != 0) return SUM_FILE_MISSING;
  sum->size = 0;
  sum->hash = hash_start;
  for (int count; (count = stream_read(&file, sum_block, (int)sizeof sum_block)) > 0;) {
    sum->size += count;
    sum->hash = hash_bytes(sum->hash, sum_block, (size_t)count);
  }
  stream_close(&file);
  return file.read_failed ? SUM_FAILED : SUM_TAKEN;
}

// What a folder of the backup holds, below it.
struct FolderContents {
  std::vector<std::string> files;    // "notes/todo.txt"; links too, never followed
  std::vector<std::string> folders;  // "notes", each before those in it
};

// Adds what the folder |below| (from |root|, "" for |root| itself) holds to
// |contents|, looking from the working folder each time.
static void add_contents(const std::string& root, const std::string& below,
                         FolderContents* contents) {
  std::string here = below.empty() ? root : root + "/" + below;
  std::vector<std::string> folders;
  if (change_dir(here.c_str()) == 0) {
    DirSearch search;
    if (dir_search_first(&search, "*") == 0) {
      do {
        std::string path = below.empty() ? search.name : below + "/" + search.name;
        FileStatus status;
        if (!is_link(search.name) && file_status(search.name, &status) == 0 && status.is_folder)
          folders.push_back(path);
        else
          contents->files.push_back(path);
      } while (dir_search_next(&search) == 0);
      dir_search_close(&search);
    }
  }
  return_to_start_dir();
  for (const std::string& folder : folders) {
    contents->folders.push_back(folder);
    add_contents(root, folder, contents);
  }
}

static bool is_temporary(const std::string& path) {
  size_t length = strlen(temporary_suffix);
  return path.size() >= length && path.compare(path.size() - length, length, temporary_suffix) == 0;
}

std::vector<KeptFile> kept_files() {
  std::vector<KeptFile> kept;
  const std::string compare_prefix = std::string(compare_folder_name) + "/";
  std::vector<std::string> runs = backup_runs();
  for (size_t at = runs.size(); at-- > 0;) {
    std::string folder = std::string(backup_folder_name) + "/" + runs[at];
    FolderContents contents;
    add_contents(folder, "", &contents);
    std::sort(contents.files.begin(), contents.files.end());
    for (const std::string& path : contents.files) {
      if (is_temporary(path)) continue;
      // A link that leads nowhere is kept all the same, with nothing to show.
      FileStatus status = FileStatus();
      file_status((folder + "/" + path).c_str(), &status);
      bool compare_copy = path.compare(0, compare_prefix.size(), compare_prefix) == 0;
      kept.push_back(KeptFile{runs[at], compare_copy ? path.substr(compare_prefix.size()) : path,
                              compare_copy, status.size, status.modified});
    }
  }
  return kept;
}

std::string newest_kept(const std::string& path) {
  std::vector<std::string> runs = backup_runs();
  for (size_t at = runs.size(); at-- > 0;) {
    std::string kept = std::string(backup_folder_name) + "/" + runs[at] + "/" + path;
    FileStatus status;
    if (file_status(kept.c_str(), &status) == 0 && !status.is_folder) return kept;
  }
  return "";
}

// ---- Pruning --------------------------------------------------------------------

int prune_backups(const std::string& own, int keep) {
  std::vector<std::string> runs = backup_runs();
  if (runs.size() <= (size_t)keep) return 0;
  // The paths of which a newer run keeps a copy, gathered from the newest
  // run back.
  std::set<std::string> newer;
  int failed = 0;
  for (size_t at = runs.size(); at-- > 0;) {
    std::string folder = std::string(backup_folder_name) + "/" + runs[at];
    FolderContents contents;
    add_contents(folder, "", &contents);
    bool needed = at + keep >= runs.size() || folder == own;
    bool holds_newest = false;
    for (const std::string& path : contents.files) {
      if (needed || (!is_temporary(path) && !newer.count(path))) {
        holds_newest = holds_newest || !needed;
        if (!is_temporary(path)) newer.insert(path);
      } else if (remove_file((folder + "/" + path).c_str()) != 0) {
        ++failed;
      }
    }
    if (needed) continue;
    for (size_t inner = contents.folders.size(); inner-- > 0;)
      remove_empty_folder((folder + "/" + contents.folders[inner]).c_str());
    if (!holds_newest && remove_empty_folder(folder.c_str()) != 0) ++failed;
  }
  return failed;
}
