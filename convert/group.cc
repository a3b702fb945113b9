// Reading and checking a group file's bytes; see group.h.
#include "group.h"

#include <string.h>

#include <algorithm>

#include "byte_runs.h"
#include "model.h"

// A name field of 8 bytes, ended early by a NUL.
static void take_name(const unsigned char* field, char* name) {
  int length = 0;
  while (length < name_field_length && field[length] != 0) {
    name[length] = (char)field[length];
    ++length;
  }
  name[length] = '\0';
}

// Checks the data of the variable at |offset|, which lies after the table,
// and gives its size. Returns GROUP_READ, or the fault.
static int check_variable_data(const unsigned char* bytes, long size, long offset,
                               long* data_size) {
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  // The zero bytes, the length and the checksum at least.
  const long smallest = 8;
  if (size - offset < smallest) return GROUP_ENTRY_PAST_END;
  if (memcmp(bytes + offset, zeros, sizeof zeros) != 0) return GROUP_ZERO_BYTES_MISSING;
  long length = bytes[offset + 4] * 256L + bytes[offset + 5];
  if (size - offset - smallest < length) return GROUP_ENTRY_PAST_END;
  // The sum of the length's bytes and the variable's.
  unsigned long sum = sum_of_bytes(bytes + offset + 4, 2 + length);
  if (read_little_endian(bytes + offset + 6 + length, 2) != (sum & 0xFFFF))
    return GROUP_CHECKSUM_WRONG;
  *data_size = smallest + length;
  return GROUP_READ;
}

// Where the table stands while its entries are read.
struct TableReading {
  char folder[max_name_length + 1];  // of the variables now
  int folder_entry;                  // the folder entry they follow; 0 before any
  long folder_offset;
  long variables_left;  // of the folder entry's count
};

// Reads the entry |entry| (from 1) at |at|, adding a variable to |contents|.
// Returns GROUP_READ, or the fault with fault_entry set.
static int read_entry(const unsigned char* bytes, long size, long data_start, int entry,
                      const unsigned char* at, TableReading* table, GroupContents* contents) {
  GroupMember member;
  take_name(at + 4, member.name);
  member.type = at[12];
  member.attribute = at[13];
  member.entry = entry;
  contents->fault_entry = entry;
  if (member.name[0] == '\0') return GROUP_ENTRY_UNNAMED;
  unsigned long offset = read_little_endian(at, 4);
  if (offset < (unsigned long)data_start) return GROUP_ENTRY_IN_TABLE;
  if (offset > (unsigned long)size) return GROUP_ENTRY_PAST_END;
  member.offset = (long)offset;
  if (member.type == folder_entry_type) {
    if (table->variables_left != 0) {
      contents->fault_entry = table->folder_entry;
      return GROUP_FOLDER_COUNT_WRONG;
    }
    memcpy(table->folder, member.name, sizeof table->folder);
    table->folder_entry = entry;
    table->folder_offset = member.offset;
    table->variables_left = (long)read_little_endian(at + 14, 2);
    return GROUP_READ;
  }
  if (table->folder_entry != 0) {
    // Every variable after a folder entry is one that it counts, and the
    // first of them lies where the folder entry points.
    contents->fault_entry = table->folder_entry;
    if (table->variables_left == 0) return GROUP_FOLDER_COUNT_WRONG;
    if (entry == table->folder_entry + 1 && member.offset != table->folder_offset)
      return GROUP_FOLDER_OFFSET_WRONG;
    --table->variables_left;
    contents->fault_entry = entry;
  }
  int data = check_variable_data(bytes, size, member.offset, &member.size);
  if (data != GROUP_READ) return data;
  memcpy(member.folder, table->folder, sizeof member.folder);
  contents->members.push_back(member);
  return GROUP_READ;
}

