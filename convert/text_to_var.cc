// Text file to variable file: converts the text, block by block, into the
// whole variable file in memory (header, text area, end and checksum), so
// that a text too long for a variable is refused before anything is
// written, then writes folder.stem.89t in the starting directory in one
// piece.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "byte_runs.h"
#include "charset.h"
#include "convert.h"
#include "messages.h"
#include "model.h"

// Each name is shown with at most 120 characters, so that the complaint fits
// message_buffer whole even for the longest names a folder can hold.
static const char long_file_name[] =
    "The file name '%.120s' (%.120s without the extension) in '%.120s' is > 8 letters long. "
    "Perhaps you want to shorten it for the TI-89? I'm ignoring it for now.";
static const char stem_with_folder_part[] =
    "The file name '%.120s' (%.120s without the extension) in '%.120s' holds a folder part, "
    "which a TI-89 variable name can't. I'm ignoring it for now.";
// The complaints about a text's content: "The file '%s' in '%s' ", then
// what conversion_problem says, then ". I'm ignoring it for now.".
static const char text_complaint[] = "The file '%s' in '%s' %s. I'm ignoring it for now.";
static const char long_text[] =
    "is too long for the TI-89: a text variable holds at most 65531 bytes";
static const char not_utf8_text[] =
    "is not UTF-8 text: line %ld holds the byte 0x%02lX, which is no part of a UTF-8 character";
static const char character_not_shown[] =
    "holds the character U+%04lX on line %ld, which the TI-89 can't show";
static const char utf16_text[] =
    "is UTF-16 text, which I can't convert: save it as UTF-8 (in Notepad: Save As, Encoding "
    "UTF-8)";

// Where a PC line stands while its bytes are converted.
enum LineState { at_line_start, in_indent, in_line };

// The marker that a line's first byte selects, or 0 for an ordinary line.
static int marker_of_first_byte(int byte) {
  switch (byte) {
    case 12: return marker_page_break;
    case 14: return marker_command;
    case 15: return marker_print;
    default: return 0;
  }
}

// Starts a line with the line-start marker that its first code selects:
// a page-break, command or print mark takes the code's place (returns 1);
// any other code gets the ordinary marker and is still to be put (returns 0).
static inline int start_line(int code, LineState* state, unsigned char** put) {
  int marker = marker_of_first_byte(code);
  *(*put)++ = (unsigned char)(marker ? marker : marker_ordinary);
  *state = marker || code == '\t' ? in_indent : in_line;
  return marker != 0;
}

// Puts a line end, or a tab (a space while the line is indented). Returns 1
// when |code| was one of the two, 0 when it is still to be put.
static inline int put_line_end_or_tab(int code, LineState* state, unsigned char** put) {
  if (code == '\n') {
    *(*put)++ = (unsigned char)line_end;
    *state = at_line_start;
    return 1;
  }
  if (code == '\t') {
    *(*put)++ = *state == in_indent ? ' ' : '\t';
    return 1;
  }
  return 0;
}

// ---- Reading a text ------------------------------------------------------------

// What stopped the reading of a text before its end.
enum TextProblem {
  PROBLEM_NONE,
  PROBLEM_NOT_UTF8,     // a byte that is no part of a UTF-8 character
  PROBLEM_NOT_SHOWN,    // a character that the calculator cannot store
  PROBLEM_UTF16,        // the text opens with a UTF-16 byte-order mark
  PROBLEM_READ_FAILED,  // a read of the file failed
};

// Where the reading of a text stands, from one block to the next.
struct TextReading {
  LineState line;
  int at_text_start;  // UTF-8 mode: nothing read yet: a byte-order mark may come first
  int at_text_end;    // the block in hand ends the text
  int ended;          // calculator mode: a byte 26 ended the text
  // The text's first two bytes (in the calculator mode the first two that
  // are not 13, before any 26), for the check for a UTF-16 byte-order mark,
  // which is made once both are known or the text has ended.
  unsigned char opening[2];
  int opening_count;
  long line_number;  // of the line being read, counted from 1
  // The first problem found: a TextProblem, the character (or the bad
  // byte) and its line.
  int problem;
  unsigned long problem_character;
  long problem_line;
  // In UTF-8 mode a full block is converted but for its last few bytes,
  // which open the next block: |carried| bytes from |carried_at|.
  int carried_at;
  int carried;
};

