// Reading ti89sync.ini, the settings of a working folder.
#include "settings.h"

#include <string.h>

#include "charset.h"
#include "convert.h"
#include "messages.h"
#include "model.h"

const char settings_file_name[] = "ti89sync.ini";

// A settings file holds a line or two: a longer one is no settings file.
static const int largest_settings_file = 16384;
static unsigned char settings_text[largest_settings_file + 1];

static int is_blank(int byte) { return byte == ' ' || byte == '\t'; }

// |text| of |length| bytes without the blanks around it.
static void trim(const char** text, int* length) {
  while (*length > 0 && is_blank(**text)) ++*text, --*length;
  while (*length > 0 && is_blank((*text)[*length - 1])) --*length;
}

static int equals_ignoring_case(const char* text, int length, const char* word) {
  if ((int)strlen(word) != length) return 0;
  for (int at = 0; at < length; ++at) {
    int letter = (unsigned char)text[at];
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
    if (letter != word[at]) return 0;
  }
  return 1;
}

// The settings that the file may set, in the order that messages name them.
enum SettingKey { CHARSET_KEY = 0, CALCULATOR_KEY, key_count };
static const char* const key_names[key_count] = {"charset", "calculator"};

// The value |value| of |length| bytes of |key| as the number that Settings
// holds, or -1 when the key takes no such value.
static int value_of(int key, const char* value, int length) {
  if (key == CHARSET_KEY) {
    if (equals_ignoring_case(value, length, "utf-8")) return UTF8_CHARACTERS;
    if (equals_ignoring_case(value, length, "calculator")) return CALCULATOR_BYTES;
    return -1;
  }
  for (int model = 0; model < model_count; ++model) {
    if (equals_ignoring_case(value, length, model_setting(model))) return model;
  }
  return -1;
}

// Says which values |key| takes, into |problem|, after the line's number.
static void say_values(int key, int line, const char* value, int length, char* problem, int size) {
  const int shown = length > 60 ? 60 : length;
  if (key == CHARSET_KEY) {
    format_bounded(problem, size, "%s, line %d: charset can be utf-8 or calculator, not '%.*s'",
                   settings_file_name, line, shown, value);
  } else {
    format_bounded(problem, size, "%s, line %d: calculator can be %s, %s or %s, not '%.*s'",
                   settings_file_name, line, model_setting(MODEL_TI89),
                   model_setting(MODEL_TI92PLUS), model_setting(MODEL_V200), shown, value);
  }
}

// Reads one line (|text| of |length| bytes, its line end and comment cut
// off) into |*key| and |*value|. Returns 1 when it holds a setting, 0 when
// it is empty, -1 after writing the problem.
static int read_setting(const char* text, int length, int line, int* key, int* value, char* problem,
                        int size) {
  trim(&text, &length);
  if (length == 0) return 0;
  const char* equals = (const char*)memchr(text, '=', (size_t)length);
  if (!equals) {
    format_bounded(problem, size,
                   "%s, line %d: '%.*s' is not a setting: a setting is a line such as charset "
                   "= utf-8 or calculator = ti92plus",
                   settings_file_name, line, length > 60 ? 60 : length, text);
    return -1;
  }
  const char* key_text = text;
  int key_length = (int)(equals - text);
  const char* value_text = equals + 1;
  int value_length = length - key_length - 1;
  trim(&key_text, &key_length);
  trim(&value_text, &value_length);
  *key = 0;
  while (*key < key_count && !equals_ignoring_case(key_text, key_length, key_names[*key])) ++*key;
  if (*key == key_count) {
    format_bounded(problem, size,
                   "%s, line %d: '%.*s' is not a setting I know; the settings are charset and "
                   "calculator",
                   settings_file_name, line, key_length > 60 ? 60 : key_length, key_text);
    return -1;
  }
  *value = value_of(*key, value_text, value_length);
  if (*value < 0) {
    say_values(*key, line, value_text, value_length, problem, size);
    return -1;
  }
  return 1;
}

static void set_defaults(Settings* settings) {
  settings->character_mode = CALCULATOR_BYTES;
  settings->calculator_model = MODEL_TI89;
}

int read_settings(Settings* settings, char* problem, int size) {
  set_defaults(settings);
  problem[0] = '\0';
  if (!path_exists(settings_file_name)) return SETTINGS_READ;
  static Stream file;
  if (stream_open(&file, settings_file_name, "rt") != 0) {
    format_bounded(problem, size, "%s cannot be read", settings_file_name);
    return SETTINGS_WRONG;
  }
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
  int set_on_line[key_count] = {0};
  for (int line = 1; text < end; ++line) {
    const char* line_end = (const char*)memchr(text, '\n', (size_t)(end - text));
    if (!line_end) line_end = end;
    const char* comment = (const char*)memchr(text, '#', (size_t)(line_end - text));
    int key, value;
    int result = read_setting(text, (int)((comment ? comment : line_end) - text), line, &key,
                              &value, problem, size);
    // Two lines that may disagree leave the setting in doubt.
    if (result > 0 && set_on_line[key] != 0) {
      format_bounded(problem, size, "%s, line %d: %s is set already on line %d", settings_file_name,
                     line, key_names[key], set_on_line[key]);
      result = -1;
    }
    if (result < 0) {
      set_defaults(settings);
      return SETTINGS_WRONG;
    }
    if (result > 0) {
      set_on_line[key] = line;
      if (key == CHARSET_KEY)
        settings->character_mode = value;
      else
        settings->calculator_model = value;
    }
    text = line_end + 1;
  }
  return SETTINGS_READ;
}

void apply_settings(const Settings& settings) {
  set_character_mode(settings.character_mode);
  set_calculator_model(settings.calculator_model);
}

int use_folder_settings() {
  Settings settings;
  static char problem[work_buffer_size];
  int result = read_settings(&settings, problem, sizeof problem);
  apply_settings(settings);
  if (result == SETTINGS_READ) return SETTINGS_READ;
  format_bounded(message_buffer, sizeof message_buffer, "%s. Nothing was converted.", problem);
  show_message_box(message_buffer, caption_error);
  return SETTINGS_WRONG;
}
