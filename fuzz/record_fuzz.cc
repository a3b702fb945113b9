// Fuzz target: the parser of kestrin-update's record on any bytes.
//
// Input: the bytes of kestrin-update.rec. Each input is either refused with
// a fault that has a name and a line that the input holds, or it parses into
// files sorted by path, each path once, free of control characters, that
// written back give the very same bytes. The same bytes read as a journal,
// after its first line, over an empty record leave files sorted by path, each
// path once, free of control characters, one at most for each line taken.
#include <string.h>

#include "fuzz_support.h"
#include "record.h"

// The journal's invariants: see the top.
static void check_journal(const char* bytes, size_t size) {
  std::string journal = "kestrin-update journal 1\n" + std::string(bytes, size);
  Record record;
  int taken = apply_journal(journal.data(), journal.size(), &record);
  check(taken >= 0 && record.files.size() <= (size_t)taken, "a journal gives a file a line");
  for (size_t at = 0; at < record.files.size(); ++at) {
    for (char byte : record.files[at].path)
      check((unsigned char)byte >= 32, "a journal's path holds no control byte");
    check(at == 0 || record.files[at - 1].path < record.files[at].path,
          "a journal's paths end sorted, each once");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = (const char*)data;
  check_journal(bytes, size);
  Record record;
  RecordDamage damage;
  if (parse_record(bytes, size, &record, &damage) == RECORD_DAMAGED) {
    int lines = 1;
    for (size_t at = 0; at < size; ++at) lines += bytes[at] == '\n';
    check(damage.line >= 1 && damage.line <= lines, "a damaged record names a line it holds");
    check(damage.fault >= RECORD_EMPTY && damage.fault <= RECORD_END_MISSING,
          "a damaged record names its fault");
    check(record.files.empty() || size > 0, "an empty record parses into no files");
    return 0;
  }
  for (size_t at = 0; at < record.files.size(); ++at) {
    const std::string& path = record.files[at].path;
    check(!path.empty(), "a recorded path is not empty");
    for (char byte : path)
      check((unsigned char)byte >= 32, "a recorded path holds no control byte");
    check(at == 0 || record.files[at - 1].path < path, "recorded paths are sorted, each once");
  }
  check(format_record(record) == std::string(bytes, size),
        "a record that parses writes back to the same bytes");
  return 0;
}
