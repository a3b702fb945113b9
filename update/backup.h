// The backup folder of kestrin-update, .kbackup in the working folder: one
// folder per run that kept anything, made when the run first needs it,
// holding every file that the run replaced under its path from the working
// folder (.kbackup/000042-20261212-140102Z/notes/todo.txt), and, apart from
// them in its hidden sub-folder .compare, the texts of the variable files
// that stood in a conflict (.kbackup/<run>/.compare/notes/todo.txt): no
// file of the working folder lies in a hidden folder, so a compare copy is
// never taken for a backup of a file. No text ever lies at the top
// of .kbackup, and its name has 8 characters, so that plovane, which enters
// every sub-folder, finds nothing there and no reason to complain; the
// search of kestrin-update passes it over. This part owns its name and
// layout, the order of the runs, the list of what is kept, and keeping only
// what the last runs need.
//
// A run's folder is named by a counter, one past the highest of the folder
// (six digits at least, so that a listing sorts them), then the run's start
// in UTC, for the reader: runs are ordered by the counter alone, so that no
// clock or time-zone change reorders them. The folders that earlier versions
// named after the local clock ("20261212-150102", then "-2" and on within a
// second) come before every counted run, among themselves by their names.
//
// Pruning never loses the last copy: the newest backup of every path is kept
// whatever its age, and so is everything in the folders of the last N runs;
// a run never removes its own folder. Compare copies go by their own paths
// in .compare, so the newest compare copy of a text is kept too, and never
// counts as a backup of that text.
#ifndef UPDATE_BACKUP_H
#define UPDATE_BACKUP_H

#include <string>
#include <vector>

extern const char backup_folder_name[];   // ".kbackup"
extern const char compare_folder_name[];  // ".compare", in a run's folder

const int default_backups_kept = 20;

// The backup folder of one run.
struct BackupRun {
  long long started;   // the run's start, on the clock of current_time
  std::string folder;  // ".kbackup/<counter>-<time>", empty until it is made
  // The folders that this run made (.kbackup itself, when it did, its own
  // and those in it), in the order made.
  std::vector<std::string> made;
};

// A file's size and content hash (record.h) as read whole.
struct FileSum {
  long long size;
  unsigned long long hash;
};

// True when |a| and |b| are the sums of the same content.
inline bool same_sum(const FileSum& a, const FileSum& b) {
  return a.size == b.size && a.hash == b.hash;
}

enum BackupPlace { PLACE_MADE, PLACE_NOT_MADE };

// Makes the run's folder when it is not made yet, and the sub-folders of
// |path| ("/" between folders) in it, and puts the path that a file kept
// under |path| gets into |kept| (".kbackup/<run>/notes/todo.txt"), from the
// working folder, the current directory. Returns a BackupPlace.
BackupPlace make_backup_place(BackupRun* run, const std::string& path, std::string* kept);

// Removes the folders that the run made and that hold nothing: .kbackup
// itself too when this run made it, so that a run that kept nothing leaves
// nothing behind.
void drop_empty_backup_folders(BackupRun* run);

enum SumResult { SUM_TAKEN, SUM_FILE_MISSING, SUM_FAILED };

// Reads the file |path| (relative to the starting directory when
// |in_start_dir| is set, else to the current one) whole into |sum|. Returns
// SUM_TAKEN; SUM_FILE_MISSING when it cannot be opened; SUM_FAILED when a
// read of it failed.
SumResult sum_file(const char* path, int in_start_dir, FileSum* sum);

// The names of the run folders in .kbackup, oldest first; other names there
// are no runs.
std::vector<std::string> backup_runs();

// True when |given| names the run folder |run|: its whole name, or the
// counter of a counted run ("42" or "000042").
bool names_run(const std::string& run, const std::string& given);

// One file kept in the backup folder.
struct KeptFile {
  std::string run;    // the name of its run's folder
  std::string path;   // its path in that folder ("/" between folders), or in .compare
  bool compare_copy;  // the text of a variable file in a conflict, kept in .compare
  long long size;
  long long modified;  // as FileStatus::modified
};

// Every file kept in .kbackup (no temporary file of a write that was cut
// short), the newest run's first, each run's by path. Links in it are kept
// files, never followed into.
std::vector<KeptFile> kept_files();

// The path from the working folder of the newest file kept under |path|
// (".kbackup/<run>/notes/todo.txt"; a compare copy's path begins with
// ".compare/"), or "" when none is.
std::string newest_kept(const std::string& path);

// Removes what the last |keep| runs and |own| (the run folder of this run,
// or "") do not need: in each older folder every file of which a newer run
// keeps a copy, then the folder when nothing is left in it. Returns the
// number of files and folders that could not be removed.
int prune_backups(const std::string& own, int keep);

#endif  // UPDATE_BACKUP_H
