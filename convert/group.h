// Group files: several calculator variables in one file (.89g, .9xg, .v2g),
// and, under the same extensions, a backup of the whole calculator. This
// part reads a group file's bytes and checks them whole, giving its members
// or the one fault that it found, and converts one text or program member
// into its text file exactly as var_to_text converts a single file of the
// same bytes.
//
// Layout (integers little-endian unless said otherwise):
//   0   the signature of any model (model.h), 8 bytes
//   8   0x01 0x00
//   10  the default folder name, 8 bytes, NUL-padded: the folder of the
//       variables that no folder entry comes before
//   18  a comment, 40 bytes
//   58  the number of entries, folder entries included, 16 bits
//   60  the entries, 16 bytes each: the offset of the data (32 bits), the
//       name (8 bytes, NUL-padded), the type byte, the attribute (0 none,
//       1 locked, 2 or 3 archived), and 2 bytes: for a folder entry (type
//       0x1F) the number of variables that follow it in that folder, 0 for
//       a variable. A variable belongs to the folder entry before it; a
//       folder entry's offset is its first variable's.
//   then the size of the file (32 bits) and the data mark 0xA5 0x5A;
//   at each variable's offset: 4 zero bytes, the variable's length (16 bits,
//   big-endian), that many bytes of the variable, and its checksum (16
//   bits), the sum of the length's two bytes and the variable's bytes.
// A single variable file is the group of one entry whose data lies at 82.
#ifndef CONVERT_GROUP_H
#define CONVERT_GROUP_H

#include <vector>

#include "convert.h"

// Type bytes beside text_type_byte (convert.h).
const unsigned char program_type_byte = 0x12;
const unsigned char function_type_byte = 0x13;
const unsigned char backup_type_byte = 0x1D;  // a backup of the whole calculator
const unsigned char folder_entry_type = 0x1F;

const int group_entry_count_offset = 58;
const int group_entries_offset = 60;
const int group_entry_length = 16;

// One variable of a group.
struct GroupMember {
  char folder[max_name_length + 1];
  char name[max_name_length + 1];  // never empty
  int type;                        // its type byte
  int attribute;                   // 0 none, 1 locked, 2 or 3 archived
  long offset;                     // where its data begins (the 4 zero bytes), inside the file
  long size;                       // the bytes of its data through its checksum, inside the file: a
                                   // single file of this variable holds them from offset 82 on
  int entry;                       // its entry's number in the table, counted from 1
};

// What read_group found: the file read, a backup, or the first fault.
enum GroupRead {
  GROUP_READ = 0,
  GROUP_BACKUP,               // a backup of the whole calculator: no members
  GROUP_NO_SIGNATURE,         // not a variable file of any model
  GROUP_CUT_SHORT,            // it ends before its table, or before the size it records
  GROUP_SIZE_DISAGREES,       // it is longer than the size that it records
  GROUP_NO_ENTRIES,           // its entry count is 0
  GROUP_TABLE_END_MISSING,    // no data mark after the entries
  GROUP_ENTRY_UNNAMED,        // an entry's name is empty
  GROUP_ENTRY_IN_TABLE,       // an entry points into the header or the entries
  GROUP_ENTRY_PAST_END,       // an entry's data runs past the end of the file
  GROUP_FOLDER_COUNT_WRONG,   // a folder entry counts other than the variables after it
  GROUP_FOLDER_OFFSET_WRONG,  // a folder entry points elsewhere than its first variable
  GROUP_ZERO_BYTES_MISSING,   // a variable's data does not begin with 4 zero bytes
  GROUP_CHECKSUM_WRONG,       // a variable's checksum disagrees with its bytes
  GROUP_NAME_TWICE,           // two entries name the same variable of the same folder
};

struct GroupContents {
  std::vector<GroupMember> members;  // every variable, in the table's order
  int fault_entry;                   // the entry at fault (from 1); 0 for the file
};

// Reads the group file of |size| bytes at |bytes|. Returns GROUP_READ with
// every member in |contents|, or another GroupRead with no members (and,
// for a fault of one entry, its number in fault_entry).
int read_group(const unsigned char* bytes, long size, GroupContents* contents);

// What |result| of read_group says of the file, as a clause without a full
// stop: "it is cut short".
const char* group_read_text(int result);

// Converts |member| of the group file |group_path| (a member of what
// read_group found there) into "folder/name.txt" from its folder and name,
// making the folder when nothing of that name exists, exactly as var_to_text
// converts a single file of the same data: a text as a .89t, a program (type
// 0x12) as a .89p. Returns 0 when converted; 2 when its folder or its name
// cannot be used as a name here (after a box); -1 after an error box (the
// old text unchanged).
ConversionResult member_to_text(const char* group_path, const GroupMember* member);

// Converts |member| as member_to_text does, but into the text file
// |text_path| ("folder" and a separator, then the name), which the caller
// pairs with it (notes/TODO.TXT for the member notes/todo), making its
// folder when nothing of that name exists; null names the text as
// member_to_text does. The member's names are checked all the same.
// Returns as member_to_text does.
ConversionResult member_to_text_into(const char* group_path, const GroupMember* member,
                                     const char* text_path);

// Converts |member| of the group file |group_path| as member_to_text would,
// in the current character mode, and hands every byte of the text file that
// it would write block by block to |sink|, writing nothing and showing no
// box. Uses the conversion work area. Returns TEXT_AREA_READ;
// TEXT_AREA_REFUSED when member_to_text would refuse it (its names);
// TEXT_AREA_UNREADABLE when it cannot be read; TEXT_AREA_STOPPED when the
// sink said so.
TextAreaRead text_of_member(const char* group_path, const GroupMember* member, TextAreaSink sink,
                            void* context);

#endif  // CONVERT_GROUP_H
