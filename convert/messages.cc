/*
 * Holds the texts the suite's programs show, as printf-style formats whose %s and %i slots the
 * callers fill. It also holds system_reason, which turns an error number into the bracketed phrase
 * that read_error_message and incomplete_write_message take as their second %s.
 */
#include "messages.h"

#include "convert.h"

const char caption_error[] = "Error!";
const char caption_complaint[] = "Plovane is complaining!";
const char read_failure_message[] = "Unable to open '%s' for reading.";
const char read_error_message[] =
    "I was unable to read all of '%s'%s. Nothing was converted from it. Program ending.";
const char long_folder_message[] =
    "The folder name '%s' is > 8 letters long. Perhaps you want to shorten it for the TI-89? "
    "I'm ignoring it for now.";
const char unusable_folder_message[] =
    "The folder name '%s' can't be used as a folder name on this computer. I'm ignoring it for "
    "now.";
const char dotted_folder_message[] =
    "The folder name '%s' holds a dot, which a TI-89 folder name can't: in a variable file's "
    "name (folder.name.89t) the first dot ends the folder's name. I'm ignoring it for now.";
const char missing_extension_message[] = "Fatal error: Filename missing extension.";
const char write_failure_message[] =
    "You don't have write permissions to this folder, or something has locked %s, or "
    "something. I was unable to open that file for writing. Program ending.";
const char incomplete_write_message[] =
    "I was unable to write all of '%s'%s. The old file is unchanged. Program ending.";
const char variable_converted[] = "Zembrik: '%s' \n";
const char text_converted[] = "Gurdo: %s\n";
const char nothing_converted[] =
    "No files have been updated, so none have been converted (in either direction).\n";
const char texts_summary[] =
    "%i .txt files had changed, and have now had their .89t files rebuilt. (You're going to "
    "send the changed .89t files to your TI-89 now, so it's up to date, right?)\n";
const char variables_summary[] =
    "%i .89t files had changed, and have now had their .txt files rebuilt.\n";

// words is three bytes shorter than reason, which leaves room for the space and the two brackets:
// at most size - 4 letters, plus 3, plus the terminator fill reason exactly, so the phrase is
// never cut. Both buffers are static, so the next call overwrites the text behind the returned
// pointer.
const char* system_reason(int error) {
  static char reason[work_buffer_size];
  static char words[work_buffer_size - 3];
  describe_error(error, words, (int)sizeof words);
  reason[0] = '\0';
  // When describe_error leaves words empty, reason stays empty and the message gets no brackets at
  // all.
  if (words[0]) format_bounded(reason, (int)sizeof reason, " (%s)", words);
  return reason;
}
