// Converting the listed files in-process, through the conversion library:
// the texts first, then the variable files. Right before a conversion's new
// file is renamed over its target, a guard in the platform layer's written
// streams keeps the version about to be replaced in the backup folder and
// compares it with what the decisions took the target for; where the new
// file is exchanged with the old one, the very file replaced is looked at
// again, and kept when it changed after that copy. Afterwards the
// conversion is verified by reading the target again. This part also writes
// the texts of the variable files that stand in a conflict into the backup
// folder, and the change list that --dry-run shows.
#ifndef UPDATE_APPLY_H
#define UPDATE_APPLY_H

#include <stddef.h>

#include <string>
#include <vector>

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
  CHECK_NOT_CONVERTED,  // refused or failed (the conversion said why): nothing replaced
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
};

// Called after each listed file, in the order of conversion.
typedef void (*ConversionReport)(void* context, const ListedConversion& conversion);

// Converts every listed file of |decisions| in the working folder (the
// current directory, which remember_start_dir saw), keeping what it replaces
// in |backups|. Fills |conversions| with every target written, for the next
// record.
void convert_listed(const Scan& scan, Decisions* decisions, BackupRun* backups,
                    ConversionReport report, void* context, std::vector<Conversion>* conversions);

enum VariableCheck { VARIABLE_HOLDS_TEXT, VARIABLE_DIFFERS };

// Checks a variable file that text_to_var wrote, whole in |bytes|, against
// the text |text_path| ("folder/stem.txt") of the working folder: its names,
// sizes, length and checksum agree with its bytes, and its text area is the
// text converted again. Returns a VariableCheck.
VariableCheck check_variable_file(const std::string& bytes, const std::string& text_path);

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
// ConflictCopy.
ConflictCopy keep_conflict_text(const std::string& variable, const std::string& text_path,
                                int number, BackupRun* backups, std::string* kept);

#endif  // UPDATE_APPLY_H
