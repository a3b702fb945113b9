// Reading, checking and writing kestrin-update.rec; see record.h.
#include "record.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"

const char record_name[] = "kestrin-update.rec";
const char record_temporary_name[] = "kestrin-update.rec.new";

static const char record_header[] = "kestrin-update record 1";
static const char record_end[] = "end ";
// Far longer than any path that this program records (a change-list line
// holds at most 128 characters); a longer one is damage, not a name.
static const size_t longest_path = 4096;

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
    if (result > (LLONG_MAX - digit) / 10) return nullptr;
    result = result * 10 + digit;
  }
  if (at == start || (*start == '0' && at - start > 1)) return nullptr;
  *value = result;
  return at;
}

static const char* parse_hash(const char* at, const char* end, unsigned long long* value) {
  static const char digits[] = "0123456789abcdef";
  unsigned long long result = 0;
  for (int digit = 0; digit < 16; ++digit, ++at) {
    if (at == end || *at == '\0') return nullptr;
    const char* found = strchr(digits, *at);
    if (!found) return nullptr;
    result = result * 16 + (unsigned long long)(found - digits);
  }
  *value = result;
  return at;
}

// Parses one entry line. Returns RECORD_PARSED, or RECORD_DAMAGED with the
// fault in |fault|.
static RecordParse parse_entry(const char* line, const char* end, FileState* state,
                               RecordFault* fault) {
  *fault = RECORD_BAD_SIZE;
  const char* at = parse_decimal(line, end, &state->size);
  if (!at || at == end || *at++ != ' ') return RECORD_DAMAGED;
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
  size_t path_length = (size_t)(end - at);
  *fault = RECORD_BAD_PATH;
  if (path_length == 0 || path_length > longest_path) return RECORD_DAMAGED;
  *fault = RECORD_CONTROL_IN_PATH;
  for (const char* byte = at; byte < end; ++byte) {
    if ((unsigned char)*byte < 32) return RECORD_DAMAGED;
  }
  state->path.assign(at, path_length);
  return RECORD_PARSED;
}

static RecordParse damaged(RecordDamage* damage, int line, RecordFault fault) {
  damage->line = line;
  damage->fault = fault;
  return RECORD_DAMAGED;
}

RecordParse parse_record(const char* bytes, size_t length, Record* record, RecordDamage* damage) {
  record->files.clear();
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
    if (!line_end) return damaged(damage, line_number, RECORD_LAST_LINE_CUT);
    size_t line_length = (size_t)(line_end - at);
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
      if (!record->files.empty() && record->files.back().path >= state.path)
        return damaged(damage, line_number, RECORD_OUT_OF_ORDER);
      record->files.push_back(std::move(state));
    }
    at = line_end + 1;
  }
  if (!ended) return damaged(damage, line_number, RECORD_END_MISSING);
  return RECORD_PARSED;
}

std::string format_record(const Record& record) {
  std::string text = record_header;
  text += '\n';
  char numbers[80];
  for (const FileState& state : record.files) {
    if (state.modified == time_unknown) {
      snprintf(numbers, sizeof numbers, "%lld - %016llx ", state.size, state.hash);
    } else {
      snprintf(numbers, sizeof numbers, "%lld %lld %016llx ", state.size, state.modified,
               state.hash);
    }
    text += numbers;
    text += state.path;
    text += '\n';
  }
  snprintf(numbers, sizeof numbers, "%s%lld\n", record_end, (long long)record.files.size());
  text += numbers;
  return text;
}

RecordLoad load_record(Record* record, RecordDamage* damage, std::string* bytes) {
  record->files.clear();
  bytes->clear();
  FileStatus status;
  if (file_status(record_name, &status) != 0) return RECORD_MISSING;
  Stream file;
  if (status.is_folder || stream_open(&file, record_name, "rb") != 0) return RECORD_UNREADABLE;
  unsigned char block[16384];
  for (int count; (count = stream_read(&file, block, (int)sizeof block)) > 0;)
    bytes->append((const char*)block, (size_t)count);
  stream_close(&file);
  if (file.read_failed) return RECORD_UNREADABLE;
  if (parse_record(bytes->data(), bytes->size(), record, damage) != RECORD_PARSED)
    return RECORD_LOAD_DAMAGED;
  return RECORD_LOADED;
}

RecordSave save_record(const std::string& text) {
  if (write_whole_file(record_temporary_name, text.data(), (long)text.size()) != 0 ||
      rename_file(record_temporary_name, record_name) != 0) {
    remove_file(record_temporary_name);
    return RECORD_NOT_SAVED;
  }
  return RECORD_SAVED;
}
