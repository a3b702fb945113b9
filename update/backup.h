// The backup folder of kestrin-update, .kbackup in the working folder: one
// folder per run that kept anything ("20261212-150102"), made when the run
// first needs it, holding every file that the run replaced under its path
// from the working folder (.kbackup/20261212-150102/notes/todo.txt) and the
// texts of the variable files that stood in a conflict. No text ever lies at
// the top of .kbackup, and its name has 8 characters, so that plovane, which
// enters every sub-folder, finds nothing there and no reason to complain;
// the search of kestrin-update passes it over. This part owns its name and
// layout, copying a file into it while hashing it, and keeping only the last
// runs' folders.
#ifndef UPDATE_BACKUP_H
#define UPDATE_BACKUP_H

#include <string>

extern const char backup_folder_name[];  // ".kbackup"

const int default_backups_kept = 20;

// The backup folder of one run.
struct BackupRun {
  long long started;   // the run's start, on the clock of current_time
  std::string folder;  // ".kbackup/<date-time>", empty until it is made
  int files_kept;      // files written into it so far
};

// A file's size and content hash (record.h) as read whole.
struct FileSum {
  long long size;
  unsigned long long hash;
};

enum BackupPlace { PLACE_MADE, PLACE_NOT_MADE };

// Makes the run's folder when it is not made yet, and the sub-folders of
// |path| ("/" between folders) in it, and puts the path that a file kept
// under |path| gets into |kept| (".kbackup/<date-time>/notes/todo.txt").
// Returns a BackupPlace.
BackupPlace make_backup_place(BackupRun* run, const std::string& path, std::string* kept);

enum SumResult { SUM_TAKEN, SUM_FILE_MISSING, SUM_FAILED };

// Reads the file |path| (relative to the starting directory when
// |in_start_dir| is set, else to the current one) whole into |sum|. Returns
// SUM_TAKEN; SUM_FILE_MISSING when it cannot be opened; SUM_FAILED when a
// read of it failed.
SumResult sum_file(const char* path, int in_start_dir, FileSum* sum);

// Copies the file |path| (as for sum_file) whole to |kept|, a path that
// make_backup_place gave, relative to the starting directory whatever the
// current one, and puts the sum of what was copied into |sum|. Returns
// SUM_TAKEN; SUM_FILE_MISSING when |path| cannot be opened; SUM_FAILED when
// it could not be read whole or the copy could not be written whole (nothing
// is left at |kept| then).
SumResult copy_to_backup(BackupRun* run, const char* path, int in_start_dir,
                         const std::string& kept, FileSum* sum);

// Removes the run's folder again when nothing was kept in it. Returns 0, or
// -1 when it could not be removed.
int drop_backup_run_if_empty(BackupRun* run);

// Removes the folders of all but the |keep| newest runs (by their names,
// which sort by time); other names in .kbackup are left alone. Returns the
// number of folders that could not be removed whole.
int prune_backups(int keep);

#endif  // UPDATE_BACKUP_H
