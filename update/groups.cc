// Group files in the daily loop: members, their names and single files;
// see groups.h.
#include "groups.h"

#include <string.h>

#include <algorithm>

#include "convert.h"
#include "model.h"
#include "record.h"

std::string member_path(const std::string& group_path, const GroupMember& member) {
  return group_path + ": " + member.folder + "/" + member.name;
}

bool is_group_file_name(const char* name) {
  int model, kind;
  return model_of_file_name(name, &model, &kind) && model == calculator_model() &&
         kind == GROUP_FILE;
}

const FoundMember* member_of(const Scan& scan, const FoundFile& file) {
  return file.member == no_member ? nullptr : &scan.members[file.member];
}

const std::string& file_holding(const Scan& scan, const FoundFile& file) {
  const FoundMember* member = member_of(scan, file);
  return member ? scan.groups[member->group].path : file.path;
}

// |text| in a field of |width| bytes, cut or padded with zeros.
static void put_field(std::string* file, const char* text, size_t width) {
  std::string field(text, strnlen(text, width));
  field.resize(width, '\0');
  *file += field;
}

static void put_little_endian(std::string* file, long value, int width) {
  for (int shift = 0; shift < 8 * width; shift += 8) *file += (char)((value >> shift) & 0xFF);
}

// The single variable file of |member|, whose data lies in the group file
// |bytes|: the header that plovane lays out for a text of its folder and
// name (but for the type byte, the member's own), then the member's data.
// Its attribute (locked, archived) is no part of it, as a single file that
// plovane writes has none.
static std::string single_file_of(const std::string& bytes, const GroupMember& member) {
  std::string file;
  put_field(&file, written_signature(), signature_length);
  file.append((const char*)fixed_bytes, sizeof fixed_bytes);
  put_field(&file, member.folder, name_field_length);
  put_field(&file, comment_text, comment_field_length);
  file.append((const char*)entry_count, sizeof entry_count);
  put_little_endian(&file, data_offset_value, 4);
  put_field(&file, member.name, name_field_length);
  const char type_and_zeros[4] = {(char)member.type, 0, 0, 0};
  file.append(type_and_zeros, sizeof type_and_zeros);
  put_little_endian(&file, data_offset_value + member.size, 4);
  file.append((const char*)data_mark, sizeof data_mark);
  return file + bytes.substr((size_t)member.offset, (size_t)member.size);
}

static void leave_out_group(Scan* scan, const std::string& path, int read, int entry) {
  ContentFault fault = ContentFault();
  fault.reason = GROUP_NOT_WHOLE;
  fault.group_read = read;
  fault.entry = entry;
  scan->left_out.push_back(LeftOut{path, GROUP_NOT_WHOLE, {}, 0, fault});
}

// What the group file |group| is: a backup, one that is left out, or a group
// whose members go to |members| (to be found).
static void take_group(const DiskCalls* disk, const Patterns& ignored, const FoundFile& group,
                       Scan* scan, std::vector<FoundFile>* members) {
  const char* path = group.path.c_str();
  // A backup is told by its first entry's type, and read no further.
  unsigned char start[group_entries_offset + group_entry_length];
  int error = 0;
  int count = disk->read_start(disk->context, path, start, (int)sizeof start, &error);
  GroupContents contents;
  if (count >= 0 && read_group(start, count, &contents) == GROUP_BACKUP) {
    scan->backups.push_back(group.path);
    return;
  }
  std::string bytes;
  if (disk->read_content(disk->context, path, append_content, &bytes, &error) != 0) {
    scan->left_out.push_back(LeftOut{group.path, FILE_UNREADABLE, {}, error, ContentFault()});
    return;
  }
  int read = read_group((const unsigned char*)bytes.data(), (long)bytes.size(), &contents);
  if (read == GROUP_BACKUP) {
    scan->backups.push_back(group.path);
    return;
  }
  if (read != GROUP_READ) return leave_out_group(scan, group.path, read, contents.fault_entry);
  size_t group_at = scan->groups.size();
  scan->groups.push_back(
      FoundGroup{group.path, (long long)bytes.size(),
                 hash_bytes(hash_start, (const unsigned char*)bytes.data(), bytes.size())});
  for (const GroupMember& member : contents.members) {
    if (member.type != text_type_byte && member.type != program_type_byte) continue;
    std::string name = member_path(group.path, member);
    if (is_ignored(ignored, name)) continue;
    FoundMember found{group_at, member, single_file_of(bytes, member)};
    // Its time is unknown: it is compared by its content, which is in hand.
    FoundFile file{name, VARIABLE_SIDE, (long long)found.file.size(), time_unknown};
    file.member = scan->members.size();
    scan->members.push_back(std::move(found));
    members->push_back(file);
  }
}

void find_group_members(const DiskCalls* disk, const Patterns& ignored,
                        const std::vector<FoundFile>& found, Scan* scan) {
  auto by_path = [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; };
  std::vector<FoundFile> groups = found;
  std::sort(groups.begin(), groups.end(), by_path);
  std::vector<FoundFile> members;
  for (const FoundFile& group : groups) take_group(disk, ignored, group, scan, &members);
  std::sort(members.begin(), members.end(), by_path);
  size_t files_before = scan->files.size();
  scan->files.insert(scan->files.end(), members.begin(), members.end());
  std::inplace_merge(scan->files.begin(), scan->files.begin() + (long)files_before,
                     scan->files.end(), by_path);
}
