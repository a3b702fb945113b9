// The command line of the four programs, one table for all: each option, the
// wrong ones and none, each run checked for its output, its status and what
// it did to the working folder and to the folder beside it.
#include <filesystem>
#include <map>

#include "test_support.h"

namespace {

// Every program works in "a", beside an identical "b" that -C ../b names.
// Each fixture gives every program work to do: an edited text, its variable
// file, a new text and a change list.
void make_fixture(const std::string& folder) {
  make_dir(folder + "/notes");
  write_file(folder + "/notes/todo.txt", "pc edit\n");
  // new.txt has no variable file yet, so plovane and kestrin-update each have one text to convert
  // from this fixture.
  write_file(folder + "/notes/new.txt", "new\n");
  // In step with notes/todo.txt: what plovane writes from it.
  write_file(folder + "/notes.todo.89t", written_file("notes", "todo", " pc edit\r"));
  write_file(folder + "/files.lst", "tnotes/todo.txt\n");
}

// The fixture after a run of |program| without options.
std::map<std::string, std::string> after_run(const std::string& program) {
  // The expected tree is built from the same fixture in a folder "expected" under the current
  // folder; check calls this while still in the scratch folder, so "a" and "b" are not touched.
  make_fixture("expected");
  if (program == "zembrik") {
    // zembrik turns the variable file back into its text: the line " pc edit\r" of the fixture
    // comes out as "pc edit\r\n".
    write_file("expected/notes/todo.txt", "pc edit\r\n");
  } else if (program == "plovane") {
    write_file("expected/dirlist.txt", console("notes\n"));
    // These are the same bytes the fixture already holds: plovane rewrites the variable file from
    // a text that was in step with it.
    write_file("expected/notes.todo.89t", written_file("notes", "todo", " pc edit\r"));
    write_file("expected/notes.new.89t", written_file("notes", "new", " new\r"));
  } else if (program == "kestrin") {
    write_file("expected/notes.todo.89t", written_file("notes", "todo", " pc edit\r"));
    // kestrin empties its change list once it has converted every entry.
    write_file("expected/files.lst", "");
  } else {
    // The first run finds todo.txt and its variable file in step and
    // converts the new text alone; the change list is kestrin's alone.
    write_file("expected/notes.new.89t", written_file("notes", "new", " new\r"));
    write_file("expected/kestrin-update.rec", "");
    write_file("expected/kestrin-update.lock", "");
  }
  // The map is read before the folder is removed, so the next row starts without an "expected"
  // folder left over.
  std::map<std::string, std::string> files = contents("expected");
  std::filesystem::remove_all("expected");
  return files;
}

// Every usage text holds these lines; version_option is appended after any program's own options,
// so it always ends the option list.
const std::string common_options =
    "  -C, --directory=DIR  work in the folder DIR, not in the current one\n"
    "  -h, --help           print this help and end\n";
const std::string version_option =
    "  -V, --version        print the version and end\n"
    "\n"
    "Settings: the file ti89sync.ini of the working folder, read by all four programs.\n"
    "  charset = utf-8       texts are UTF-8: each character becomes the calculator's own\n"
    "  charset = calculator  (the default) texts pass byte for byte; ->, <=, >=, !=, PI,\n"
    "                        sqrt and - stand for seven calculator characters\n";

// The text is compared byte for byte with the output of -h and appended to every refusal row; any
// name other than the first three gets kestrin-update's text.
std::string usage(const std::string& program) {
  if (program == "zembrik") {
    return "Usage: zembrik [OPTION]...\n"
           "Turns every .89t file, then every .89p file, of the working folder into a text "
           "file in\nthe sub-folder named after the calculator folder that the file records.\n\n" +
           common_options + version_option;
  }
  if (program == "plovane") {
    return "Usage: plovane [OPTION]...\n"
           "Turns every *.txt file of every sub-folder of the working folder into a .89t file "
           "in\nthe working folder (notes/todo.txt becomes notes.todo.89t), after listing the\n"
           "sub-folders into dirlist.txt.\n\n" +
           common_options + version_option;
  }
  if (program == "kestrin") {
    return "Usage: kestrin [OPTION]...\n"
           "Converts exactly the files that the change list files.lst of the working folder "
           "names,\neach in the direction of its entry letter (t: a text, s: a variable file), "
           "then empties\nthe list and prints a summary. An update script writes the list.\n\n" +
           common_options + version_option;
  }
  return "Usage: kestrin-update [OPTION]...\n"
         "Run in the working folder, where the variable files lie beside the sub-folders of "
         "texts.\nFinds the texts (*.txt in every sub-folder) and the variable files (*.89t, "
         "*.89p) that\nchanged since the last run, converts each to its other side, and records "
         "the new state in\nkestrin-update.rec. Every file that a run replaces is kept in "
         ".kbackup/<run>/: the newest\nversion of each file for good, all of them for the last 20 "
         "runs unless --keep says\notherwise. Files that .kestrin-ignore names (one pattern a "
         "line, * and ?) are passed over.\nEach text and program in a group file (*.89g) is "
         "watched as a variable file is, and\nconverted to its text; a group file itself is never "
         "written.\n\n" +
         common_options +
         "  -n, --dry-run        print the change list; convert nothing and record nothing\n"
         "  -q, --quiet          print only problems: no progress, no summary\n"
         "      --keep=N         keep the backups of the last N runs\n"
         "      --list-backups [PATH]\n"
         "                       list the versions kept in .kbackup (of PATH), newest first\n"
         "      --restore PATH [RUN]\n"
         "                       put the newest kept version of PATH (or the one of RUN) back\n" +
         version_option +
         "\nExit status: 0 everything is in step; 1 something stays out of step (a conflict, a "
         "name\nthe calculator cannot take, a file that was not converted, an edit made during "
         "the run);\n2 an error (a record that cannot be read or written, another run in this "
         "folder, a folder\nwith nothing to keep in step, a version that cannot be restored, a "
         "wrong option or\nti89sync.ini); 128 and the signal's number when it was stopped (130 "
         "for Ctrl-C): run it\nagain to go on.\n";
}

// What a run did to the folders: nothing, the work of a run without options
// in "a" (the current folder) or in "b", or only taking the lock in "a".
enum Worked { NOWHERE, IN_A, IN_B, LOCKED_A };

// What a row expects on the standard streams; "$usage" stands for the
// program's usage, "$name" for its name.
struct OptionCase {
  const char* arguments;
  // The exit status the run must end with.
  int status;
  // Expected standard output; "$usage" and "$name" in it are replaced by expand before comparing.
  const char* out;
  const char* err;
  // Which of the folders "a" and "b" the run may change, and how.
  Worked worked;
};

// Each pass searches again from the start, which ends only because neither replacement holds a
// token; for zembrik, "$name: unknown option '-x'\n$usage" becomes "zembrik: unknown option
// '-x'\n" followed by its usage.
std::string expand(std::string text, const std::string& program) {
  for (size_t at; (at = text.find("$usage")) != std::string::npos;)
    text.replace(at, 6, usage(program));
  for (size_t at; (at = text.find("$name")) != std::string::npos;) text.replace(at, 5, program);
  return text;
}

// The rows that every program shares.
const OptionCase common_cases[] = {
    {"-h", 0, "$usage", "", NOWHERE},
    {"--help", 0, "$usage", "", NOWHERE},
    {"-V", 0, "$name 1.0.0\n", "", NOWHERE},
    {"--version", 0, "$name 1.0.0\n", "", NOWHERE},
    {"-hV", 0, "$usage", "", NOWHERE},
    {"-C ../b --help", 0, "$usage", "", NOWHERE},
    {"--bogus", 2, "", "$name: unknown option '--bogus'\n$usage", NOWHERE},
    {"-x", 2, "", "$name: unknown option '-x'\n$usage", NOWHERE},
    {"--help -x", 2, "", "$name: unknown option '-x'\n$usage", NOWHERE},
    {"--he", 2, "", "$name: unknown option '--he'\n$usage", NOWHERE},
    {"--help=yes", 2, "", "$name: option '--help=yes' takes no value\n$usage", NOWHERE},
    {"stray", 2, "", "$name: unexpected argument 'stray'\n$usage", NOWHERE},
    {"-", 2, "", "$name: unexpected argument '-'\n$usage", NOWHERE},
    {"-- --help", 2, "", "$name: unexpected argument '--help'\n$usage", NOWHERE},
    {"-C", 2, "", "$name: option '-C' needs a folder\n$usage", NOWHERE},
    {"--directory", 2, "", "$name: option '--directory' needs a folder\n$usage", NOWHERE},
    {"-C missing", 2, "",
     "$name: cannot work in 'missing': no folder of that name can be entered\n", NOWHERE},
    {"-C notes/todo.txt", 2, "",
     "$name: cannot work in 'notes/todo.txt': no folder of that name can be entered\n", NOWHERE},
};

// The rows of the three converters.
const OptionCase converter_cases[] = {
    {"-n", 2, "", "$name: unknown option '-n'\n$usage", NOWHERE},
    {"--dry-run", 2, "", "$name: unknown option '--dry-run'\n$usage", NOWHERE},
    {"-q", 2, "", "$name: unknown option '-q'\n$usage", NOWHERE},
    {"--keep=3", 2, "", "$name: unknown option '--keep=3'\n$usage", NOWHERE},
    {"--list-backups", 2, "", "$name: unknown option '--list-backups'\n$usage", NOWHERE},
    {"--restore notes/todo.txt", 2, "", "$name: unknown option '--restore'\n$usage", NOWHERE},
};

// What a run without options prints, in "a" or, through -C, in "b".
struct RunOutput {
  const char* program;
  const char* out;
  const char* err;
};
// The outputs of a run in "a" and of a run in "b" are the same, because the two fixtures are
// identical.
const RunOutput run_outputs[] = {
    {"zembrik", "", ""},
    {"plovane", "", ""},
    {"kestrin", "Gurdo: todo.txt\n", ""},
    {"kestrin-update", "Gurdo: notes/new.txt\n",
     "kestrin-update: first run: 1 pair found in step on both sides, not converted.\n"},
};

// The output of |program|, with its path as messages show it.
std::string run_out(const std::string& program) {
  for (const RunOutput& output : run_outputs) {
    if (output.program == program)
      return shown_path(output.out) + (output.out[0] ? texts_summary(1) : std::string());
  }
  return "";
}

// Only kestrin-update writes on the error stream here, to report the pair it found in step on its
// first run.
std::string run_err(const std::string& program) {
  for (const RunOutput& output : run_outputs) {
    if (output.program == program) return output.err;
  }
  return "";
}

class Options : public ScratchTest {
 protected:
  // Runs |program| with each row in fresh folders and checks all of it.
  void check(const std::string& program, const OptionCase& row, const std::string& out,
             const std::string& err) {
    // A test loops over many rows, so each failure is labelled with the program and its arguments.
    SCOPED_TRACE(program + " " + row.arguments);
    // An earlier row left the current folder inside "a", so the scratch folder is entered again
    // before both folders are rebuilt afresh.
    std::filesystem::current_path(scratch);
    std::filesystem::remove_all("a");
    std::filesystem::remove_all("b");
    make_fixture("a");
    make_fixture("b");
    // The snapshot is taken before the run; "b" is built from the same fixture, so the same map
    // also describes "b" untouched.
    std::map<std::string, std::string> untouched = contents("a");
    // after_run must run here, in the scratch folder, because it writes its "expected" folder
    // relative to the current folder.
    std::map<std::string, std::string> worked = after_run(program);
    // The program runs inside "a", so "-C ../b" reaches the sibling folder.
    std::filesystem::current_path("a");
    ProgramRun run = run_program(program, row.arguments);
    std::filesystem::current_path(scratch);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, console(out));
    EXPECT_EQ(run.err, console(err));
    // This is the tree for rows that only take kestrin-update's lock: the fixture plus the lock
    // file.
    std::map<std::string, std::string> locked = untouched;
    locked["kestrin-update.lock"] = "<lock>";
    // A run that worked in "b" must leave "a" exactly as it was.
    EXPECT_EQ(contents("a"), row.worked == IN_A       ? worked
                             : row.worked == LOCKED_A ? locked
                                                      : untouched);
    // Only an IN_B row may change "b"; rows that lock "a" leave "b" alone as well.
    EXPECT_EQ(contents("b"), row.worked == IN_B ? worked : untouched);
  }