static void start_reading(TextReading* reading) {
  reading->line = at_line_start;
  reading->at_text_start = 1;
  reading->at_text_end = 0;
  reading->ended = 0;
  reading->opening_count = 0;
  reading->line_number = 1;
  reading->problem = PROBLEM_NONE;
  reading->problem_character = 0;
  reading->problem_line = 0;
  reading->carried_at = 0;
  reading->carried = 0;
}

// Converts |count| bytes of PC text from input_block to |put|, going on from
// the line state in |reading|, by the calculator mode's rules: every byte 13
// is dropped and a byte 26 ends the text (|reading->ended| is set). Returns
// the end of what it put: at most two bytes for each byte read, and 16 bytes
// past them may be written over (copy_line_run).
static unsigned char* convert_block(int count, TextReading* reading, unsigned char* put) {
  const unsigned char* next = input_block;
  const unsigned char* end = input_block + count;
  LineState state = reading->line;
  while (next < end) {
    int byte = *next++;
    if (byte == 13) continue;
    if (byte == 26) {
      reading->ended = 1;
      break;
    }
    if (state == at_line_start && start_line(byte, &state, &put)) continue;
    if (put_line_end_or_tab(byte, &state, &put)) continue;
    *put++ = (unsigned char)byte;
    state = in_line;
    // The rest of the line, tabs included, goes in as it stands.
    const unsigned char* stop = copy_line_run(next, end, put);
    put += stop - next;
    next = stop;
  }
  reading->line = state;
  return put;
}

// Where a full block of UTF-8 text is cut: a few bytes before its end, at
// the start of a character, and never between two characters that make
// one calculator code (a letter and its combining macron, the superscript
// minus and one).
static int utf8_cut(int count) {
  int cut = count - 5;
  while (cut > 0 && (input_block[cut] & 0xC0) == 0x80) --cut;
  if (cut > 0 && input_block[cut] == 0xCC && code_of_letter_with_macron(input_block[cut - 1]) >= 0)
    --cut;
  if (cut >= 3 && input_block[cut] == 0xC2 && memcmp(input_block + cut - 3, "\xE2\x81\xBB", 3) == 0)
    cut -= 3;
  return cut;
}

// Reads the next block of the text, as its bytes stand, into input_block.
// Returns the number of bytes to convert now, and sets |*more| when the text
// may go on.
static int read_text_block(TextReading* reading, int* more) {
  if (character_mode() != UTF8_CHARACTERS) {
    int count = stream_read(&input_file, input_block, block_size);
    *more = count == block_size;
    return count;
  }
  memmove(input_block, input_block + reading->carried_at, (size_t)reading->carried);
  int count = reading->carried + stream_read(&input_file, input_block + reading->carried,
                                             block_size - reading->carried);
  *more = count == block_size;
  reading->at_text_end = !*more;
  int usable = *more ? utf8_cut(count) : count;
  reading->carried_at = usable;
  reading->carried = count - usable;
  return usable;
}

// The bytes below 128 that go into a line as they stand, in UTF-8 mode: the
// printable ones, the tab after a line's first character, and the bytes 12,
// 14 and 15 after it. The line end, the bytes 0, 13 and 26 and the ASCII
// control codes that the calculator shows as pictures are not among them.
static int stays_in_line(int byte) {
  return (byte >= 32 && byte <= 126) || byte == 9 || byte == 12 || byte == 14 || byte == 15;
}

// Finds the end of the run of bytes from |next| that stay in the line as
// they stand: eight at a time where all lie in 32..126, one by one past any
// other.
static const unsigned char* end_of_ascii_run(const unsigned char* next, const unsigned char* end) {
  const uint64_t high_bits = 0x8080808080808080ULL;
  const uint64_t spaces = 0x2020202020202020ULL;
  const uint64_t ones = 0x0101010101010101ULL;
  for (;;) {
    while (end - next >= 8) {
      uint64_t eight;
      memcpy(&eight, next, sizeof eight);
      // Below 32 borrows into the high bit, 127 carries into it, above 127
      // has it; a borrow or a carry reaches only the bytes after its own.
      if ((eight | (eight - spaces) | (eight + ones)) & high_bits) break;
      next += 8;
    }
    if (next == end || !stays_in_line(*next)) return next;
    ++next;
  }
}

// Stops the reading at |problem|, found on the line in hand. Returns null.
static unsigned char* stop_reading(TextReading* reading, int problem, unsigned long character) {
  reading->problem = problem;
  reading->problem_character = character;
  reading->problem_line = reading->line_number;
  return nullptr;
}

