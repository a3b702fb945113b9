// The name rules that the suite applies to folders and texts: which folder
// names may be used here, and which texts may become variable files.
#include <string.h>

#include "convert.h"

int is_usable_folder_name(const char* name) {
  if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  for (const unsigned char* at = (const unsigned char*)name; *at; ++at) {
    if (*at < 32 || strchr("/\\:*?\"<>|", *at)) return 0;
  }
  return system_can_name(name);
}

int folder_part_length(const char* path) {
  int length = (int)strlen(path);
  while (length > 0 && !strchr(path_separators, path[length - 1])) --length;
  return length;
}

int check_folder_name(const char* folder) {
  // A hidden folder (.git, kestrin-update's .kbackup) holds no notes,
  // whatever the length of its name.
  if (folder[0] == '.' && is_usable_folder_name(folder)) return TEXT_FOLDER_HIDDEN;
  if ((int)strlen(folder) > max_name_length) return TEXT_FOLDER_TOO_LONG;
  if (!is_usable_folder_name(folder)) return TEXT_FOLDER_UNUSABLE;
  // A dot joins the folder to the name in a variable file's name: the first
  // dot is taken for the end of the folder's name.
  if (strchr(folder, '.')) return TEXT_FOLDER_HAS_DOT;
  return TEXT_NAMES_ACCEPTED;
}

int check_text_names(const char* folder, const char* file_name) {
  const char* last_dot = strrchr(file_name, '.');
  int stem_length = last_dot ? (int)(last_dot - file_name) : (int)strlen(file_name);
  if (stem_length > max_name_length) return TEXT_STEM_TOO_LONG;
  // The stem names the variable file beside the folder; a folder part in it
  // would put that file elsewhere, even outside the working folder.
  for (const char* at = file_name; at < file_name + stem_length; ++at) {
    if (strchr(path_separators, *at)) return TEXT_STEM_HAS_FOLDER_PART;
  }
  return check_folder_name(folder);
}
