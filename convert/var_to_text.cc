// Variable file to text file: reads the folder name at offset 10 and the text
// area from offset 90 on, and writes the text file with CR LF line ends.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "byte_runs.h"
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
  const char separator_text[2] = {separator, '\0'};
  int length = join_bounded(text_path, size, folder, separator_text, name_part);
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

// True once the text cannot go on: a write failed, or the sink stopped.
static inline int text_stopped() { return text_sink.sink ? text_sink.stopped : output_file.failed; }

// The text is converted into output_block with its CR LF line ends, as the
// file holds it, and goes out from there a full block at a time. One step of
// the conversion stores 8 bytes at most (a Spelling), and a run of plain
// bytes needs 16 bytes of room past it (copy_plain_run): a step begins with
// this much room.
static const int room_for_a_step = 32;
static unsigned char* const output_end = output_block + sizeof output_block;

// Writes out the bytes from output_block to |put|. Returns output_block, for
// what comes next. A failed write is kept in output_file (see take_block).
static unsigned char* flush_output(unsigned char* put) {
  int count = (int)(put - output_block);
  if (!text_sink.sink) {
    stream_write(&output_file, output_block, count);
  } else if (!text_sink.stopped && text_sink.sink(text_sink.context, output_block, count)) {
    text_sink.stopped = 1;
  }
  return output_block;
}

// The bytes of input_file after those read that belong to the variable: the
// rest of a single file, the rest of a group member's data.
static long input_left;

// Reads the next block of the text area into input_block, once the one in
// hand, from |*next| to |*end|, is converted. Returns 0, or EOF at the end of
// the data, after a failed read, or once the text cannot go on: a failed
// write leaves output_file failed, the text is read no further, and
// stream_finish then refuses to put the file in place.
static int take_block(const unsigned char** next, const unsigned char** end) {
  if (text_stopped()) return EOF;
  int count =
      stream_read(&input_file, input_block, input_left < block_size ? (int)input_left : block_size);
  input_left -= count;
  if (count == 0) return EOF;
  *next = input_block;
  *end = input_block + count;
  return 0;
}

// How each code of a text area is written, in each character mode (index
// 0 the calculator mode, 1 UTF-8): up to 7 bytes, and their number. The PC's
// line end (10) inside a line is written as a text file holds it, CR LF;
// seven codes are spelled out in the calculator mode ("->", "sqrt"...),
// every other passes as it stands there; in UTF-8 mode each code is written
// as its character. The codes 0 and 13 end the text and the line, and are
// never looked up here. A byte that a run passes (printable_run) is written
// as it stands in both modes.
struct Spelling {
  unsigned char bytes[7];
  unsigned char length;
};
static Spelling spellings[2][256];
static void spell(Spelling* spelling, const char* text) {
  spelling->length = (unsigned char)strlen(text);
  memcpy(spelling->bytes, text, spelling->length);
}

// Fills the tables, once.
static void make_spellings() {
  static int made = 0;
  if (made) return;
  made = 1;
  for (int code = 0; code < 256; ++code) {
    spellings[0][code].bytes[0] = (unsigned char)code;
    spellings[0][code].length = 1;
    spell(&spellings[1][code], calculator_characters[code]);
  }
  spell(&spellings[0][173], "-");
  spell(&spellings[0][140], "PI");
  spell(&spellings[0][157], "!=");
  spell(&spellings[0][22], "->");
  spell(&spellings[0][156], "<=");
  spell(&spellings[0][158], ">=");
  spell(&spellings[0][168], "sqrt");
  for (int mode = 0; mode < 2; ++mode) spell(&spellings[mode][10], "\r\n");
}

// Whether |byte| is one of the markers that open a line and are no
// character of it: an ordinary line, a command line, a print line.
static inline int is_line_marker(int byte) {
  return byte == marker_ordinary || byte == marker_command || byte == marker_print;
}

