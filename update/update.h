// kestrin-update: finds the texts and variable files of the working folder
// that changed since its last run, converts each to its other side through
// the conversion library, keeping every file it replaces in the backup
// folder, and records the new state in kestrin-update.rec. Its parts: lock
// (one run at a time), record (the record file and its journal), scan (the
// search), decide (the decisions), agree (a pair compared by content), apply
// (the conversions, guarded and verified), backup (the backup folder) and
// update.cc (options, the steps, a stop on request, and the messages).
#ifndef UPDATE_UPDATE_H
#define UPDATE_UPDATE_H

#include "scan.h"

// Exit statuses of a run; a run stopped on request (platform.h,
// stop_requested) exits with 128 and the signal's number.
enum {
  UPDATE_IN_STEP = 0,      // every change found was converted
  UPDATE_OUT_OF_STEP = 1,  // a conflict, a refused name or a failed conversion remains
  UPDATE_FAILED = 2,       // another run, a record not read or written, a failed restore, usage
};

// The whole run in the current directory, with the command line |argv| of
// |argc| words (the program's name first), as command_line_words gives them.
// Returns the exit status.
int update_run(int argc, const char* const* argv);

// The words of the line "left out PATH: ..." for |reason|.
const char* left_out_text(LeftOutReason reason);

#endif  // UPDATE_UPDATE_H
