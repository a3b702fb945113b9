// Variable file to text file: reads the folder name at offset 10 and the text
// area from offset 90 on, and writes the text file with CR LF line ends.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "charset.h"
#include "convert.h"
#include "messages.h"

// The refusals of a variable file: "The file '%s' ", then what
// conversion_problem says, then ". I'm ignoring that file for now.".
static const char file_refusal[] = "The file '%s' %s. I'm ignoring that file for now.";
static const char unusable_folder[] =
    "names the folder '%s', which can't be used as a folder name on this computer";
static const char dotted_folder[] =
    "names the folder '%s', which holds a dot: in the name of a variable file the first dot "
    "ends the folder's name, so its text could not go back to the calculator";
static const char name_with_folder_part[] =
    "would be written as '%s', which is not a file of its folder '%s'";
static const char empty_program_notice[] = "This program file appears to be empty!";
static const char tokenized_program_notice[] =
    "This program file is tokenized. We can't translate tokenized files. If you want this "
    "program file translated, please open it in the TI-89 program editor (to untokenize it), "
    "and copy it to the computer & try converting it again. (Programs are tokenized when they "
    "are run, and untokenized if they're opened in the program editor).\n";
// A program file of at most this many bytes holds no tokenized program.
static const long largest_empty_program = 103;

void recorded_folder(const unsigned char* header, int count, char* folder) {
  int length = 0;
  while (length < max_name_length && folder_name_offset + length < count) {
    unsigned char byte = header[folder_name_offset + length];
    if (byte == 0) break;
    folder[length++] = (char)byte;
  }
  folder[length] = '\0';
}

int text_path_of(const char* path, const char* folder, char separator, char* text_path, int size) {
  const char* first_dot = strchr(path, '.');
  if (!first_dot) return TEXT_PATH_NO_EXTENSION;
  const char* name_part = first_dot == strrchr(path, '.') ? path : first_dot + 1;
  int length = format_bounded(text_path, size, "%s%c%s", folder, separator, name_part);
  if (length < 0 || length >= size) return TEXT_PATH_TOO_LONG;
  memcpy(text_path + length - 3, "txt", 3);
  // A folder part in the name would put the text elsewhere, even outside the
  // working folder; a name part of fewer than three characters would have
  // "txt" written over the separator, putting the text beside its folder.
  const size_t shortest_name_part = 3;
  if (strpbrk(name_part, path_separators) || strlen(name_part) < shortest_name_part)
    return TEXT_PATH_NOT_IN_FOLDER;
  return TEXT_PATH_BUILT;
}

// Where the text goes: into output_file, or, for text_of_variable_file, to a
// sink, which gets the bytes as the file would hold them.
static struct {
  TextAreaSink sink;  // null: output_file
  void* context;
  int stopped;  // the sink asked to stop
} text_sink;

// A text file's bytes, with CR LF line ends, for the sink.
static unsigned char sink_block[4 * block_size];

// True once the text cannot go on: a write failed, or the sink stopped.
static inline int text_stopped() { return text_sink.sink ? text_sink.stopped : output_file.failed; }

// Writes the |count| bytes at |bytes|, as a text file written in text mode
// holds them.
static void write_text(const unsigned char* bytes, int count) {
  if (!text_sink.sink) {
    stream_write(&output_file, bytes, count);
    return;
  }
  unsigned char* put = sink_block;
  for (const unsigned char* at = bytes; at < bytes + count; ++at) {
    if (*at == '\n') *put++ = 13;
    *put++ = *at;
  }
  if (!text_sink.stopped && text_sink.sink(text_sink.context, sink_block, (int)(put - sink_block)))
    text_sink.stopped = 1;
}

// The bytes of input_file after those read that belong to the variable: the
// rest of a single file, the rest of a group member's data.
static long input_left;

