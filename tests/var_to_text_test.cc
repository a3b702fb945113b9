/*
 * Checks var_to_text and var_to_text_into end to end. Each test writes a variable file with
 * variable_file into the scratch folder and converts it. It then compares the text written under
 * the recorded folder, the result code, the folder tree and any message boxes raised. The cases
 * cover the marker byte that starts each line, the byte translations of both character modes, and
 * lines and codes that straddle input or output blocks. They also cover program notices, how the
 * output path is built from the argument, refused folder names, and open, write and injected read
 * failures.
 */
#include <errno.h>

#include <algorithm>
#include <string>

#include "charset.h"
#include "convert.h"
#include "test_support.h"

namespace {

// Fixture for every test below; it shares ScratchTest's scratch folder and box capture, and resets
// the character mode afterwards.
class VarToText : public ScratchTest {
 protected:
  void TearDown() override {
    // Tests that switch to UTF8_CHARACTERS would otherwise leave that mode set for the tests run
    // after them, since set_character_mode is not undone anywhere else.
    set_character_mode(CALCULATOR_BYTES);
    ScratchTest::TearDown();
  }
};

// One conversion case: what labels a failure, text_area is the raw area after the header, and
// complete is handed to variable_file; it is false only where the area has no closing 0 and the
// text runs to the file's end.
struct TextAreaCase {
  const char* what;
  std::string text_area;
  bool complete;
  std::string expected;
};

TEST_F(VarToText, ConvertsTextAreas) {
  // The first byte of each line is a marker: 32 is dropped, C (67) becomes 14 and P (80) becomes
  // 15, with the spaces after either turned into tabs, and 12 is kept with its spaces. Any other
  // byte is the line's first character. For example, bytes 32 97 98 13 give a, b, then 13 as CR
  // LF. The translated bytes spell out codes: 173 gives -, 140 gives PI, 22 gives ->, 168 gives
  // sqrt.
  const TextAreaCase cases[] = {
      {"empty text", bytes({0}), true, ""},
      {"only line ends", bytes({13, 13, 0}), true, "\r\n\r\n"},
      {"line with its end", bytes({32, 97, 98, 13, 0}), true, "ab\r\n"},
      {"line without end", bytes({32, 97, 98, 0}), true, "ab"},
      {"line end then end of file", bytes({32, 97, 13}), false, "a\r\n"},
      {"no text end: the end bytes are text", bytes({32, 97}) + bytes({0xE0, 0x12}), false,
       "a" + bytes({0xE0, 0x12})},
      {"command line indentation", bytes({67, 32, 32, 120, 0}), true, bytes({14, 9, 9, 120})},
      {"print line indentation", bytes({80, 32, 97, 0}), true, bytes({15, 9, 97})},
      {"page break keeps its spaces", bytes({12, 32, 32, 120, 0}), true, bytes({12, 32, 32, 120})},
      {"only leading spaces become tabs", bytes({32, 32, 32, 97, 32, 98, 0}), true,
       bytes({9, 9, 97, 32, 98})},
      {"space after the first character", bytes({32, 120, 32, 121, 0}), true, "x y"},
      {"byte 10 inside a line", bytes({32, 97, 10, 98, 0}), true, "a\r\nb"},
      {"two line ends give an empty line", bytes({32, 97, 13, 13, 32, 98, 0}), true, "a\r\n\r\nb"},
      {"unknown marker is the first character", bytes({120, 32, 121, 0}), true, "x y"},
      {"0 in marker position ends the text", bytes({32, 97, 13, 0, 98}), true, "a\r\n"},
      {"end of file in marker position", bytes({32, 97, 13}), false, "a\r\n"},
      {"translation table", bytes({32, 173, 140, 157, 22, 156, 158, 168, 0}), true,
       "-PI!=-><=>=sqrt"},
      {"translated byte in marker position", bytes({22, 97, 0}), true, "->a"},
      {"byte 0 ends the text", bytes({32, 97, 0, 98, 0}), true, "a"},
      {"high bytes pass unchanged", bytes({32, 128, 200, 255, 0}), true, bytes({128, 200, 255})},
  };
  // Every case rewrites the same f.x.89t, so f/x.txt is overwritten each time and read back before
  // the next case.
  for (const TextAreaCase& c : cases) {
    write_file("f.x.89t", variable_file("f", c.text_area, c.complete));
    EXPECT_EQ(var_to_text("f.x.89t"), CONVERTED) << c.what;
    EXPECT_EQ(read_file("f/x.txt"), c.expected) << c.what;
  }
  // Checked once for the whole table: no case may raise a box.
  EXPECT_TRUE(boxes().empty());
}

// The variable file is read in blocks, the first from offset 0: lines that
// start, or run on, across the end of a block convert as anywhere else.
TEST_F(VarToText, LinesAcrossTheEndOfABlock) {
  // Each entry pairs a line as stored after its marker with the text it must become, both without
  // their line ends.
  struct {
    std::string area_line;
    std::string text_line;
  } lines[] = {
      {"C  y", bytes({14, 9, 9}) + "y"},
      {"P" + bytes({168}), bytes({15}) + "sqrt"},
      {" " + bytes({22}) + "x", "->x"},
      {bytes({12}) + "  z", bytes({12}) + "  z"},
      {" ", ""},
      {"   x y", "\t\tx y"},
  };
  // The text area begins first_text_offset bytes into the file, so only this many of its bytes
  // fall in the first block.
  const int area_in_first_block = block_size - first_text_offset;
  for (const auto& line : lines) {
    for (int before_end : {0, 1, 2, 3}) {
      std::string area, text;
      // Filler lines bring the line to |before_end| bytes before the block's
      // end; a line end alone in marker position is an empty line.
      for (int left; (left = area_in_first_block - before_end - (int)area.size()) > 0;) {
        // A filler line is a space, length f's and a CR, that is length + 2 bytes. Traced: left 62
        // gives 60 f's, 62 bytes; left 2 gives length 0, a bare marker line; left 1 gives length
        // -1, so a lone CR is used. The loop therefore lands exactly before_end bytes short of the
        // block's end.
        int length = std::min(60, left - 2);
        area += length < 0 ? "\r" : " " + std::string(length, 'f') + "\r";
        text += std::string(std::max(length, 0), 'f') + "\r\n";
      }
      // The first copy starts before_end bytes before the block's end, so the boundary cuts it at
      // that offset. The later copies check that conversion carries on correctly after the cut.
      for (int repeat = 0; repeat < 3; ++repeat) {
        area += line.area_line + "\r";
        text += line.text_line + "\r\n";
      }
      write_file("f.x.89t", variable_file("f", area + bytes({0})));
      EXPECT_EQ(var_to_text("f.x.89t"), CONVERTED);
      EXPECT_EQ(read_file("f/x.txt"), text)
          << "line " << line.text_line << ", " << before_end << " bytes before the end";
    }
  }
  EXPECT_TRUE(boxes().empty());
}

// The text goes out a block at a time: spelled-out codes, line ends and
// the markers after them convert as anywhere else where a block of the text
// fills up, in both modes.
TEST_F(VarToText, CodesAcrossTheEndOfAnOutputBlock) {
  // Each part is a piece of area and the text it must become in the given mode; part.area_part
  // always follows a y, so it never sits in marker position unless it holds a CR.
  struct {
    int mode;
    std::string area_part;
    std::string text_part;
  } parts[] = {
      {CALCULATOR_BYTES, bytes({168}), "sqrt"},
      {CALCULATOR_BYTES, bytes({13}) + "C  x", "\r\n" + bytes({14, 9, 9}) + "x"},
      {CALCULATOR_BYTES, bytes({13, 10}), "\r\n\r\n"},
      {UTF8_CHARACTERS, bytes({180}), "\u207B\u00B9"},  // the longest character, 5 bytes
      {UTF8_CHARACTERS, bytes({13}) + "P" + bytes({132}), "\r\n" + bytes({15}) + "\u0394"},
  };
  for (const auto& part : parts) {
    set_character_mode(part.mode);
    // A line whose text fills most of a block of the text (twice the size
    // of a block read), then the parts, one after the other: the block
    // fills up at each of them in turn.
    for (int filler = 2 * block_size - 48; filler < 2 * block_size; filler += 3) {
      // The leading space is the first line's marker, so the text starts with the filler alone.
      // Fillers run over 16 values, in steps of 3, from 48 bytes short of the output block.
      std::string area = " " + std::string(filler, 'f');
      std::string text(filler, 'f');
      // 24 repeats of part plus y cover more than the 48 bytes left, so the output block fills up
      // somewhere among them for every filler.
      for (int repeat = 0; repeat < 24; ++repeat) {
        area += part.area_part + "y";
        text += part.text_part + "y";
      }
      write_file("f.x.89t", variable_file("f", area + bytes({0})));
      EXPECT_EQ(var_to_text("f.x.89t"), CONVERTED);
      EXPECT_EQ(read_file("f/x.txt"), text) << part.text_part << ", " << filler;
    }
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(VarToText, TextEndsAtTheEndOfABlock) {
  const int area_in_first_block = block_size - first_text_offset;
  // A marker plus area_in_first_block - 1 w's fills the first block exactly, so whatever follows
  // is the first byte of the second block.
  std::string words = " " + std::string(area_in_first_block - 1, 'w');
  // Each CR here sits in marker position, so each becomes one empty line, that is CR LF.
  std::string line_ends(area_in_first_block, 13);
  std::string empty_lines;
  // For example, an area_in_first_block of 10 gives ten CRs in and ten CR LF pairs out.
  for (int i = 0; i < area_in_first_block; ++i) empty_lines += "\r\n";
  struct {
    const char* what;
    std::string file;
    std::string expected;
  } cases[] = {
      {"the file ends with the block", variable_file("f", words, false),
       std::string(area_in_first_block - 1, 'w')},
      {"the text end opens the next block", variable_file("f", words + bytes({0})),
       std::string(area_in_first_block - 1, 'w') + tokenized_program_notice},
      {"nothing but line ends before it", variable_file("f", line_ends + bytes({0})), empty_lines},
  };
  for (const auto& c : cases) {
    write_file("p.89p", c.file);
    EXPECT_EQ(var_to_text("p.89p"), CONVERTED) << c.what;
    EXPECT_EQ(read_file("f/p.txt"), c.expected) << c.what;
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(VarToText, AppendsNoticesToProgramFilesOnly) {
  struct {
    const char* path;
    std::string text_area;
    std::string expected;
  } cases[] = {
      {"p.89p", " abcdefgh", "abcdefgh" + empty_program_notice},        // 103 bytes
      {"p.89p", " abcdefghi", "abcdefghi" + tokenized_program_notice},  // 104 bytes
      {"p.89p", " ", empty_program_notice},                             // a marker counts as text
      {"p.89p", bytes({0}), ""},                                        // nothing before the 0
      {"p.89p", bytes({13, 13, 0}), "\r\n\r\n"},                        // only line ends
      {"p.89t", " abcdefghi", "abcdefghi"},                             // text variables: never
      {"p.89P", " abcdefghi", "abcdefghi"},                             // only a lower-case p
  };
  for (auto& c : cases) {
    std::string area = c.text_area + bytes({0});
    // Cases that already end in 0 are used as they stand, so that bytes({0}) stays a one-byte
    // area.
    if (c.text_area.back() == 0) area = c.text_area;
    write_file(c.path, variable_file("f", area));
    EXPECT_EQ(var_to_text(c.path), CONVERTED) << c.path << " " << c.text_area;
    EXPECT_EQ(read_file("f/p.txt"), c.expected) << c.path << " " << c.text_area;
  }
  // The same name with a long text but no closing 0 gets no notice.
  std::string unterminated = variable_file("f", " abcdefghijk", false);  // no 0: no notice
  write_file("q.89p", unterminated);
  EXPECT_EQ(var_to_text("q.89p"), CONVERTED);
  EXPECT_EQ(read_file("f/q.txt"), "abcdefghijk");
}

TEST_F(VarToText, BuildsTheOutputPathFromTheArgumentAndTheStoredFolder) {
  const struct {
    const char* path;
    const char* folder;
    const char* output;
    std::string text;
  } cases[] = {
      {"notes.89t", "main", "main/notes.txt", "hi"},
      {"main.notes.89t", "main", "main/notes.txt", "hi"},
      {"work.notes.89t", "main", "main/notes.txt", "hi"},  // the stored folder wins
      {"a.b.c.89p", "f", "f/b.c.txt", "hi" + empty_program_notice},
      {"x.text", "f", "f/x.ttxt", "hi"},
  };
  for (auto& c : cases) {
    write_file(c.path, variable_file(c.folder, bytes({32, 104, 105, 0})));
    EXPECT_EQ(var_to_text(c.path), CONVERTED) << c.path;
    EXPECT_EQ(read_file(c.output), c.text) << c.path;
  }
  EXPECT_TRUE(boxes().empty());
}

// kestrin-update names the text that a variable file pairs with: the text
// keeps its own name (TODO.TXT for notes.TODO.89t), and a folder of the
// recorded name in another case takes it, with no second folder beside it.
TEST_F(VarToText, WritesIntoTheTextThatTheCallerNames) {
  write_file("notes.TODO.89t", variable_file("notes", " new" + bytes({13, 0})));
  make_dir("notes");
  write_file("notes/TODO.TXT", "old\r\n");
  EXPECT_EQ(var_to_text_into("notes.TODO.89t", "notes/TODO.TXT"), CONVERTED);
  write_file("work.memo.89t", variable_file("work", " memo" + bytes({0})));
  // Only Work exists, in another case than the recorded work; the tree shows no work folder
  // created beside it.
  make_dir("Work");
  EXPECT_EQ(var_to_text_into("work.memo.89t", "Work/memo.txt"), CONVERTED);
  EXPECT_EQ(tree(), (std::vector<std::string>{"Work/", "Work/memo.txt", "notes.TODO.89t", "notes/",
                                              "notes/TODO.TXT", "work.memo.89t"}));
  EXPECT_EQ(read_file("notes/TODO.TXT"), "new\r\n");
  EXPECT_EQ(read_file("Work/memo.txt"), "memo");
  // The recorded folder is checked all the same, and a path must name a
  // file in a folder.
  write_file("dots.89t", variable_file("my.notes", " x" + bytes({0})));
  // A recorded folder with a dot is refused even when the caller names the output; memo.txt has no
  // folder part and is refused too. One box is raised for each of the two refusals.
  EXPECT_EQ(var_to_text_into("dots.89t", "notes/dots.txt"), SKIPPED_REFUSED);
  EXPECT_EQ(var_to_text_into("work.memo.89t", "memo.txt"), SKIPPED_REFUSED);
  EXPECT_EQ(
      conversion_problem,
      std::string("would be written as 'memo.txt', which is not a file of its folder 'work'"));
  EXPECT_EQ(boxes().size(), 2u);
  EXPECT_FALSE(exists("notes/dots.txt"));
  EXPECT_FALSE(exists("memo.txt"));
}

TEST_F(VarToText, ReadsTheFolderField) {
  // The folder field holds up to 8 bytes: a, b and c try a full field, a short one and a UTF-8
  // name.
  write_file("a.89t", variable_file("abcdefgh", " 8" + bytes({0})));
  write_file("b.89t", variable_file("ab", " 2" + bytes({0})));
  std::string utf8 = "\u00e9t\u00e9";  // été
  write_file("c.89t", variable_file(utf8, " h" + bytes({0})));
  // Cut to 50 bytes, the file still names its folder, and its text converts to empty.
  write_file("d.89t", variable_file("short", "").substr(0, 50));  // ends before the text
  for (const char* path : {"a.89t", "b.89t", "c.89t", "d.89t"})
    EXPECT_EQ(var_to_text(path), CONVERTED) << path;
  EXPECT_EQ(read_file("abcdefgh/a.txt"), "8");
  EXPECT_EQ(read_file("ab/b.txt"), "2");
  EXPECT_EQ(read_file(utf8 + "/c.txt"), "h");
  EXPECT_EQ(read_file("short/d.txt"), "");
  EXPECT_TRUE(boxes().empty());

  // The calculator's own é (233): bytes as they stand on POSIX; on Windows,
  // where names are UTF-8, no name at all.
  std::string high = bytes({0xE9, 't', 0xE9});
  // 0xE9 is not valid UTF-8 on its own, which is why Windows refuses the name while POSIX takes
  // the bytes.
  write_file("e.89t", variable_file(high, " h" + bytes({0})));
#ifdef _WIN32
  EXPECT_EQ(var_to_text("e.89t"), SKIPPED_REFUSED);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", "The file 'e.89t' names the folder '" + high +
                                                      "', which can't be used as a folder name on "
                                                      "this computer. I'm ignoring that file for "
                                                      "now."}}));
#else
  EXPECT_EQ(var_to_text("e.89t"), CONVERTED);
  EXPECT_EQ(read_file(high + "/e.txt"), "h");
#endif
}

// The older file is longer than the new text, so it must be truncated, not overwritten in place;
// the second run must give the same bytes as the first.
TEST_F(VarToText, ConvertingTwiceOverwritesWithTheSameText) {
  write_file("f.x.89t", variable_file("f", " one" + bytes({13, 0})));
  make_dir("f");
  write_file("f/x.txt", "an older, longer text\r\n");
  EXPECT_EQ(var_to_text("f.x.89t"), CONVERTED);
  EXPECT_EQ(var_to_text("f.x.89t"), CONVERTED);
  EXPECT_EQ(read_file("f/x.txt"), "one\r\n");
}

TEST_F(VarToText, MissingInputIsFatalAndTouchesNothing) {
  // Nothing is created when the input cannot be opened: the tree stays empty.
  EXPECT_EQ(var_to_text("nope.89t"), CONVERSION_FATAL);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", "Unable to open 'nope.89t' for reading."}}));
  EXPECT_TRUE(tree().empty());
}

TEST_F(VarToText, FolderInPlaceOfTheInputIsFatal) {
  make_dir("x.89t");
  EXPECT_EQ(var_to_text("x.89t"), CONVERSION_FATAL);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", "Unable to open 'x.89t' for reading."}}));
}

TEST_F(VarToText, PathWithoutDotMakesTheFolderThenFails) {
  // The folder f is made before the missing extension is found, and it stays behind in the tree.
  write_file("noext", variable_file("f", " a"));
  EXPECT_EQ(var_to_text("noext"), CONVERSION_FATAL);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", "Fatal error: Filename missing extension."}}));
  EXPECT_EQ(tree(), (std::vector<std::string>{"f/", "noext"}));
}

TEST_F(VarToText, FileNamedLikeTheFolderIsAWriteFailure) {
  // A plain file named main stands where the output folder must go. The message joins folder and
  // name with the platform's separator, and main keeps its bytes.
  write_file("main", "not a folder");
  write_file("main.x.89t", variable_file("main", " a"));
  EXPECT_EQ(var_to_text("main.x.89t"), CONVERSION_FATAL);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!",
                                        "You don't have write permissions to this folder, or "
                                        "something has locked main" +
                                            std::string(1, separator) +
                                            "x.txt, or something. I was unable to open that file "
                                            "for writing. Program ending."}}));
  EXPECT_EQ(read_file("main"), "not a folder");
}

