// Reading, checking and writing kestrin-update.rec; see record.h.
#include "record.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "platform.h"

const char record_name[] = "kestrin-update.rec";
const char journal_name[] = "kestrin-update.journal";

static const char record_header[] = "kestrin-update record 1";
static const char journal_header[] = "kestrin-update journal 1";
static const char record_end[] = "end ";
// Far longer than any path that this program records (a change-list line
// holds at most 128 characters); a longer one is damage, not a name.
static const size_t longest_path = 4096;

// One FNV-1a step per byte: xor in the byte, then multiply by the prime, wrapping modulo 2^64. The
// hash is the whole state, so hashing "ab" in one call equals hashing "a" and then "b" from its
// result.
unsigned long long hash_bytes(unsigned long long hash, const unsigned char* bytes, size_t count) {
  for (size_t at = 0; at < count; ++at) {
    hash ^= bytes[at];
    hash *= 1099511628211ULL;
  }
  return hash;
}

// Reads the decimal number at |at|. Returns the position after it, or null
// when there is none, it has a leading zero or it does not fit.
static const char* parse_decimal(const char* at, const char* end, long long* value) {
  const char* start = at;
  long long result = 0;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) {
    int digit = *at - '0';
    // Checked before multiplying, so nothing overflows: with result 922337203685477580, the digit
    // 8 is refused and 7 gives LLONG_MAX exactly.
    if (result > LLONG_MAX / 10 || (result == LLONG_MAX / 10 && digit > LLONG_MAX % 10))
      return nullptr;
    result = result * 10 + digit;
  }
  // "0" parses but "07" does not, so each value has one spelling. No minus sign is read, so a
  // parsed value is never negative.
  if (at == start || (*start == '0' && at - start > 1)) return nullptr;
  *value = result;
  return at;
}

// Reads the 16 lower-case hex digits at |at|. Returns the position after
// them, or null when there are not 16 of them.
static const char* parse_hash(const char* at, const char* end, unsigned long long* value) {
  // Fewer than 16 bytes left is refused before any is read. What follows the 16 digits is left to
  // the caller.
  if (end - at < 16) return nullptr;
  unsigned long long result = 0;
  for (int digit = 0; digit < 16; ++digit, ++at) {
    int value_of_digit;
    if (*at >= '0' && *at <= '9')
      value_of_digit = *at - '0';
    else if (*at >= 'a' && *at <= 'f')
      value_of_digit = *at - 'a' + 10;
    else
      return nullptr;
    result = result * 16 + (unsigned long long)value_of_digit;
  }
  *value = result;
  return at;
}

// Parses one entry line. Returns RECORD_PARSED, or RECORD_DAMAGED with the
// fault in |fault|.
static RecordParse parse_entry(const char* line, const char* end, FileState* state,
                               RecordFault* fault) {
  *fault = RECORD_BAD_SIZE;
  // |fault| is set before each field is read, so whichever check fails leaves the fault of its own
  // field.
  const char* at = parse_decimal(line, end, &state->size);
  if (!at || at == end || *at++ != ' ') return RECORD_DAMAGED;
  // "-" stands for time_unknown, and format_entry writes it for that value only.
  if (at < end && *at == '-') {
    state->modified = time_unknown;
    ++at;
  } else {
    at = parse_decimal(at, end, &state->modified);
  }
  *fault = RECORD_BAD_TIME;
  if (!at || at == end || *at++ != ' ') return RECORD_DAMAGED;
  at = parse_hash(at, end, &state->hash);
  *fault = RECORD_BAD_HASH;
  if (!at || at == end || *at++ != ' ') return RECORD_DAMAGED;
  // The path is the rest of the line, spaces included.
  size_t path_length = (size_t)(end - at);
  *fault = RECORD_BAD_PATH;
  if (path_length == 0 || path_length > longest_path) return RECORD_DAMAGED;
  *fault = RECORD_CONTROL_IN_PATH;
  for (const char* byte = at; byte < end; ++byte) {
    // A CR left by a CR LF line end is such a byte, so it damages the line.
    if ((unsigned char)*byte < 32) return RECORD_DAMAGED;
  }
  state->path.assign(at, path_length);
  return RECORD_PARSED;
}

// Fills |damage| and returns RECORD_DAMAGED, so that each fault is reported in one return.
static RecordParse damaged(RecordDamage* damage, int line, RecordFault fault) {
  damage->line = line;
  damage->fault = fault;
  return RECORD_DAMAGED;
}

