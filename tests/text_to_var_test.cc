/*
 * Checks text_to_var, which reads a text from the current folder and writes a calculator variable
 * file one folder up, named from the calculator folder and the text's stem; it also checks
 * var_to_text on the way back. Every test runs inside a scratch folder's notes subfolder. Each
 * test compares whole output files with what written_file builds, and reads from boxes() what a
 * refusal or failure showed. The character mode set by set_character_mode decides the rules: the
 * calculator mode maps bytes line by line, and the UTF-8 mode turns each character into one
 * calculator code. Fault injection, block boundaries and a rewriting thread check how the text is
 * read.
 */
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <string>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <thread>
#endif

#include "charset.h"
#include "convert.h"
#include "test_support.h"

namespace {

// The fixture leaves each test in scratch/notes, so a text is named by its bare file name and its
// variable file lands beside notes, read back as '../<folder>.<stem>.89t'.
class TextToVar : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    make_dir("notes");
    // The start folder is remembered before the change into notes, so it is the scratch folder,
    // which is why every test reads its output through '../'.
    ASSERT_EQ(remember_start_dir(), 0);  // where the variable files go
    ASSERT_EQ(change_dir("notes"), 0);
  }
  void TearDown() override {
    // The mode is reset first, since the UTF-8 tests switch it and the setting would otherwise
    // carry into the next test.
    set_character_mode(CALCULATOR_BYTES);
    // Tests may end inside notes or another folder; going back to the scratch folder comes before
    // the base class's teardown, so that it runs from a known place.
    change_dir(scratch.c_str());
    ScratchTest::TearDown();
  }
};

// Needs a string of at least two bytes: for a shorter one, size() - 2 wraps round and substr
// throws std::out_of_range.
std::string last_two(const std::string& file) { return file.substr(file.size() - 2); }

TEST_F(TextToVar, ConvertsTexts) {
  // Each case pairs a text with its expected text area. Every line opens with a marker byte: a
  // space for plain lines, a replacement for a leading byte 14 or 15, or the form feed itself.
  // Tabs before any other character become spaces and later tabs stay. LF ends a line as CR, every
  // CR is dropped, and byte 26 ends the text.
  const struct {
    const char* what;
    std::string text;
    std::string text_area;
    std::string checksum;  // where the layout gives it
  } cases[] = {
      {"empty text", "", "", bytes({0xE5, 0})},
      {"a line and its end", "ab\n", bytes({0x20, 0x61, 0x62, 0x0D}), bytes({0xD9, 0x01})},
      {"leading tabs", bytes({9, 9, 0x78, 9, 0x79, 10}),
       bytes({0x20, 0x20, 0x20, 0x78, 0x09, 0x79, 0x0D}), bytes({0x53, 0x02})},
      {"a space then a tab", bytes({0x20, 9, 0x61, 10}), bytes({0x20, 0x20, 0x09, 0x61, 0x0D}), ""},
      {"14 and a tab, no final line end", bytes({14, 9, 0x66, 0x6F, 0x6F}),
       bytes({0x43, 0x20, 0x66, 0x6F, 0x6F}), bytes({0x91, 0x02})},
      {"print marker", bytes({15, 0x61}), bytes({0x50, 0x61}), ""},
      {"form feed starts the second line", bytes({0x61, 10, 12, 0x62}),
       bytes({0x20, 0x61, 0x0D, 0x0C, 0x62}), ""},
      {"14 inside a line", bytes({0x61, 14, 12, 15}), bytes({0x20, 0x61, 14, 12, 15}), ""},
      {"12 after a marker is a character", bytes({14, 12, 10}), bytes({0x43, 12, 0x0D}), ""},
      {"empty lines", "\n\n", bytes({0x20, 0x0D, 0x20, 0x0D}), ""},
      {"CR LF line ends", "ab\r\n\tc\r\n", bytes({0x20, 'a', 'b', 0x0D, 0x20, 0x20, 'c', 0x0D}),
       ""},
      {"a lone CR joins lines", "a\rb\n", bytes({0x20, 'a', 'b', 0x0D}), ""},
      {"byte 26 ends the text", bytes({0x78, 26, 0x79}), bytes({0x20, 0x78}), ""},
      {"NUL is a character", bytes({0x61, 0, 0x62}), bytes({0x20, 0x61, 0, 0x62}), ""},
      {"high bytes unchanged", bytes({0xE9, 0xFF}), bytes({0x20, 0xE9, 0xFF}), ""},
  };
  for (auto& c : cases) {
    write_file("todo.txt", c.text);
    EXPECT_EQ(text_to_var("notes", "todo.txt"), CONVERTED) << c.what;
    std::string written = read_file("../notes.todo.89t");
    EXPECT_EQ(written, written_file("notes", "todo", c.text_area)) << c.what;
    // A case with an empty checksum field skips this check; four cases give one, the empty text
    // among them.
    if (!c.checksum.empty()) {
      EXPECT_EQ(last_two(written), c.checksum) << c.what;
    }
  }
  // None of these texts is refused, so no message box may have been shown.
  EXPECT_TRUE(boxes().empty());
}