TEST_F(VarToText, RefusesFolderNamesThatCannotBeUsed) {
  // Each name is refused before anything is written: the tree holds only v.89t. The empty name,
  // dots, separators, characters reserved on Windows and a tab are all included.
  const std::string names[] = {"",     ".",   "..",  "a/b", "a\\b", "a:b",  "a*b", "a?b",
                               "a\"b", "a<b", "a>b", "a|b", "a\tb", "../x", "/"};
  for (const std::string& name : names) {
    boxes().clear();
    write_file("v.89t", variable_file(name, " a"));
    EXPECT_EQ(var_to_text("v.89t"), SKIPPED_REFUSED) << name;
    EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", "The file 'v.89t' names the folder '" + name +
                                                        "', which can't be used as a folder name "
                                                        "on this computer. I'm ignoring that file "
                                                        "for now."}}));
    EXPECT_EQ(tree(), (std::vector<std::string>{"v.89t"})) << name;
  }
  // The 8-byte signature alone leaves no folder field; it is read as the empty name and refused
  // like one.
  write_file("tiny.89t", "**TI89**");  // too short to hold a folder name
  boxes().clear();
  EXPECT_EQ(var_to_text("tiny.89t"), SKIPPED_REFUSED);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text,
            "The file 'tiny.89t' names the folder '', which can't be used as a folder name on "
            "this computer. I'm ignoring that file for now.");
}

