// There and back in UTF-8 mode, on texts drawn with a fixed seed: a text made
// of characters that the calculator can show comes back byte for byte, and a
// variable file comes back as the same file.
#include <random>
#include <string>

#include "charset.h"
#include "convert.h"
#include "test_support.h"

namespace {

class RoundTrip : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    make_dir("notes");
    ASSERT_EQ(remember_start_dir(), 0);
    set_character_mode(UTF8_CHARACTERS);
  }
  void TearDown() override {
    set_character_mode(CALCULATOR_BYTES);
    ScratchTest::TearDown();
  }

  // The variable file that text_to_var makes of |text|, or "<refused>".
  std::string to_variable(const std::string& text) {
    write_file("notes/trip.txt", text);
    if (change_dir("notes") != 0) return "<no folder>";
    ConversionResult result = text_to_var("notes", "trip.txt");
    change_dir(scratch.c_str());
    if (result != CONVERTED) return "<refused>";
    return read_file("notes.trip.89t");
  }

  // The text that var_to_text makes of |file|.
  std::string to_text(const std::string& file) {
    write_file("notes.trip.89t", file);
    if (var_to_text("notes.trip.89t") != CONVERTED) return "<refused>";
    return read_file("notes/trip.txt");
  }

 public:
  std::mt19937 random{17};
  int below(int limit) { return (int)(random() % (unsigned)limit); }
  // A code other than those in |excluded|.
  int code_but(const std::string& excluded) {
    for (;;) {
      // Half of the draws plain ASCII, as texts mostly are.
      int code = below(2) ? 32 + below(95) : 1 + below(255);
      if (excluded.find((char)code) == std::string::npos) return code;
    }
  }
};

// A line that comes back as it went: its marker byte (14, 15 or 12) if any,
// then leading tabs only (none after a page break), then a first character
// that is no blank, then any characters but the line ends and 0.
std::string line_that_comes_back(RoundTrip* test) {
  std::string line;
  int kind = test->below(10);
  if (kind == 0) line += '\x0e';
  if (kind == 1) line += '\x0f';
  if (kind == 2) line += '\x0c';
  if (kind != 2) line += std::string(test->below(3), '\t');
  if (test->below(8) == 0) return line;
  line += calculator_characters[test->code_but(std::string("\0\t\n\f\r\x0e\x0f ", 8))];
  for (int count = test->below(40); count > 0; --count)
    line += calculator_characters[test->code_but(std::string("\0\n\r", 3))];
  return line;
}

TEST_F(RoundTrip, ATextComesBackByteForByte) {
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int lines = 1 + below(6); lines > 0; --lines) {
      text += line_that_comes_back(this);
      if (lines > 1 || below(2)) text += "\r\n";
    }
    std::string file = to_variable(text);
    ASSERT_NE(file, "<refused>") << text;
    ASSERT_EQ(to_text(file), text) << "round " << round;
  }
  EXPECT_TRUE(boxes().empty());
}

// Whether a line of |text| opens (after its marker byte, if any) with a
// space that a tab follows before any other character. Such a line does not
// come back, in either mode: the tab is stored as a tab after the space, and
// on the way back the space becomes a tab too, which a leading tab turns
// into a space again.
bool opens_with_space_then_tab(const std::string& text) {
  bool at_start = true, after_marker = false, space_seen = false;
  for (char byte : text) {
    if (byte == '\r') continue;
    if (byte == '\n') {
      at_start = true, after_marker = false, space_seen = false;
      continue;
    }
    if (at_start && !after_marker && (byte == 12 || byte == 14 || byte == 15)) {
      after_marker = true;
      continue;
    }
    if (!at_start) continue;
    if (byte == ' ') {
      space_seen = true;
    } else if (byte == '\t') {
      if (space_seen) return true;
    } else {
      at_start = false;
    }
  }
  return false;
}

TEST_F(RoundTrip, AVariableFileComesBackTheSame) {
  int compared = 0;
  for (int round = 0; round < 600; ++round) {
    // Any characters but 0, lines as they come: the variable file is what
    // text_to_var makes of them.
    std::string text;
    for (int count = below(200); count > 0; --count) {
      int code =
          below(4) == 0 ? std::string("\t\n\f\x0e\x0f ")[below(6)] : code_but(std::string("\0", 1));
      text += calculator_characters[code];
    }
    if (opens_with_space_then_tab(text)) continue;
    std::string file = to_variable(text);
    ASSERT_NE(file, "<refused>") << text;
    std::string back = to_text(file);
    ASSERT_EQ(to_variable(back), file) << "round " << round;
    ++compared;
  }
  EXPECT_GT(compared, 300);  // the files passed over are the few with such a line
  EXPECT_TRUE(boxes().empty());
}

}  // namespace
