// The backup folder of kestrin-update; see backup.h.
#include "backup.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "platform.h"
#include "record.h"

const char backup_folder_name[] = ".kbackup";

// Bytes copied and hashed at a time.
static unsigned char copy_block[65536];

// "20261212-150102": local time, so that the user finds a run by the clock.
static std::string run_folder_name(long long started) {
  time_t seconds = (time_t)(started / 1000000000LL);
  struct tm* local = localtime(&seconds);
  char name[32];
  if (!local) {
    snprintf(name, sizeof name, "%lld", (long long)seconds);
  } else {
    strftime(name, sizeof name, "%Y%m%d-%H%M%S", local);
  }
  return name;
}

// Makes |folder| unless it is a folder already. Returns 0 when it is one.
static int ensure_folder(const std::string& folder) {
  FileStatus status;
  if (file_status(folder.c_str(), &status) == 0) return status.is_folder ? 0 : -1;
  return make_folder(folder.c_str());
}

static std::string numbered(const std::string& base, int number) {
  return number == 1 ? base : base + "-" + std::to_string(number);
}

// Makes the run's own folder, named after every earlier run's of the same
// second ("-2" and so on follow the first). Pruning removes the oldest, so
// the names in use form one unbroken row, and the new name ends it.
static int make_run_folder(BackupRun* run) {
  // A backup folder that is a link would put the copies outside the working
  // folder: then nothing is kept, and so nothing is replaced.
  if (is_link(backup_folder_name) || ensure_folder(backup_folder_name) != 0) return -1;
  std::string base = std::string(backup_folder_name) + "/" + run_folder_name(run->started);
  const int most_in_a_second = 1000;
  int last_taken = 0;
  for (int number = 1; number <= most_in_a_second; ++number) {
    if (path_exists(numbered(base, number).c_str()))
      last_taken = number;
    else if (last_taken > 0)
      break;
  }
  if (last_taken == most_in_a_second) return -1;
  std::string folder = numbered(base, last_taken + 1);
  if (make_folder(folder.c_str()) != 0) return -1;
  run->folder = folder;
  return 0;
}

BackupPlace make_backup_place(BackupRun* run, const std::string& path, std::string* kept) {
  if (run->folder.empty() && make_run_folder(run) != 0) return PLACE_NOT_MADE;
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (ensure_folder(run->folder + "/" + path.substr(0, slash)) != 0) return PLACE_NOT_MADE;
  }
  *kept = run->folder + "/" + path;
  return PLACE_MADE;
}

static int open_for_reading(Stream* file, const char* path, int in_start_dir) {
  return in_start_dir ? stream_open_at_start(file, path, "rb") : stream_open(file, path, "rb");
}

SumResult sum_file(const char* path, int in_start_dir, FileSum* sum) {
  Stream file;
  if (open_for_reading(&file, path, in_start_dir) != 0) return SUM_FILE_MISSING;
  sum->size = 0;
  sum->hash = hash_start;
  for (int count; (count = stream_read(&file, copy_block, (int)sizeof copy_block)) > 0;) {
    sum->size += count;
    sum->hash = hash_bytes(sum->hash, copy_block, (size_t)count);
  }
  stream_close(&file);
  return file.read_failed ? SUM_FAILED : SUM_TAKEN;
}

SumResult copy_to_backup(BackupRun* run, const char* path, int in_start_dir,
                         const std::string& kept, FileSum* sum) {
  Stream from;
  if (open_for_reading(&from, path, in_start_dir) != 0) return SUM_FILE_MISSING;
  Stream to;
  if (stream_open_at_start(&to, kept.c_str(), "wb") != 0) {
    stream_close(&from);
    return SUM_FAILED;
  }
  sum->size = 0;
  sum->hash = hash_start;
  bool written = true;
  for (int count;
       written && (count = stream_read(&from, copy_block, (int)sizeof copy_block)) > 0;) {
    sum->size += count;
    sum->hash = hash_bytes(sum->hash, copy_block, (size_t)count);
    written = stream_write(&to, copy_block, count) == 0;
  }
  stream_close(&from);
  if (written && !from.read_failed && stream_finish(&to) == 0) {
    ++run->files_kept;
    return SUM_TAKEN;
  }
  stream_close(&to);
  return SUM_FAILED;
}

int drop_backup_run_if_empty(BackupRun* run) {
  if (run->folder.empty() || run->files_kept > 0) return 0;
  if (remove_folder_tree(run->folder.c_str()) != 0) return -1;
  run->folder.clear();
  return 0;
}

// A name that a run gave its folder: digits and dashes only.
static bool is_run_folder_name(const char* name) {
  if (!*name) return false;
  for (const char* at = name; *at; ++at) {
    if (!(*at >= '0' && *at <= '9') && *at != '-') return false;
  }
  return true;
}

int prune_backups(int keep) {
  // Never prune through a link: the folders it leads to are not ours.
  if (is_link(backup_folder_name) || enter_subfolder(backup_folder_name) != 0) return 0;
  std::vector<std::string> runs;
  DirSearch search;
  if (dir_search_first(&search, "*") == 0) {
    do {
      FileStatus status;
      if (is_run_folder_name(search.name) && file_status(search.name, &status) == 0 &&
          status.is_folder)
        runs.push_back(search.name);
    } while (dir_search_next(&search) == 0);
    dir_search_close(&search);
  }
  if (return_to_start_dir() != 0) return 1;
  // "-2" and later follow the first folder of the same second.
  std::sort(runs.begin(), runs.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() && a.compare(0, 15, b, 0, 15) == 0 ? a.size() < b.size() : a < b;
  });
  int failed = 0;
  for (size_t at = 0; at + keep < runs.size(); ++at) {
    std::string folder = std::string(backup_folder_name) + "/" + runs[at];
    if (remove_folder_tree(folder.c_str()) != 0) ++failed;
  }
  return failed;
}
