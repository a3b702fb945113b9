// The settings file ti89sync.ini and the UTF-8 mode, as the four programs
// meet them: the mode of the working folder (after -C) in every converter, a
// wrong settings file stopping every program before it touches a file, and
// kestrin-update's line that suggests the mode.
#include <filesystem>
#include <map>

#include "test_support.h"

namespace {

// Every run below removes w and builds it again first, so no case sees the outputs or settings of
// a case before it.
class CharacterSettings : public ScratchTest {
 protected:
  // A working folder "w" with a UTF-8 text, a variable file from the
  // calculator, and a change list naming both.
  void make_working_folder(const std::string& settings) {
    make_dir("w/notes");
    write_file("w/notes/todo.txt", "x \u2264 \u03c0\n\u221a2 \u2192 y\n");
    // The calculator side holds é, π, →, a line end 13 followed by C and a space, and √, closed by
    // 0; calc_text is its expected UTF-8 form, where the 13, C and space become \r\n\x0e\t.
    write_file("w/notes.calc.89t",
               variable_file("notes", " caf" + bytes({233, 32, 140, 22, 13, 67, 32, 168, 0})));
    write_file("w/files.lst", "tnotes/todo.txt\nsnotes.calc.89t\n");
    if (!settings.empty()) write_file("w/ti89sync.ini", settings);
  }
};

const std::string todo_area =
    " x " + bytes({156, 32, 140, 13, 32, 168}) + "2 " + bytes({22, 32, 'y', 13});

TEST_F(CharacterSettings, EveryConverterTakesTheModeOfTheWorkingFolder) {
  const std::string calc_text = "caf\u00e9 \u03c0\u2192\r\n\x0e\t\u221a";
  // out is the expected standard output; written lists only the files a run adds or replaces, and
  // everything else in w must stay as it was.
  const struct {
    const char* program;
    const char* arguments;
    std::string out;
    std::map<std::string, std::string> written;
  } runs[] = {
      {"plovane",
       "-C w",
       "",
       {{"dirlist.txt", console("notes\n")},
        {"notes.todo.89t", written_file("notes", "todo", todo_area)}}},
      {"zembrik", "--directory=w", "", {{"notes/calc.txt", calc_text}}},
      {"kestrin",
       "-C w",
       "Gurdo: todo.txt\nZembrik: 'notes.calc.89t' \n" + texts_summary(1) + variables_summary(1),
       {{"notes.todo.89t", written_file("notes", "todo", todo_area)},
        {"notes/calc.txt", calc_text},
        {"files.lst", ""}}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.program);
    std::filesystem::remove_all("w");
    // The settings open with a comment line, which must not keep the charset line from taking
    // effect.
    make_working_folder("# today's editors\ncharset = utf-8\n");
    std::map<std::string, std::string> expected = contents("w");
    // The expected folder is the one before the run with each written file laid over it, so a
    // stray or missing file fails the comparison below.
    for (const auto& file : run.written) expected[file.first] = file.second;
    ProgramRun ran = run_program(run.program, run.arguments);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, console(run.out));
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(contents("w"), expected);
  }
}

TEST_F(CharacterSettings, AWrongSettingsFileStopsEveryProgramBeforeItTouchesAFile) {
  const std::string problem =
      "ti89sync.ini, line 2: 'colour' is not a setting I know; the only one is charset";
  for (const char* program : {"zembrik", "plovane", "kestrin", "kestrin-update"}) {
    SCOPED_TRACE(program);
    std::filesystem::remove_all("w");
    // The second line, colour, is the unknown setting that problem names.
    make_working_folder("charset = utf-8\ncolour = red\n");
    std::map<std::string, std::string> untouched = contents("w");
    ProgramRun ran = run_program(program, "-C w");
    // Status 2, no standard output and an untouched folder show that the settings stop each
    // program before it changes anything.
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    // kestrin-update reports the problem on standard error; the three converters show it in an
    // error box instead.
    if (std::string(program) == "kestrin-update") {
      EXPECT_EQ(ran.err, console("kestrin-update: " + problem + "; nothing was changed.\n"));
    } else {
      EXPECT_TRUE(showed_boxes(ran, "[Error!] " + problem + ". Nothing was converted.\n"));
    }
    EXPECT_EQ(contents("w"), untouched);
  }
}