// Converts |count| bytes of UTF-8 text from input_block to |put|, each
// character as its calculator code, by the same line rules as
// convert_block. The bytes 13 are dropped, and a byte 26 that is the text's
// very last byte, the old end-of-file mark. Returns the end of what it put
// (at most two bytes for each byte read); null when a byte is no UTF-8, or a
// character has no calculator code or would cut the text (a byte 0 or 26),
// and |reading| then says which and where.
static unsigned char* convert_utf8_block(int count, TextReading* reading, unsigned char* put) {
  const unsigned char* next = input_block;
  const unsigned char* end = input_block + count;
  LineState state = reading->line;
  if (reading->at_text_start && count > 0) {
    reading->at_text_start = 0;
    if (count >= 3 && memcmp(next, "\xEF\xBB\xBF", 3) == 0) next += 3;
  }
  while (next < end) {
    int code = *next;
    int length = 1;
    if (code < 32 || code >= 127) {
      if (code == 13) {
        ++next;
        continue;
      }
      if (code == 26 && next + 1 == end && reading->at_text_end) break;
      unsigned long character = 0;
      int read = read_calculator_character(next, end, &code, &length, &character);
      int letter = next > input_block ? next[-1] : 0;
      if (read == CHARACTER_NOT_SHOWN && is_bar_over_letter(character) && state == in_line &&
          code_of_letter_with_macron(letter) >= 0) {
        put[-1] = (unsigned char)code_of_letter_with_macron(letter);  // the letter just written
        next += length;
        continue;
      }
      if (read != CHARACTER_READ) {
        reading->line = state;
        if (read == CHARACTER_NOT_SHOWN) return stop_reading(reading, PROBLEM_NOT_SHOWN, character);
        return stop_reading(reading, PROBLEM_NOT_UTF8, *next);
      }
    }
    next += length;
    if (state == at_line_start && start_line(code, &state, &put)) continue;
    if (put_line_end_or_tab(code, &state, &put)) {
      if (code == '\n') ++reading->line_number;
      continue;
    }
    *put++ = (unsigned char)code;
    state = in_line;
    const unsigned char* run_end = end_of_ascii_run(next, end);
    memcpy(put, next, (size_t)(run_end - next));
    put += run_end - next;
    next = run_end;
  }
  reading->line = state;
  return put;
}

// Takes the text's first two bytes from the |count| bytes of input_block, as
// far as they are not known yet (in the calculator mode passing over bytes
// 13 and ending at a 26). Returns 1 when they are a UTF-16 byte-order mark
// (FF FE or FE FF), 0 otherwise.
static int opens_as_utf16(TextReading* reading, int count) {
  if (reading->opening_count == 2) return 0;
  int calculator = character_mode() != UTF8_CHARACTERS;
  for (int at = 0; at < count && reading->opening_count < 2; ++at) {
    if (calculator && input_block[at] == 13) continue;
    if (calculator && input_block[at] == 26) break;
    reading->opening[reading->opening_count++] = input_block[at];
  }
  if (reading->opening_count < 2) return 0;
  return (reading->opening[0] == 0xFF && reading->opening[1] == 0xFE) ||
         (reading->opening[0] == 0xFE && reading->opening[1] == 0xFF);
}

// Converts the next block of the text to |put|. Returns the end of what it
// put, or null when |reading| found a problem (a failed read, a UTF-16
// text, or in UTF-8 mode what the calculator cannot store); sets |*more|
// when the text may go on.
static unsigned char* convert_next_block(TextReading* reading, int* more, unsigned char* put) {
  int count = read_text_block(reading, more);
  if (input_file.read_failed) return stop_reading(reading, PROBLEM_READ_FAILED, 0);
  if (opens_as_utf16(reading, count)) return stop_reading(reading, PROBLEM_UTF16, 0);
  if (character_mode() == UTF8_CHARACTERS) return convert_utf8_block(count, reading, put);
  put = convert_block(count, reading, put);
  if (reading->ended) *more = 0;
  return put;
}

// ---- The variable file ---------------------------------------------------------

// The variable file being built, whole: the header, the text area and the
// end. A block of text converts into at most twice its bytes, and the
// conversion stops after the block that takes the text area past its limit,
// so the area never outgrows this; the last 16 bytes are room for the
// copies of copy_line_run.
static unsigned char variable_bytes[first_text_offset + max_text_area_length + 2 * block_size +
                                    end_bytes_and_checksum_length + 16];