// The stem is what comes before the last dot, so 'a.b.txt' gives the variable name 'a.b'; eight
// letters, the most the refusals allow, pass for both the folder and the name.
TEST_F(TextToVar, NamesFromTheFileName) {
  write_file("a.b.txt", "x");
  EXPECT_EQ(text_to_var("notes", "a.b.txt"), CONVERTED);
  EXPECT_EQ(read_file("../notes.a.b.89t"), written_file("notes", "a.b", bytes({0x20, 'x'})));
  write_file("abcdefgh.txt", "");
  EXPECT_EQ(text_to_var("abcdefgh", "abcdefgh.txt"), CONVERTED);
  EXPECT_EQ(read_file("../abcdefgh.abcdefgh.89t"), written_file("abcdefgh", "abcdefgh", ""));
  write_file(".txt", "");  // an empty stem is a name like any other
  EXPECT_EQ(text_to_var("notes", ".txt"), CONVERTED);
  EXPECT_EQ(read_file("../notes..89t"), written_file("notes", "", ""));
  EXPECT_TRUE(boxes().empty());
}

// The old 500-byte file is far longer than the new one, so output that was only written over, not
// cut to its new length, would keep trailing 'x' bytes and fail the comparison.
TEST_F(TextToVar, OverwritesAnEarlierVariableFile) {
  write_file("../notes.todo.89t", std::string(500, 'x'));
  write_file("todo.txt", "ab\n");
  EXPECT_EQ(text_to_var("notes", "todo.txt"), CONVERTED);
  EXPECT_EQ(read_file("../notes.todo.89t"), written_file("notes", "todo", " ab\r"));
}

// A program file with the text's stem makes the text skipped. 'lost.txt' does not exist yet still
// gives the skip, not a fatal open error, so the program check comes before the text is opened.
TEST_F(TextToVar, SkipsTextsWithAProgramFileBeside) {
  write_file("game.txt", "x");
  write_file("game.89p", "");
  EXPECT_EQ(text_to_var("notes", "game.txt"), SKIPPED_PROGRAM_BESIDE);
  write_file("lost.89p", "");
  EXPECT_EQ(text_to_var("notes", "lost.txt"), SKIPPED_PROGRAM_BESIDE);  // text missing
  make_dir("dir.89p");  // a folder is no program file
  write_file("dir.txt", "x");
  // Clears any box left by the skips above, so the check at the end covers only what dir.txt
  // showed.
  boxes().clear();
  EXPECT_EQ(text_to_var("notes", "dir.txt"), CONVERTED);
  // The tree, listed from the scratch folder, shows that only dir.txt got a variable file: neither
  // skip wrote one, and nothing beside the texts was removed.
  EXPECT_EQ(tree(".."),
            (std::vector<std::string>{"notes.dir.89t", "notes/", "notes/dir.89p/", "notes/dir.txt",
                                      "notes/game.89p", "notes/game.txt", "notes/lost.89p"}));
  EXPECT_TRUE(boxes().empty());
}

// Each refusal returns SKIPPED_REFUSED, shows one complaint box and leaves the older variable file
// of the same name as it was, so no refused text touches its output.
TEST_F(TextToVar, RefusalsLeaveEveryFileAsItWas) {
  const std::string complaint = "Plovane is complaining!";
  write_file("../notes.toolong99.89t", "old");
  // 'toolong99' has nine letters, one past the eight allowed; 'longfolder' has ten.
  write_file("toolong99.txt", "x");
  write_file("x.txt", "x");
  write_file("big.txt", std::string(65531, 'a'));  // with its marker: 65532 bytes
  write_file("../longfolder.x.89t", "old");
  write_file("../notes.big.89t", "old");
  const struct {
    const char* folder;
    const char* file_name;
    std::string text;
  } cases[] = {
      {"notes", "toolong99.txt",
       "The file name 'toolong99.txt' (toolong99 without the extension) in 'notes' is > 8 "
       "letters long. Perhaps you want to shorten it for the TI-89? I'm ignoring it for now."},
      {"longfolder", "x.txt",
       "The folder name 'longfolder' is > 8 letters long. Perhaps you want to shorten it for "
       "the TI-89? I'm ignoring it for now."},
      {"notes", "big.txt",
       "The file 'big.txt' in 'notes' is too long for the TI-89: a text variable holds at most "
       "65531 bytes. I'm ignoring it for now."},
  };
  for (auto& c : cases) {
    boxes().clear();
    EXPECT_EQ(text_to_var(c.folder, c.file_name), SKIPPED_REFUSED) << c.file_name;
    // Exactly one box, with the complaint caption and the case's text, is compared as a whole
    // vector.
    EXPECT_EQ(boxes(), (std::vector<Box>{{complaint, c.text}}));
  }
  EXPECT_EQ(read_file("../notes.toolong99.89t"), "old");
  EXPECT_EQ(read_file("../longfolder.x.89t"), "old");
  EXPECT_EQ(read_file("../notes.big.89t"), "old");
}

