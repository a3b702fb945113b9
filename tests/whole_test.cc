// The checks of whole.h: a variable file whole by its own fields, cut at
// several lengths and with each field wrong in turn, and the bytes that
// would cut a text on its way to the other side.
#include "whole.h"

#include <string>

#include "charset.h"
#include "test_support.h"

namespace {

// |file| with its checksum made right again for its bytes.
std::string with_checksum(std::string file) {
  unsigned sum = 0;
  for (size_t at = 86; at + 2 < file.size(); ++at) sum += (unsigned char)file[at];
  file[file.size() - 2] = (char)(sum & 0xFF);
  file[file.size() - 1] = (char)(sum >> 8 & 0xFF);
  return file;
}

// |file| with the byte at |offset| changed by |by|.
std::string changed(const std::string& file, size_t offset, int by) {
  return file.substr(0, offset) + (char)((unsigned char)file[offset] + by) +
         file.substr(offset + 1);
}

TEST(VariableLayout, CutShortOrWithAFieldWrong) {
  // 108 bytes: a text area of 14 bytes.
  const std::string whole = written_file("notes", "todo", " milk\r eggs\r x");
  const long size = (long)whole.size();
  ASSERT_EQ(size, 108);
  const long length = size - 90;
  struct Case {
    const char* what;
    std::string file;
    bool is_program;
    int check;
    long said;
  };
  std::string programs_end = whole;
  programs_end[size - 3] = (char)0xDC;  // not a text's end byte
  programs_end = with_checksum(programs_end);
  std::string other_model = whole;
  other_model.replace(0, 8, "**TI92P*");
  const Case cases[] = {
      {"whole", whole, false, LAYOUT_WHOLE, 0},
      {"the signature of another model", other_model, false, LAYOUT_WHOLE, 0},
      {"a program ends as its own kind does", programs_end, true, LAYOUT_WHOLE, 0},
      {"empty", "", false, LAYOUT_CUT_SHORT, 0},
      {"cut inside the signature", whole.substr(0, 5), false, LAYOUT_CUT_SHORT, 0},
      {"cut before the size field", whole.substr(0, 60), false, LAYOUT_CUT_SHORT, 0},
      {"cut inside the size field", whole.substr(0, 79), false, LAYOUT_CUT_SHORT, 0},
      {"cut after the size field", whole.substr(0, 80), false, LAYOUT_CUT_SHORT, size},
      {"cut in the header", whole.substr(0, 93), false, LAYOUT_CUT_SHORT, size},
      {"cut in the text area", whole.substr(0, 100), false, LAYOUT_CUT_SHORT, size},
      {"cut before the end bytes", whole.substr(0, size - 4), false, LAYOUT_CUT_SHORT, size},
      {"cut inside the checksum", whole.substr(0, size - 1), false, LAYOUT_CUT_SHORT, size},
      {"bytes after the checksum", whole + "xy", false, LAYOUT_TOO_LONG, size},
      {"no signature", changed(whole, 0, 1), false, LAYOUT_NO_SIGNATURE, 0},
      {"no signature, cut short", changed(whole, 0, 1).substr(0, 60), false, LAYOUT_NO_SIGNATURE,
       0},
      {"size field one more", changed(whole, 76, 1), false, LAYOUT_SIZE_FIELD_WRONG, size + 1},
      {"size field one less", changed(whole, 76, -1), false, LAYOUT_SIZE_FIELD_WRONG, size - 1},
      {"size field far off", changed(whole, 78, 1), false, LAYOUT_SIZE_FIELD_WRONG, size + 65536},
      {"variable length one more", changed(whole, 87, 1), false, LAYOUT_LENGTH_WRONG, length + 1},
      {"variable length one less", changed(whole, 87, -1), false, LAYOUT_LENGTH_WRONG, length - 1},
      {"both sizes say more: cut", changed(changed(whole, 76, 1), 87, 1), false, LAYOUT_CUT_SHORT,
       size + 1},
      {"text end is no 0", with_checksum(changed(whole, size - 4, 1)), false,
       LAYOUT_END_BYTES_WRONG, 0},
      {"end byte is no 0xE0", with_checksum(changed(whole, size - 3, 1)), false,
       LAYOUT_END_BYTES_WRONG, 0},
      {"checksum's low byte", changed(whole, size - 2, 1), false, LAYOUT_CHECKSUM_WRONG, 0},
      {"checksum's high byte", changed(whole, size - 1, 1), false, LAYOUT_CHECKSUM_WRONG, 0},
      {"a program's checksum", changed(programs_end, size - 2, 1), true, LAYOUT_CHECKSUM_WRONG, 0},
  };
  for (const Case& c : cases) {
    LayoutFault fault;
    EXPECT_EQ(check_variable_layout((const unsigned char*)c.file.data(), (long)c.file.size(),
                                    c.is_program, &fault),
              c.check)
        << c.what;
    EXPECT_EQ(fault.check, c.check) << c.what;
    EXPECT_EQ(fault.size, (long)c.file.size()) << c.what;
    EXPECT_EQ(fault.said, c.said) << c.what;
  }
}

// A file longer than any variable file can be is judged by its header: the
// checker is handed only the first largest_variable_file bytes.
TEST(VariableLayout, LongerThanAnyVariableFile) {
  const long size = largest_variable_file + 10;
  std::string file = written_file("notes", "big", std::string(0xFFFF - 4, 'x'));
  ASSERT_EQ((long)file.size(), largest_variable_file);
  for (int at = 0; at < 4; ++at) file[76 + at] = (char)(size >> (8 * at) & 0xFF);
  LayoutFault fault;
  EXPECT_EQ(check_variable_layout((const unsigned char*)file.data(), size, 0, &fault),
            LAYOUT_LENGTH_WRONG);
  EXPECT_EQ(fault.said, 0xFFFF);
}

// Each text is searched whole, and again a byte at a time, since a file is
// read in blocks that may end anywhere.
TEST(TextCut, ByteZeroAnywhereOrByte26BeforeTheEnd) {
  struct Case {
    const char* what;
    std::string text;
    int byte;
    long line;
  };
  const Case cases[] = {
      {"plain", "milk\r\neggs\r\n", -1, 0},
      {"empty", "", -1, 0},
      {"a 0 on line 3", "a\r\nb\r\nc" + bytes({0}) + "d", 0, 3},
      {"a 0 as the last byte", "a\n" + bytes({0}), 0, 2},
      {"a 0 first", bytes({0}) + "a", 0, 1},
      {"a 26 as the last byte: the end-of-file mark", "a\r\n" + bytes({26}), -1, 0},
      {"a 26 before the end", "a\nb" + bytes({26}) + "\n", 26, 2},
      {"a 26 before the last byte", "a" + bytes({26, 26}), 26, 1},
      {"the first of a 26 and a 0", "a\n" + bytes({26}) + "\n" + bytes({0}), 26, 2},
      {"the first of a 0 and a 26", "a" + bytes({0}) + "\n" + bytes({26}) + "x", 0, 1},
      {"UTF-16, little-endian", bytes({0xFF, 0xFE, 'h', 0, 'i', 0}), -1, 0},
      {"UTF-16, big-endian", bytes({0xFE, 0xFF, 0, 'h', 0, 26}), -1, 0},
      {"no mark, but for one byte", bytes({0xFF, 'h', 0}), 0, 1},
  };
  for (const Case& c : cases) {
    for (bool byte_at_a_time : {false, true}) {
      TextCut cut;
      start_text_cut(&cut);
      const unsigned char* bytes_of = (const unsigned char*)c.text.data();
      if (byte_at_a_time) {
        for (size_t at = 0; at < c.text.size(); ++at) search_text_cut(&cut, bytes_of + at, 1);
      } else {
        search_text_cut(&cut, bytes_of, (long)c.text.size());
      }
      long line = -1;
      EXPECT_EQ(text_cut_found(&cut, &line), c.byte) << c.what << byte_at_a_time;
      EXPECT_EQ(line, c.line) << c.what << byte_at_a_time;
    }
  }
}

// The calculator's character 26 is the byte 26 in a text of the calculator
// mode, which ends it on the PC; the UTF-8 mode writes it as a character.
TEST(TextCut, TheCalculatorsCharacter26EndsATextOnThePcInTheCalculatorMode) {
  struct Case {
    std::string area;
    long line;
  };
  const Case cases[] = {
      {" a\r b\r c" + bytes({26}) + "\r" + bytes({0}), 3},
      {bytes({26}) + "a" + bytes({0}), 1},
      {" a\r" + bytes({0, 26}), 0},  // after the text end: never read
      {" a\r b" + bytes({0}), 0},
  };
  for (const Case& c : cases) {
    std::string file = written_file("notes", "todo", c.area);
    const unsigned char* bytes_of = (const unsigned char*)file.data();
    EXPECT_EQ(line_cut_on_the_pc(bytes_of, (long)file.size()), c.line) << c.area;
    set_character_mode(UTF8_CHARACTERS);
    EXPECT_EQ(line_cut_on_the_pc(bytes_of, (long)file.size()), 0) << c.area;
    set_character_mode(CALCULATOR_BYTES);
  }
}

}  // namespace