// A variable is one of its folder on the calculator: no two members may
// name the same one. Returns GROUP_READ with fault_entry 0, or
// GROUP_NAME_TWICE with the later entry of the first such pair.
static int find_name_twice(GroupContents* contents) {
  std::vector<const GroupMember*> by_name;
  for (const GroupMember& member : contents->members) by_name.push_back(&member);
  std::sort(by_name.begin(), by_name.end(), [](const GroupMember* a, const GroupMember* b) {
    int folders = strcmp(a->folder, b->folder);
    if (folders != 0) return folders < 0;
    int names = strcmp(a->name, b->name);
    return names != 0 ? names < 0 : a->entry < b->entry;
  });
  contents->fault_entry = 0;
  for (size_t at = 1; at < by_name.size(); ++at) {
    const GroupMember* before = by_name[at - 1];
    const GroupMember* member = by_name[at];
    if (strcmp(before->folder, member->folder) != 0 || strcmp(before->name, member->name) != 0)
      continue;
    if (contents->fault_entry == 0 || member->entry < contents->fault_entry)
      contents->fault_entry = member->entry;
  }
  return contents->fault_entry == 0 ? GROUP_READ : GROUP_NAME_TWICE;
}

// Reads the whole table, once the header and its end are checked.
static int read_entries(const unsigned char* bytes, long size, long count,
                        GroupContents* contents) {
  const long data_start = group_entries_offset + count * group_entry_length + 6;
  TableReading table;
  take_name(bytes + folder_name_offset, table.folder);
  table.folder_entry = 0;
  table.folder_offset = 0;
  table.variables_left = 0;
  for (int entry = 1; entry <= count; ++entry) {
    const unsigned char* at = bytes + group_entries_offset + (entry - 1) * group_entry_length;
    int result = read_entry(bytes, size, data_start, entry, at, &table, contents);
    if (result != GROUP_READ) return result;
  }
  if (table.variables_left != 0) {
    contents->fault_entry = table.folder_entry;
    return GROUP_FOLDER_COUNT_WRONG;
  }
  return find_name_twice(contents);
}

// The checks of the file as a whole, in order; the entries come last.
static int read_file(const unsigned char* bytes, long size, GroupContents* contents) {
  if (size < signature_length || !is_known_signature(bytes)) return GROUP_NO_SIGNATURE;
  // The first entry's type byte says whether the file is a backup.
  const long first_type_offset = group_entries_offset + 12;
  if (size > first_type_offset && bytes[first_type_offset] == backup_type_byte) return GROUP_BACKUP;
  if (size < group_entries_offset) return GROUP_CUT_SHORT;
  long count = (long)read_little_endian(bytes + group_entry_count_offset, 2);
  if (count == 0) return GROUP_NO_ENTRIES;
  long table_end = group_entries_offset + count * group_entry_length;
  if (size < table_end + 6) return GROUP_CUT_SHORT;
  unsigned long recorded_size = read_little_endian(bytes + table_end, 4);
  if (recorded_size > (unsigned long)size) return GROUP_CUT_SHORT;
  if (recorded_size < (unsigned long)size) return GROUP_SIZE_DISAGREES;
  if (memcmp(bytes + table_end + 4, data_mark, sizeof data_mark) != 0)
    return GROUP_TABLE_END_MISSING;
  return read_entries(bytes, size, count, contents);
}

int read_group(const unsigned char* bytes, long size, GroupContents* contents) {
  contents->members.clear();
  contents->fault_entry = 0;
  int result = read_file(bytes, size, contents);
  if (result != GROUP_READ) contents->members.clear();
  return result;
}

const char* group_read_text(int result) {
  switch (result) {
    case GROUP_READ: return "it is read";
    case GROUP_BACKUP: return "it is a backup of the whole calculator";
    case GROUP_NO_SIGNATURE: return "it does not begin with the signature of a variable file";
    case GROUP_CUT_SHORT: return "it is cut short";
    case GROUP_SIZE_DISAGREES: return "it is longer than the size that it records";
    case GROUP_NO_ENTRIES: return "it holds no entries";
    case GROUP_TABLE_END_MISSING: return "its entries are not followed by the data mark";
    case GROUP_ENTRY_UNNAMED: return "an entry has no name";
    case GROUP_ENTRY_IN_TABLE: return "an entry points into the table of entries";
    case GROUP_ENTRY_PAST_END: return "an entry points past the end of the file";
    case GROUP_FOLDER_COUNT_WRONG:
      return "a folder entry counts other than the variables that follow it";
    case GROUP_FOLDER_OFFSET_WRONG: return "a folder entry does not point to its first variable";
    case GROUP_ZERO_BYTES_MISSING: return "a variable's data does not begin with four zero bytes";
    case GROUP_CHECKSUM_WRONG: return "a variable's checksum disagrees with its bytes";
    case GROUP_NAME_TWICE: return "two entries name the same variable of the same folder";
  }
  return "it cannot be read";
}
