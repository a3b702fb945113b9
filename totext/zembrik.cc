#include "zembrik.h"

#include "convert.h"
#include "messages.h"
#include "model.h"

// Converts every match of |pattern|. Returns -1 when a conversion was fatal,
// 0 otherwise.
static int convert_matches(const char* pattern, int complain_when_none) {
  static DirSearch search;
  if (dir_search_first(&search, pattern) != 0) {
    if (complain_when_none) {
      format_bounded(message_buffer, sizeof message_buffer,
                     "No %s files found in current directory.", pattern + 1);
      show_message_box(message_buffer, caption_error);
    }
    return 0;
  }
  do {
    if (var_to_text(search.name) == CONVERSION_FATAL) {
      dir_search_close(&search);
      return -1;
    }
  } while (dir_search_next(&search) == 0);
  dir_search_close(&search);
  return 0;
}

// The texts, then the programs, of the calculator model of the folder.
int zembrik_run() {
  char texts[16];
  char programs[16];
  format_bounded(texts, sizeof texts, "*%s", model_extension(TEXT_VARIABLE_FILE));
  format_bounded(programs, sizeof programs, "*%s", model_extension(PROGRAM_FILE));
  if (convert_matches(texts, 1) == 0) convert_matches(programs, 0);
  return 0;
}
