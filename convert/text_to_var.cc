// Text file to variable file: measures the text area, then writes
// folder.stem.89t in the starting directory with the header, the text area
// converted block by block, and the checksum.
#include <string.h>

#include "convert.h"
#include "messages.h"

// Each name is shown with at most 120 characters, so that the complaint fits
// message_buffer whole even for the longest names a folder can hold.
static const char long_file_name[] =
    "The file name '%.120s' (%.120s without the extension) in '%.120s' is > 8 letters long. "
    "Perhaps you want to shorten it for the TI-89? I'm ignoring it for now.";
static const char stem_with_folder_part[] =
    "The file name '%.120s' (%.120s without the extension) in '%.120s' holds a folder part, "
    "which a TI-89 variable name can't. I'm ignoring it for now.";
static const char long_text[] =
    "The file '%s' in '%s' is too long for the TI-89: a text variable holds at most 65531 "
    "bytes. I'm ignoring it for now.";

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

// Converts |count| bytes of PC text from input_block into output_block,
// going on from the line state |*line|. Returns the number of bytes that the
// text area gets from them.
static int convert_block(int count, LineState* line) {
  const unsigned char* next = input_block;
  const unsigned char* end = input_block + count;
  unsigned char* put = output_block;
  LineState state = *line;
  while (next < end) {
    int byte = *next++;
    if (state == at_line_start) {
      int marker = marker_of_first_byte(byte);
      if (marker) {
        *put++ = (unsigned char)marker;
        state = in_indent;
        continue;
      }
      *put++ = (unsigned char)marker_ordinary;
      state = byte == '\t' ? in_indent : in_line;
    }
    if (byte == '\n') {
      *put++ = (unsigned char)line_end;
      state = at_line_start;
    } else if (byte == '\t') {
      *put++ = state == in_indent ? ' ' : '\t';
    } else {
      *put++ = (unsigned char)byte;
      state = in_line;
      // The rest of the line, tabs included, goes in as it stands.
      const unsigned char* line_end_at = (const unsigned char*)memchr(next, '\n', end - next);
      if (!line_end_at) line_end_at = end;
      memcpy(put, next, line_end_at - next);
      put += line_end_at - next;
      next = line_end_at;
    }
  }
  *line = state;
  return (int)(put - output_block);
}

int convert_text_block(int count, int* line_state) {
  LineState state = (LineState)*line_state;
  int converted = convert_block(count, &state);
  *line_state = state;
  return converted;
}

// Counts the bytes that the text area will take, by converting without
// writing. Stops as soon as the text is too long.
static long measure_text_area() {
  LineState state = at_line_start;
  long length = 0;
  int count;
  do {
    count = stream_read(&input_file, input_block, block_size);
    length += convert_block(count, &state);
  } while (count == block_size && length <= max_text_area_length);
  return length;
}

static unsigned long sum_of(const unsigned char* bytes, int count) {
  unsigned long sum = 0;
  for (int at = 0; at < count; ++at) sum += bytes[at];
  return sum;
}

// Converts the text block by block into output_file, adding the text
// area's length to |*length| and the sum of its bytes to |*sum|. Stops once
// the text area is too long for a variable: such a file is refused.
// Returns 0, or -1 when a write failed.
static int convert_text(long* length, unsigned long* sum) {
  LineState state = at_line_start;
  int count;
  do {
    count = stream_read(&input_file, input_block, block_size);
    int converted = convert_block(count, &state);
    if (stream_write(&output_file, output_block, converted) != 0) return -1;
    *length += converted;
    *sum += sum_of(output_block, converted);
  } while (count == block_size && *length <= max_text_area_length);
  return 0;
}

// The header and the end are laid out here, then written in one piece each.
static unsigned char header[first_text_offset];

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

static int write_header(const char* folder, const char* stem, long text_area_length) {
  unsigned char* at = header;
  at = put_field(at, signature, signature_length);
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
  at = put_bytes(at, cursor_bytes, 2);
  return stream_write(&output_file, header, (int)(at - header));
}

// Writes the text end, the end byte and the checksum, which sums the
// variable length, the cursor bytes, the text area, the text end and the
// end byte.
static int write_end_and_checksum(long text_area_length, unsigned long text_sum) {
  long variable_length = variable_length_for(text_area_length);
  unsigned long checksum = ((variable_length >> 8) & 0xFF) + (variable_length & 0xFF) +
                           cursor_bytes[0] + cursor_bytes[1] + text_sum + text_end_byte + end_byte;
  unsigned char end[end_bytes_and_checksum_length] = {text_end_byte, end_byte};
  put_little_endian(end + 2, (long)(checksum & 0xFFFF), 2);
  return stream_write(&output_file, end, (int)sizeof end);
}