// The text passes through in blocks: lines that start, or run on, across
// the end of one block and the start of the next convert as anywhere else.
TEST_F(TextToVar, LinesAcrossTheEndOfABlock) {
  // Each text line and the text-area line it must become: the first three start with bytes that
  // change or keep the line's marker, the tab line has its leading tabs turned into spaces, and
  // the empty line is only its marker.
  struct {
    std::string text_line;
    std::string area_line;
  } lines[] = {
      {"\x0e"
       "cmd",
       "Ccmd"},
      {"\x0f"
       "out",
       "Pout"},
      {"\x0c"
       "page",
       "\x0cpage"},
      {"\t\tx\ty", "   x\ty"},
      {"", " "},
      {"a\tb", " a\tb"},
  };
  for (const auto& line : lines) {
    // The special line starts 0 to 3 bytes before the block's end, so its first byte or its
    // leading tabs fall on either side of the cut.
    for (int before_end : {0, 1, 2, 3}) {
      std::string text, area;
      // Filler lines bring the line to |before_end| bytes before the block's end.
      for (int left; (left = block_size - before_end - (int)text.size()) > 0;) {
        // Each filler line takes at most 61 bytes with its LF and never more than what is left, so
        // the text ends exactly at block_size - before_end: with 5 bytes left, four letters and an
        // LF take all 5; with 1 left, a bare LF takes it.
        int length = std::min(60, left - 1);
        text += std::string(length, 'f') + "\n";
        area += " " + std::string(length, 'f') + "\r";
      }
      // Three copies follow, the first at the cut and the other two just past it, and each is
      // expected to convert alike.
      for (int repeat = 0; repeat < 3; ++repeat) {
        text += line.text_line + "\n";
        area += line.area_line + "\r";
      }
      // The text ends without a line end, so the area's last line has no CR.
      text += "end";
      area += " end";
      write_file("t.txt", text);
      EXPECT_EQ(text_to_var("notes", "t.txt"), CONVERTED);
      EXPECT_EQ(read_file("../notes.t.89t"), written_file("notes", "t", area))
          << "line " << line.area_line << ", " << before_end << " bytes before the end";
    }
  }
  EXPECT_TRUE(boxes().empty());
}

// 65530 bytes plus the line's marker make 65531, the most a text variable holds, and the whole
// file is exactly 94 bytes longer than that area.
TEST_F(TextToVar, TheLongestTextThatFits) {
  std::string text(65530, 'a');  // 65531 bytes with the marker
  write_file("max.txt", text);
  EXPECT_EQ(text_to_var("notes", "max.txt"), CONVERTED);
  std::string written = read_file("../notes.max.89t");
  ASSERT_EQ(written.size(), 65531u + 94);
  EXPECT_EQ(written, written_file("notes", "max", " " + text));
  EXPECT_EQ(written.substr(86, 2), bytes({0xFF, 0xFF}));
  // What counts is the text area, not the text: each line "\t\n" takes 3 bytes.
  std::string lines;
  // 21845 lines of 3 bytes each make 65535, four past the 65531 limit, while the text itself is
  // only 43690 bytes, so it is refused and no file appears.
  for (int i = 0; i < 21845; ++i) lines += "\t\n";  // 65535 bytes of text area
  write_file("tabs.txt", lines);
  EXPECT_EQ(text_to_var("notes", "tabs.txt"), SKIPPED_REFUSED);
  EXPECT_FALSE(exists("../notes.tabs.89t"));
}

// Fatal failures return CONVERSION_FATAL and show one box with the caption 'Error!', unlike the
// complaint caption of refusals.
TEST_F(TextToVar, FailuresAreFatalAndWriteNothing) {
  const struct {
    const char* file_name;
    Box box;
  } cases[] = {
      {"missing.txt", {"Error!", "Unable to open 'missing.txt' for reading."}},
      {"noextension", {"Error!", "Fatal error: Filename missing extension."}},
  };
  // noextension exists, so its failure comes from the name lacking an extension, not from opening
  // it.
  write_file("noextension", "x");
  for (auto& c : cases) {
    boxes().clear();
    EXPECT_EQ(text_to_var("notes", c.file_name), CONVERSION_FATAL) << c.file_name;
    EXPECT_EQ(boxes(), (std::vector<Box>{c.box}));
  }
  make_dir("../notes.locked.89t");  // the output cannot be opened
  write_file("locked.txt", "x");
  boxes().clear();
  EXPECT_EQ(text_to_var("notes", "locked.txt"), CONVERSION_FATAL);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!",
                                        "You don't have write permissions to this folder, or "
                                        "something has locked notes.locked.89t, or something. I "
                                        "was unable to open that file for writing. Program "
                                        "ending."}}));
  // The folder standing in the output's place is left as it was, and no variable file was written
  // for any of the failed cases.
  EXPECT_EQ(tree(".."), (std::vector<std::string>{"notes.locked.89t/", "notes/", "notes/locked.txt",
                                                  "notes/noextension"}));
}

TEST_F(TextToVar, LongNamesNeverOverflowTheBuffers) {
  std::string long_name = std::string(240, 'n') + ".txt";
  write_file(long_name, "x");
  std::string folder(300, 'f');
  // Both the folder and the stem are too long, and the conversion is refused with a single box.
  EXPECT_EQ(text_to_var(folder.c_str(), long_name.c_str()), SKIPPED_REFUSED);
  ASSERT_EQ(boxes().size(), 1u);
  // Each name cut to 120 characters, so that the whole complaint fits.
  EXPECT_EQ(boxes()[0].text, "The file name '" + std::string(120, 'n') + "' (" +
                                 std::string(120, 'n') + " without the extension) in '" +
                                 std::string(120, 'f') +
                                 "' is > 8 letters long. Perhaps you want to shorten it for the "
                                 "TI-89? I'm ignoring it for now.");
  // A 600-character name ends in a fatal error rather than a refusal; only the caption is checked,
  // after making sure exactly one box was shown.
  std::string huge = std::string(600, 'h') + ".txt";
  boxes().clear();
  EXPECT_EQ(text_to_var("notes", huge.c_str()), CONVERSION_FATAL);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].caption, "Error!");
}

