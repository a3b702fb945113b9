// One variable of a group file to its text file, through the conversion of
// a single file's data; see group.h.
#include <string.h>

#include "group.h"
#include "messages.h"

static const char unusable_member_folder[] =
    "The group file '%s' puts the variable '%s' in the folder '%s', which can't be used as a "
    "folder name on this computer. I'm ignoring that variable for now.";
static const char unusable_member_name[] =
    "The group file '%s' holds the variable '%s' of the folder '%s', whose name can't be used as "
    "a file name on this computer. I'm ignoring that variable for now.";

ConversionResult member_to_text(const char* group_path, const GroupMember* member) {
  if (stream_open(&input_file, group_path, "rb") != 0) {
    format_bounded(message_buffer, sizeof message_buffer, read_failure_message, group_path);
    show_message_box(message_buffer, caption_error);
    return CONVERSION_FATAL;
  }
  // The names go into a path of their own: the folder and the text's name.
  const char* refusal = !is_usable_folder_name(member->folder) ? unusable_member_folder
                        : !is_usable_folder_name(member->name) ? unusable_member_name
                                                               : nullptr;
  if (refusal) {
    stream_close(&input_file);
    format_bounded(message_buffer, sizeof message_buffer, refusal, group_path, member->name,
                   member->folder);
    show_message_box(message_buffer, caption_error);
    return SKIPPED_REFUSED;
  }
  format_bounded(name_buffer, sizeof name_buffer, "%s%c%s.txt", member->folder, path_separator,
                 member->name);
  if (!path_exists(member->folder)) make_folder(member->folder);
  if (stream_seek(&input_file, member->offset, SEEK_SET) != 0) {
    stream_close(&input_file);
    format_bounded(message_buffer, sizeof message_buffer, read_failure_message, group_path);
    show_message_box(message_buffer, caption_error);
    return CONVERSION_FATAL;
  }
  return data_block_to_text(group_path, member->size,
                            member->type == program_type_byte ? 'p' : 't');
}