// A text that changed between measuring and converting leaves the sizes in
// the header wrong: they are patched in place, to the bytes written.
static int patch_sizes(long text_area_length) {
  unsigned char file_size[4];
  unsigned char variable_length[2];
  put_little_endian(file_size, file_size_for(text_area_length), 4);
  put_variable_length(variable_length, variable_length_for(text_area_length));
  if (stream_seek(&output_file, file_size_offset, SEEK_SET) != 0 ||
      stream_write(&output_file, file_size, 4) != 0 ||
      stream_seek(&output_file, variable_length_offset, SEEK_SET) != 0 ||
      stream_write(&output_file, variable_length, 2) != 0)
    return -1;
  return 0;
}

// Abandons the output in message_buffer, which was opened but could not be
// written whole: the old file of that name stays as it was.
static ConversionResult fail_to_write() {
  stream_close(&output_file);
  stream_close(&input_file);
  format_bounded(name_buffer, sizeof name_buffer, incomplete_write_message, message_buffer);
  show_message_box(name_buffer, caption_error);
  return CONVERSION_FATAL;
}

// Reports the text file that cannot be read, named as it was given.
static ConversionResult fail_to_read(const char* file_name) {
  format_bounded(message_buffer, sizeof message_buffer, read_failure_message, file_name);
  show_message_box(message_buffer, caption_error);
  return CONVERSION_FATAL;
}

// Closes the text file and shows the complaint already in message_buffer.
static ConversionResult refuse() {
  stream_close(&input_file);
  show_message_box(message_buffer, caption_complaint);
  return SKIPPED_REFUSED;
}

ConversionResult text_to_var(const char* folder, const char* file_name) {
  const char* last_dot = strrchr(file_name, '.');
  if (!last_dot) {
    show_message_box(missing_extension_message, caption_error);
    return CONVERSION_FATAL;
  }
  // A name that does not fit the buffers names no file that could open.
  int stem_length = (int)(last_dot - file_name);
  if (format_bounded(name_buffer, sizeof name_buffer, "%s", file_name) >= (int)sizeof name_buffer ||
      format_bounded(message_buffer, sizeof message_buffer, "%.*s.89p", stem_length, file_name) >=
          (int)sizeof message_buffer)
    return fail_to_read(file_name);

  Stream program_file;
  if (stream_open(&program_file, message_buffer, "rt") == 0) {
    stream_close(&program_file);
    return SKIPPED_PROGRAM_BESIDE;
  }
  if (stream_open(&input_file, name_buffer, "rt") != 0) return fail_to_read(file_name);

  name_buffer[stem_length] = '\0';
  const char* stem = name_buffer;
  switch (check_text_names(folder, file_name)) {
    case TEXT_NAMES_ACCEPTED: break;
    case TEXT_STEM_TOO_LONG:
      format_bounded(message_buffer, sizeof message_buffer, long_file_name, file_name, stem,
                     folder);
      return refuse();
    case TEXT_STEM_HAS_FOLDER_PART:
      format_bounded(message_buffer, sizeof message_buffer, stem_with_folder_part, file_name, stem,
                     folder);
      return refuse();
    case TEXT_FOLDER_TOO_LONG:
      format_bounded(message_buffer, sizeof message_buffer, long_folder_message, folder);
      return refuse();
    default:
      format_bounded(message_buffer, sizeof message_buffer, unusable_folder_message, folder);
      return refuse();
  }
  // Measured first, so that a text too long for a variable is refused
  // before anything is written, and the header gets its sizes from the start.
  long measured_length = measure_text_area();
  if (measured_length > max_text_area_length) {
    format_bounded(message_buffer, sizeof message_buffer, long_text, file_name, folder);
    return refuse();
  }
  if (stream_seek(&input_file, 0, SEEK_SET) != 0) {
    stream_close(&input_file);
    return fail_to_read(file_name);
  }

  // The variable file goes to the starting directory by its own way there,
  // not through "..", which from a linked folder leads beside its target.
  format_bounded(message_buffer, sizeof message_buffer, "%s.%s.89t", folder, stem);
  if (stream_open_at_start(&output_file, message_buffer, "wb") != 0) {
    stream_close(&input_file);
    format_bounded(name_buffer, sizeof name_buffer, write_failure_message, message_buffer);
    show_message_box(name_buffer, caption_error);
    return CONVERSION_FATAL;
  }
  long text_area_length = 0;
  unsigned long text_sum = 0;
  if (write_header(folder, stem, measured_length) != 0 ||
      convert_text(&text_area_length, &text_sum) != 0)
    return fail_to_write();
  // The text may have grown since it was measured: the limit holds for the
  // bytes written.
  if (text_area_length > max_text_area_length) {
    stream_close(&output_file);
    format_bounded(message_buffer, sizeof message_buffer, long_text, file_name, folder);
    return refuse();
  }
  if (write_end_and_checksum(text_area_length, text_sum) != 0 ||
      (text_area_length != measured_length && patch_sizes(text_area_length) != 0) ||
      stream_finish(&output_file) != 0)
    return fail_to_write();
  stream_close(&input_file);
  return CONVERTED;
}
