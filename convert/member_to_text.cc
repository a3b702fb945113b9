// One variable of a group file to its text file, through the conversion of
// a single file's data; see group.h.
#include <string.h>

#include "group.h"
#include "messages.h"

static const char unusable_member_folder[] =
    "The group file '%s' puts the variable '%s' in the folder '%s', which can't be used as a "
    "folder name on this computer. I'm ignoring that variable for now.";
static const char dotted_member_folder[] =
    "The group file '%s' puts the variable '%s' in the folder '%s', which holds a dot: in the "
    "name of a variable file the first dot ends the folder's name, so its text could not go back "
    "to the calculator. I'm ignoring that variable for now.";
static const char unusable_member_name[] =
    "The group file '%s' holds the variable '%s' of the folder '%s', whose name can't be used as "
    "a file name on this computer. I'm ignoring that variable for now.";

// The box that refuses |member|, whose names cannot name a text here, or
// null when they can. Its folder is held to the rule of a single file's.
static const char* member_refusal(const GroupMember* member) {
  switch (check_folder_name(member->folder)) {
    case TEXT_NAMES_ACCEPTED: break;
    case TEXT_FOLDER_HIDDEN:
    case TEXT_FOLDER_HAS_DOT: return dotted_member_folder;
    default: return unusable_member_folder;
  }
  return is_usable_folder_name(member->name) ? nullptr : unusable_member_name;
}

// Opens the group file |group_path| as input_file at the data of |member|.
// Returns 0, or -1 (input_file closed).
static int open_at_member(const char* group_path, const GroupMember* member) {
  if (stream_open(&input_file, group_path, "rb") != 0) return -1;
  if (stream_seek(&input_file, member->offset, SEEK_SET) == 0) return 0;
  stream_close(&input_file);
  return -1;
}

static int kind_letter_of(const GroupMember* member) {
  return member->type == program_type_byte ? 'p' : 't';
}

ConversionResult member_to_text(const char* group_path, const GroupMember* member) {
  return member_to_text_into(group_path, member, nullptr);
}

ConversionResult member_to_text_into(const char* group_path, const GroupMember* member,
                                     const char* text_path) {
  if (const char* refusal = member_refusal(member)) {
    format_bounded(message_buffer, sizeof message_buffer, refusal, group_path, member->name,
                   member->folder);
    show_message_box(message_buffer, caption_error);
    return SKIPPED_REFUSED;
  }
  if (open_at_member(group_path, member) != 0) {
    format_bounded(message_buffer, sizeof message_buffer, read_failure_message, group_path);
    show_message_box(message_buffer, caption_error);
    return CONVERSION_FATAL;
  }
  // The text and its folder: the member's own names, or the caller's path,
  // whose folder is all before its last separator.
  if (text_path) {
    format_bounded(name_buffer, sizeof name_buffer, "%s", text_path);
    int folder_length = folder_part_length(name_buffer);
    format_bounded(folder_buffer, sizeof folder_buffer, "%.*s",
                   folder_length > 0 ? folder_length - 1 : 0, name_buffer);
  } else {
    format_bounded(name_buffer, sizeof name_buffer, "%s%c%s.txt", member->folder, path_separator,
                   member->name);
    format_bounded(folder_buffer, sizeof folder_buffer, "%s", member->folder);
  }
  if (folder_buffer[0] != '\0' && !path_exists(folder_buffer)) make_folder(folder_buffer);
  return data_block_to_text(group_path, member->size, kind_letter_of(member));
}

TextAreaRead text_of_member(const char* group_path, const GroupMember* member, TextAreaSink sink,
                            void* context) {
  if (member_refusal(member)) return TEXT_AREA_REFUSED;
  if (open_at_member(group_path, member) != 0) return TEXT_AREA_UNREADABLE;
  return text_of_data_block(member->size, kind_letter_of(member), sink, context);
}
