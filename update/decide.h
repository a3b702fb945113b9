// What becomes of each file found: change detection against the record,
// pairing (a variable file with the text that kestrin writes from it),
// pairs in step by their content, conflicts, files left out (among them a
// text of a program, which never goes back as a text variable, and a file
// whose other side would not come back from it whole), and the record that
// a run leaves behind and its journal's entries. It looks at the
// working folder only through the table of calls in scan.h, reads the clock
// there too, and prints nothing: it returns data, which update.cc turns
// into messages.
//
// Both sides of a pair are named by the text file that they share (the pair
// key): a text is its own key, a variable file's key is the text that
// kestrin writes from it. No file is ever overwritten unless its present
// content is the one recorded as in step.
//
// Two sides that agree (sides_agree in scan.h) are in step whatever the
// record says: a pair converted by a run that was stopped before it could
// record it, by plovane or zembrik, or found on a first run. Contents are
// compared only where both sides changed, so that a run with nothing to do
// reads no file.
#ifndef UPDATE_DECIDE_H
#define UPDATE_DECIDE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "record.h"
#include "scan.h"

// File systems of removable drives keep modification times to two seconds.
// A file recorded within that much of its last change may change again
// without its time moving, so its content is compared on the next run.
const long long time_grain = 3000000000LL;

enum Verdict {
  VERDICT_UNCHANGED,
  VERDICT_CONVERT,   // listed: to be converted
  VERDICT_CONFLICT,  // changed together with its pair, and they differ: both left as they are
  VERDICT_IN_STEP,   // changed together with its pair, and they agree: recorded, not converted
  VERDICT_REFUSED,   // cannot go through kestrin: left out
};

// The decision on one found file.
struct FileDecision {
  bool changed = false;
  Verdict verdict = VERDICT_UNCHANGED;
  bool recorded = false;  // the record holds the path, at recorded_at
  size_t recorded_at = 0;
  bool hash_known = false;  // hash holds the content hash of the file now
  unsigned long long hash = 0;
  // Read whole (ensure_hash), the file was found unfit to be converted:
  // |fault| says why. Not set for a file whose hash the record gave.
  bool faulty = false;
  ContentFault fault = ContentFault();
  // Set for changed files that can be paired: the text that both sides of
  // the pair share, its letters folded (folded in scan.h), so that
  // notes.todo.89t pairs with notes/TODO.TXT.
  std::string pair_key;
  // The file that the conversion writes from this one: for a variable file
  // the text that it pairs with, in that text's own case when it is found.
  std::string target;
};

struct Decisions {
  std::vector<FileDecision> files;  // one for each found file, in the scan's order
  // Each conflict: the paths of the files that changed together, in the
  // order in which a message names them.
  std::vector<std::vector<std::string>> conflicts;
  std::vector<LeftOut> left_out;  // beside the scan's own
  int pairs_in_step;              // changed on both sides, and agreeing
  long long run_started;          // the clock when the decisions began
};

// Decides on every file of |scan| against |recorded| (empty on a first
// run).
void decide(const DiskCalls* disk, const Record& recorded, const Scan& scan, Decisions* decisions);

// Reads found file |file| whole unless its content hash is known: its hash,
// and whether it is fit to be converted to its other side (a variable file
// whole by its fields, and neither side holding a byte that would cut the
// other one short). Returns 0, or -1 when it cannot be read, with the
// system's reason in |*error| (0 when it gave none) when |error| is not
// null.
int ensure_hash(const DiskCalls* disk, const Scan& scan, Decisions* decisions, size_t file,
                int* error = nullptr);

// A listed file whose target this run wrote, and the state of what it wrote.
struct Conversion {
  size_t file;  // index in the scan
  FileState target;
  // The target holds the conversion of the source as decided on: both are in
  // step. Otherwise only the target is recorded, so that the next run
  // converts the source again rather than taking the pair for a conflict.
  bool source_in_step;
};

// The record after this run: what was in step stays, what was converted or
// found in step is in step now with the targets written as in
// |conversions| (the sources only where source_in_step), and everything
// else keeps its old entry. A time too recent to be trusted is recorded as
// unknown.
void build_next_record(const DiskCalls* disk, const Record& recorded, const Scan& scan,
                       Decisions* decisions, const std::vector<Conversion>& conversions,
                       Record* next);

// The entries that the next record gets from |conversion|, as
// build_next_record writes them, for the journal.
std::vector<FileState> conversion_entries(const DiskCalls* disk, const Scan& scan,
                                          Decisions* decisions, const Conversion& conversion);

#endif  // UPDATE_DECIDE_H
