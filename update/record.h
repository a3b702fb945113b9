// The record of kestrin-update, kestrin-update.rec: the state of every file
// that was in step when a run last saved it, and its journal,
// kestrin-update.journal: the files converted since. This part owns both
// formats (the record parsed from memory, with the line and the fault when
// it is damaged, and written back byte for byte), the content hash that it
// keeps, reading the record with the journal over it, replacing the record
// whole (a temporary file renamed over it), and appending to the journal.
//
// The record: "kestrin-update record 1", then one line per file, sorted by
// path: size, modification time (or "-"), content hash in 16 lower-case hex
// digits, path; then "end" and the number of files, so that a record cut
// short is seen. Numbers have no leading zeros, so each record has one
// spelling and parsing and writing it give back the same bytes.
//
// The journal: "kestrin-update journal 1", then the entry lines of the
// files converted, in the record's spelling, each written at once as its
// conversion is verified (the target, and the source when it is still as
// decided on), in no order; a later line for a path replaces an earlier
// one. A run stopped in any way loses at most the line being written, and a
// line cut short, the last one, ends the journal without being taken for
// damage. A run that ends saves the record whole and removes the journal.
#ifndef UPDATE_RECORD_H
#define UPDATE_RECORD_H

#include <stddef.h>

#include <string>
#include <vector>

extern const char record_name[];   // "kestrin-update.rec"
extern const char journal_name[];  // "kestrin-update.journal"

// A modification time that is not trusted: the content is compared next time.
const long long time_unknown = -1;

struct FileState {
  std::string path;  // "folder/name.txt", or the variable file's name
  long long size;
  long long modified;  // nanoseconds since 1970, or time_unknown
  unsigned long long hash;
};

// The files in step, sorted by path (byte order), each path once.
struct Record {
  std::vector<FileState> files;
};

// The content hash (FNV-1a, 64 bits): hash_bytes(hash_start, ...) over the
// whole file, continued block by block.
const unsigned long long hash_start = 14695981039346656037ULL;
unsigned long long hash_bytes(unsigned long long hash, const unsigned char* bytes, size_t count);

// What is wrong with a damaged record.
enum RecordFault {
  RECORD_EMPTY,
  RECORD_NOT_OURS,       // the first line is not the header
  RECORD_LAST_LINE_CUT,  // the last line has no line end
  RECORD_COUNT_WRONG,    // the end line's count is not the number of files
  RECORD_LINE_AFTER_END,
  RECORD_BAD_SIZE,
  RECORD_BAD_TIME,
  RECORD_BAD_HASH,
  RECORD_BAD_PATH,         // empty or too long
  RECORD_CONTROL_IN_PATH,  // a byte below 32
  RECORD_OUT_OF_ORDER,     // paths not sorted, or one twice
  RECORD_END_MISSING,
};

struct RecordDamage {
  int line;  // from 1
  RecordFault fault;
};

enum RecordParse { RECORD_PARSED, RECORD_DAMAGED };

// Parses the |length| bytes at |bytes| into |record|. Returns RECORD_PARSED,
// or RECORD_DAMAGED with |damage| filled.
RecordParse parse_record(const char* bytes, size_t length, Record* record, RecordDamage* damage);

// The bytes of |record| (its files sorted by path already).
std::string format_record(const Record& record);

// Whether |a| and |b| hold the same entries, and so format to the same bytes.
bool same_entries(const Record& a, const Record& b);

// Takes the entries of the journal in the |length| bytes at |bytes| over
// |record|: every whole line after the header that parses, up to the first
// that does not or is cut short. Returns the number of entries taken.
int apply_journal(const char* bytes, size_t length, Record* record);

// What a run found of the record and the journal.
struct RecordRead {
  Record record;       // the record, with the journal over it
  bool journal_found;  // a journal was there: the last run did not end
};

enum RecordLoad {
  RECORD_LOADED,
  RECORD_MISSING,
  RECORD_UNREADABLE,
  RECORD_LOAD_DAMAGED,
  RECORD_JOURNAL_UNREADABLE,
};

// Reads record_name of the current directory whole and parses it, then
// takes journal_name over it when there is one. Returns RECORD_LOADED;
// RECORD_MISSING when there is no record (the journal is still taken);
// RECORD_UNREADABLE when it cannot be read; RECORD_LOAD_DAMAGED with
// |damage| filled; RECORD_JOURNAL_UNREADABLE when the journal cannot be
// read (what it holds may be converted files that the record lacks).
RecordLoad load_record(RecordRead* read, RecordDamage* damage);

enum RecordSave { RECORD_SAVED, RECORD_NOT_SAVED };

// Writes |text| whole as record_name, through a temporary file renamed over
// it. Returns RECORD_SAVED, or RECORD_NOT_SAVED (the old record is then as
// it was, and the temporary file gone).
RecordSave save_record(const std::string& text);

// The journal of a run, while it is open.
struct Journal {
  void* file;  // null when none is open
};

// Starts a new, empty journal in place of any old one. Returns RECORD_SAVED,
// or RECORD_NOT_SAVED when it cannot be made.
RecordSave start_journal(Journal* journal);

// Appends the entry lines of |states| to the journal, in one write. Returns
// RECORD_SAVED, or RECORD_NOT_SAVED when they could not all be written.
RecordSave add_to_journal(Journal* journal, const std::vector<FileState>& states);

// Closes the journal, if one is open, and removes it when |record_saved|
// says that the record saved whole holds all of it. Returns 0, or -1 when it
// could not be removed (the next run takes it over the record then, which
// changes nothing).
int end_journal(Journal* journal, bool record_saved);

#endif  // UPDATE_RECORD_H