// There and back: text_to_var, then var_to_text on what it wrote.
TEST_F(TextToVar, RoundTripsThroughVarToText) {
  // Each text and what var_to_text writes back from its variable: line ends come back as CR LF,
  // two leading spaces as two tabs, the tab after a form feed as a space, byte 22 as '->', and a
  // NUL cuts the text there.
  const struct {
    std::string text;
    std::string back;
  } cases[] = {
      {"plain\r\n\tindented\r\n" + bytes({14}) + "\t\tcmd\r\n" + bytes({15, 9}) + "print\r\n",
       "plain\r\n\tindented\r\n" + bytes({14}) + "\t\tcmd\r\n" + bytes({15, 9}) + "print\r\n"},
      {"one\ntwo\n", "one\r\ntwo\r\n"},
      {"  x\n", "\t\tx\r\n"},
      {bytes({12, 9, 'x'}), bytes({12, 32, 'x'})},
      {bytes({'a', 22, 'b'}), "a->b"},
      {bytes({'a', 0, 'b'}), "a"},
      {"", ""},
  };
  for (auto& c : cases) {
    // The fixture left the test in notes; each pass goes back to the scratch folder first, so
    // every pass starts there and rewrites notes/trip.txt over the last result.
    ASSERT_EQ(change_dir(scratch.c_str()), 0);
    make_dir("notes");
    write_file("notes/trip.txt", c.text);
    ASSERT_EQ(change_dir("notes"), 0);
    // text_to_var runs inside notes; var_to_text runs from the scratch folder on the variable
    // file, and writes back over notes/trip.txt.
    ASSERT_EQ(text_to_var("notes", "trip.txt"), CONVERTED);
    ASSERT_EQ(change_dir(".."), 0);
    ASSERT_EQ(var_to_text("notes.trip.89t"), CONVERTED);
    EXPECT_EQ(read_file("notes/trip.txt"), c.back) << c.text;
  }
  EXPECT_TRUE(boxes().empty());
}

}  // namespace

namespace {

TEST_F(TextToVar, RefusesNamesThatReachOutsideTheirFolder) {
  write_file("x.txt", "x");
  // '.' and '..' would name a folder outside the pair's own, and the other names hold characters
  // that a folder name cannot take; each is refused with the same sentence.
  for (const char* folder : {".", "..", "a:b", "a*b", "a\\b", "a|b", "a\tb"}) {
    boxes().clear();
    EXPECT_EQ(text_to_var(folder, "x.txt"), SKIPPED_REFUSED) << folder;
    EXPECT_EQ(boxes(), (std::vector<Box>{{"Plovane is complaining!",
                                          "The folder name '" + std::string(folder) +
                                              "' can't be used as a folder name on this "
                                              "computer. I'm ignoring it for now."}}));
  }
  make_dir("sub");
  write_file("sub/x.txt", "x");
  // A stem with a slash is refused as holding a folder part. For '../notes/x' the length rule
  // answers first, so length is checked before the slash. '../x' is short enough and its read is
  // tried, failing because no x.txt lies in the scratch folder.
  const struct {
    const char* file_name;
    ConversionResult result;
    Box box;
  } names[] = {
      {"sub/x.txt",
       SKIPPED_REFUSED,
       {"Plovane is complaining!",
        "The file name 'sub/x.txt' (sub/x without the extension) in 'notes' holds a folder "
        "part, which a TI-89 variable name can't. I'm ignoring it for now."}},
      {"../notes/x.txt",
       SKIPPED_REFUSED,
       {"Plovane is complaining!",
        "The file name '../notes/x.txt' (../notes/x without the extension) in 'notes' is > 8 "
        "letters long. Perhaps you want to shorten it for the TI-89? I'm ignoring it for now."}},
      {"../x.txt", CONVERSION_FATAL, {"Error!", "Unable to open '../x.txt' for reading."}},
  };
  for (auto& c : names) {
    boxes().clear();
    EXPECT_EQ(text_to_var("notes", c.file_name), c.result) << c.file_name;
    EXPECT_EQ(boxes(), (std::vector<Box>{c.box}));
  }
#ifndef _WIN32
  // On this platform a backslash is a character of a name like any other.
  write_file("a\\b.txt", "x");
  boxes().clear();
  EXPECT_EQ(text_to_var("notes", "a\\b.txt"), CONVERTED);
  EXPECT_EQ(read_file("../notes.a\\b.89t"), written_file("notes", "a\\b", " x"));
  // The variable file and the text are removed so that the tree check below sees only what the
  // refused cases left.
  ASSERT_EQ(remove("../notes.a\\b.89t"), 0);
  ASSERT_EQ(remove("a\\b.txt"), 0);
#endif
  // No refused folder or file name produced a variable file beside notes.
  EXPECT_EQ(tree(".."),
            (std::vector<std::string>{"notes/", "notes/sub/", "notes/sub/x.txt", "notes/x.txt"}));
}

}  // namespace

