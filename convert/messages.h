// Message texts and captions that more than one part of the suite shows.
#ifndef CONVERT_MESSAGES_H
#define CONVERT_MESSAGES_H

extern const char caption_error[];      // "Error!"
extern const char caption_complaint[];  // "Plovane is complaining!"
// "%s" is the name of the file or folder that cannot be read.
extern const char read_failure_message[];
// The first "%s" is the path of a file opened for reading, of which a read
// failed; the second the system's reason (system_reason).
extern const char read_error_message[];
// "%s" is the folder name.
extern const char long_folder_message[];
// "%s" is the folder name.
extern const char unusable_folder_message[];
// "%s" is the folder name, which holds a dot.
extern const char dotted_folder_message[];
extern const char missing_extension_message[];
// "%s" is the path of the output: it cannot be opened for writing.
extern const char write_failure_message[];
// The first "%s" is the path of the output: it was opened, but not written
// whole; the second the system's reason (system_reason).
extern const char incomplete_write_message[];

// The system's words for |error| in brackets after a space, for the
// messages: " (No space left on device)"; "" for an |error| of 0, where the
// system gave no reason. The text stays until the next call.
const char* system_reason(int error);

// kestrin's lines, which kestrin-update prints too. "%s" is the path of the
// file converted; "%i" the count of files.
extern const char variable_converted[];  // "Zembrik: '%s' \n"
extern const char text_converted[];      // "Gurdo: %s\n"
extern const char nothing_converted[];
extern const char texts_summary[];
extern const char variables_summary[];

#endif  // CONVERT_MESSAGES_H
