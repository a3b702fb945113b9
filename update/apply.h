// Handing the decisions to kestrin: finding the kestrin to run, writing the
// change list files.lst, running kestrin, and checking afterwards which
// listed files it converted (those whose target it wrote).
#ifndef UPDATE_APPLY_H
#define UPDATE_APPLY_H

#include <stddef.h>

#include <string>
#include <vector>

#include "decide.h"
#include "record.h"
#include "scan.h"

extern const char change_list_name[];  // "files.lst"
extern const char kestrin_name[];      // "kestrin", without the platform's suffix

// The change list for the files decided VERDICT_CONVERT: the texts first
// ("t" and the path), then the variable files ("s" and the name), each
// group in the scan's order.
std::string change_list_text(const Scan& scan, const Decisions& decisions);

enum KestrinSearch { KESTRIN_FOUND, KESTRIN_MISSING };

// Kestrin beside this program, else on the PATH. Returns KESTRIN_FOUND with
// its path in |path|, or KESTRIN_MISSING.
KestrinSearch find_kestrin(std::string* path);

// A listed file and the state of its target before kestrin ran.
struct ListedFile {
  size_t file;  // index in the scan
  bool target_existed;
  FileState target_before;
};

// Takes, before kestrin runs, the content of every listed source (a file
// edited while kestrin runs must not be recorded as the content that
// kestrin converted) and the state of every target.
void note_listed_files(const DiskCalls* disk, const Scan& scan, Decisions* decisions,
                       std::vector<ListedFile>* listed);

enum ListWrite { CHANGE_LIST_WRITTEN, CHANGE_LIST_NOT_WRITTEN };

// Writes |text| whole as the change list. Returns a ListWrite.
ListWrite write_change_list(const std::string& text);

enum KestrinRun { KESTRIN_RAN, KESTRIN_NOT_RUN };

// Runs kestrin at |path| in the working folder and waits for it; with
// |quiet| its standard output (progress and summary) is dropped. Returns
// KESTRIN_RAN, or KESTRIN_NOT_RUN when it could not be started or did not
// end normally; the change list, which such a kestrin left, is then emptied.
KestrinRun run_kestrin(const std::string& path, bool quiet);

// After kestrin ran: a listed file counts as converted when its target is
// there and differs from its state before. Fills |converted| with those,
// and |not_converted| with the paths of the others.
void note_conversions(const DiskCalls* disk, const Scan& scan, Decisions* decisions,
                      const std::vector<ListedFile>& listed, std::vector<Conversion>* converted,
                      std::vector<std::string>* not_converted);

#endif  // UPDATE_APPLY_H