// Converts the text of input_file, from its start, into the text area of
// variable_bytes, stopping after the block that takes it past
// max_text_area_length. Returns TEXT_AREA_READ with |*length| the length of
// the area (more than the limit for a text too long for a variable);
// TEXT_AREA_UNREADABLE when a read failed; TEXT_AREA_REFUSED when |reading|
// found another problem.
static TextAreaRead convert_text(TextReading* reading, long* length) {
  start_reading(reading);
  unsigned char* const area = variable_bytes + first_text_offset;
  unsigned char* put = area;
  int more;
  do {
    put = convert_next_block(reading, &more, put);
    if (!put)
      return reading->problem == PROBLEM_READ_FAILED ? TEXT_AREA_UNREADABLE : TEXT_AREA_REFUSED;
  } while (more && put - area <= max_text_area_length);
  *length = (long)(put - area);
  return TEXT_AREA_READ;
}

static unsigned char* put_field(unsigned char* at, const char* text, int width) {
  int length = (int)strlen(text);
  for (int index = 0; index < width; ++index) *at++ = index < length ? text[index] : 0;
  return at;
}

static unsigned char* put_bytes(unsigned char* at, const unsigned char* values, int count) {
  memcpy(at, values, (size_t)count);
  return at + count;
}

static unsigned char* put_little_endian(unsigned char* at, long value, int width) {
  for (int shift = 0; shift < 8 * width; shift += 8)
    *at++ = (unsigned char)((value >> shift) & 0xFF);
  return at;
}

static long file_size_for(long text_area_length) {
  return first_text_offset + text_area_length + end_bytes_and_checksum_length;
}

// The variable length: the bytes from the cursor bytes through the end byte.
static long variable_length_for(long text_area_length) {
  return file_size_for(text_area_length) - first_text_offset;
}

static unsigned char* put_variable_length(unsigned char* at, long variable_length) {
  *at++ = (unsigned char)((variable_length >> 8) & 0xFF);
  *at++ = (unsigned char)(variable_length & 0xFF);
  return at;
}

// Lays the header out at |header|.
static void lay_out_header(const char* folder, const char* stem, long text_area_length,
                           unsigned char* header) {
  unsigned char* at = header;
  at = put_field(at, written_signature(), signature_length);
  at = put_bytes(at, fixed_bytes, 2);
  at = put_field(at, folder, name_field_length);
  at = put_field(at, comment_text, comment_field_length);
  at = put_bytes(at, entry_count, 2);
  at = put_little_endian(at, data_offset_value, 4);
  at = put_field(at, stem, name_field_length);
  const unsigned char type_and_zeros[4] = {text_type_byte, 0, 0, 0};
  at = put_bytes(at, type_and_zeros, 4);
  at = put_little_endian(at, file_size_for(text_area_length), 4);
  at = put_bytes(at, data_mark, 2);
  const unsigned char zeros[4] = {0, 0, 0, 0};
  at = put_bytes(at, zeros, 4);
  at = put_variable_length(at, variable_length_for(text_area_length));
  put_bytes(at, cursor_bytes, 2);
}

// Lays out at |end| the text end, the end byte and the checksum, which sums
// the variable length, the cursor bytes, the text area, the text end and the
// end byte.
static void lay_out_end(long text_area_length, unsigned long text_sum, unsigned char* end) {
  long variable_length = variable_length_for(text_area_length);
  unsigned long checksum = ((variable_length >> 8) & 0xFF) + (variable_length & 0xFF) +
                           cursor_bytes[0] + cursor_bytes[1] + text_sum + text_end_byte + end_byte;
  end[0] = text_end_byte;
  end[1] = end_byte;
  put_little_endian(end + 2, (long)(checksum & 0xFFFF), 2);
}

// Lays out the header and the end around the text area of |length| bytes
// that variable_bytes holds. Returns the length of the whole file.
static int lay_out_variable_file(const char* folder, const char* stem, long length) {
  unsigned char* area = variable_bytes + first_text_offset;
  lay_out_header(folder, stem, length, variable_bytes);
  lay_out_end(length, sum_of_bytes(area, length), area + length);
  return (int)file_size_for(length);
}

// Abandons the output in message_buffer, which was opened but could not be
// written whole: the old file of that name stays as it was.
static ConversionResult fail_to_write() {
  const char* reason = system_reason(output_file.error);
  stream_close(&output_file);
  stream_close(&input_file);
  format_bounded(conversion_problem, sizeof conversion_problem,
                 "could not be converted: I was unable to write all of %s%s", message_buffer,
                 reason);
  format_bounded(name_buffer, sizeof name_buffer, incomplete_write_message, message_buffer, reason);
  show_message_box(name_buffer, caption_error);
  return CONVERSION_FATAL;
}

