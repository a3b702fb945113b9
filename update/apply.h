// Converting the listed files in-process, through the conversion library:
// the texts first, then the variable files. Right before a conversion's new
// file is renamed over its target, a guard in the platform layer's written
// streams keeps the version about to be replaced in the backup folder and
// compares it with what the decisions took the target for; where the new
// file is exchanged with the old one, the very file replaced is looked at
// again, and kept when it changed after that copy. Afterwards the
// conversion is verified by reading the target again. This part also writes
// the texts of the variable files that stand in a conflict into the backup
// folder, the change list that --dry-run shows, and the removal of the
// temporary files that a run killed in the middle left behind.
#ifndef UPDATE_APPLY_H
#define UPDATE_APPLY_H

#include <stddef.h>

#include <string>
#include <vector>

#include "agree.h"
#include "backup.h"
#include "decide.h"
#include "record.h"
#include "scan.h"

// The change list for the files decided VERDICT_CONVERT, as kestrin reads
// it: the texts first ("t" and the path), then the variable files ("s" and
// the name), each group in the scan's order.
std::string change_list_text(const Scan& scan, const Decisions& decisions);

// What became of one listed file.
enum ConversionCheck {
  CHECK_VERIFIED,       // its target holds exactly the conversion of the source
  CHECK_REFUSED,        // the conversion refused it (|problem| says why): nothing replaced
  CHECK_NOT_CONVERTED,  // the conversion failed (|problem| says why): nothing replaced
  CHECK_NOT_REACHED,    // an earlier conversion failed, which stops the others
  CHECK_NOT_BACKED_UP,  // the version to be replaced could not be kept: nothing replaced
  CHECK_SOURCE_MOVED,   // the source changed while it was converted
  CHECK_NOT_VERIFIED,   // the target does not hold what the source converts to
  CHECK_EDIT_KEPT,      // the target changed during the run: that version is kept
  CHECK_EDIT_LOST,      // ... in the last instant, and could not be kept
};

struct ListedConversion {
  size_t file;  // index in the scan
  ConversionCheck check;
  std::string kept;  // where the version that was replaced is kept, if one was
  // Why a version to be replaced could not be kept (CHECK_NOT_BACKED_UP,
  // CHECK_EDIT_LOST): the system's reason, or 0.
  int backup_error;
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

// Removes the temporary files (temporary_suffix) that a run killed while it
// wrote may have left: in the working folder, in each of its sub-folders and
// anywhere in the backup folder. Returns the number of those that could not
// be removed.
int remove_stale_temporaries();

// For tests: |hook| is called right before each listed file is converted,
// after every decision, with the path of the file that the conversion
// writes; null turns it off.
typedef void (*BeforeConversionHook)(const char* target);
void set_before_conversion_hook(BeforeConversionHook hook);

// For tests: |hook| is called in the last instant before a listed file's
// new file goes in, after the guard's last look at the target, with the path
// of the target; null turns it off.
void set_last_instant_hook(BeforeConversionHook hook);

enum ConflictCopy { CONFLICT_COPY_MADE, CONFLICT_COPY_NOT_MADE };

// Writes the text of the variable file |variable|, found in a conflict, into
// the run's backup folder, as zembrik would write it as |text_path| in the
// working folder, and puts its path from the working folder into |kept|.
// The |number|th variable file of one conflict (from 0) gets a sub-folder of
// its own after the first, since they all write the same text. Returns a
// ConflictCopy; CONFLICT_COPY_NOT_MADE with the system's reason in |*error|
// (or 0).
ConflictCopy keep_conflict_text(const std::string& variable, const std::string& text_path,
                                int number, BackupRun* backups, std::string* kept, int* error);

#endif  // UPDATE_APPLY_H
