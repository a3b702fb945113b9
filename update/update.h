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

#include <string>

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

// The line that says why |file| is not converted, without the program's
// name before it and the full stop after it: "left out PATH: REASON", or,
// where the file's other side is named, "notes.todo.89t is cut short: 60 of
// 112 bytes; notes/todo.txt is left as it is".
std::string left_out_line(const LeftOut& file);

#endif  // UPDATE_UPDATE_H