// The text area is read through input_block, whose unread bytes run from
// |*next| to |*end|, and written through output_block up to |*put|. These
// stay local to the conversion's loop, so that they live in registers.
// A failed write leaves output_file failed: the text is read no further,
// and stream_finish then refuses to put the file in place.
static inline int take_byte(const unsigned char** next, const unsigned char** end) {
  if (*next == *end) {
    if (text_stopped()) return EOF;
    int count = stream_read(&input_file, input_block,
                            input_left < block_size ? (int)input_left : block_size);
    input_left -= count;
    if (count == 0) return EOF;
    *next = input_block;
    *end = input_block + count;
  }
  return *(*next)++;
}

// A failed write is kept in output_file (see take_byte).
static void flush_output(unsigned char** put) {
  write_text(output_block, (int)(*put - output_block));
  *put = output_block;
}

static inline void put_byte(unsigned char** put, int byte) {
  if (*put == output_block + sizeof output_block) flush_output(put);
  *(*put)++ = (unsigned char)byte;
}

// |count| is at most block_size, which always fits an emptied output_block.
static void put_run(unsigned char** put, const unsigned char* bytes, long count) {
  if (count > output_block + sizeof output_block - *put) flush_output(put);
  memcpy(*put, bytes, (size_t)count);
  *put += count;
}

static void put_text(unsigned char** put, const char* text) {
  for (; *text; ++text) put_byte(put, (unsigned char)*text);
}

// In UTF-8 mode each code is written as the character it shows.
static void put_character(unsigned char** put, int byte) {
  put_text(put, calculator_characters[byte]);
}

static void put_translated(unsigned char** put, int byte) {
  switch (byte) {
    case 173: put_byte(put, '-'); break;
    case 140: put_text(put, "PI"); break;
    case 157: put_text(put, "!="); break;
    case 22: put_text(put, "->"); break;
    case 156: put_text(put, "<="); break;
    case 158: put_text(put, ">="); break;
    case 168: put_text(put, "sqrt"); break;
    default: put_byte(put, byte);
  }
}

// A byte inside a line that is written as it stands: neither the line end,
// nor the text end, nor one of the translated codes.
static inline int is_plain(int byte) {
  switch (byte) {
    case 0:
    case 13:
    case 22:
    case 140:
    case 156:
    case 157:
    case 158:
    case 168:
    case 173: return 0;
    default: return 1;
  }
}

// The same for UTF-8 mode: every code beyond ASCII, 127, and the control
// codes that the calculator shows as pictures are written as characters.
static inline int is_plain_in_utf8(int byte) {
  return (byte >= 32 && byte <= 126) || byte == 9 || byte == 10 || byte == 12 || byte == 14 ||
         byte == 15;
}

// How many bytes of a block of eight, loaded little-endian, come before the
// first one whose high bit |marks| has set. Where the compiler offers no
// bit scan it says 0, and the caller steps on byte by byte.
static inline int bytes_before_first_mark(uint64_t marks) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_ctzll(marks) / 8;
#else
  (void)marks;
  return 0;
#endif
}

// Finds the end of the run of plain bytes that starts at |next|: eight bytes
// at a time where all of them lie in 32..127, where no byte needs care, and
// byte by byte past any other.
// In UTF-8 mode (|utf8| set) the byte 127 needs care too: adding one to it
// carries into its high bit, and a carry reaches only the bytes after it.
static inline const unsigned char* end_of_plain_run(const unsigned char* next,
                                                    const unsigned char* end, int utf8) {
  const uint64_t high_bits = 0x8080808080808080ULL;
  const uint64_t spaces = 0x2020202020202020ULL;
  const uint64_t ones = utf8 ? 0x0101010101010101ULL : 0;
  const unsigned last_plain = utf8 ? 95 : 96;  // bytes 32 up to 126, or to 127
  for (;;) {
    uint64_t outside = 0;
    while (end - next >= 8) {
      uint64_t eight;
      memcpy(&eight, next, sizeof eight);
      // A byte above 127 has its high bit set; one below 32 sets its high
      // bit when the spaces are taken away, and a borrow from it reaches
      // only the bytes after it.
      outside = (eight | (eight - spaces) | (eight + ones)) & high_bits;
      if (outside) break;
      next += 8;
    }
    if (outside) next += bytes_before_first_mark(outside);
    const unsigned char* window_end = end - next > 8 ? next + 8 : end;
    while (next < window_end && (unsigned)(*next - 32) < last_plain) ++next;
    if (next == end || !(utf8 ? is_plain_in_utf8(*next) : is_plain(*next))) return next;
    ++next;
  }
}

