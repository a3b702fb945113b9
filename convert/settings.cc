// Reading ti89sync.ini, the settings of a working folder.
#include "settings.h"

#include <string.h>

#include "charset.h"
#include "convert.h"
#include "messages.h"

const char settings_file_name[] = "ti89sync.ini";

// A settings file holds a line or two: a longer one is no settings file.
static const int largest_settings_file = 16384;
// One byte longer than the limit, so that a read of limit + 1 bytes can show a file is too long.
// The buffer is shared by every call.
static unsigned char settings_text[largest_settings_file + 1];

static int is_blank(int byte) { return byte == ' ' || byte == '\t'; }

// |text| of |length| bytes without the blanks around it.
static void trim(const char** text, int* length) {
  while (*length > 0 && is_blank(**text)) ++*text, --*length;
  while (*length > 0 && is_blank((*text)[*length - 1])) --*length;
}

// word must be lowercase and exactly length bytes long: "CHARSET" with length 7 matches "charset",
// but "charsets" does not.
static int equals_ignoring_case(const char* text, int length, const char* word) {
  if ((int)strlen(word) != length) return 0;
  for (int at = 0; at < length; ++at) {
    int letter = (unsigned char)text[at];
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
    if (letter != word[at]) return 0;
  }
  return 1;
}

// Reads one line (|text| of |length| bytes, its line end and comment cut
// off). Returns 1 when it set |settings|, 0 when it is empty, -1 after
// writing the problem.
static int read_setting(const char* text, int length, int line, Settings* settings, char* problem,
                        int size) {
  // Example: "  CharSet = UTF-8" trims to "CharSet = UTF-8" and splits at the first '=' into the
  // key "CharSet" and the value "UTF-8", which sets UTF8_CHARACTERS.
  trim(&text, &length);
  if (length == 0) return 0;
  const char* equals = (const char*)memchr(text, '=', (size_t)length);
  if (!equals) {
    format_bounded(problem, size,
                   "%s, line %d: '%.*s' is not a setting: write charset = utf-8 or charset = "
                   "calculator",
                   settings_file_name, line, length > 60 ? 60 : length, text);
    return -1;
  }
  const char* key = text;
  int key_length = (int)(equals - text);
  const char* value = equals + 1;
  // The value is everything after the first '=', so "charset = a=b" gives the value "a=b", which
  // is refused below.
  int value_length = length - key_length - 1;
  trim(&key, &key_length);
  trim(&value, &value_length);
  // Only the key charset is accepted; any other key is refused here.
  if (!equals_ignoring_case(key, key_length, "charset")) {
    format_bounded(problem, size,
                   "%s, line %d: '%.*s' is not a setting I know; the only one is charset",
                   settings_file_name, line, key_length > 60 ? 60 : key_length, key);
    return -1;
  }
  if (equals_ignoring_case(value, value_length, "utf-8")) {
    settings->character_mode = UTF8_CHARACTERS;
  } else if (equals_ignoring_case(value, value_length, "calculator")) {
    settings->character_mode = CALCULATOR_BYTES;
  } else {
    format_bounded(problem, size, "%s, line %d: charset can be utf-8 or calculator, not '%.*s'",
                   settings_file_name, line, value_length > 60 ? 60 : value_length, value);
    return -1;
  }
  return 1;
}

int read_settings(Settings* settings, char* problem, int size) {
  // The defaults are set first, so the no-file path and every error path leave CALCULATOR_BYTES in
  // character_mode.
  settings->character_mode = CALCULATOR_BYTES;
  problem[0] = '\0';
  if (!path_exists(settings_file_name)) return SETTINGS_READ;
  static Stream file;
  if (stream_open(&file, settings_file_name, "rt") != 0) {
    format_bounded(problem, size, "%s cannot be read", settings_file_name);
    return SETTINGS_WRONG;
  }
  // Asks for one byte over the limit, so that a file of exactly 16384 bytes can be told apart from
  // a longer one.
  int length = stream_read(&file, settings_text, largest_settings_file + 1);
  stream_close(&file);
  if (file.read_failed) {
    format_bounded(problem, size, "%s cannot be read%s", settings_file_name,
                   system_reason(file.error));
    return SETTINGS_WRONG;
  }
  if (length > largest_settings_file) {
    format_bounded(problem, size, "%s is longer than %d bytes, which no settings file is",
                   settings_file_name, largest_settings_file);
    return SETTINGS_WRONG;
  }
  const char* text = (const char*)settings_text;
  const char* end = text + length;
  // A byte-order mark, which some editors write first, is no setting.
  if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
  int charset_line = 0;
  // Lines end at '\n'. A last line without one runs to end, and line_end + 1 then passes end,
  // which stops the loop.
  for (int line = 1; text < end; ++line) {
    const char* line_end = (const char*)memchr(text, '\n', (size_t)(end - text));
    if (!line_end) line_end = end;
    // A '#' anywhere cuts the line there, so "charset = utf-8 # for accents" still reads, and a
    // line that holds only a comment counts as empty.
    const char* comment = (const char*)memchr(text, '#', (size_t)(line_end - text));
    // The line is read into a copy, which is committed to settings only after the duplicate check
    // below.
    Settings read = *settings;
    int result = read_setting(text, (int)((comment ? comment : line_end) - text), line, &read,
                              problem, size);
    if (result < 0) {
      settings->character_mode = CALCULATOR_BYTES;
      return SETTINGS_WRONG;
    }
    if (result > 0) {
      // Two lines that may disagree leave the mode in doubt.
      if (charset_line != 0) {
        format_bounded(problem, size, "%s, line %d: charset is set already on line %d",
                       settings_file_name, line, charset_line);
        settings->character_mode = CALCULATOR_BYTES;
        return SETTINGS_WRONG;
      }
      charset_line = line;
      *settings = read;
    }
    text = line_end + 1;
  }
  return SETTINGS_READ;
}

// The character mode is set even on failure, and then to CALCULATOR_BYTES, since read_settings
// resets it on every error path. Only the character_mode of settings is used here.
int use_folder_settings() {
  Settings settings;
  static char problem[work_buffer_size];
  int result = read_settings(&settings, problem, sizeof problem);
  set_character_mode(settings.character_mode);
  if (result == SETTINGS_READ) return SETTINGS_READ;
  // problem ends without a full stop, so ". Nothing was converted." closes its sentence.
  format_bounded(message_buffer, sizeof message_buffer, "%s. Nothing was converted.", problem);
  show_message_box(message_buffer, caption_error);
  return SETTINGS_WRONG;
}
