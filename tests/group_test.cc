// Group files: reading and checking them whole (two folders, a program, a
// backup, a damaged entry table, a cut file, each signature), and each
// member converted exactly as var_to_text converts a single file of the
// same bytes.
#include "group.h"

#include <string.h>

#include <tuple>

#include "convert.h"
#include "test_support.h"

namespace {

// Type given to the entry "f" of two_folders; the expected members below carry it unchanged, so
// read_group lists a variable of a type other than text_entry, program_entry and folder_entry, and
// the conversion tests pass over it.
const int function = 0x13;

// A program whose text area holds more than the notice's limit: a single
// file of it is longer than 103 bytes.
const std::string long_program = text_variable(" :Prgm\r :Disp \"hello\"\r :EndPrgm\r");

// Two folders: notes with two texts (one locked, one archived), main with a
// program, a short program and a function.
const std::vector<GroupEntry> two_folders = {
    {"notes", folder_entry, "", 0},
    {"todo", text_entry, text_variable(" milk\r\teggs\r"), 1},
    {"shop", text_entry, text_variable("C  x" + bytes({13, 12}) + "  y" + bytes({22})), 2},
    {"main", folder_entry, "", 0},
    {"game", program_entry, long_program, 0},
    {"tiny", program_entry, text_variable(" x"), 0},
    {"f", function, bytes({0, 1, 0xE9, 0x12}), 3},
};

// A member as the tests expect it.
typedef std::tuple<std::string, std::string, int, int, long, long, int> Member;

// Flattens each member into a Member tuple in the field order folder, name, type, attribute,
// offset, size, entry, so a whole list compares with one EXPECT_EQ and a failure prints every
// field of every member.
std::vector<Member> members_of(const GroupContents& contents) {
  std::vector<Member> members;
  for (const GroupMember& m : contents.members)
    members.push_back(Member{m.folder, m.name, m.type, m.attribute, m.offset, m.size, m.entry});
  return members;
}

// Hands read_group the string's bytes with size() as the length, so the zero bytes the variables
// hold are read like any other byte.
int read(const std::string& file, GroupContents* contents) {
  return read_group((const unsigned char*)file.data(), (long)file.size(), contents);
}

// Adds nothing to ScratchTest; each test below runs with its setup, and the files it writes with
// write_file are read back by relative path.
class Group : public ScratchTest {};

// Where the data of each entry of two_folders lies, by the layout: after the
// table of 7 entries (60 + 7 * 16 + 6 = 178), each variable's data its bytes
// and 8 more.
long data_size_of(int entry) { return 8 + (long)two_folders[entry - 1].variable.size(); }
const long todo_at = 178;
const long shop_at = todo_at + data_size_of(2);
// Each offset adds the previous variable's data; the folder main (entry 4) has none, so game
// follows shop's data directly, and f's data ends the file, which the first test checks against
// the file's size.
const long game_at = shop_at + data_size_of(3);
const long tiny_at = game_at + data_size_of(5);
const long f_at = tiny_at + data_size_of(6);

// Each signature is 8 bytes and the three are read with one layout into the same members; a
// signature outside these three is refused before any member is made.
TEST_F(Group, ReadsTwoFoldersWithTheirVariablesUnderEverySignature) {
  // The fourth field is each entry's last field in two_folders (1, 2, 0, 0, 3), and entry numbers
  // count table positions from 1, so folder entries 1 and 4 leave gaps in the numbering.
  const std::vector<Member> expected = {
      Member{"notes", "todo", text_entry, 1, todo_at, data_size_of(2), 2},
      Member{"notes", "shop", text_entry, 2, shop_at, data_size_of(3), 3},
      Member{"main", "game", program_entry, 0, game_at, data_size_of(5), 5},
      Member{"main", "tiny", program_entry, 0, tiny_at, data_size_of(6), 6},
      Member{"main", "f", function, 3, f_at, data_size_of(7), 7},
  };
  for (const char* signature : {"**TI89**", "**TI92P*", "**V200**"}) {
    SCOPED_TRACE(signature);
    std::string file = group_file(signature, "default", two_folders);
    // No bytes follow f's data: the size of the whole file is exactly where the last variable's
    // data ends.
    EXPECT_EQ((long)file.size(), f_at + data_size_of(7));
    GroupContents contents;
    EXPECT_EQ(read(file, &contents), GROUP_READ);
    EXPECT_EQ(members_of(contents), expected);
    // fault_entry stays 0 when the read succeeds; it names an entry only for the faults of the
    // damage table.
    EXPECT_EQ(contents.fault_entry, 0);
  }
  GroupContents contents;
  EXPECT_EQ(read(group_file("**TI83**", "x", two_folders), &contents), GROUP_NO_SIGNATURE);
  // A refused file leaves members empty, as every failing read below does.
  EXPECT_TRUE(contents.members.empty());
}

// No folder entry precedes a and b, so they take the folder named in the header ("notes"); the
// folder "empty", followed directly by another folder, gives no member.
TEST_F(Group, VariablesBeforeAnyFolderEntryTakeTheDefaultFolder) {
  std::string file = group_file("**TI89**", "notes",
                                {{"a", text_entry, text_variable(" a"), 0},
                                 {"b", program_entry, text_variable(" b"), 0},
                                 {"empty", folder_entry, "", 0},
                                 {"main", folder_entry, "", 0},
                                 {"c", text_entry, text_variable(" c"), 0}});
  GroupContents contents;
  ASSERT_EQ(read(file, &contents), GROUP_READ);
  // Five entries put a's data at 60 + 5 * 16 + 6 = 146; each text of two characters takes 14 bytes
  // here, so b is at 160, and c, after two folders without data, at 174 with entry number 5.
  EXPECT_EQ(members_of(contents), (std::vector<Member>{
                                      Member{"notes", "a", text_entry, 0, 146, 14, 1},
                                      Member{"notes", "b", program_entry, 0, 160, 14, 2},
                                      Member{"main", "c", text_entry, 0, 174, 14, 5},
                                  }));
  // A single variable file is the group of one entry with its data at 82.
  std::string single = written_file("notes", "todo", " milk\r");
  // With one entry the same layout gives 60 + 16 + 6 = 82, so a single variable file reads as a
  // group of one member whose size runs to the end of the file.
  ASSERT_EQ(read(single, &contents), GROUP_READ);
  EXPECT_EQ(members_of(contents), (std::vector<Member>{Member{"notes", "todo", text_entry, 0, 82,
                                                              (long)single.size() - 82, 1}}));
}

// A group whose only entry has type 0x1D is reported as GROUP_BACKUP and lists no members.
TEST_F(Group, ABackupIsRecognisedAndNotRead) {
  std::string backup = group_file("**TI92P*", "main", {{"backup", 0x1D, bytes({0, 1, 2, 3}), 0}});
  GroupContents contents;
  EXPECT_EQ(read(backup, &contents), GROUP_BACKUP);
  // 73 bytes end right after the first entry's type byte (60 + 12 = 72), so that byte alone
  // decides GROUP_BACKUP, where a cut group of any other kind gives GROUP_CUT_SHORT.
  EXPECT_TRUE(contents.members.empty());
  // Whatever follows its first entry: its layout is its own.
  EXPECT_EQ(read(backup.substr(0, 73), &contents), GROUP_BACKUP);
}

// |value| in |width| bytes, low byte first.
std::string little_endian(long value, int width) {
  // Shifts out one byte per turn, lowest first: 0x1234 in width 4 gives 0x34, 0x12, 0, 0, and
  // 0xFFFFFFFF in width 4 gives four 0xFF bytes.
  std::string result;
  for (int byte = 0; byte < width; ++byte) result.push_back((char)(value >> (8 * byte) & 0xFF));
  return result;
}

// Each damage alone, at a place of the layout, gives its fault and the
// entry at fault; no member is given.
TEST_F(Group, ADamagedTableOrDataIsOneNamedFault) {
  // Every damage is made to a copy of this file, so each case holds exactly one change.
  const std::string good = group_file("**TI89**", "default", two_folders);
  const long size = (long)good.size();
  // 172 is the end of the 7 entries, where the 4-byte size field begins; the 2-byte data mark
  // follows at 176.
  const long table_end = 60 + 7 * 16;
  // Entries count from 1: entry 5 starts at 60 + 4 * 16 = 124. Within an entry the cases use 0 for
  // the 4-byte data offset, 4 for the name, 12 for the type and 14 for a folder's count of
  // variables.
  auto entry_at = [](int entry) { return (long)(60 + (entry - 1) * 16); };
  // Overwrites in place and keeps the length; only the case of a byte after the end changes the
  // file's size.
  auto with = [&](long at, const std::string& replacement) {
    std::string file = good;
    return file.replace((size_t)at, replacement.size(), replacement);
  };
  auto offset = [](long value) { return little_endian(value, 4); };
  // notes holds 2 variables and main 3, so counts of 3, 1 and 4 are each one off; turning shop's
  // type into a folder's faults entry 1, the folder before it, not entry 3.
  const struct {
    const char* what;
    std::string file;
    int result;
    int fault_entry;
  } damages[] = {
      {"an offset past the end", with(entry_at(5), offset(size + 1)), GROUP_ENTRY_PAST_END, 5},
      {"an offset far past the end", with(entry_at(5), offset(0xFFFFFFFFL)), GROUP_ENTRY_PAST_END,
       5},
      {"an offset 4 bytes before the end", with(entry_at(7), offset(size - 4)),
       GROUP_ENTRY_PAST_END, 7},
      {"a folder's offset past the end", with(entry_at(4), offset(size + 1)), GROUP_ENTRY_PAST_END,
       4},
      {"an offset into the table", with(entry_at(2), offset(60)), GROUP_ENTRY_IN_TABLE, 2},
      {"an offset onto the size field", with(entry_at(2), offset(table_end)), GROUP_ENTRY_IN_TABLE,
       2},
      {"a folder counting one more", with(entry_at(1) + 14, bytes({3, 0})),
       GROUP_FOLDER_COUNT_WRONG, 1},
      {"a folder counting one fewer", with(entry_at(1) + 14, bytes({1, 0})),
       GROUP_FOLDER_COUNT_WRONG, 1},
      {"the last folder counting one more", with(entry_at(4) + 14, bytes({4, 0})),
       GROUP_FOLDER_COUNT_WRONG, 4},
      {"a folder pointing at its second variable", with(entry_at(4), offset(tiny_at)),
       GROUP_FOLDER_OFFSET_WRONG, 4},
      {"a variable taken for a folder entry", with(entry_at(3) + 12, bytes({folder_entry})),
       GROUP_FOLDER_COUNT_WRONG, 1},
      {"a name emptied", with(entry_at(6) + 4, bytes({0})), GROUP_ENTRY_UNNAMED, 6},
      {"a folder's name emptied", with(entry_at(4) + 4, bytes({0})), GROUP_ENTRY_UNNAMED, 4},
      {"the data mark", with(table_end + 4, bytes({0xA5, 0x5B})), GROUP_TABLE_END_MISSING, 0},
      {"no entries", with(58, bytes({0, 0})), GROUP_NO_ENTRIES, 0},
      {"the size field one less", with(table_end, offset(size - 1)), GROUP_SIZE_DISAGREES, 0},
      {"a byte after the end", good + "x", GROUP_SIZE_DISAGREES, 0},
      {"a zero byte of the data", with(todo_at + 3, bytes({1})), GROUP_ZERO_BYTES_MISSING, 2},
      {"a byte of the variable", with(game_at + 10, "X"), GROUP_CHECKSUM_WRONG, 5},
      {"a checksum byte", with(size - 1, bytes({good.back() + 1})), GROUP_CHECKSUM_WRONG, 7},
      {"a length past the end", with(f_at + 4, bytes({0, 5})), GROUP_ENTRY_PAST_END, 7},
      {"a length one more", with(todo_at + 5, bytes({(int)data_size_of(2) - 8 + 1})),
       GROUP_CHECKSUM_WRONG, 2},
      {"a variable named twice in its folder", with(entry_at(3) + 4, "todo"), GROUP_NAME_TWICE, 3},
      {"a variable named twice, three entries apart", with(entry_at(7) + 4, "game"),
       GROUP_NAME_TWICE, 7},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    GroupContents contents;
    // Both the fault and its entry must match; one damaged entry yields no member, not even for
    // the good entries before it.
    EXPECT_EQ(read(damage.file, &contents), damage.result);
    EXPECT_EQ(contents.fault_entry, damage.fault_entry);
    EXPECT_TRUE(contents.members.empty());
    // Each fault has a text of its own, differing at least from the text for a good read.
    EXPECT_STRNE(group_read_text(damage.result), group_read_text(GROUP_READ));
  }
  // One name in two folders is two variables.
  GroupContents contents;
  // GROUP_NAME_TWICE applies within one folder: a under main and a under notes are two members.
  EXPECT_EQ(read(group_file("**TI89**", "main",
                            {{"a", text_entry, text_variable(" a"), 0},
                             {"notes", folder_entry, "", 0},
                             {"a", text_entry, text_variable(" b"), 0}}),
                 &contents),
            GROUP_READ);
  EXPECT_EQ(contents.members.size(), 2u);
}

// Every prefix, from the empty string to one byte short: below 8 bytes the 8-byte signature is
// incomplete and gives GROUP_NO_SIGNATURE, from 8 on GROUP_CUT_SHORT, and never a member.
TEST_F(Group, ACutFileIsNeverRead) {
  const std::string good = group_file("**TI89**", "default", two_folders);
  for (size_t length = 0; length < good.size(); ++length) {
    GroupContents contents;
    EXPECT_EQ(read(good.substr(0, length), &contents),
              length < 8 ? GROUP_NO_SIGNATURE : GROUP_CUT_SHORT)
        << length;
    EXPECT_TRUE(contents.members.empty());
  }
}

// The single file of a member's bytes: a header with the member's folder,
// then the member's data, which a single file holds from offset 82 on.
std::string single_file(const std::string& group, const GroupMember& member) {
  // Writes a single file for the folder and name with an empty text and keeps its first 82 bytes,
  // the header before the data; the member's offset and size then pick its data out of the group.
  std::string header = written_file(member.folder, member.name, "").substr(0, 82);
  return header + group.substr((size_t)member.offset, (size_t)member.size);
}

TEST_F(Group, EachMemberConvertsExactlyAsASingleFileOfItsBytes) {
  // Beside the two folders: a program with no text end, which runs into its
  // checksum, longer than a block and followed by another member, whose
  // zero bytes would end its text and bring the notice.
  std::vector<GroupEntry> entries = two_folders;
  entries.push_back({"long", folder_entry, "", 0});
  // 2 + 1 + 40000 = 40003 bytes, the length 0x9C43 named below.
  entries.push_back({"open", program_entry, bytes({0, 1}) + " " + std::string(40000, 'a'), 0});
  entries.push_back({"after", text_entry, text_variable(" after"), 0});
  // Written to disk because member_to_text and var_to_text read files, not strings.
  const std::string group = group_file("**TI92P*", "default", entries);
  write_file("all.9xg", group);
  GroupContents contents;
  ASSERT_EQ(read(group, &contents), GROUP_READ);
  // The five variables of two_folders plus open and after; the folder long adds none.
  ASSERT_EQ(contents.members.size(), 7u);
  for (const GroupMember& member : contents.members) {
    // The function entry f is of neither type and is not converted.
    if (member.type != text_entry && member.type != program_entry) continue;
    SCOPED_TRACE(member.name);
    std::string text_path = std::string(member.folder) + "/" + member.name + ".txt";
    // member_to_text writes folder/name.txt; the text is read and removed so var_to_text must
    // write the same path anew.
    ASSERT_EQ(member_to_text("all.9xg", &member), CONVERTED);
    std::string from_group = read_file(text_path);
    remove_file(text_path.c_str());
    // The single file's name holds the folder before the first dot and the type in its extension.
    std::string single = std::string(member.folder) + "." + member.name +
                         (member.type == program_entry ? ".89p" : ".89t");
    write_file(single, single_file(group, member));
    ASSERT_EQ(var_to_text(single.c_str()), CONVERTED);
    EXPECT_EQ(from_group, read_file(text_path));
    remove_file(single.c_str());
  }
  // Neither conversion showed a box, not even for open, whose text has no end.
  EXPECT_TRUE(boxes().empty());
  // The texts as they are, whole.
  EXPECT_EQ(read_file("notes/todo.txt"), "milk\r\n\teggs\r\n");
  EXPECT_EQ(read_file("notes/shop.txt"), bytes({14, 9, 9}) + "x\r\n" + bytes({12}) + "  y->");
  EXPECT_EQ(read_file("main/game.txt"),
            ":Prgm\r\n:Disp \"hello\"\r\n:EndPrgm\r\n" + tokenized_program_notice);
  EXPECT_EQ(read_file("main/tiny.txt"), "x" + empty_program_notice);
  // The checksum of the length 0x9C43 and the bytes: 0x3540, "@5".
  EXPECT_EQ(read_file("long/open.txt"), std::string(40000, 'a') + "@5");
  EXPECT_EQ(read_file("long/after.txt"), "after");
}

// Beside member_to_text: into a text that the caller names (another case,
// a folder not made yet), and to a sink, the same bytes.
int append_to(void* context, const unsigned char* bytes, int count) {
  ((std::string*)context)->append((const char*)bytes, (size_t)count);
  // Appends each call's count bytes to the string behind context, so successive calls build the
  // whole text in order; every call returns 0.
  return 0;
}

TEST_F(Group, AMemberConvertsIntoAGivenTextAndToASinkAlike) {
  const std::string group = group_file("**TI89**", "default", two_folders);
  write_file("all.89g", group);
  GroupContents contents;
  ASSERT_EQ(read(group, &contents), GROUP_READ);
  for (const GroupMember& member : contents.members) {
    if (member.type != text_entry && member.type != program_entry) continue;
    SCOPED_TRACE(member.name);
    // The plain conversion gives the reference text for the two other ways.
    ASSERT_EQ(member_to_text("all.89g", &member), CONVERTED);
    std::string text_path = std::string(member.folder) + "/" + member.name + ".txt";
    const std::string expected = read_file(text_path);
    // A folder other/ not made yet and an upper-case extension: the text must appear under exactly
    // this name.
    std::string into = std::string("other/") + member.name + ".TXT";
    ASSERT_EQ(member_to_text_into("all.89g", &member, shown_path(into).c_str()), CONVERTED);
    EXPECT_EQ(read_file(into), expected);
    std::string sunk;
    // The sink gets the same bytes, and the call reports TEXT_AREA_READ rather than CONVERTED.
    EXPECT_EQ(text_of_member("all.89g", &member, append_to, &sunk), TEXT_AREA_READ);
    EXPECT_EQ(sunk, expected);
  }
  EXPECT_TRUE(boxes().empty());
  // No conversion altered the group file.
  EXPECT_EQ(read_file("all.89g"), group);
  // What member_to_text refuses or cannot read, the sink gets nothing of.
  GroupMember unusable = contents.members[0];
  // The folder ".." is refused, so the sink must receive nothing.
  strcpy(unusable.folder, "..");
  std::string sunk;
  EXPECT_EQ(text_of_member("all.89g", &unusable, append_to, &sunk), TEXT_AREA_REFUSED);
  // A file that doesn't exist gives TEXT_AREA_UNREADABLE; sunk is shared with the call above and
  // must still be empty.
  EXPECT_EQ(text_of_member("gone.89g", &contents.members[0], append_to, &sunk),
            TEXT_AREA_UNREADABLE);
  EXPECT_EQ(sunk, "");
  // text_of_member shows no box in either failure, while member_to_text shows one for a refused
  // folder.
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Group, AMemberWhoseNamesCannotBeUsedHereIsRefused) {
  const struct {
    std::string folder;
    std::string name;
    std::string box;
  } cases[] = {
      {"..", "x",
       "The group file 'g.89g' puts the variable 'x' in the folder '..', which can't be used as "
       "a folder name on this computer. I'm ignoring that variable for now."},
      {"", "x",
       "The group file 'g.89g' puts the variable 'x' in the folder '', which can't be used as a "
       "folder name on this computer. I'm ignoring that variable for now."},
      {"my.notes", "x",
       "The group file 'g.89g' puts the variable 'x' in the folder 'my.notes', which holds a "
       "dot: in the name of a variable file the first dot ends the folder's name, so its text "
       "could not go back to the calculator. I'm ignoring that variable for now."},
      {".hidden", "x",
       "The group file 'g.89g' puts the variable 'x' in the folder '.hidden', which holds a "
       "dot: in the name of a variable file the first dot ends the folder's name, so its text "
       "could not go back to the calculator. I'm ignoring that variable for now."},
      {"notes", "a/b",
       "The group file 'g.89g' holds the variable 'a/b' of the folder 'notes', whose name can't "
       "be used as a file name on this computer. I'm ignoring that variable for now."},
      {"notes", "a:b",
       "The group file 'g.89g' holds the variable 'a:b' of the folder 'notes', whose name can't "
       "be used as a file name on this computer. I'm ignoring that variable for now."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.name);
    // No folder entry precedes the variable, so it takes the header's folder, c.folder.
    std::string group =
        group_file("**TI89**", c.folder, {{c.name, text_entry, text_variable(" x"), 0}});
    write_file("g.89g", group);
    GroupContents contents;
    ASSERT_EQ(read(group, &contents), GROUP_READ);
    // Cleared so that only the box of this refusal is compared.
    boxes().clear();
    EXPECT_EQ(member_to_text("g.89g", &contents.members[0]), SKIPPED_REFUSED);
    EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", c.box}}));
    // Nothing is written: neither a folder nor a text joins g.89g.
    EXPECT_EQ(tree(), (std::vector<std::string>{"g.89g"}));
  }
  // Built by hand for a file that isn't there, with its data at 82 as in a single file; the failed
  // open is fatal and names the file in one box.
  GroupMember missing = {"notes", "x", text_entry, 0, 82, 14, 1};
  boxes().clear();
  EXPECT_EQ(member_to_text("gone.89g", &missing), CONVERSION_FATAL);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", "Unable to open 'gone.89g' for reading."}}));
}

}  // namespace
