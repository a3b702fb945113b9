// Putting a kept version back; see restore.h.
#include "restore.h"

#include <string.h>

#include "guard.h"
#include "platform.h"
#include "scan.h"

// True when |path| may name a file of the working folder: a name, or a
// folder and a name, neither of them "", "." or "..", with no separator but
// "/" and no drive. No text lies in a hidden folder (nor, then, does a
// compare copy of the backup folder count as one).
static bool names_a_file_here(const std::string& path) {
  size_t slash = path.find('/');
  if (slash != std::string::npos && path.find('/', slash + 1) != std::string::npos) return false;
  if (slash != std::string::npos && path[0] == '.') return false;
  std::string parts[] = {path.substr(0, slash),
                         slash == std::string::npos ? "name" : path.substr(slash + 1)};
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  for (char byte : path) {
    if (byte == ':' || (byte != '/' && strchr(path_separators, byte))) return false;
  }
  return true;
}

// The kept version of |path| that |run| names, or the newest; "" when none.
static std::string kept_version(const std::string& path, const std::string& run) {
  if (run.empty()) return newest_kept(path);
  for (const std::string& name : backup_runs()) {
    std::string kept = std::string(backup_folder_name) + "/" + name + "/" + path;
    FileStatus status;
    if (names_run(name, run) && file_status(kept.c_str(), &status) == 0 && !status.is_folder)
      return kept;
  }
  return "";
}

static Stream from_file;
static Stream to_file;
static unsigned char copy_block[65536];

// Copies |from| whole over |to| (both from the working folder) through a
// written stream. Returns 0, or the system's error (-1 where it gave none).
static int copy_over(const std::string& from, const std::string& to) {
  clear_system_error();
  if (stream_open(&from_file, platform_path(from).c_str(), "rb") != 0)
    return system_error() ? system_error() : -1;
  int error = 0;
  if (stream_open(&to_file, platform_path(to).c_str(), "wb") != 0)
    error = system_error() ? system_error() : -1;
  for (int count;
       error == 0 && (count = stream_read(&from_file, copy_block, (int)sizeof copy_block)) > 0;) {
    if (stream_write(&to_file, copy_block, count) != 0) error = to_file.error ? to_file.error : -1;
  }
  stream_close(&from_file);
  if (error == 0 && from_file.read_failed) error = from_file.error ? from_file.error : -1;
  if (error == 0 && stream_finish(&to_file) != 0) error = to_file.error ? to_file.error : -1;
  stream_close(&to_file);
  return error;
}

// Makes the folder of |path| when it is missing. Returns 0 when it is there.
static int ensure_folder_of(const std::string& path) {
  size_t slash = path.find('/');
  if (slash == std::string::npos) return 0;
  std::string folder = path.substr(0, slash);
  FileStatus status;
  if (file_status(folder.c_str(), &status) == 0) return status.is_folder ? 0 : -1;
  return make_folder(folder.c_str());
}

RestoreResult restore_kept(const std::string& path, const std::string& run, BackupRun* backups,
                           Restore* restore) {
  restore->kept.clear();
  restore->error = 0;
  if (!names_a_file_here(path)) return RESTORE_NOT_HERE;
  if (path_exists(platform_path(path + temporary_suffix).c_str())) {
    restore->kept = path + temporary_suffix;
    return RESTORE_TEMPORARY_LEFT;
  }
  restore->from = kept_version(path, run);
  if (restore->from.empty()) return RESTORE_NOT_KEPT;
  FileSum version, present;
  clear_system_error();
  if (sum_file(platform_path(restore->from).c_str(), 0, &version) != SUM_TAKEN) {
    restore->error = system_error();
    return RESTORE_NOT_WRITTEN;
  }
  if (sum_file(platform_path(path).c_str(), 0, &present) == SUM_TAKEN && same_sum(present, version))
    return RESTORE_ALREADY_THERE;
  clear_system_error();
  if (ensure_folder_of(path) != 0) {
    restore->error = system_error();
    return RESTORE_NOT_WRITTEN;
  }
  Guard guard;
  guard_replacement(&guard, backups, path, nullptr);
  int error = copy_over(restore->from, path);
  GuardOutcome guarded = end_guard(&guard);
  restore->kept = replaced_version_at(guard, guarded);
  switch (guarded) {
    case GUARD_NO_BACKUP: restore->error = guard.error; return RESTORE_NO_BACKUP;
    case GUARD_NEW_FILE:
    case GUARD_KEPT:
    case GUARD_EDIT_KEPT:
    case GUARD_KEPT_UNREAD: break;
    case GUARD_OLD_AT_TEMPORARY: restore->error = guard.error; return RESTORE_OLD_AT_TEMPORARY;
    default: restore->error = error > 0 ? error : 0; return RESTORE_NOT_WRITTEN;
  }
  return RESTORED;
}
