#include "plovane.h"

#include <string.h>

#include "convert.h"
#include "messages.h"

static const char folder_list[] = "dirlist.txt";
static const int longest_line = 128;

// Converts every "*.txt" entry of the folder |folder|, the current directory.
// Returns -1 when a conversion was fatal, 0 otherwise.
static int convert_folder(const char* folder) {
  static DirSearch search;
  if (dir_search_first(&search, "*.txt") != 0) return 0;
  do {
    if (text_to_var(folder, search.name) == CONVERSION_FATAL) {
      dir_search_close(&search);
      return -1;
    }
  } while (dir_search_next(&search) == 0);
  dir_search_close(&search);
  return 0;
}

int plovane_run() {
  static Stream list;
  static char folder[longest_line + 1];
  if (remember_start_dir() != 0) {
    format_bounded(message_buffer, sizeof message_buffer, read_failure_message, ".");
    show_message_box(message_buffer, caption_error);
    return 0;
  }
  int listing = list_subfolders(folder_list);
  if (listing != LIST_WRITTEN) {
    format_bounded(message_buffer, sizeof message_buffer,
                   listing == LIST_NOT_OPENED ? write_failure_message : incomplete_write_message,
                   folder_list);
    show_message_box(message_buffer, caption_error);
    return 0;
  }
  if (stream_open(&list, folder_list, "rt") != 0) {
    format_bounded(message_buffer, sizeof message_buffer, read_failure_message, folder_list);
    show_message_box(message_buffer, caption_error);
    return 0;
  }
  int more = 1;
  int fatal = 0;
  while (more && !fatal) {
    more = read_line(&list, folder, longest_line);
    if (folder[0] == '\0') continue;
    // Only a sub-folder of the starting directory may be entered, a link to
    // a folder elsewhere included.
    int folder_check = check_folder_name(folder);
    if (folder_check != TEXT_NAMES_ACCEPTED) {
      format_bounded(
          name_buffer, sizeof name_buffer,
          folder_check == TEXT_FOLDER_TOO_LONG ? long_folder_message : unusable_folder_message,
          folder);
      show_message_box(name_buffer, caption_complaint);
      continue;
    }
    if (enter_subfolder(folder) != 0) {
      format_bounded(message_buffer, sizeof message_buffer, read_failure_message, folder);
      show_message_box(message_buffer, caption_error);
      continue;
    }
    fatal = convert_folder(folder) != 0;
    return_to_start_dir();
  }
  stream_close(&list);
  return 0;
}