// A read that fails is never the end of the variable file: the conversion
// says so with the system's reason, and writes nothing, whichever read
// fails. The file is longer than a stream's buffer, so that a later read
// takes what the first left.
TEST_F(VarToText, AFailedReadConvertsNothing) {
  std::string area = " " + std::string(100000, 'x') + bytes({0});
  write_file("f.x.89t", variable_file("f", area));
  make_dir("f");
  write_file("f/x.txt", "old");
  char reason[256];
  // The system's own text for EIO, which must appear in both the box and conversion_problem.
  describe_error(fault_error_code(EIO), reason, (int)sizeof reason);
  // Makes the 1st, 2nd, 3rd and later read fail in turn until a run makes fewer than nth reads.
  // That run converts in full and ends the loop.
  for (int nth = 1;; ++nth) {
    boxes().clear();
    set_fault(FAULT_READ, nth, EIO);
    ConversionResult result = var_to_text("f.x.89t");
    int counted = fault_calls_counted();
    // The fault is cleared before the checks, so the read_file calls below are not failed by it.
    set_fault(0, 0, 0);
    if (counted < nth) {  // no read failed: the whole text
      EXPECT_EQ(result, CONVERTED);
      EXPECT_EQ(read_file("f/x.txt"), std::string(100000, 'x'));
      // At least two reads must have been made, or no later read was ever failed.
      EXPECT_GT(nth, 2) << "the file is read in more than one call";
      break;
    }
    EXPECT_EQ(result, CONVERSION_FATAL) << nth;
    EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", std::string("I was unable to read all of "
                                                                "'f.x.89t' (") +
                                                        reason +
                                                        "). Nothing was converted from it. "
                                                        "Program ending."}}))
        << nth;
    EXPECT_EQ(conversion_problem, std::string("could not be read whole (") + reason + ")");
    // The tree and the old f/x.txt are unchanged: the output is not opened before the whole input
    // has been read.
    EXPECT_EQ(tree(), (std::vector<std::string>{"f.x.89t", "f/", "f/x.txt"})) << nth;
    EXPECT_EQ(read_file("f/x.txt"), "old") << nth;
  }
}

