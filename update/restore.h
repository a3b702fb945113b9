// Putting a kept version back: kestrin-update --restore PATH [RUN] copies
// the newest file that the backup folder keeps under PATH (or the one of
// the run RUN) over PATH in the working folder, through the same guarded
// replacement as a conversion, so that the version it replaces is kept in
// a run folder of its own. The record is left as it is, so that the next
// run converts the restored file to its other side like any edit. This part
// returns what it did; update.cc says it.
#ifndef UPDATE_RESTORE_H
#define UPDATE_RESTORE_H

#include <string>

#include "backup.h"

enum RestoreResult {
  RESTORED,
  RESTORE_ALREADY_THERE,  // PATH holds that version already: nothing was written
  RESTORE_NOT_HERE,       // PATH can be no text or variable file of the working folder
  RESTORE_NOT_KEPT,       // no version of PATH is kept (from the run RUN)
  RESTORE_NO_BACKUP,      // the file at PATH could not be kept: nothing replaced
  RESTORE_NOT_WRITTEN,    // the kept version could not be read, or PATH not written
  // PATH holds the version put back, but the file it replaced could not be
  // moved into the backup folder: it lies at |kept|, PATH's temporary name.
  RESTORE_OLD_AT_TEMPORARY,
  // A temporary file that a stopped run left stands at PATH's temporary
  // name, |kept|, and may hold a version of PATH: nothing was written, since
  // writing PATH would replace it.
  RESTORE_TEMPORARY_LEFT,
};

struct Restore {
  std::string from;  // the version put back, from the working folder
  std::string kept;  // where the file it replaced is kept; "" when none stood there
  int error;         // the system's reason when not kept or not written (system_error), or 0
};

// Puts the version of |path| ("folder/name.txt" or a variable file's name,
// "/" between folder and name) that the run |run| kept, or the newest one
// when |run| is empty, back in the working folder, the current directory,
// keeping what it replaces in |backups|. Returns a RestoreResult.
RestoreResult restore_kept(const std::string& path, const std::string& run, BackupRun* backups,
                           Restore* restore);

#endif  // UPDATE_RESTORE_H