// Converts the text area, which starts in the first block of |first_count|
// bytes, into output_block and out. Returns 1 when the text ended at its 0
// byte after some byte other than a line end, 0 when only line ends came
// before it or the file ended first.
static int convert_text_area(int first_count) {
  make_spellings();
  const int mode = character_mode() == UTF8_CHARACTERS ? 1 : 0;
  const Spelling* spelling = spellings[mode];
  const PrintableRun run = printable_run(mode);
  unsigned char* const put_limit = output_end - room_for_a_step;
  const unsigned char* next =
      input_block + (first_count < first_text_offset ? first_count : first_text_offset);
  const unsigned char* end = input_block + first_count;
  unsigned char* put = output_block;
  int text_seen = 0;
  int text_ended = 0;
  int at_line_start = 1;
  int in_indentation = 0;
  for (;;) {
    if (next == end && take_block(&next, &end) == EOF) break;
    if (put > put_limit) put = flush_output(put);
    if (at_line_start) {
      at_line_start = 0;
      // Any other marker (a page break among them) is the line's first
      // character.
      in_indentation = is_line_marker(*next);
      if (in_indentation) {
        if (*next == marker_command) *put++ = 14;
        if (*next == marker_print) *put++ = 15;
        text_seen = 1;
        if (++next == end) continue;
      }
    }
    if (in_indentation) {
      // The spaces that open a line are tabs on the PC.
      if (*next == ' ') {
        ++next;
        *put++ = '\t';
        continue;
      }
      in_indentation = 0;
    }
    // The rest of the line and the lines after it, as far as the block and
    // the room go: runs of bytes that stand as they are (and of line ends
    // that open an ordinary line, see copy_text_run), the codes between
    // them, each as it is spelled (8 bytes at most, where a step leaves more
    // than 16), and the other line ends, each with the next line's marker
    // when no space follows it.
    int seen = 0;  // a byte of text, neither a line end nor the text end
    for (;;) {
      long room = output_end - put - 16;
      const unsigned char* stop =
          copy_text_run(&run, next, end - next > room ? next + room : end, put);
      seen |= stop != next;
      put += stop - next;
      next = stop;
      if (next == end || put > put_limit) break;
      int byte = *next++;
      if (byte == line_end) {
        *put++ = 13;
        *put++ = 10;
        if (end - next < 2 || !is_line_marker(*next) || next[1] == ' ') {
          at_line_start = 1;
          break;
        }
        if (*next == marker_command) *put++ = 14;
        if (*next == marker_print) *put++ = 15;
        ++next;
        seen = 1;
      } else if (byte == text_end_byte) {
        text_ended = 1;
        break;
      } else {
        memcpy(put, spelling[byte].bytes, sizeof spelling[byte].bytes);
        put += spelling[byte].length;
        seen = 1;
      }
    }
    text_seen |= seen;
    if (text_ended) break;
  }
  flush_output(put);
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

// Writes out the notice that follows the text of a program file of
// |file_size| bytes, its line end as CR LF.
static void write_program_notice(long file_size) {
  const char* text =
      file_size > largest_empty_program ? tokenized_program_notice : empty_program_notice;
  unsigned char* put = output_block;
  for (; *text; ++text) {
    if (*text == '\n') *put++ = 13;
    *put++ = (unsigned char)*text;
  }
  flush_output(put);
}

static ConversionResult write_text_file(const char* path, int path_built, int first_count,
                                        int kind_letter, long file_size);

ConversionResult var_to_text(const char* path) { return var_to_text_into(path, nullptr); }

// Puts |text_path| into name_buffer, and the folder part of it, up to its
// last separator, into |folder| (|size| bytes). Returns a TextPathResult.
static int take_text_path(const char* text_path, char* folder, int size) {
  int length = format_bounded(name_buffer, sizeof name_buffer, "%s", text_path);
  if (length < 0 || length >= (int)sizeof name_buffer) return TEXT_PATH_TOO_LONG;
  int folder_length = folder_part_length(name_buffer);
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
  const char* folder = text_path ? text_folder : folder_buffer;
  if (naming == TEXT_PATH_NOT_IN_FOLDER) {
    format_bounded(conversion_problem, sizeof conversion_problem, name_with_folder_part,
                   name_buffer, folder_buffer);
    return refuse_file(path);
  }
  if (!path_exists(folder)) make_folder(folder);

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
  // Written as its bytes stand: the conversion puts the CR LF line ends.
  if (!path_built || stream_open(&output_file, name_buffer, "wb") != 0) {
    stream_close(&input_file);
    format_bounded(conversion_problem, sizeof conversion_problem,
                   "could not be converted: I was unable to open %s for writing", name_buffer);
    format_bounded(message_buffer, sizeof message_buffer, write_failure_message, name_buffer);
    show_message_box(message_buffer, caption_error);
    return CONVERSION_FATAL;
  }

  int text_ended = convert_text_area(first_count);
  if (input_file.read_failed) return fail_to_read(path);
  if (text_ended && kind_letter == 'p') {
    if (file_size < 0) {
      if (stream_seek(&input_file, 0, SEEK_END) != 0) return fail_to_read(path);
      file_size = stream_tell(&input_file);
    }
    write_program_notice(file_size);
  }
  // A write that failed on the way left the stream failed: it is not
  // finished then.
  if (stream_finish(&output_file) != 0) {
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
      write_program_notice(file_size);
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
