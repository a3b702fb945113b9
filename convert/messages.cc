#include "messages.h"

const char caption_error[] = "Error!";
const char caption_complaint[] = "Plovane is complaining!";
const char read_failure_message[] = "Unable to open '%s' for reading.";
const char long_folder_message[] =
    "The folder name '%s' is > 8 letters long. Perhaps you want to shorten it for the TI-89? "
    "I'm ignoring it for now.";
const char unusable_folder_message[] =
    "The folder name '%s' can't be used as a folder name on this computer. I'm ignoring it for "
    "now.";
const char missing_extension_message[] = "Fatal error: Filename missing extension.";
const char write_failure_message[] =
    "You don't have write permissions to this folder, or something has locked %s, or "
    "something. I was unable to open that file for writing. Program ending.";
const char incomplete_write_message[] =
    "I was unable to write all of '%s' (the disk may be full). The old file is unchanged. "
    "Program ending.";
const char variable_converted[] = "Zembrik: '%s' \n";
const char text_converted[] = "Gurdo: %s\n";
const char nothing_converted[] =
    "No files have been updated, so none have been converted (in either direction).\n";
const char texts_summary[] =
    "%i .txt files had changed, and have now had their .89t files rebuilt. (You're going to "
    "send the changed .89t files to your TI-89 now, so it's up to date, right?)\n";
const char variables_summary[] =
    "%i .89t files had changed, and have now had their .txt files rebuilt.\n";
const char unreadable_problem[] = "cannot be opened for reading";
const char missing_extension_problem[] = "has no extension";
const char write_failure_problem[] = "was not converted: %s cannot be opened for writing";
const char incomplete_write_problem[] =
    "was not converted: %s could not be written whole (the old file is unchanged)";