// Reports the text file that cannot be opened, named as it was given.
static ConversionResult fail_to_open(const char* file_name) {
  format_bounded(conversion_problem, sizeof conversion_problem, "can't be opened for reading");
  format_bounded(message_buffer, sizeof message_buffer, read_failure_message, file_name);
  show_message_box(message_buffer, caption_error);
  return CONVERSION_FATAL;
}

// Abandons the output, if it was opened, and reports the text file of which
// a read (or the seek back to its start) failed: a text not read whole is
// never converted.
static ConversionResult fail_to_read(const char* folder, const char* file_name) {
  const char* reason = system_reason(input_file.error);
  stream_close(&output_file);
  stream_close(&input_file);
  static char path[work_buffer_size];
  format_bounded(path, sizeof path, "%s%c%s", folder, path_separator, file_name);
  format_bounded(conversion_problem, sizeof conversion_problem, "could not be read whole%s",
                 reason);
  format_bounded(message_buffer, sizeof message_buffer, read_error_message, path, reason);
  show_message_box(message_buffer, caption_error);
  return CONVERSION_FATAL;
}

// Closes the text file and shows the complaint already in message_buffer.
static ConversionResult refuse() {
  stream_close(&input_file);
  show_message_box(message_buffer, caption_complaint);
  return SKIPPED_REFUSED;
}

// Complains about the text |file_name| in |folder| with what
// conversion_problem says.
static ConversionResult refuse_text(const char* file_name, const char* folder) {
  format_bounded(message_buffer, sizeof message_buffer, text_complaint, file_name, folder,
                 conversion_problem);
  return refuse();
}

// Puts what text_to_var says of the problem that |reading| found into
// conversion_problem.
static void say_reading_problem(const TextReading* reading) {
  switch (reading->problem) {
    case PROBLEM_NOT_UTF8:
      format_bounded(conversion_problem, sizeof conversion_problem, not_utf8_text,
                     reading->problem_line, reading->problem_character);
      break;
    case PROBLEM_UTF16:
      format_bounded(conversion_problem, sizeof conversion_problem, "%s", utf16_text);
      break;
    default:
      format_bounded(conversion_problem, sizeof conversion_problem, character_not_shown,
                     reading->problem_character, reading->problem_line);
  }
}

// Complains about the problem that |reading| found.
static ConversionResult refuse_reading(const TextReading* reading, const char* file_name,
                                       const char* folder) {
  say_reading_problem(reading);
  return refuse_text(file_name, folder);
}

// Complains about the names of the text |file_name| in |folder|, whose
// stem is in name_buffer, as |check| (a TextNameCheck) found them.
static ConversionResult refuse_names(int check, const char* folder, const char* file_name) {
  const char* stem = name_buffer;
  switch (check) {
    case TEXT_STEM_TOO_LONG:
      format_bounded(conversion_problem, sizeof conversion_problem,
                     "has a name of more than 8 letters, which a TI-89 variable name can't have");
      format_bounded(message_buffer, sizeof message_buffer, long_file_name, file_name, stem,
                     folder);
      break;
    case TEXT_STEM_HAS_FOLDER_PART:
      format_bounded(conversion_problem, sizeof conversion_problem,
                     "has a folder part in its name, which a TI-89 variable name can't hold");
      format_bounded(message_buffer, sizeof message_buffer, stem_with_folder_part, file_name, stem,
                     folder);
      break;
    case TEXT_FOLDER_TOO_LONG:
      format_bounded(conversion_problem, sizeof conversion_problem,
                     "is in a folder whose name has more than 8 letters, which a TI-89 folder "
                     "name can't have");
      format_bounded(message_buffer, sizeof message_buffer, long_folder_message, folder);
      break;
    case TEXT_FOLDER_HIDDEN:
    case TEXT_FOLDER_HAS_DOT:
      format_bounded(conversion_problem, sizeof conversion_problem,
                     "is in a folder whose name holds a dot, which a TI-89 folder name can't");
      format_bounded(message_buffer, sizeof message_buffer, dotted_folder_message, folder);
      break;
    default:
      format_bounded(conversion_problem, sizeof conversion_problem,
                     "is in a folder whose name can't be used as a folder name on this computer");
      format_bounded(message_buffer, sizeof message_buffer, unusable_folder_message, folder);
  }
  return refuse();
}