// A dot joins the folder to the name in a variable file's name: a recorded
// folder that holds one would put the text where it cannot come back from
// (my.notes.todo.89t gives my.notes/notes.todo.txt), and is refused;
// hidden folders (.kbackup) among them.
TEST_F(VarToText, RefusesRecordedFoldersWithADot) {
  // a. covers a dot at the end of the folder's name, .kbackup one at its start.
  for (const std::string folder : {"my.notes", ".kbackup", "a."}) {
    boxes().clear();
    write_file("my.notes.todo.89t", variable_file(folder, " a" + bytes({0})));
    EXPECT_EQ(var_to_text("my.notes.todo.89t"), SKIPPED_REFUSED) << folder;
    std::string problem = "names the folder '" + folder +
                          "', which holds a dot: in the name of a variable file the first dot "
                          "ends the folder's name, so its text could not go back to the "
                          "calculator";
    EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", "The file 'my.notes.todo.89t' " + problem +
                                                        ". I'm ignoring that file for now."}}));
    EXPECT_EQ(conversion_problem, problem);
    EXPECT_EQ(tree(), (std::vector<std::string>{"my.notes.todo.89t"})) << folder;
  }
}

// The path is 556 characters in four dot-separated parts. Only the caption is checked, and exactly
// one box must be raised.
TEST_F(VarToText, LongPathIsRefusedWithoutOverflow) {
  std::string path =
      std::string(200, 'a') + "." + std::string(200, 'b') + "." + std::string(150, 'c') + ".89t";
  EXPECT_EQ(var_to_text(path.c_str()), CONVERSION_FATAL);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].caption, "Error!");
}

}  // namespace

