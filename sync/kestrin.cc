#include "kestrin.h"

#include <string.h>

#include "convert.h"
#include "messages.h"

static const char change_list[] = "files.lst";
static const int longest_line = 128;

static const char missing_list_message[] =
    "I can't find files.lst, which is supposed to tell me what files to do what with. You "
    "shouldn't run Kestrin directly, run the update script instead.";
static const char missing_folder_message[] =
    "Error: Folder is NULL for a text file. (Report this please, unless you broke the python "
    "script or something.)";
static const char unknown_entry[] = "Unknown file-type %c for file %s.";
static const char list_not_read[] =
    "I was unable to read all of files.lst%s. I left it as it is, so that its files are "
    "converted again next time.";

static char report[work_buffer_size];

static void print_line(const char* format, const char* text) {
  format_bounded(report, sizeof report, format, text);
  console_write(report);
}

static void print_count(const char* format, int count) {
  format_bounded(report, sizeof report, format, count);
  console_write(report);
}

// Whether the folder of a text entry may be entered: a sub-folder of the
// starting directory whose name could name a calculator folder, but for a
// length that the conversion complains about.
static int may_enter(const char* folder) {
  int check = check_folder_name(folder);
  return is_usable_folder_name(folder) &&
         (check == TEXT_NAMES_ACCEPTED || check == TEXT_FOLDER_TOO_LONG);
}

// Converts the text file folder/name from within its folder. Returns the
// conversion's result. A folder that cannot be entered, or whose name could
// lead anywhere but into a sub-folder of the starting directory or holds a
// dot, is fatal: nothing may be converted or written from the wrong
// directory, or under a name that does not lead back to it. (A sub-folder
// that is a link to a folder elsewhere is the user's choice, and is entered.)
static ConversionResult convert_text_entry(const char* folder, const char* name) {
  if (!may_enter(folder) || enter_subfolder(folder) != 0) {
    format_bounded(report, sizeof report, "%s%c%s", folder, path_separator, name);
    format_bounded(message_buffer, sizeof message_buffer, read_failure_message, report);
    show_message_box(message_buffer, caption_error);
    return CONVERSION_FATAL;
  }
  ConversionResult result = text_to_var(folder, name);
  return_to_start_dir();
  return result;
}

int kestrin_run() {
  static Stream list;
  static char line[longest_line + 1];
  if (stream_open(&list, change_list, "rt") != 0) {
    show_message_box(missing_list_message, "Error");
    return 0;
  }
  if (remember_start_dir() != 0) {
    stream_close(&list);
    format_bounded(message_buffer, sizeof message_buffer, read_failure_message, ".");
    show_message_box(message_buffer, caption_error);
    return 0;
  }
  int texts_converted = 0;
  int variables_converted = 0;
  int more = 1;
  int list_read = 1;
  while (more) {
    more = read_line(&list, line, longest_line);
    // A line that a failed read cut short could name another file.
    if (list.read_failed) {
      list_read = 0;
      break;
    }
    if (line[0] == '\0') continue;
    char entry_letter = line[0];
    char* folder = nullptr;
    char* name = line + 1;
    if (char* slash = strchr(name, '/')) {
      *slash = '\0';
      folder = name;
      name = slash + 1;
    }
    if (entry_letter == 's') {
      ConversionResult result = var_to_text(name);
      if (result == CONVERSION_FATAL) break;
      if (result == CONVERTED) {
        print_line(variable_converted, name);
        ++variables_converted;
      }
    } else if (entry_letter == 't') {
      if (!folder) {
        show_message_box(missing_folder_message, caption_error);
        stream_close(&list);
        remove_file(change_list);
        return 0;
      }
      ConversionResult result = convert_text_entry(folder, name);
      if (result == CONVERSION_FATAL) break;
      if (result == CONVERTED) {
        print_line(text_converted, name);
        ++texts_converted;
      }
    } else {
      format_bounded(report, sizeof report, unknown_entry, entry_letter, name);
      console_write(report);
    }
  }
  stream_close(&list);

  // A list that cannot be emptied keeps its entries, which a later run
  // converts again, over whatever was edited meanwhile: said, but not fatal.
  // So does a list not read whole, whose later entries were never seen.
  Stream emptied;
  if (!list_read) {
    format_bounded(message_buffer, sizeof message_buffer, list_not_read, system_reason(list.error));
    show_message_box(message_buffer, caption_error);
  } else if (stream_open(&emptied, change_list, "wb") != 0) {
    format_bounded(message_buffer, sizeof message_buffer, write_failure_message, change_list);
    show_message_box(message_buffer, caption_error);
  } else if (stream_finish(&emptied) != 0) {
    format_bounded(message_buffer, sizeof message_buffer, incomplete_write_message, change_list,
                   system_reason(emptied.error));
    show_message_box(message_buffer, caption_error);
  }

  if (texts_converted == 0 && variables_converted == 0) console_write(nothing_converted);
  if (texts_converted != 0) print_count(texts_summary, texts_converted);
  if (variables_converted != 0) print_count(variables_summary, variables_converted);
  return 0;
}