namespace {

// ---- UTF-8 mode ----------------------------------------------------------------

TEST_F(TextToVar, Utf8ModeStoresEachCharacterAsItsCode) {
  set_character_mode(UTF8_CHARACTERS);
  // Each character becomes one calculator code. A macron after x or y, and a superscript minus
  // followed by a superscript one, each merge into one code. A byte-order mark at the start is
  // dropped, CRs are dropped everywhere, and a final byte 26 ends the text. The marker and tab
  // rules stay as in the calculator mode.
  const struct {
    const char* what;
    std::string text;
    std::string text_area;
  } cases[] = {
      {"accents", "caf\u00e9 na\u00efve \u00c0\u00ff\n",
       " caf" + bytes({233}) + " na" + bytes({239}) + "ve " + bytes({192, 255, 13})},
      {"Greek", "\u03b1\u03b2\u0393 \u03c0r\u00b2 \u03a3\u03c9",
       bytes({32, 128, 129, 130, 32, 140, 'r', 178, 32, 142, 148})},
      {"comparisons", "x \u2264 1, y \u2260 2, z \u2265 3",
       " x " + bytes({156}) + " 1, y " + bytes({157}) + " 2, z " + bytes({158}) + " 3"},
      {"root and negative sign", "\u221a2 \u2212 1", bytes({32, 168, '2', ' ', 173, ' ', '1'})},
      {"store arrow and other arrows", "5\u2192x \u2190\u25ba",
       bytes({32, '5', 22, 'x', ' ', 21, 26})},
      {"the pictures of the calculator's character screen",
       "\u2934\u25c2\u25b8\u25b4\u25be\u2190\u2191\u2193\u2026",
       bytes({32, 11, 17, 18, 19, 20, 21, 23, 24, 160})},
      {"other spellings of the same pictures", "\u25fe\u25c0\u25b6\u2b06 x\u0305y\u0305",
       bytes({32, 16, 25, 26, 27, ' ', 154, 155})},
      {"superscripts and the inverse", "m\u00b3 s\u207b\u00b9 \u00b9 90\u00b0",
       bytes({32, 'm', 179, ' ', 's', 180, ' ', 185, ' ', '9', '0', 176})},
      {"letters with a macron", "x\u0304 y\u0304 xx\u0304\n\u0078\u0304",
       bytes({32, 154, ' ', 155, ' ', 'x', 154, 13, 32, 154})},
      {"sets and pictures", "A\u222aB\u2229C \u2208 \u2282 \u2401\u25c6",
       bytes({32, 'A', 28, 'B', 29, 'C', ' ', 31, ' ', 30, ' ', 1, 127})},
      {"a byte-order mark is no character",
       "\xef\xbb\xbf"
       "ab\n",
       " ab\r"},
      {"only a byte-order mark", "\xef\xbb\xbf", ""},
      {"line rules on the same characters",
       "\t\u03b8\ty\r\n\x0e\t\u03c0\n\x0f\u00e9\n\x0c\u00e9\n a\x0e\x0c\x0f",
       bytes({32,  32, 136, 9,   'y', 13, 'C', 32,  140, 13, 'P',
              233, 13, 12,  233, 13,  32, 32,  'a', 14,  12, 15})},
      {"a byte 26 at the very end is the old end-of-file mark", "\u03c0\r\n" + bytes({26}),
       bytes({32, 140, 13})},
      {"bytes 13 are dropped wherever they stand", "a\rb\r\r\n\r", bytes({32, 'a', 'b', 13})},
      {"empty text", "", ""},
  };
  for (auto& c : cases) {
    write_file("todo.txt", c.text);
    EXPECT_EQ(text_to_var("notes", "todo.txt"), CONVERTED) << c.what;
    EXPECT_EQ(read_file("../notes.todo.89t"), written_file("notes", "todo", c.text_area)) << c.what;
    // conversion_problem is left empty after a text that converts.
    EXPECT_STREQ(conversion_problem, "") << c.what;
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(TextToVar, Utf8ModeRefusesWhatItCannotStoreAndWritesNothing) {
  set_character_mode(UTF8_CHARACTERS);
  // The two openings: one for a character the calculator has no code for, one for bytes that are
  // not UTF-8. Line numbers count from 1, one per LF.
  const std::string not_shown = "The file 'todo.txt' in 'notes' holds the character ";
  const std::string not_utf8 = "The file 'todo.txt' in 'notes' is not UTF-8 text: ";
  const struct {
    const char* what;
    std::string text;
    std::string box;
  } cases[] = {
      {"euro sign", "price 5\u20ac\n",
       not_shown + "U+20AC on line 1, which the TI-89 can't show. I'm ignoring it for now."},
      {"emoji on line 3", "ok\n\nsmile \U0001F600\n",
       not_shown + "U+1F600 on line 3, which the TI-89 can't show. I'm ignoring it for now."},
      {"a control byte shown as a picture", "a\x01",
       not_shown + "U+0001 on line 1, which the TI-89 can't show. I'm ignoring it for now."},
      {"DEL", "\n\x7f",
       not_shown + "U+007F on line 2, which the TI-89 can't show. I'm ignoring it for now."},
      {"a byte-order mark inside", "a\xef\xbb\xbf",
       not_shown + "U+FEFF on line 1, which the TI-89 can't show. I'm ignoring it for now."},
      {"a macron on no x or y", "a\u0304",
       not_shown + "U+0304 on line 1, which the TI-89 can't show. I'm ignoring it for now."},
      {"a macron opening a line", "x\n\u0304",
       not_shown + "U+0304 on line 2, which the TI-89 can't show. I'm ignoring it for now."},
      {"the minus of the inverse alone", "s\u207b2",
       not_shown + "U+207B on line 1, which the TI-89 can't show. I'm ignoring it for now."},
      {"Latin-1", "caf\xe9\n",
       not_utf8 + "line 1 holds the byte 0xE9, which is no part of a UTF-8 character. I'm "
                  "ignoring it for now."},
      {"a stray continuation byte", "a\n\nb\x80",
       not_utf8 + "line 3 holds the byte 0x80, which is no part of a UTF-8 character. I'm "
                  "ignoring it for now."},
      {"cut short at the end", "cut \xe2\x89",
       not_utf8 + "line 1 holds the byte 0xE2, which is no part of a UTF-8 character. I'm "
                  "ignoring it for now."},
      {"a surrogate", "\xed\xa0\x80",
       not_utf8 + "line 1 holds the byte 0xED, which is no part of a UTF-8 character. I'm "
                  "ignoring it for now."},
      // The UTF-8 mode promises no silent loss: a byte that would cut the
      // text, on the calculator or on the way back, is refused.
      {"a byte 0", "ab\ncd" + bytes({0}) + "ef",
       not_shown + "U+0000 on line 2, which the TI-89 can't show. I'm ignoring it for now."},
      {"a byte 0 at the end", "ab" + bytes({0}),
       not_shown + "U+0000 on line 1, which the TI-89 can't show. I'm ignoring it for now."},
      {"a byte 26 before the end", "\u03c0\n\n" + bytes({26}) + "\u20ac",
       not_shown + "U+001A on line 3, which the TI-89 can't show. I'm ignoring it for now."},
      {"a byte 26, then a line end", "ab" + bytes({26}) + "\r\n",
       not_shown + "U+001A on line 1, which the TI-89 can't show. I'm ignoring it for now."},
      {"two bytes 26 at the end", "ab" + bytes({26, 26}),
       not_shown + "U+001A on line 1, which the TI-89 can't show. I'm ignoring it for now."},
      {"a CR inside a character", "a\xcf\r\x80",
       not_utf8 + "line 1 holds the byte 0xCF, which is no part of a UTF-8 character. I'm "
                  "ignoring it for now."},
  };
  // One old variable file serves all the cases, and none of the refusals may change it.
  write_file("../notes.todo.89t", "old");
  for (auto& c : cases) {
    boxes().clear();
    write_file("todo.txt", c.text);
    EXPECT_EQ(text_to_var("notes", "todo.txt"), SKIPPED_REFUSED) << c.what;
    EXPECT_EQ(boxes(), (std::vector<Box>{{"Plovane is complaining!", c.box}})) << c.what;
    // The problem follows the file's path, in the box's own words.
    std::string prefix = "The file 'todo.txt' in 'notes' ";
    EXPECT_EQ(prefix + conversion_problem + ". I'm ignoring it for now.", c.box) << c.what;
  }
  // The tree still holds only the old variable file and the text, so no refusal left a file
  // behind, not even a partial one.
  EXPECT_EQ(tree(".."), (std::vector<std::string>{"notes.todo.89t", "notes/", "notes/todo.txt"}));
  EXPECT_EQ(read_file("../notes.todo.89t"), "old");
}

// The limit counts calculator codes, not the bytes of the UTF-8 text.
TEST_F(TextToVar, Utf8ModeCountsCalculatorCodesAgainstTheLimit) {
  set_character_mode(UTF8_CHARACTERS);
  std::string text, area = " ";
  // Each of these characters takes 2 bytes of UTF-8 but only one code, so 131060 bytes of text
  // make 65530 codes, which with the marker are exactly 65531.
  for (int i = 0; i < 65530; ++i) text += "\u03c0";  // 131060 bytes of UTF-8
  area += std::string(65530, (char)140);
  write_file("max.txt", text);
  EXPECT_EQ(text_to_var("notes", "max.txt"), CONVERTED);
  EXPECT_EQ(read_file("../notes.max.89t"), written_file("notes", "max", area));
  // One more character makes 65532 codes, one past the limit, so the text is refused and nothing
  // is written.
  write_file("over.txt", text + "\u03c0");
  EXPECT_EQ(text_to_var("notes", "over.txt"), SKIPPED_REFUSED);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Plovane is complaining!",
                                        "The file 'over.txt' in 'notes' is too long for the TI-89: "
                                        "a text variable holds at most 65531 bytes. I'm ignoring "
                                        "it for now."}}));
  EXPECT_FALSE(exists("../notes.over.89t"));
}