namespace {

// ---- UTF-8 mode ----------------------------------------------------------------

TEST_F(VarToText, Utf8ModeWritesEachCodeAsItsCharacter) {
  set_character_mode(UTF8_CHARACTERS);
  // The same bytes as in the calculator mode become Unicode: 140 gives π, 168 gives √, 154 and 155
  // give x and y with a combining macron, and 127 gives a diamond. The marker rules stay as they
  // were: C gives 14 and tabs, 12 keeps its space, and an unknown 140 marker is the first
  // character.
  const TextAreaCase cases[] = {
      {"the spelled-out codes", bytes({32, 173, 140, 157, 22, 156, 158, 168, 0}), true,
       "\u2212\u03c0\u2260\u2192\u2264\u2265\u221a"},
      {"Greek", bytes({32, 128, 129, 130, 131, 132, 136, 139, 140, 142, 147, 148, 0}), true,
       "\u03b1\u03b2\u0393\u03b3\u0394\u03b8\u03a0\u03c0\u03a3\u03a9\u03c9"},
      {"accents", bytes({32, 'c', 'a', 'f', 233, ' ', 192, 199, 252, 255, 0}), true,
       "caf\u00e9 \u00c0\u00c7\u00fc\u00ff"},
      {"superscripts, degrees, the inverse", bytes({32, 'x', 178, 179, 176, ' ', 's', 180, 185, 0}),
       true, "x\u00b2\u00b3\u00b0 s\u207b\u00b9\u00b9"},
      {"letters with a macron", bytes({32, 154, 155, 'x', 154, 0}), true, "x\u0304y\u0304xx\u0304"},
      {"pictures and 127 among plain bytes",
       bytes({32,  'a', 'b', 'c', 'd', 'e', 'f', 'g', 127, 'h',
              'i', 'j', 'k', 'l', 'm', 'n', 'o', 1,   26,  0}),
       true, "abcdefg\u25c6hijklmno\u2401\u25ba"},
      {"line rules on the same codes",
       bytes({67, 32, 32, 140, 13, 80, 233, 13, 12, 32, 136, 13, 140, 32, 9, 'a', 10, 'b', 0}),
       true, "\x0e\t\t\u03c0\r\n\x0f\u00e9\r\n\x0c \u03b8\r\n\u03c0 \ta\r\nb"},
      {"no text end", bytes({32, 140}), false, "\u03c0"},
  };
  for (const TextAreaCase& c : cases) {
    write_file("f.x.89t", variable_file("f", c.text_area, c.complete));
    EXPECT_EQ(var_to_text("f.x.89t"), CONVERTED) << c.what;
    EXPECT_EQ(read_file("f/x.txt"), c.expected) << c.what;
  }
  // A program's notice follows the text as before.
  write_file("p.89p", variable_file("f", bytes({32, 140, 0})));
  EXPECT_EQ(var_to_text("p.89p"), CONVERTED);
  EXPECT_EQ(read_file("f/p.txt"), "\u03c0" + empty_program_notice);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(VarToText, Utf8ModeWritesTheLongestTextWhole) {
  set_character_mode(UTF8_CHARACTERS);
  // Each byte 140 becomes the two-byte UTF-8 π, so 65530 area bytes give 131060 text bytes.
  std::string area = " " + std::string(65530, (char)140) + bytes({0});
  std::string text;
  for (int i = 0; i < 65530; ++i) text += "\u03c0";
  write_file("f.x.89t", variable_file("f", area));
  EXPECT_EQ(var_to_text("f.x.89t"), CONVERTED);
  EXPECT_EQ(read_file("f/x.txt"), text);
}

TEST_F(VarToText, RefusesNamesThatLeaveTheirFolder) {
  make_dir("d.e");
  // The first dot is inside the folder part d.e, so dropping up to it leaves e/f. That puts the
  // text in main/e, not in main, and the file is refused.
  write_file("d.e/f.89t", variable_file("main", " a" + bytes({0})));
  EXPECT_EQ(var_to_text("d.e/f.89t"), SKIPPED_REFUSED);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", "The file 'd.e/f.89t' would be written as 'main" +
                                                      std::string(1, separator) +
                                                      "e/f.txt', which is not a file of its "
                                                      "folder 'main'. I'm ignoring that file for "
                                                      "now."}}));
  EXPECT_EQ(tree(), (std::vector<std::string>{"d.e/", "d.e/f.89t"}));
  // A folder part before the first dot is only where the file is read from.
  make_dir("sub");
  write_file("sub/main.g.89t", variable_file("main", " g" + bytes({0})));
  boxes().clear();
  EXPECT_EQ(var_to_text("sub/main.g.89t"), CONVERTED);
  EXPECT_EQ(read_file("main/g.txt"), "g");
  EXPECT_TRUE(boxes().empty());
}

