// Whether a text and a variable file agree by their content, through the
// conversion library and in the folder's character mode: the variable file
// is byte for byte what converting the text gives, or the text byte for byte
// what converting the variable file gives. The decisions take a pair whose
// sides agree as in step whatever the record says, and every variable file
// that a run writes is checked against its text the same way. A member of
// a group file (groups.h) is compared as the single variable file of its
// bytes. Paths are from the working folder, the current directory, with "/"
// between folder and name.
#ifndef UPDATE_AGREE_H
#define UPDATE_AGREE_H

#include <string>

#include "convert.h"

struct FoundMember;

// Converts the variable file |file| (with |member| not null, that member of
// the group file |file|) to |sink|. Returns a TextAreaRead.
TextAreaRead text_of_variable(const std::string& file, const FoundMember* member, TextAreaSink sink,
                              void* context);

enum Agreement { SIDES_AGREE, SIDES_DIFFER };

// Compares the text |text_path| ("folder/name.txt") with the variable file
// |variable_path| both ways; with |member| not null, with that member of
// the group file |variable_path|. Returns SIDES_AGREE when either way gives
// the other file byte for byte; SIDES_DIFFER otherwise, and when either
// cannot be read or converted.
Agreement sides_agree(const std::string& text_path, const std::string& variable_path,
                      const FoundMember* member = nullptr);

// Whether the file |text_path| is byte for byte the text that converting
// the variable file |variable_path| gives (with |member| not null, that
// member of the group file |variable_path|). Returns SIDES_AGREE when it
// is; SIDES_DIFFER otherwise, and when either cannot be read or converted.
Agreement text_agrees_with_variable(const std::string& text_path, const std::string& variable_path,
                                    const FoundMember* member = nullptr);

enum VariableCheck {
  VARIABLE_HOLDS_TEXT,
  VARIABLE_DIFFERS,
  VARIABLE_TEXT_UNREAD,  // the text cannot be read: the system's reason is in system_error
};

// Checks a variable file, whole in |bytes|, against the text |text_path|: it
// must be whole by its own fields (check_variable_layout, the check of every
// variable file converted to a text too) and byte for byte what converting
// the text gives. Returns a VariableCheck.
VariableCheck check_variable_file(const std::string& bytes, const std::string& text_path);

#endif  // UPDATE_AGREE_H
