// Group files in the daily loop. kestrin-update reads the group files of
// the folder's model (.89g, .9xg or .v2g, model.h) whole on every run; each
// text and each program in one (a member) is a calculator-side source of its
// text, found and recorded on its own as the single variable file of its
// bytes would be, and converted by member_to_text_into (group.h). A group
// file is never written: the edit of a member's text goes back as a single
// variable file. This part owns a member's name, the single file of its
// bytes, and what the search makes of a group file: its members, a backup of
// the whole calculator (left alone), or the fault that leaves it out whole.
//
// A member is named by its group file, then ": ", then its calculator folder
// and name: "notes.89g: notes/todo", in the record and its journal, the
// ignore file, the change list (with the entry letter "g", which kestrin
// does not convert) and messages. Nothing else is named so: a text lies in
// a folder, whose name cannot hold ":", and a variable file's name holds no
// "/".
#ifndef UPDATE_GROUPS_H
#define UPDATE_GROUPS_H

#include <string>
#include <vector>

#include "group.h"
#include "scan.h"

// The entry letter of a member in the change list.
const char member_entry_letter = 'g';

// The name of |member| of the group file |group_path|: "notes.89g: notes/todo".
std::string member_path(const std::string& group_path, const GroupMember& member);

// Whether |name| is a group file of the folder's model, by its extension,
// whatever the case of its letters.
bool is_group_file_name(const char* name);

// Reads each of the group files |found| (their names, sizes and times, as
// the search found them in the working folder) and adds what it is to
// |scan|: a backup of the whole calculator to Scan::backups, told by its
// first entry (its bytes beyond that are never read); a group that cannot
// be read, or is not whole by read_group, to Scan::left_out, whole; else the
// group to Scan::groups and each text and program in it to Scan::members
// and, as a file found, to Scan::files, which must be sorted by path and
// stays so. A member is found with the size of its single file and no time
// (time_unknown), so that it is compared by its content, which is in hand,
// on every run; one that |ignored| names is neither found nor left out, and
// a variable of any other type is passed over.
void find_group_members(const DiskCalls* disk, const Patterns& ignored,
                        const std::vector<FoundFile>& found, Scan* scan);

// The member that found file |file| is, or null when it is a file of its own.
const FoundMember* member_of(const Scan& scan, const FoundFile& file);

// The file in the working folder that holds found file |file|: the file
// itself, or the group file of a member.
const std::string& file_holding(const Scan& scan, const FoundFile& file);

#endif  // UPDATE_GROUPS_H