TEST_F(VarToText, RefusesNamesTooShortToStayInTheirFolder) {
  const struct {
    const char* path;
    const char* output;  // where "txt" over the last three characters would put it
  } cases[] = {{"x.", "maintxt"}, {"a.b.", "maintxt"}, {"a..", "maitxt"}};
  // Traced: for x., main/x. with its last three characters replaced by txt gives maintxt. For a..,
  // dropping a. leaves a single dot, so main/. gives maitxt. Each result is outside main and is
  // refused.
  for (auto& c : cases) {
    boxes().clear();
    write_file(c.path, variable_file("main", " a" + bytes({0})));
    EXPECT_EQ(var_to_text(c.path), SKIPPED_REFUSED) << c.path;
    EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!", std::string("The file '") + c.path +
                                                        "' would be written as '" + c.output +
                                                        "', which is not a file of its folder "
                                                        "'main'. I'm ignoring that file for "
                                                        "now."}}));
#ifndef _WIN32  // Windows drops the dots at the end of a file's name
    EXPECT_EQ(tree(), (std::vector<std::string>{c.path})) << c.path;
#endif
    // Removed so that the next case's tree holds only its own input.
    remove_file(c.path);
  }
  // Three characters are enough: the text stays in its folder.
  write_file("a.b", variable_file("main", " a" + bytes({0})));
  EXPECT_EQ(var_to_text("a.b"), CONVERTED);
  EXPECT_EQ(read_file("main/txt"), "a");
}

}  // namespace