ConversionResult text_to_var(const char* folder, const char* file_name) {
  conversion_problem[0] = '\0';
  const char* last_dot = strrchr(file_name, '.');
  if (!last_dot) {
    format_bounded(conversion_problem, sizeof conversion_problem, "has no extension");
    show_message_box(missing_extension_message, caption_error);
    return CONVERSION_FATAL;
  }
  // A name that does not fit the buffers names no file that could open.
  int stem_length = (int)(last_dot - file_name);
  if (join_bounded(name_buffer, sizeof name_buffer, file_name) >= (int)sizeof name_buffer)
    return fail_to_open(file_name);
  memcpy(message_buffer, file_name, (size_t)stem_length);
  if (join_bounded(message_buffer + stem_length, (int)sizeof message_buffer - stem_length,
                   model_extension(PROGRAM_FILE)) >= (int)sizeof message_buffer - stem_length)
    return fail_to_open(file_name);

  Stream program_file;
  if (stream_open(&program_file, message_buffer, "rb") == 0) {
    stream_close(&program_file);
    return SKIPPED_PROGRAM_BESIDE;
  }
  // Read as its bytes stand: the conversion drops the bytes 13 itself, and
  // finds the byte 26 that ends a text in the calculator mode.
  if (stream_open(&input_file, name_buffer, "rb") != 0) return fail_to_open(file_name);

  name_buffer[stem_length] = '\0';
  const char* stem = name_buffer;
  int names = check_text_names(folder, file_name);
  if (names != TEXT_NAMES_ACCEPTED) return refuse_names(names, folder, file_name);
  // Converted whole before anything is written, so that a text too long for
  // a variable is refused first, and the header gets its sizes.
  static TextReading reading;
  long length = 0;
  switch (convert_text(&reading, &length)) {
    case TEXT_AREA_READ: break;
    case TEXT_AREA_UNREADABLE: return fail_to_read(folder, file_name);
    default: return refuse_reading(&reading, file_name, folder);
  }
  if (length > max_text_area_length) {
    format_bounded(conversion_problem, sizeof conversion_problem, "%s", long_text);
    return refuse_text(file_name, folder);
  }
  stream_close(&input_file);
  int size = lay_out_variable_file(folder, stem, length);

  // The variable file goes to the starting directory by its own way there,
  // not through "..", which from a linked folder leads beside its target.
  join_bounded(message_buffer, sizeof message_buffer, folder, ".", stem,
               model_extension(TEXT_VARIABLE_FILE));
  if (stream_open_at_start(&output_file, message_buffer, "wb") != 0) {
    format_bounded(conversion_problem, sizeof conversion_problem,
                   "could not be converted: I was unable to open %s for writing", message_buffer);
    format_bounded(name_buffer, sizeof name_buffer, write_failure_message, message_buffer);
    show_message_box(name_buffer, caption_error);
    return CONVERSION_FATAL;
  }
  if (stream_write(&output_file, variable_bytes, size) != 0 || stream_finish(&output_file) != 0)
    return fail_to_write();
  return CONVERTED;
}

TextAreaRead variable_file_of(const char* folder, const char* file_name, TextAreaSink sink,
                              void* context) {
  conversion_problem[0] = '\0';
  const char* last_dot = strrchr(file_name, '.');
  if (!last_dot || check_text_names(folder, file_name) != TEXT_NAMES_ACCEPTED)
    return TEXT_AREA_REFUSED;
  char stem[max_name_length + 1];
  format_bounded(stem, sizeof stem, "%.*s", (int)(last_dot - file_name), file_name);
  char path[work_buffer_size];
  if (format_bounded(path, sizeof path, "%s%c%s", folder, path_separator, file_name) >=
          (int)sizeof path ||
      stream_open(&input_file, path, "rb") != 0)
    return TEXT_AREA_UNREADABLE;
  static TextReading reading;
  long length = 0;
  TextAreaRead outcome = convert_text(&reading, &length);
  stream_close(&input_file);
  if (outcome == TEXT_AREA_REFUSED) say_reading_problem(&reading);
  if (outcome == TEXT_AREA_READ && length > max_text_area_length) {
    format_bounded(conversion_problem, sizeof conversion_problem, "%s", long_text);
    outcome = TEXT_AREA_REFUSED;
  }
  if (outcome == TEXT_AREA_READ &&
      sink(context, variable_bytes, lay_out_variable_file(folder, stem, length)) != 0)
    outcome = TEXT_AREA_STOPPED;
  return outcome;
}