  // The count is passed because the table arrives as a pointer; out and err are expanded for each
  // program.
  void check_table(const std::string& program, const OptionCase* rows, size_t count) {
    for (size_t at = 0; at < count; ++at) {
      check(program, rows[at], expand(rows[at].out, program), expand(rows[at].err, program));
    }
  }

  // The rows that run the program: none, and each form of -C.
  void check_runs(const std::string& program) {
    // "-C .. -C b" shows a second -C taken from where the first one led, ending at ../b; "--" ends
    // the options with nothing after it, so the run stays in "a".
    const OptionCase runs[] = {
        {"", 0, "", "", IN_A},
        {"-C ../b", 0, "", "", IN_B},
        {"--directory=../b", 0, "", "", IN_B},
        {"--directory ../b", 0, "", "", IN_B},
        {"-C .. -C b", 0, "", "", IN_B},
        {"--", 0, "", "", IN_A},
    };
    // Every row of this table expects the same output, since "a" and "b" hold the same fixture.
    for (const OptionCase& row : runs) check(program, row, run_out(program), run_err(program));
  }
};

const char* const programs[] = {"zembrik", "plovane", "kestrin", "kestrin-update"};

TEST_F(Options, EveryProgramTakesTheCommonOptions) {
  for (const char* program : programs) {
    // The row count comes from sizeof, so rows added to common_cases are checked without further
    // edits.
    check_table(program, common_cases, sizeof common_cases / sizeof common_cases[0]);
    check_runs(program);
  }
}