// Converts the text area, which starts in the first block of |first_count|
// bytes. Returns 1 when the text ended at its 0 byte after some byte other
// than a line end, 0 when only line ends came before it or the file ended
// first.
static int convert_text_area(int first_count) {
  const int utf8 = character_mode() == UTF8_CHARACTERS;
  const unsigned char* next =
      input_block + (first_count < first_text_offset ? first_count : first_text_offset);
  const unsigned char* end = input_block + first_count;
  unsigned char* put = output_block;
  int text_seen = 0;
  int text_ended = 0;
  int in_indentation = 0;
  int is_marker = 1;
  int byte = take_byte(&next, &end);
  while (byte != EOF) {
    if (is_marker) {
      is_marker = 0;
      in_indentation = 1;
      if (byte == marker_ordinary || byte == marker_command || byte == marker_print) {
        if (byte == marker_command) put_byte(&put, 14);
        if (byte == marker_print) put_byte(&put, 15);
        text_seen = 1;
        byte = take_byte(&next, &end);
        continue;
      }
      // Any other marker (a page break among them) is the line's first
      // character.
    }
    if (byte == line_end) {
      put_byte(&put, '\n');
      byte = take_byte(&next, &end);
      is_marker = 1;
      continue;
    }
    if (byte == text_end_byte) {
      text_ended = 1;
      break;
    }
    text_seen = 1;
    if (in_indentation && byte == ' ') {
      put_byte(&put, '\t');
    } else {
      in_indentation = 0;
      if (utf8)
        put_character(&put, byte);
      else
        put_translated(&put, byte);
      // Most of a line is plain bytes: they go out in one run.
      const unsigned char* run_end = end_of_plain_run(next, end, utf8);
      put_run(&put, next, run_end - next);
      next = run_end;
    }
    byte = take_byte(&next, &end);
  }
  flush_output(&put);
  return text_ended && text_seen;
}

// Closes the variable file and refuses it with what conversion_problem says.
static ConversionResult refuse_file(const char* path) {
  stream_close(&input_file);
  format_bounded(message_buffer, sizeof message_buffer, file_refusal, path, conversion_problem);
  show_message_box(message_buffer, caption_error);
  return SKIPPED_REFUSED;
}

// Abandons the output, if it was opened, and reports the variable file of
// which a read (or the seek to its end) failed: a file not read whole is
// never converted.
static ConversionResult fail_to_read(const char* path) {
  const char* reason = system_reason(input_file.error);
  stream_close(&output_file);
  stream_close(&input_file);
  format_bounded(conversion_problem, sizeof conversion_problem, "could not be read whole%s",
                 reason);
  format_bounded(message_buffer, sizeof message_buffer, read_error_message, path, reason);
  show_message_box(message_buffer, caption_error);
  return CONVERSION_FATAL;
}

// The notice that follows the text of a program file of |file_size| bytes.
static const char* program_notice(long file_size) {
  return file_size > largest_empty_program ? tokenized_program_notice : empty_program_notice;
}

static ConversionResult write_text_file(const char* path, int path_built, int first_count,
                                        int kind_letter, long file_size);

ConversionResult var_to_text(const char* path) { return var_to_text_into(path, nullptr); }

// Puts |text_path| into name_buffer, and the folder part of it, up to its
// last separator, into |folder| (|size| bytes). Returns a TextPathResult.
static int take_text_path(const char* text_path, char* folder, int size) {
  int length = format_bounded(name_buffer, sizeof name_buffer, "%s", text_path);
  if (length < 0 || length >= (int)sizeof name_buffer) return TEXT_PATH_TOO_LONG;
  int folder_length = length;
  while (folder_length > 0 && !strchr(path_separators, name_buffer[folder_length - 1]))
    --folder_length;
  if (folder_length < 2 || folder_length > size) return TEXT_PATH_NOT_IN_FOLDER;
  format_bounded(folder, size, "%.*s", folder_length - 1, name_buffer);
  return TEXT_PATH_BUILT;
}