// A character, or two that make one code, may stand anywhere across the end
// of a block that the text is read in.
TEST_F(TextToVar, Utf8ModeReadsCharactersAcrossTheEndOfABlock) {
  set_character_mode(UTF8_CHARACTERS);
  const struct {
    std::string character;
    int code;
  } characters[] = {{"\u03c0", 140},       {"\u2264", 156}, {"x\u0304", 154},
                    {"\u207b\u00b9", 180}, {"\u00e9", 233}, {"\xef\xbb\xbf", -1}};
  for (const auto& c : characters) {
    // The line 'a', character, 'b' starts anywhere from 6 bytes past the block's end to 6 bytes
    // before it, so the block end cuts a multi-byte character, or the two characters that merge
    // into one code, at every offset.
    for (int before_end = -6; before_end <= 6; ++before_end) {
      std::string text, area;
      for (int left; (left = block_size - before_end - (int)text.size()) > 0;) {
        int length = std::min(60, left - 1);
        text += std::string(length, 'f') + "\n";
        area += " " + std::string(length, 'f') + "\r";
      }
      text += "a" + c.character + "b\n";
      // A code of -1 marks the byte-order mark, which is refused in mid-text and has no code in
      // the area.
      area += " a" + (c.code < 0 ? std::string() : bytes({c.code})) + "b\r";
      write_file("t.txt", text);
      if (c.code < 0) {
        boxes().clear();
        EXPECT_EQ(text_to_var("notes", "t.txt"), SKIPPED_REFUSED);
        ASSERT_EQ(boxes().size(), 1u);
        // The text ends with the mark's line and its LF, so the count of LFs is that line's
        // number.
        long line = std::count(text.begin(), text.end(), '\n');
        EXPECT_EQ(boxes()[0].text,
                  "The file 't.txt' in 'notes' holds the character U+FEFF on "
                  "line " +
                      std::to_string(line) +
                      ", which the TI-89 can't show. I'm ignoring it for now.")
            << before_end;
        continue;
      }
      EXPECT_EQ(text_to_var("notes", "t.txt"), CONVERTED);
      EXPECT_EQ(read_file("../notes.t.89t"), written_file("notes", "t", area))
          << c.code << ", " << before_end << " bytes before the end";
    }
  }
}