// What a text cannot be is refused by plovane and kestrin alike, as the
// conversion's complaint, and nothing is written for it: a UTF-16 text in
// either mode, and in the UTF-8 mode a text that a byte 0 or 26 would cut.
TEST_F(CharacterSettings, TextsThatWouldBeCutOrMisreadAreRefusedByEveryConverter) {
  const std::string utf16 =
      "is UTF-16 text, which I can't convert: save it as UTF-8 (in Notepad: Save As, Encoding "
      "UTF-8)";
  // Each text is tried in both converters; an empty settings string writes no ti89sync.ini, which
  // leaves the calculator mode.
  const struct {
    const char* what;
    const char* settings;
    std::string text;
    std::string problem;
  } texts[] = {
      {"UTF-16, little-endian, in the calculator mode", "", bytes({0xFF, 0xFE, 'a', 0}), utf16},
      {"UTF-16, big-endian, in the UTF-8 mode", "charset = utf-8\n", bytes({0xFE, 0xFF, 0, 'a'}),
       utf16},
      {"a byte 0 in the UTF-8 mode", "charset = utf-8\n", "a\nb" + bytes({0}) + "c",
       "holds the character U+0000 on line 2, which the TI-89 can't show"},
      {"a byte 26 before the end in the UTF-8 mode", "charset = utf-8\n", "a" + bytes({26}) + "b",
       "holds the character U+001A on line 1, which the TI-89 can't show"},
  };
  for (const auto& text : texts) {
    for (const char* program : {"plovane", "kestrin"}) {
      SCOPED_TRACE(std::string(program) + ", " + text.what);
      std::filesystem::remove_all("w");
      make_dir("w/notes");
      write_file("w/notes/todo.txt", text.text);
      write_file("w/files.lst", "tnotes/todo.txt\n");
      if (text.settings[0]) write_file("w/ti89sync.ini", text.settings);
      std::map<std::string, std::string> expected = contents("w");
      // The refusal is only a complaint: plovane still writes its dirlist.txt and kestrin still
      // empties files.lst, but no variable file appears.
      if (std::string(program) == "plovane") expected["dirlist.txt"] = console("notes\n");
      if (std::string(program) == "kestrin") expected["files.lst"] = "";
      ProgramRun ran = run_program(program, "-C w");
      EXPECT_EQ(ran.status, 0);
      // With its one entry refused, kestrin's counts stay at zero, so it prints nothing_converted.
      EXPECT_EQ(ran.out, std::string(program) == "kestrin" ? console(nothing_converted) : "");
      EXPECT_TRUE(showed_boxes(ran, "[Plovane is complaining!] The file 'todo.txt' in 'notes' " +
                                        text.problem + ". I'm ignoring it for now.\n"));
      EXPECT_EQ(contents("w"), expected);
    }
  }
}

TEST_F(CharacterSettings, KestrinUpdateSuggestsUtf8ModeOncePerRun) {
  const std::string suggestion =
      "kestrin-update: " + shown_path("notes/a.txt") +
      " is UTF-8 with characters beyond ASCII, which reach the "
      "calculator as other characters; the line charset=utf-8 in ti89sync.ini converts each as "
      "the calculator's own.\n";
  // suggested says whether the line appears: an explicit charset=calculator still draws it, while
  // an explicit charset=utf-8 does not.
  const struct {
    const char* what;
    std::map<std::string, std::string> texts;
    std::string settings;
    bool suggested;
  } cases[] = {
      {"two UTF-8 texts", {{"a.txt", "caf\u00e9\n"}, {"b.txt", "\u03c0\n"}}, "", true},
      {"ASCII and control bytes only", {{"a.txt", "cafe\n\x0e\tx\n"}}, "", false},
      {"Latin-1, no UTF-8", {{"a.txt", "caf\xe9\n"}}, "", false},
      {"the calculator mode said", {{"a.txt", "caf\u00e9\n"}}, "charset=calculator\n", true},
      {"already in UTF-8 mode", {{"a.txt", "caf\u00e9\n"}}, "charset=utf-8\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("w");
    make_dir("w/notes");
    std::string listed;
    for (const auto& text : c.texts) {
      write_file("w/notes/" + text.first, text.second);
      listed += "tnotes/" + text.first + "\n";
    }
    if (!c.settings.empty()) write_file("w/ti89sync.ini", c.settings);
    // The -n run prints the change list it builds, one t entry per text, and gives the suggestion
    // once, naming only a.txt even when b.txt also holds UTF-8.
    ProgramRun dry = run_program("kestrin-update", "-n -C w");
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, console(listed));
    EXPECT_EQ(dry.err, c.suggested ? console(suggestion) : "");
    // The -q run is checked only for its status and for the same single suggestion on standard
    // error.
    ProgramRun ran = run_program("kestrin-update", "-q -C w");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, c.suggested ? console(suggestion) : "");
  }
}

}  // namespace