ConversionResult var_to_text_into(const char* path, const char* text_path) {
  conversion_problem[0] = '\0';
  if (stream_open(&input_file, path, "rb") != 0) {
    format_bounded(conversion_problem, sizeof conversion_problem, "can't be opened for reading");
    format_bounded(message_buffer, sizeof message_buffer, read_failure_message, path);
    show_message_box(message_buffer, caption_error);
    return CONVERSION_FATAL;
  }
  // The first block holds the header, and the text area's first bytes.
  int first_count = stream_read(&input_file, input_block, block_size);
  if (input_file.read_failed) return fail_to_read(path);
  recorded_folder(input_block, first_count, folder_buffer);
  switch (check_folder_name(folder_buffer)) {
    case TEXT_NAMES_ACCEPTED: break;
    case TEXT_FOLDER_HIDDEN:
    case TEXT_FOLDER_HAS_DOT:
      format_bounded(conversion_problem, sizeof conversion_problem, dotted_folder, folder_buffer);
      return refuse_file(path);
    default:
      format_bounded(conversion_problem, sizeof conversion_problem, unusable_folder, folder_buffer);
      return refuse_file(path);
  }
  // The folder that the text lies in: the recorded one, or the one that
  // the caller's path names (the recorded one in another case, say).
  static char text_folder[folder_buffer_size];
  int naming = text_path ? take_text_path(text_path, text_folder, (int)sizeof text_folder)
                         : text_path_of(path, folder_buffer, path_separator, name_buffer,
                                        sizeof name_buffer);
  if (!text_path) format_bounded(text_folder, sizeof text_folder, "%s", folder_buffer);
  if (naming == TEXT_PATH_NOT_IN_FOLDER) {
    format_bounded(conversion_problem, sizeof conversion_problem, name_with_folder_part,
                   name_buffer, folder_buffer);
    return refuse_file(path);
  }
  if (!path_exists(text_folder)) make_folder(text_folder);

  if (naming == TEXT_PATH_NO_EXTENSION) {
    format_bounded(conversion_problem, sizeof conversion_problem, "has no extension");
    show_message_box(missing_extension_message, caption_error);
    stream_close(&input_file);
    return CONVERSION_FATAL;
  }
  int kind_letter = path[strlen(path) - 1];
  input_left = LONG_MAX;
  return write_text_file(path, naming == TEXT_PATH_BUILT, first_count, kind_letter, -1);
}

// Reads the first block of a variable's data of |data_size| bytes from
// input_file into input_block, where a single file holds it, after its
// header. Returns the bytes of input_block that a single file's would hold
// so far (its header's among them).
static int read_data_block_start(long data_size) {
  const int header_length = (int)data_offset_value;
  int wanted = data_size < block_size - header_length ? (int)data_size : block_size - header_length;
  int count = stream_read(&input_file, input_block + header_length, wanted);
  input_left = data_size - count;
  return header_length + count;
}

ConversionResult data_block_to_text(const char* path, long data_size, int kind_letter) {
  conversion_problem[0] = '\0';
  int first_count = read_data_block_start(data_size);
  if (input_file.read_failed) return fail_to_read(path);
  return write_text_file(path, 1, first_count, kind_letter, data_offset_value + data_size);
}