// Notepad's "Unicode": refused in both modes, in either byte order, with
// what to do about it; nothing is written.
TEST_F(TextToVar, Utf16TextsAreRefusedInBothModes) {
  const std::string box =
      "The file 'todo.txt' in 'notes' is UTF-16 text, which I can't convert: save it as UTF-8 "
      "(in Notepad: Save As, Encoding UTF-8). I'm ignoring it for now.";
  // A little-endian and a big-endian text, each starting with its byte-order mark, and a file that
  // is only the mark.
  const std::string texts[] = {bytes({0xFF, 0xFE, 'H', 0, 'i', 0, 13, 0, 10, 0}),
                               bytes({0xFE, 0xFF, 0, 'H', 0, 'i'}), bytes({0xFF, 0xFE})};
  write_file("../notes.todo.89t", "old");
  for (int mode : {CALCULATOR_BYTES, UTF8_CHARACTERS}) {
    set_character_mode(mode);
    for (const std::string& text : texts) {
      boxes().clear();
      write_file("todo.txt", text);
      EXPECT_EQ(text_to_var("notes", "todo.txt"), SKIPPED_REFUSED) << mode << " " << text.size();
      EXPECT_EQ(boxes(), (std::vector<Box>{{"Plovane is complaining!", box}}));
      EXPECT_STREQ(conversion_problem,
                   "is UTF-16 text, which I can't convert: save it as UTF-8 (in Notepad: Save As, "
                   "Encoding UTF-8)");
    }
  }
  EXPECT_EQ(tree(".."), (std::vector<std::string>{"notes.todo.89t", "notes/", "notes/todo.txt"}));
  EXPECT_EQ(read_file("../notes.todo.89t"), "old");
  // Those bytes later in a text are the calculator's own characters.
  set_character_mode(CALCULATOR_BYTES);
  boxes().clear();
  write_file("todo.txt", bytes({'a', 0xFF, 0xFE}));
  EXPECT_EQ(text_to_var("notes", "todo.txt"), CONVERTED);
  EXPECT_EQ(read_file("../notes.todo.89t"),
            written_file("notes", "todo", bytes({32, 'a', 0xFF, 0xFE})));
}

