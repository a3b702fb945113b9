// The guard of one replacement, for the conversions of a run and for a
// restore: while a file is written, the file that it replaces goes into the
// run's backup folder instead of being deleted (platform.h,
// set_replace_guard), so that an edit written into it by an editor that
// holds it open is kept, and it is compared with what the run took it for.
// What became of it is one GuardOutcome, computed by one function. Paths are
// from the working folder, the current directory, with "/" between folder
// and name.
#ifndef UPDATE_GUARD_H
#define UPDATE_GUARD_H

#include <string>

#include "backup.h"

enum GuardOutcome {
  GUARD_NOT_REACHED,   // no new file was finished
  GUARD_NO_BACKUP,     // a file stood there and no place to keep it could be made: nothing replaced
  GUARD_NOT_REPLACED,  // the new file could not go in: the old one is as it was
  GUARD_NEW_FILE,      // nothing stood there: the new file took the free name
  GUARD_KEPT,          // the file replaced is kept, and held what the run took it for
  GUARD_EDIT_KEPT,     // the file replaced is kept, and did not: an edit made during the run
  GUARD_KEPT_UNREAD,   // the file replaced is kept, but cannot be read back to compare
  // The new file went in, but the file replaced could not be moved into the
  // backup folder (|error| says why): it lies at the target's temporary
  // name (temporary_suffix added), for the next run to keep.
  GUARD_OLD_AT_TEMPORARY,
};

// One guarded replacement, from guard_replacement to end_guard.
struct Guard {
  std::string target;
  std::string place;       // where the file replaced goes; "" when no place could be made
  bool expected_existing;  // the run took the target for a file of the sum |expected|
  FileSum expected;
  int replacement;         // a GuardedReplacement: what the platform did
  SumResult written_read;  // the new file as the writer finished it, read right before it went in
  FileSum written;
  int written_error;  // the system's reason when that read failed, or 0
  // The system's reason, or 0, why the file replaced could not be kept
  // (GUARD_NO_BACKUP, GUARD_OLD_AT_TEMPORARY) or read back
  // (GUARD_KEPT_UNREAD).
  int error;
};

// Guards every file written from now on, until end_guard, as the
// replacement of |target|, which the run took for a file of the sum
// |*expected| (null: for no file). Makes the place in |backups| where the
// file replaced goes: made now, in the working folder, since a conversion
// may finish its file from a sub-folder.
void guard_replacement(Guard* guard, BackupRun* backups, const std::string& target,
                       const FileSum* expected);

// Ends the guard and returns what became of the file that was replaced.
GuardOutcome end_guard(Guard* guard);

// Where the version that |guard| replaced now lies, from the working folder,
// by its |outcome|: its place in the backup folder (GUARD_KEPT,
// GUARD_EDIT_KEPT, GUARD_KEPT_UNREAD) or the target's temporary name
// (GUARD_OLD_AT_TEMPORARY); "" when it replaced nothing.
std::string replaced_version_at(const Guard& guard, GuardOutcome outcome);

// For tests: |hook| is called in the last instant before a guarded file
// goes in, with the path of its target; null turns it off.
typedef void (*GuardHook)(const char* target);
void set_last_instant_hook(GuardHook hook);

#endif  // UPDATE_GUARD_H