// Converts the variable of input_file (the file |path|), whose first
// |first_count| bytes (from where a single file's byte 0 lies) are in
// input_block, into the text name_buffer, a path that fits when
// |path_built|. A program (|kind_letter| 'p') gets its notice by the size of
// its file: |file_size|, or, when that is negative, the size of input_file.
// Closes input_file.
static ConversionResult write_text_file(const char* path, int path_built, int first_count,
                                        int kind_letter, long file_size) {
  if (!path_built || stream_open(&output_file, name_buffer, "wt") != 0) {
    stream_close(&input_file);
    format_bounded(conversion_problem, sizeof conversion_problem,
                   "could not be converted: I was unable to open %s for writing", name_buffer);
    format_bounded(message_buffer, sizeof message_buffer, write_failure_message, name_buffer);
    show_message_box(message_buffer, caption_error);
    return CONVERSION_FATAL;
  }

  int text_ended = convert_text_area(first_count);
  if (input_file.read_failed) return fail_to_read(path);
  int notice_result = 0;
  if (text_ended && kind_letter == 'p') {
    if (file_size < 0) {
      if (stream_seek(&input_file, 0, SEEK_END) != 0) return fail_to_read(path);
      file_size = stream_tell(&input_file);
    }
    notice_result = stream_put_string(&output_file, program_notice(file_size));
  }
  if (notice_result != 0 || stream_finish(&output_file) != 0) {
    const char* reason = system_reason(output_file.error);
    stream_close(&output_file);
    stream_close(&input_file);
    format_bounded(conversion_problem, sizeof conversion_problem,
                   "could not be converted: I was unable to write all of %s%s", name_buffer,
                   reason);
    format_bounded(message_buffer, sizeof message_buffer, incomplete_write_message, name_buffer,
                   reason);
    show_message_box(message_buffer, caption_error);
    return CONVERSION_FATAL;
  }
  stream_close(&input_file);
  return CONVERTED;
}

// Converts the variable of input_file, whose first |first_count| bytes are in
// input_block, to |sink|; a program (|kind_letter| 'p') gets its notice by
// the size of its file: |file_size|, or, when that is negative, the size of
// input_file. Closes input_file. Returns a TextAreaRead.
static TextAreaRead text_to_sink(int first_count, int kind_letter, long file_size,
                                 TextAreaSink sink, void* context) {
  TextAreaRead outcome = TEXT_AREA_READ;
  text_sink.sink = sink;
  text_sink.context = context;
  text_sink.stopped = 0;
  int text_ended = convert_text_area(first_count);
  if (input_file.read_failed) {
    outcome = TEXT_AREA_UNREADABLE;
  } else if (text_ended && kind_letter == 'p') {
    if (file_size < 0 && stream_seek(&input_file, 0, SEEK_END) == 0)
      file_size = stream_tell(&input_file);
    if (file_size < 0) {
      outcome = TEXT_AREA_UNREADABLE;
    } else {
      const char* notice = program_notice(file_size);
      write_text((const unsigned char*)notice, (int)strlen(notice));
    }
  }
  if (text_sink.stopped) outcome = TEXT_AREA_STOPPED;
  text_sink.sink = nullptr;
  stream_close(&input_file);
  return outcome;
}

TextAreaRead text_of_variable_file(const char* path, TextAreaSink sink, void* context) {
  if (stream_open(&input_file, path, "rb") != 0) return TEXT_AREA_UNREADABLE;
  int first_count = stream_read(&input_file, input_block, block_size);
  recorded_folder(input_block, first_count, folder_buffer);
  TextAreaRead outcome = TEXT_AREA_READ;
  if (input_file.read_failed)
    outcome = TEXT_AREA_UNREADABLE;
  else if (check_folder_name(folder_buffer) != TEXT_NAMES_ACCEPTED ||
           text_path_of(path, folder_buffer, path_separator, name_buffer, sizeof name_buffer) !=
               TEXT_PATH_BUILT)
    outcome = TEXT_AREA_REFUSED;
  if (outcome != TEXT_AREA_READ) {
    stream_close(&input_file);
    return outcome;
  }
  input_left = LONG_MAX;
  return text_to_sink(first_count, path[strlen(path) - 1], -1, sink, context);
}

TextAreaRead text_of_data_block(long data_size, int kind_letter, TextAreaSink sink, void* context) {
  int first_count = read_data_block_start(data_size);
  if (input_file.read_failed) {
    stream_close(&input_file);
    return TEXT_AREA_UNREADABLE;
  }
  return text_to_sink(first_count, kind_letter, data_offset_value + data_size, sink, context);
}