// A read that fails is never the end of the text: the conversion says so
// with the system's reason, and writes nothing, whichever read fails. The
// texts are longer than a stream's buffer but fit a variable, so that a
// later read takes what the first left.
TEST_F(TextToVar, AFailedReadConvertsNothing) {
  // The 70000 CRs are dropped, so this text is far larger than a stream's buffer while its area is
  // only ' abcd' and a CR. The 40000 two-byte characters give 80000 bytes and 40001 codes, which
  // is under the limit.
  std::string calculator_text = "ab" + std::string(70000, '\r') + "cd\n";
  std::string utf8_text;
  for (int i = 0; i < 40000; ++i) utf8_text += "\u03c0";
  const struct {
    int mode;
    const std::string* text;
    std::string text_area;
  } cases[] = {{CALCULATOR_BYTES, &calculator_text, " abcd\r"},
               {UTF8_CHARACTERS, &utf8_text, " " + std::string(40000, (char)140)}};
  char reason[256];
  // The system's wording for the injected EIO, as the box and conversion_problem will quote it.
  describe_error(fault_error_code(EIO), reason, (int)sizeof reason);
  const std::string box = std::string("I was unable to read all of 'notes") + separator +
                          "todo.txt' (" + reason +
                          "). Nothing was converted from it. Program ending.";
  write_file("../notes.todo.89t", "old");
  for (auto& c : cases) {
    set_character_mode(c.mode);
    write_file("todo.txt", *c.text);
    // Fails the nth read call, for nth = 1, 2 and so on, until a run makes fewer than nth reads.
    // Then no fault fired, the whole text converted, and the run made nth - 1 reads, which the
    // check below needs to be at least 2.
    for (int nth = 1;; ++nth) {
      boxes().clear();
      set_fault(FAULT_READ, nth, EIO);
      ConversionResult result = text_to_var("notes", "todo.txt");
      int counted = fault_calls_counted();
      set_fault(0, 0, 0);
      if (counted < nth) {  // no read failed: the whole text
        EXPECT_EQ(result, CONVERTED);
        EXPECT_EQ(read_file("../notes.todo.89t"), written_file("notes", "todo", c.text_area));
        EXPECT_GT(nth, 2) << c.mode << ": the text is read in more than one call";
        // Puts the old file back so that the next mode's failures can again show it untouched.
        write_file("../notes.todo.89t", "old");
        break;
      }
      EXPECT_EQ(result, CONVERSION_FATAL) << c.mode << " " << nth;
      EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", box}})) << c.mode << " " << nth;
      EXPECT_EQ(conversion_problem, std::string("could not be read whole (") + reason + ")");
      EXPECT_EQ(tree(".."),
                (std::vector<std::string>{"notes.todo.89t", "notes/", "notes/todo.txt"}));
      EXPECT_EQ(read_file("../notes.todo.89t"), "old") << c.mode << " " << nth;
    }
  }
}

// In the calculator mode the UTF-8 bytes of these characters are copied one by one, unchanged;
// only the marker and the CR are added.
TEST_F(TextToVar, TheCalculatorModeKeepsUtf8BytesAsTheyAre) {
  write_file("todo.txt", "caf\u00e9 \u2264\n");
  EXPECT_EQ(text_to_var("notes", "todo.txt"), CONVERTED);
  EXPECT_EQ(read_file("../notes.todo.89t"),
            written_file("notes", "todo", " caf" + bytes({0xC3, 0xA9, ' ', 0xE2, 0x89, 0xA4, 13})));
}

}  // namespace

#ifndef _WIN32
namespace {

// A text rewritten in place, again and again, while it is converted: between
// the measuring and the converting pass it may grow past the limit or
// shrink. Whatever each conversion saw, a variable file written has sizes
// and a checksum that fit the bytes it holds, and never more text than a
// variable can take; a text found too long is refused.
TEST_F(TextToVar, ATextChangingWhileConvertedGivesAWholeFileOrNone) {
  std::string short_text, long_text;
  for (int i = 0; i < 100; ++i) short_text += "ab\n";
  for (int i = 0; i < 20000; ++i) long_text += "ab\n";  // 80000 bytes of text area
  write_file("todo.txt", short_text);
  std::atomic<bool> done{false};
  // The writer puts the long text and then the short one in place with pwrite, cutting the file to
  // length with ftruncate each time, until told to stop; a failing call ends only that pass of the
  // inner loop.
  std::thread writer([&] {
    int file = open("todo.txt", O_WRONLY);
    while (!done) {
      for (const std::string* text : {&long_text, &short_text}) {
        if (pwrite(file, text->data(), text->size(), 0) < 0 || ftruncate(file, (off_t)text->size()))
          break;
      }
    }
    close(file);
  });
  // Each round removes the old output first, so a refused round must leave no file and a converted
  // round's file is wholly its own.
  for (int round = 0; round < 300; ++round) {
    remove_file("../notes.todo.89t");
    ConversionResult result = text_to_var("notes", "todo.txt");
    ASSERT_TRUE(result == CONVERTED || result == SKIPPED_REFUSED) << result;
    std::string written = read_file("../notes.todo.89t");
    if (result != CONVERTED) {
      // read_file gives '<missing>' for a file that is not there.
      EXPECT_EQ(written, "<missing>");
      continue;
    }
    // A written file holds at least the 94 bytes of overhead, and at most that plus the longest
    // area the limit allows.
    ASSERT_GE(written.size(), 94u);
    ASSERT_LE(written.size(), 65531u + 94);
    // The area is taken as the bytes between the first 90 and the last 4. Rebuilding a file from
    // it and finding the two equal shows that the sizes and checksum fit whatever text that round
    // saw.
    EXPECT_EQ(written, written_file("notes", "todo", written.substr(90, written.size() - 94)));
  }
  done = true;
  writer.join();
  remove_file("../notes.todo.89t");
  // With the last output removed, only notes and the text the writer rewrote remain.
  EXPECT_EQ(tree(".."), (std::vector<std::string>{"notes/", "notes/todo.txt"}));
}

}  // namespace
#endif
