// The record of kestrin-update, kestrin-update.rec: the state of every file
// that was in step at the end of the last run. This part owns its format
// (parsed from memory, with the line and the fault when it is damaged, and
// written back byte for byte), the content hash that it keeps, and reading
// the file whole and replacing it whole through a new name and a rename.
//
// The format: "kestrin-update record 1", then one line per file, sorted by
// path: size, modification time (or "-"), content hash in 16 lower-case hex
// digits, path; then "end" and the number of files, so that a record cut
// short is seen. Numbers have no leading zeros, so each record has one
// spelling and parsing and writing it give back the same bytes.
#ifndef UPDATE_RECORD_H
#define UPDATE_RECORD_H

#include <stddef.h>

#include <string>
#include <vector>

extern const char record_name[];            // "kestrin-update.rec"
extern const char record_temporary_name[];  // "kestrin-update.rec.new"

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

enum RecordLoad { RECORD_LOADED, RECORD_MISSING, RECORD_UNREADABLE, RECORD_LOAD_DAMAGED };

// Reads record_name of the current directory whole into |bytes| and parses
// it. Returns RECORD_LOADED; RECORD_MISSING when there is none (|record| is
// then empty); RECORD_UNREADABLE when it cannot be read; RECORD_LOAD_DAMAGED
// with |damage| filled.
RecordLoad load_record(Record* record, RecordDamage* damage, std::string* bytes);

enum RecordSave { RECORD_SAVED, RECORD_NOT_SAVED };

// Writes |text| whole to record_temporary_name and renames it to
// record_name. Returns RECORD_SAVED, or RECORD_NOT_SAVED when either step
// failed (the old record is then as it was, and the temporary one gone).
RecordSave save_record(const std::string& text);

#endif  // UPDATE_RECORD_H
