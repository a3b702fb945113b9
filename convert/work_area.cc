// The conversion work area: static, zero at program start, alive for the
// whole run.
#include <stdarg.h>
#include <string.h>

#include "convert.h"

Stream input_file;
Stream output_file;
char name_buffer[work_buffer_size];
char message_buffer[work_buffer_size];
char folder_buffer[folder_buffer_size];
unsigned char input_block[block_size];
unsigned char output_block[2 * block_size];
char conversion_problem[work_buffer_size];

// Returns vsnprintf's count, the length the whole text would have had, so a result of |size| or
// more means the text was cut to fit.
int format_bounded(char* buffer, int size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

// Copies the non-null parts in order, cut to fit |size| - 1 bytes, but returns the length of all
// of them joined. For example, with size 5 and parts "abc" and "de", the buffer holds "abcd" and
// the result is 5.
int join_bounded(char* buffer, int size, const char* first, const char* second, const char* third,
                 const char* fourth) {
  const char* const parts[] = {first, second, third, fourth};
  int length = 0;
  for (const char* part : parts) {
    if (!part) continue;
    int part_length = (int)strlen(part);
    if (length < size - 1) {
      int taken = part_length < size - 1 - length ? part_length : size - 1 - length;
      memcpy(buffer + length, part, (size_t)taken);
    }
    length += part_length;
  }
  // With |size| 0 nothing is written, not even the NUL.
  if (size > 0) buffer[length < size ? length : size - 1] = '\0';
  return length;
}
