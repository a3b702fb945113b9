// Converting the listed files in-process, through the conversion library:
// the texts first, then the variable files. Each conversion's new file goes
// in under the guard (guard.h), which moves the very file it replaces into
// the backup folder and compares it with what the decisions took the target
// for. Afterwards the conversion is verified by reading the target again,
// and what became of the file is one ConversionCheck, computed by one
// function. This part also keeps the texts of the variable files that stand
// in a conflict in the backup folder, the change list that --dry-run shows,
// and what becomes of the temporary files that a run killed in the middle
// left behind.
#ifndef UPDATE_APPLY_H
#define UPDATE_APPLY_H

#include <stddef.h>

#include <string>
#include <vector>

#include "agree.h"
#include "backup.h"
#include "decide.h"
#include "guard.h"
#include "record.h"
#include "scan.h"

// The change list for the files decided VERDICT_CONVERT, as kestrin reads
// it: the texts first ("t" and the path), then the variable files ("s" and
// the name) and the members of group files ("g" and the name, groups.h),
// each kind in the scan's order.
std::string change_list_text(const Scan& scan, const Decisions& decisions);

// What became of one listed file.
enum ConversionCheck {
  CHECK_VERIFIED,         // its target holds exactly the conversion of the source
  CHECK_REFUSED,          // the conversion refused it (|problem| says why): nothing replaced
  CHECK_NOT_CONVERTED,    // the conversion failed (|problem| says why): nothing replaced
  CHECK_NOT_REACHED,      // an earlier conversion failed, which stops the others
  CHECK_NOT_BACKED_UP,    // the version to be replaced could not be kept: nothing replaced
  CHECK_SOURCE_MOVED,     // the source changed while it was converted
  CHECK_GROUP_MOVED,      // a member's group file changed after the decisions: not converted
  CHECK_NOT_VERIFIED,     // the target does not hold what the source converts to
  CHECK_EDIT_KEPT,        // the target changed during the run: that very file is kept
  CHECK_REPLACED_UNREAD,  // the file replaced is kept, but could not be read back to compare
  // A read failed (|read_error| says why): the file is listed again.
  CHECK_SOURCE_UNREAD,  // the source (a member's: its group file) could not be read
  CHECK_TARGET_UNREAD,  // the target could not be read to compare it: nothing replaced
  CHECK_NOT_READ_BACK,  // the target could not be read back to verify the conversion
  // Its target went in, but the file replaced could not be moved into the
  // backup folder: it lies at |kept|, the target's temporary name, where
  // the next run's settling (settle_stale_temporaries) finds it.
  CHECK_OLD_AT_TEMPORARY,
};

struct ListedConversion {
  size_t file;  // index in the scan
  ConversionCheck check;
  std::string kept;  // where the version that was replaced is kept, if one was
  // Why the version to be replaced could not be kept (CHECK_NOT_BACKED_UP,
  // CHECK_OLD_AT_TEMPORARY) or read back (CHECK_REPLACED_UNREAD): the
  // system's reason, or 0.
  int backup_error;
  int read_error;  // the system's reason for CHECK_SOURCE_UNREAD and the like, or 0
  // Why it was not converted, in words that follow its path: what the
  // conversion said (conversion_problem), or the text of the box it showed.
  std::string problem;
  // Its target as written, when it holds what the conversion wrote: the
  // conversion is recorded (|conversion| valid).
  bool recorded;
  Conversion conversion;
};

enum ReportAnswer { GO_ON, STOP_CONVERTING };

// Called after each listed file, in the order of conversion. Returns
// STOP_CONVERTING to leave the files not reached yet as they are, unreported.
typedef ReportAnswer (*ConversionReport)(void* context, const ListedConversion& conversion);

// From now on no message box is shown, and none waits: a box's text is kept
// as the |problem| of the conversion that showed it, where the conversion
// itself said nothing.
void keep_boxes_as_problems();

// Converts every listed file of |decisions| in the working folder (the
// current directory, which remember_start_dir saw), keeping what it replaces
// in |backups|, and hands each to |report|. Fills |conversions| with every
// target written, for the next record.
void convert_listed(const Scan& scan, Decisions* decisions, BackupRun* backups,
                    ConversionReport report, void* context, std::vector<Conversion>* conversions);

// What became of a temporary file that a stopped run left.
enum Settled {
  TEMPORARY_REMOVED,  // a new file that never went in
  TEMPORARY_KEPT,     // the file that the run replaced, as recorded: kept
  // Not the file it was written for as recorded, while that file changed
  // too: the file replaced, with an edit saved during the run. Kept.
  TEMPORARY_KEPT_CHANGED,
  TEMPORARY_LEFT,  // could be neither kept nor removed: it stays where it is
};

struct SettledTemporary {
  std::string path;  // where it was, from the working folder
  Settled settled;   // TEMPORARY_KEPT_CHANGED or TEMPORARY_LEFT
  std::string kept;  // TEMPORARY_KEPT_CHANGED: where it is kept
  int error;         // TEMPORARY_LEFT: the system's reason, or 0
};

// The file that the temporary file |path| was written for: |path| without
// temporary_suffix.
std::string target_of_temporary(const std::string& path);

// Settles the temporary files (temporary_suffix) that a run killed while it
// wrote may have left: in the working folder and in each of its sub-folders,
// one that the conversions wrote for a file of that name is the file that
// the killed run replaced, or its new file cut short. It is removed when
// that file is missing or holds what |recorded| has (the new file never
// went in); otherwise it goes into the backup folder (|backups|) under that
// file's name: silently when it holds that file as |recorded| has it, and
// named in |named| when it does not, since it may hold an edit saved
// during that run. One that can be neither kept nor removed is named in
// |named| too, and left where it is. Every other one there, and anywhere in
// the backup folder, is removed. Returns the number of those that could not
// be.
int settle_stale_temporaries(const Record& recorded, BackupRun* backups,
                             std::vector<SettledTemporary>* named);

// For tests: |hook| is called right before each listed file is converted,
// after every decision, with the path of the file that the conversion
// writes; null turns it off.
typedef void (*BeforeConversionHook)(const char* target);
void set_before_conversion_hook(BeforeConversionHook hook);

enum ConflictCopy {
  CONFLICT_COPY_FOUND,  // the backup folder holds it already, from an earlier run
  CONFLICT_COPY_MADE,
  CONFLICT_COPY_NOT_MADE,
};

// Keeps the text of the variable file or member |variable| of |scan|, found
// in a conflict, in the backup folder, as zembrik would write it as
// |text_path| in the working folder, under that path in the run folder's
// .compare (backup.h), and puts its path from the working folder into
// |kept|. The |number|th variable file of one conflict (from 0)
// gets a sub-folder of its own after the first, since they all write the
// same text. A copy is written only when the newest file kept under that
// path is not that text already (the conflict was found before, and the
// variable file has not changed since): later runs name the copy that is
// there. Returns a ConflictCopy; CONFLICT_COPY_NOT_MADE with the system's
// reason in |*error| (or 0).
ConflictCopy keep_conflict_text(const Scan& scan, const FoundFile& variable,
                                const std::string& text_path, int number, BackupRun* backups,
                                std::string* kept, int* error);

#endif  // UPDATE_APPLY_H
