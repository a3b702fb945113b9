// Fuzz target: read_group on any bytes, then member_to_text on what it gave.
//
// Input: the bytes of a group file. The reader must give members that lie
// inside the file, each as its entry names it, with its 4 zero bytes, its
// length and its checksum as the layout says, or no member and one named
// fault, and no two members may name one variable. Each text or program
// member (the first few) is then converted from the file written as
// "g.89g": its text must be exactly what var_to_text writes from a single
// file of the same data, and what text_of_member hands to a sink, and
// nothing may be written outside the working folder.
#include <string.h>

#include <set>

#include "convert.h"
#include "fuzz_support.h"
#include "group.h"

// The first members converted: enough to meet every kind, few enough to
// keep an input quick.
static const size_t members_converted = 4;

static unsigned long little_endian(const std::string& file, size_t at, int width) {
  unsigned long value = 0;
  for (int byte = width - 1; byte >= 0; --byte)
    value = value * 256 + (unsigned char)file[at + byte];
  return value;
}

// The name field of 8 bytes at |at|, ended early by a NUL.
static std::string name_field(const std::string& file, size_t at) {
  std::string name = file.substr(at, 8);
  return name.substr(0, name.find('\0'));
}

// Checks every member against the layout, written out a second time.
static void check_members(const std::string& file, const GroupContents& contents) {
  size_t count = little_endian(file, 58, 2);
  size_t data_start = 60 + 16 * count + 6;
  check(little_endian(file, data_start - 6, 4) == file.size(), "the size field is the file's");
  for (const GroupMember& member : contents.members) {
    check(member.entry >= 1 && (size_t)member.entry <= count, "a member is an entry");
    size_t entry_at = 60 + 16 * (size_t)(member.entry - 1);
    check(member.name == name_field(file, entry_at + 4) && member.name[0] != '\0',
          "a member has its entry's name");
    check(member.type == (unsigned char)file[entry_at + 12] && member.type != folder_entry_type,
          "a member has its entry's type, a variable's");
    check(member.attribute == (unsigned char)file[entry_at + 13], "a member has its attribute");
    check((unsigned long)member.offset == little_endian(file, entry_at, 4),
          "a member's data lies at its entry's offset");
    check(member.offset >= (long)data_start && member.size >= 8 &&
              (size_t)(member.offset + member.size) <= file.size(),
          "a member's data lies inside the file, after the table");
    size_t at = (size_t)member.offset;
    check(file.compare(at, 4, std::string(4, '\0')) == 0, "a member's data opens with 4 zeros");
    size_t length = (unsigned char)file[at + 4] * 256 + (unsigned char)file[at + 5];
    check(length + 8 == (size_t)member.size, "a member's size is its length and 8 more");
    unsigned long sum = 0;
    for (size_t byte = at + 4; byte < at + 6 + length; ++byte) sum += (unsigned char)file[byte];
    check(little_endian(file, at + 6 + length, 2) == (sum & 0xFFFF), "a member's checksum holds");
    check(strlen(member.folder) <= 8, "a member's folder is a name of the calculator");
  }
  std::set<std::pair<std::string, std::string>> variables;
  for (const GroupMember& member : contents.members)
    check(variables.emplace(member.folder, member.name).second, "no two members name one variable");
}

// A TextAreaSink that appends to a std::string.
static int append_text(void* context, const unsigned char* bytes, int count) {
  ((std::string*)context)->append((const char*)bytes, (size_t)count);
  return 0;
}

// The text that var_to_text writes from a single file of |member|'s data, or
// "" with |*converted| false when it converts none.
static std::string text_of_single_file(const std::string& file, const GroupMember& member,
                                       const std::string& text_path, bool* converted) {
  std::string header(82, '\0');
  header.replace(0, 8, "**TI89**");
  header.replace(10, strlen(member.folder), member.folder);
  std::string single =
      std::string("single.") + member.name + (member.type == program_type_byte ? ".89p" : ".89t");
  write_whole_file(single, header + file.substr((size_t)member.offset, (size_t)member.size));
  *converted = var_to_text(single.c_str()) == CONVERTED;
  remove_file(single.c_str());
  std::string text = read_whole_file(text_path);
  remove_file(text_path.c_str());
  return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  begin_input();
  FuzzInput input = {data, size};
  std::string file = take_rest(&input);
  GroupContents contents;
  int result = read_group((const unsigned char*)file.data(), (long)file.size(), &contents);

  check(result >= GROUP_READ && result <= GROUP_NAME_TWICE, "the result is a GroupRead");
  check(group_read_text(result)[0] != '\0', "every result has its words");
  check(result == GROUP_READ || contents.members.empty(), "a fault gives no member");
  check(result != GROUP_BACKUP || (file.size() > 72 && (unsigned char)file[72] == 0x1D),
        "a backup is told by its first entry's type");
  if (result != GROUP_READ) return 0;
  check_members(file, contents);

  write_whole_file("g.89g", file);
  size_t converted = 0;
  for (const GroupMember& member : contents.members) {
    if (member.type != text_type_byte && member.type != program_type_byte) continue;
    if (converted++ == members_converted) break;
    bool usable = check_folder_name(member.folder) == TEXT_NAMES_ACCEPTED &&
                  is_usable_folder_name(member.name);
    int boxes_before = boxes_shown();
    ConversionResult from_group = member_to_text("g.89g", &member);
    check_left_clean(work_folder());
    check(usable ? from_group != SKIPPED_REFUSED : from_group == SKIPPED_REFUSED,
          "a member is refused exactly when a single file of its names would be");
    check(boxes_shown() == boxes_before + (from_group == CONVERTED ? 0 : 1),
          "a conversion shows no box, a refusal or a failure one");
    if (from_group != CONVERTED) continue;
    std::string text_path = std::string(member.folder) + "/" + member.name + ".txt";
    std::string text = read_whole_file(text_path);
    remove_file(text_path.c_str());
    std::string sunk;
    check(text_of_member("g.89g", &member, append_text, &sunk) == TEXT_AREA_READ && sunk == text,
          "a member's text to a sink is the text that member_to_text writes");
    bool single_converted;
    check(
        text_of_single_file(file, member, text_path, &single_converted) == text && single_converted,
        "a member's text is the text of a single file of its data");
    check_left_clean(work_folder());
  }
  return 0;
}
