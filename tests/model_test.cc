// The calculator model of a working folder (calculator = ... in
// ti89sync.ini), as the four programs meet it: each model's extensions in
// the names that they search, skip and write, its signature in every
// variable file written, the default unchanged, and kestrin-update's line
// about the variable files of another model.
#include <filesystem>

#include "test_support.h"

namespace {

// |file| with the signature |signature| in its first 8 bytes, which no
// checksum covers.
std::string signed_as(const std::string& signature, std::string file) {
  return file.replace(0, 8, signature);
}

struct Model {
  const char* settings;  // ti89sync.ini, "" for none
  const char* name;
  const char* text;     // the extension of its text variables
  const char* program;  // ... of its programs
  const char* signature;
  const char* other_text;     // another model's text variable extension
  const char* other_program;  // ... and program extension
  const char* other_name;     // the model of other_text
  const char* other_setting;  // ... and its setting
};

const Model models[] = {
    {"", "TI-89", ".89t", ".89p", "**TI89**", ".9xt", ".v2p", "TI-92 Plus", "ti92plus"},
    {"calculator = ti89\n", "TI-89", ".89t", ".89p", "**TI89**", ".v2t", ".9xp", "Voyage 200",
     "v200"},
    {"calculator = ti92plus\n", "TI-92 Plus", ".9xt", ".9xp", "**TI92P*", ".89t", ".89p", "TI-89",
     "ti89"},
    {"# a Voyage 200\ncalculator = v200\n", "Voyage 200", ".v2t", ".v2p", "**TI92P*", ".9xt",
     ".89p", "TI-92 Plus", "ti92plus"},
};

class CalculatorModel : public ScratchTest {
 protected:
  // A working folder "w" for |model|: texts, one with a program of the
  // model beside it and one with another model's program beside it, a text
  // variable and a program from the calculator, a text variable of another
  // model, and a change list.
  void make_working_folder(const Model& model) {
    std::filesystem::remove_all("w");
    make_dir("w/notes");
    write_file("w/notes/todo.txt", "milk\n");
    write_file("w/notes/game.txt", "play\n");
    write_file(std::string("w/notes/game") + model.program, "");
    write_file("w/notes/memo.txt", "memo\n");
    write_file(std::string("w/notes/memo") + model.other_program, "");
    write_file(std::string("w/notes.calc") + model.text,
               signed_as(model.signature, variable_file("notes", " calc" + bytes({13, 0}))));
    write_file(std::string("w/prog") + model.program,
               signed_as(model.signature, variable_file("main", " x" + bytes({0}))));
    write_file(std::string("w/other.old") + model.other_text,
               variable_file("old", " old" + bytes({0})));
    write_file("w/files.lst", std::string("tnotes/todo.txt\nsnotes.calc") + model.text + "\n");
    if (model.settings[0] != '\0') write_file("w/ti89sync.ini", model.settings);
  }
};

TEST_F(CalculatorModel, EveryProgramWorksWithTheModelsFiles) {
  for (const Model& model : models) {
    SCOPED_TRACE(model.settings[0] ? model.settings : "no settings file");
    const std::string text = model.text;
    const std::string todo = signed_as(model.signature, written_file("notes", "todo", " milk\r"));
    const std::string memo = signed_as(model.signature, written_file("notes", "memo", " memo\r"));
    const std::string calc_text = "calc\r\n";
    const std::string prog_text = "x" + empty_program_notice;
    const std::string other_line = std::string("kestrin-update: other.old") + model.other_text +
                                   " is a variable file of the " + model.other_name +
                                   ", not of the " + model.name +
                                   " that this folder is set for, so it is not converted; the "
                                   "line calculator=" +
                                   model.other_setting + " in ti89sync.ini converts it.\n";
    const struct {
      const char* program;
      int status;
      std::string out;
      std::string err;
      std::map<std::string, std::string> written;
    } runs[] = {
        {"plovane",
         0,
         "",
         "",
         {{"dirlist.txt", console("notes\n")},
          {"notes.todo" + text, todo},
          {"notes.memo" + text, memo}}},
        {"zembrik",
         0,
         "",
         "",
         {{"notes/calc.txt", calc_text}, {"main/", ""}, {"main/prog.txt", prog_text}}},
        {"kestrin",
         0,
         "Gurdo: todo.txt\nZembrik: 'notes.calc" + text + "' \n" + texts_summary(1) +
             variables_summary(1),
         "",
         {{"notes.todo" + text, todo}, {"notes/calc.txt", calc_text}, {"files.lst", ""}}},
        {"kestrin-update",
         0,
         "Gurdo: " + shown_path("notes/memo.txt") + "\nGurdo: " + shown_path("notes/todo.txt") +
             "\nZembrik: 'notes.calc" + text + "' \nZembrik: 'prog" + model.program + "' \n" +
             texts_summary(2) + variables_summary(2),
         other_line,
         {{"notes.todo" + text, todo},
          {"notes.memo" + text, memo},
          {"notes/calc.txt", calc_text},
          {"main/", ""},
          {"main/prog.txt", prog_text},
          {"kestrin-update.rec", "<record>"},
          {"kestrin-update.lock", "<lock>"}}},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.program);
      make_working_folder(model);
      std::map<std::string, std::string> expected = contents("w");
      for (const auto& file : run.written) expected[file.first] = file.second;
      ProgramRun ran = run_program(run.program, "-C w");
      EXPECT_EQ(ran.status, run.status);
      EXPECT_EQ(ran.out, console(run.out));
      EXPECT_EQ(ran.err, console(run.err));
      EXPECT_EQ(contents("w"), expected);
    }
  }
}

