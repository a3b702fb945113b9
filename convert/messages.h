// Message texts and captions that more than one part of the suite shows.
#ifndef CONVERT_MESSAGES_H
#define CONVERT_MESSAGES_H

extern const char caption_error[];      // "Error!"
extern const char caption_complaint[];  // "Plovane is complaining!"
// "%s" is the name of the file or folder that cannot be read.
extern const char read_failure_message[];
// "%s" is the folder name.
extern const char long_folder_message[];
// "%s" is the folder name.
extern const char unusable_folder_message[];
extern const char missing_extension_message[];
// "%s" is the path of the output: it cannot be opened for writing.
extern const char write_failure_message[];
// "%s" is the path of the output: it was opened, but not written whole.
extern const char incomplete_write_message[];

// kestrin's lines, which kestrin-update prints too. "%s" is the path of the
// file converted; "%i" the count of files.
extern const char variable_converted[];  // "Zembrik: '%s' \n"
extern const char text_converted[];      // "Gurdo: %s\n"
extern const char nothing_converted[];
extern const char texts_summary[];
extern const char variables_summary[];

// What conversion_problem says for the boxes above, in words that follow
// the path of the file converted; "%s" is the path of the output.
extern const char unreadable_problem[];         // "cannot be opened for reading"
extern const char missing_extension_problem[];  // "has no extension"
extern const char write_failure_problem[];
extern const char incomplete_write_problem[];

#endif  // CONVERT_MESSAGES_H