TEST_F(Options, TheConvertersTakeNoOtherOption) {
  for (const char* program : {"zembrik", "plovane", "kestrin"})
    check_table(program, converter_cases, sizeof converter_cases / sizeof converter_cases[0]);
}

TEST_F(Options, KestrinUpdateListsOrKeepsQuiet) {
  const std::string listed = "tnotes/new.txt\n";
  // The first-run message stays on the error stream during a dry run; -q silences it, as the "-nq"
  // row expects.
  const std::string first_run = run_err("kestrin-update");
  // These rows need their own struct because their out and err are std::string values built at run
  // time.
  struct {
    const char* arguments;
    int status;
    std::string out;
    std::string err;
    Worked worked;
  } rows[] = {
      {"-n", 0, listed, first_run, NOWHERE},
      {"--dry-run", 0, listed, first_run, NOWHERE},
      {"-n -C ../b", 0, listed, first_run, NOWHERE},
      {"-q", 0, "", "", IN_A},
      {"--quiet", 0, "", "", IN_A},
      {"-q -C ../b", 0, "", "", IN_B},
      {"-nq", 0, listed, "", NOWHERE},
      {"-qnC../b", 0, listed, "", NOWHERE},
      {"-n --quiet", 0, listed, "", NOWHERE},
      {"--dry-run=yes", 2, "", "kestrin-update: option '--dry-run=yes' takes no value\n$usage",
       NOWHERE},
      {"-q --keep 3", 0, "", "", IN_A},
      {"-q --keep=1", 0, "", "", IN_A},
      {"--keep", 2, "", "kestrin-update: option '--keep' needs a number of runs\n$usage", NOWHERE},
      {"--keep=0", 2, "",
       "kestrin-update: option '--keep' takes a number of runs from 1 on, not '0'\n$usage",
       NOWHERE},
      {"--keep x -n", 2, "",
       "kestrin-update: option '--keep' takes a number of runs from 1 on, not 'x'\n$usage",
       NOWHERE},
  };
  for (const auto& row : rows) {
    // The case's own out and err stay empty; the row's expectations go to check as separate
    // arguments, and only err is expanded because listed holds no token.
    OptionCase option_case = {row.arguments, row.status, "", "", row.worked};
    check("kestrin-update", option_case, row.out, expand(row.err, "kestrin-update"));
  }
}