TEST_F(CalculatorModel, ZembriksBoxNamesTheModelsTextVariables) {
  write_file("ti89sync.ini", "calculator=v200\n");
  write_file("a.89t", variable_file("main", " a" + bytes({0})));
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, "[Error!] No .v2t files found in current directory.\n"));
  EXPECT_EQ(tree(), (std::vector<std::string>{"a.89t", "ti89sync.ini"}));
}

// One line a run names the variable files of other models, the first by
// name with the setting that converts it; it changes no exit status.
TEST_F(CalculatorModel, KestrinUpdateNamesOtherModelsFilesOnceARun) {
  const struct {
    const char* what;
    std::vector<std::string> files;  // in the working folder
    std::string settings;
    std::string ignored;
    std::string line;
  } cases[] = {
      {"none", {"notes.a.89t", "b.89p", "c.89g", "d.txt"}, "", "", ""},
      {"one program",
       {"notes.a.89t", "game.9XP"},
       "",
       "",
       "kestrin-update: game.9XP is a variable file of the TI-92 Plus, not of the TI-89 that "
       "this folder is set for, so it is not converted; the line calculator=ti92plus in "
       "ti89sync.ini converts it.\n"},
      {"several, of two models",
       {"notes.z.9xt", "notes.a.v2t", "b.89t", "c.9xp", "d.v2p"},
       "calculator=ti92plus\n",
       "",
       "kestrin-update: b.89t and 2 more variable files are not of the TI-92 Plus that this "
       "folder is set for, so they are not converted; the line calculator=ti89 in ti89sync.ini "
       "converts those of the TI-89.\n"},
      {"two, one ignored, one a group",
       {"notes.a.9xt", "notes.b.9xt", "all.9xg"},
       "",
       "notes.b.*\n",
       "kestrin-update: all.9xg and 1 more variable file are not of the TI-89 that this folder "
       "is set for, so they are not converted; the line calculator=ti92plus in ti89sync.ini "
       "converts those of the TI-92 Plus.\n"},
      {"two of the same model",
       {"a.v2t", "b.v2p"},
       "",
       "",
       "kestrin-update: a.v2t and 1 more variable file are not of the TI-89 that this folder is "
       "set for, so they are not converted; the line calculator=v200 in ti89sync.ini converts "
       "those of the Voyage 200.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("w");
    make_dir("w/x.9xt");  // a folder, not a variable file
    for (const std::string& file : c.files)
      write_file("w/" + file, variable_file("notes", " a" + bytes({0})));
    if (!c.settings.empty()) write_file("w/ti89sync.ini", c.settings);
    if (!c.ignored.empty()) write_file("w/.kestrin-ignore", c.ignored);
    ProgramRun dry = run_program("kestrin-update", "-n -C w");
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, console(c.line));
    ProgramRun ran = run_program("kestrin-update", "-q -C w");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, console(c.line));
    ProgramRun again = run_program("kestrin-update", "-C w");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, console(c.line + "kestrin-update: nothing to convert.\n"));
  }
}

}  // namespace
