// The checks of whole files before a round trip; see whole.h.
#include "whole.h"

#include <string.h>

#include "byte_runs.h"
#include "charset.h"
#include "model.h"

static int fail(LayoutFault* fault, int check, long said) {
  fault->check = check;
  fault->said = said;
  return check;
}

int check_variable_layout(const unsigned char* bytes, long size, int is_program,
                          LayoutFault* fault) {
  fault->size = size;
  if (size >= signature_length && !is_known_signature(bytes))
    return fail(fault, LAYOUT_NO_SIGNATURE, 0);
  const long size_field_end = file_size_offset + 4;
  long size_field =
      size >= size_field_end ? (long)read_little_endian(bytes + file_size_offset, 4) : 0;
  if (size < smallest_variable_file)
    return fail(fault, LAYOUT_CUT_SHORT, size_field > size ? size_field : 0);
  long variable_length = bytes[variable_length_offset] * 256L + bytes[variable_length_offset + 1];
  long size_by_length = first_text_offset + variable_length;
  // Where both sizes agree against the bytes, the file lost bytes or got
  // more; where one agrees with the bytes, the other is wrong.
  if (size_field > size && size_by_length > size) return fail(fault, LAYOUT_CUT_SHORT, size_field);
  if (size_field < size && size_by_length < size) return fail(fault, LAYOUT_TOO_LONG, size_field);
  if (size_field != size) return fail(fault, LAYOUT_SIZE_FIELD_WRONG, size_field);
  if (size_by_length != size) return fail(fault, LAYOUT_LENGTH_WRONG, variable_length);
  // The sizes agree, so the file is no longer than largest_variable_file:
  // |bytes| holds all of it.
  const unsigned char* end = bytes + size - end_bytes_and_checksum_length;
  if (!is_program && (end[0] != text_end_byte || end[1] != end_byte))
    return fail(fault, LAYOUT_END_BYTES_WRONG, 0);
  // The sum of the variable length's bytes and the variable's.
  const unsigned char* summed = bytes + variable_length_offset;
  if (read_little_endian(end + 2, 2) != (sum_of_bytes(summed, end + 2 - summed) & 0xFFFF))
    return fail(fault, LAYOUT_CHECKSUM_WRONG, 0);
  return fail(fault, LAYOUT_WHOLE, 0);
}

void start_text_cut(TextCut* cut) {
  cut->line = 1;
  cut->offset = 0;
  cut->first = -1;
  cut->utf16 = 0;
  cut->line_26 = 0;
  cut->found = -1;
  cut->found_line = 0;
}

static void found_at(TextCut* cut, int byte, long line) {
  cut->found = byte;
  cut->found_line = line;
}

void search_text_cut(TextCut* cut, const unsigned char* bytes, long count) {
  if (count <= 0 || cut->found >= 0 || cut->utf16) return;
  if (cut->offset == 1) {
    cut->utf16 =
        (cut->first == 0xFF && bytes[0] == 0xFE) || (cut->first == 0xFE && bytes[0] == 0xFF);
  } else if (cut->offset == 0) {
    cut->first = bytes[0];
    cut->utf16 = count > 1 &&
                 ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
  }
  cut->offset += count;
  if (cut->utf16) return;
  // A byte 26 that ended the bytes before was not the text's last.
  if (cut->line_26) return found_at(cut, 26, cut->line_26);
  const unsigned char* end = bytes + count;
  const unsigned char* zero = (const unsigned char*)memchr(bytes, 0, (size_t)count);
  const unsigned char* mark = (const unsigned char*)memchr(bytes, 26, (size_t)count);
  const unsigned char* first = zero && (!mark || zero < mark) ? zero : mark;
  const unsigned char* counted_to = first ? first : end;
  for (const unsigned char* at = bytes;
       (at = (const unsigned char*)memchr(at, '\n', (size_t)(counted_to - at))); ++at)
    ++cut->line;
  if (!first) return;
  if (*first == 0 || first + 1 < end) return found_at(cut, *first, cut->line);
  cut->line_26 = cut->line;
}

int text_cut_found(const TextCut* cut, long* line) {
  *line = cut->found_line;
  return cut->found;
}

long line_cut_on_the_pc(const unsigned char* bytes, long size) {
  if (character_mode() != CALCULATOR_BYTES) return 0;
  long line = 1;
  for (long at = first_text_offset; at < size && bytes[at] != text_end_byte; ++at) {
    if (bytes[at] == line_end) ++line;
    if (bytes[at] == 26) return line;
  }
  return 0;
}