// The backup folder's options take the lock, even where nothing is kept,
// and the words right after them; a word beyond those is refused as always.
TEST_F(Options, KestrinUpdateListsAndRestoresBackups) {
  const std::string todo = shown_path("notes/todo.txt");
  // Every refused --restore row without a run number expects this same message.
  const std::string not_kept =
      "kestrin-update: no version of " + todo + " is kept in .kbackup; nothing was changed.\n";
  // There is no out column: every row of this test expects nothing on standard output.
  struct {
    const char* arguments;
    int status;
    std::string err;
    Worked worked;
  } rows[] = {
      {"--list-backups", 0, "kestrin-update: nothing is kept in .kbackup.\n", LOCKED_A},
      {"--list-backups notes/todo.txt", 0,
       "kestrin-update: nothing of " + todo + " is kept in .kbackup.\n", LOCKED_A},
      {"--list-backups=notes/todo.txt -q", 0,
       "kestrin-update: nothing of " + todo + " is kept in .kbackup.\n", LOCKED_A},
      {"--restore notes/todo.txt", 2, not_kept, LOCKED_A},
      {"--restore=notes/todo.txt --keep 2", 2, not_kept, LOCKED_A},
      {"-q --restore notes/todo.txt 3", 2,
       "kestrin-update: no version of " + todo +
           " from the run 3 is kept in .kbackup; nothing was changed.\n",
       LOCKED_A},
      {"--restore", 2, "kestrin-update: option '--restore' needs the path of a file\n$usage",
       NOWHERE},
      {"--restore -q notes/todo.txt", 2,
       "kestrin-update: option '--restore' needs the path of a file\n$usage", NOWHERE},
      {"--restore notes/todo.txt 3 4", 2, "kestrin-update: unexpected argument '4'\n$usage",
       NOWHERE},
      {"--list-backups notes stray", 2, "kestrin-update: unexpected argument 'stray'\n$usage",
       NOWHERE},
      {"--list-backups --restore notes/todo.txt", 2,
       "kestrin-update: options --list-backups and --restore cannot be given together\n$usage",
       NOWHERE},
      {"--restore a.txt --restore b.txt", 2,
       "kestrin-update: option '--restore' given too often\n$usage", NOWHERE},
      {"-n --restore notes/todo.txt", 2,
       "kestrin-update: option '--restore' cannot be given with --dry-run\n$usage", NOWHERE},
      {"--list-backups -n", 2,
       "kestrin-update: option '--list-backups' cannot be given with --dry-run\n$usage", NOWHERE},
  };
  for (const auto& row : rows) {
    OptionCase option_case = {row.arguments, row.status, "", "", row.worked};
    // The empty out argument asserts that listing or restoring from an empty .kbackup prints
    // nothing on standard output.
    check("kestrin-update", option_case, "", expand(row.err, "kestrin-update"));
  }
}

}  // namespace