RecordParse parse_record(const char* bytes, size_t length, Record* record, RecordDamage* damage) {
  // On damage, |record| keeps the entries parsed before the damaged line.
  record->files.clear();
  // Most lines take some 50 bytes.
  record->files.reserve(length / 40);
  if (length == 0) return damaged(damage, 1, RECORD_EMPTY);
  const char* at = bytes;
  const char* end = bytes + length;
  const size_t header_length = strlen(record_header);
  const size_t end_length = strlen(record_end);
  int line_number = 0;
  bool ended = false;
  while (at < end) {
    const char* line_end = (const char*)memchr(at, '\n', (size_t)(end - at));
    ++line_number;
    // Every line, the last included, must end in a line end.
    if (!line_end) return damaged(damage, line_number, RECORD_LAST_LINE_CUT);
    size_t line_length = (size_t)(line_end - at);
    // Tested after the line end, so a line with no line end after the end line reports a cut last
    // line.
    if (ended) return damaged(damage, line_number, RECORD_LINE_AFTER_END);
    if (line_number == 1) {
      if (line_length != header_length || memcmp(at, record_header, line_length) != 0)
        return damaged(damage, line_number, RECORD_NOT_OURS);
    } else if (line_length > end_length && memcmp(at, record_end, end_length) == 0) {
      long long count;
      if (parse_decimal(at + end_length, line_end, &count) != line_end ||
          count != (long long)record->files.size())
        return damaged(damage, line_number, RECORD_COUNT_WRONG);
      ended = true;
    } else {
      FileState state;
      RecordFault fault;
      if (parse_entry(at, line_end, &state, &fault) != RECORD_PARSED)
        return damaged(damage, line_number, fault);
      // Each path must sort after the one before. A repeated path is refused like one out of
      // order, so a parsed record is sorted and holds each path once.
      if (!record->files.empty() && record->files.back().path >= state.path)
        return damaged(damage, line_number, RECORD_OUT_OF_ORDER);
      record->files.push_back(std::move(state));
    }
    at = line_end + 1;
  }
  if (!ended) return damaged(damage, line_number, RECORD_END_MISSING);
  return RECORD_PARSED;
}

// Puts |value| in decimal at |at|, as "%lld" writes it. Returns the end.
static char* put_decimal(char* at, long long value) {
  // The magnitude is taken in unsigned arithmetic, so LLONG_MIN is written without overflow, and
  // its 19 digits fit in |digits|.
  unsigned long long magnitude =
      value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
  if (value < 0) *at++ = '-';
  char digits[20];
  int count = 0;
  // Digits come out least significant first and are copied back reversed: 305 gives "503", written
  // as "305". The do loop writes "0" for zero.
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// Appends the entry line of |state| to |text|. Every entry of a record goes
// through here: the numbers are written without a format to parse.
static void format_entry(const FileState& state, std::string* text) {
  char numbers[80];
  char* at = put_decimal(numbers, state.size);
  *at++ = ' ';
  if (state.modified == time_unknown)
    *at++ = '-';
  else
    at = put_decimal(at, state.modified);
  *at++ = ' ';
  // Sixteen nibbles, most significant first, as parse_hash reads them: hash 0x1f gives
  // "000000000000001f".
  for (int shift = 60; shift >= 0; shift -= 4)
    *at++ = "0123456789abcdef"[(state.hash >> shift) & 15];
  *at++ = ' ';
  text->append(numbers, (size_t)(at - numbers));
  *text += state.path;
  *text += '\n';
}

// Entries are written in the order given, and nothing here sorts them. parse_record refuses a
// record written from unsorted files.
std::string format_record(const Record& record) {
  std::string text = record_header;
  text.reserve(record.files.size() * 64 + 64);
  text += '\n';
  for (const FileState& state : record.files) format_entry(state, &text);
  char end[40];
  snprintf(end, sizeof end, "%s%lld\n", record_end, (long long)record.files.size());
  text += end;
  return text;
}

// Compares position by position, so two records match only when their entries are in the same
// order.
bool same_entries(const Record& a, const Record& b) {
  if (a.files.size() != b.files.size()) return false;
  for (size_t at = 0; at < a.files.size(); ++at) {
    const FileState& one = a.files[at];
    const FileState& other = b.files[at];
    if (one.size != other.size || one.modified != other.modified || one.hash != other.hash ||
        one.path != other.path)
      return false;
  }
  return true;
}

static bool by_path(const FileState& a, const FileState& b) { return a.path < b.path; }

int apply_journal(const char* bytes, size_t length, Record* record) {
  const size_t header_length = strlen(journal_header);
  const char* end = bytes + length;
  // A journal that does not start with the header and its line end takes nothing and leaves
  // |record| as it was.
  if (length <= header_length || memcmp(bytes, journal_header, header_length) != 0 ||
      bytes[header_length] != '\n')
    return 0;
  std::vector<FileState> entries;
  for (const char* at = bytes + header_length + 1; at < end;) {
    const char* line_end = (const char*)memchr(at, '\n', (size_t)(end - at));
    FileState state;
    RecordFault fault;
    // Reading stops at the first line that is cut short or does not parse, and every line after it
    // is dropped, even whole ones.
    if (!line_end || parse_entry(at, line_end, &state, &fault) != RECORD_PARSED) break;
    entries.push_back(std::move(state));
    at = line_end + 1;
  }
  // The last line of a path counts: sorted stably by path, the last of each
  // path is kept, then merged with the record's files.
  std::stable_sort(entries.begin(), entries.end(), by_path);
  std::vector<FileState> latest;
  for (size_t at = 0; at < entries.size(); ++at) {
    // Within a run of equal paths only the last is kept, which the stable sort makes the latest
    // written: lines b1, a, b2 give a, b2.
    if (at + 1 < entries.size() && entries[at + 1].path == entries[at].path) continue;
    latest.push_back(entries[at]);
  }
  std::vector<FileState> merged;
  merged.reserve(record->files.size() + latest.size());
  // Both lists are sorted, so one pass merges them. A record entry with a journal entry's path is
  // skipped in its favour: record {a, c} with lines c1, b, c2 becomes {a, b, c2}.
  auto kept = record->files.begin();
  for (const FileState& state : latest) {
    for (; kept != record->files.end() && kept->path < state.path; ++kept) merged.push_back(*kept);
    if (kept != record->files.end() && kept->path == state.path) ++kept;
    merged.push_back(state);
  }
  merged.insert(merged.end(), kept, record->files.end());
  record->files.swap(merged);
  // Counts every line taken, superseded ones included: 3 in the example above.
  return (int)entries.size();
}

// Reads the whole file |name| into |bytes|. Returns 0, or -1 when it cannot
// be opened.
static int read_whole_file(const char* name, std::string* bytes) {
  bytes->clear();
  Stream file;
  if (stream_open(&file, name, "rb") != 0) return -1;
  if (file.size > 0) bytes->reserve((size_t)file.size);
  static unsigned char block[65536];
  for (int count; (count = stream_read(&file, block, (int)sizeof block)) > 0;)
    bytes->append((const char*)block, (size_t)count);
  stream_close(&file);
  // A read that fails partway also gives -1, with |bytes| holding what was read.
  return file.read_failed ? -1 : 0;
}

RecordLoad load_record(RecordRead* read, RecordDamage* damage) {
  read->record.files.clear();
  RecordLoad loaded = RECORD_LOADED;
  FileStatus status;
  std::string bytes;
  // A missing record is no failure here: the journal is still taken, over an empty record.
  if (file_status(record_name, &status) != 0) {
    loaded = RECORD_MISSING;
  } else if (status.is_folder || read_whole_file(record_name, &bytes) != 0) {
    // These failures return before the journal is looked at, so |journal_found| is left as it was.
    return RECORD_UNREADABLE;
  } else if (parse_record(bytes.data(), bytes.size(), &read->record, damage) != RECORD_PARSED) {
    return RECORD_LOAD_DAMAGED;
  }
  std::string journal;
  read->journal_found = file_status(journal_name, &status) == 0;
  if (!read->journal_found) return loaded;
  if (status.is_folder || read_whole_file(journal_name, &journal) != 0)
    return RECORD_JOURNAL_UNREADABLE;
  // Damage in the journal is not reported; apply_journal takes the lines before it.
  apply_journal(journal.data(), journal.size(), &read->record);
  return loaded;
}

RecordSave save_record(const std::string& text) {
  return write_whole_file(record_name, text.data(), (long)text.size()) == 0 ? RECORD_SAVED
                                                                            : RECORD_NOT_SAVED;
}

RecordSave start_journal(Journal* journal) {
  journal->file = open_journal_file(journal_name);
  if (!journal->file) return RECORD_NOT_SAVED;
  std::string header = std::string(journal_header) + "\n";
  if (append_to_file(journal->file, header.data(), (int)header.size()) == 0) return RECORD_SAVED;
  // Passing true has end_journal close the file just made and remove it, since it lacks its
  // header.
  end_journal(journal, true);
  return RECORD_NOT_SAVED;
}

RecordSave add_to_journal(Journal* journal, const std::vector<FileState>& states) {
  std::string lines;
  // All lines are formatted first and then appended in one call. With no journal open, nothing is
  // written.
  for (const FileState& state : states) format_entry(state, &lines);
  if (!journal->file || append_to_file(journal->file, lines.data(), (int)lines.size()) != 0)
    return RECORD_NOT_SAVED;
  return RECORD_SAVED;
}

int end_journal(Journal* journal, bool record_saved) {
  if (journal->file) close_journal_file(journal->file);
  journal->file = nullptr;
  // Removed only when the saved record holds its entries. When no file is there, nothing is
  // removed and 0 is returned.
  if (!record_saved || !path_exists(journal_name)) return 0;
  return remove_file(journal_name);
}
