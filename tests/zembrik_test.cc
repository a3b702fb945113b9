// Zembrik as a user runs it: the built program in a folder of its own.
#include "test_support.h"

namespace {

class Zembrik : public ScratchTest {};

// zembrik_run searches for "*" plus the text extension first. Only that search complains when
// nothing matches, and the message drops the leading "*" of the pattern.
const std::string no_text_files = "[Error!] No .89t files found in current directory.\n";

// zembrik_run returns 0 on every path, so a run that only shows a box still exits with status 0.
TEST_F(Zembrik, EmptyFolderShowsOneBoxAndWritesNothing) {
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(showed_boxes(run, no_text_files));
  EXPECT_TRUE(tree().empty());
}

// An empty text search returns 0 rather than -1, so the program pass still runs after the box.
TEST_F(Zembrik, ProgramFilesAloneComeAfterTheBox) {
  write_file("prog.89p", variable_file("main", " a" + bytes({13, 0})));
  // The sub-folder comes from the folder recorded inside the file, "games" here, not from the file
  // name.
  write_file("other.89p", variable_file("games", bytes({0})));
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, no_text_files));
  EXPECT_EQ(read_file("main/prog.txt"), "a\r\n" + empty_program_notice);
  EXPECT_EQ(read_file("games/other.txt"), "");
}

TEST_F(Zembrik, TextVariablesComeBeforeProgramFiles) {
  // Both write main/x.txt: the program file, converted last, wins.
  write_file("main.x.89t", variable_file("main", " from text" + bytes({0})));
  write_file("x.89p", variable_file("main", " from program" + bytes({0})));
  write_file("main.y.89t", variable_file("main", " y" + bytes({0})));
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  // Both searches find files, so neither one shows a box.
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(read_file("main/x.txt"), "from program" + tokenized_program_notice);
  EXPECT_EQ(read_file("main/y.txt"), "y");
  EXPECT_EQ(tree(), (std::vector<std::string>{"main.x.89t", "main.y.89t", "main/", "main/x.txt",
                                              "main/y.txt", "x.89p"}));
}

// Opening the folder counts as fatal: convert_matches returns -1, the program pass never starts,
// and no "main" folder is made.
TEST_F(Zembrik, FolderNamedLikeAVariableFileEndsTheRun) {
  make_dir("x.89t");
  write_file("p.89p", variable_file("main", " a" + bytes({0})));
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, "[Error!] Unable to open 'x.89t' for reading.\n"));
  EXPECT_FALSE(exists("main"));
}

// The fatal file is met only in the second pass, so every text file is converted before it.
TEST_F(Zembrik, FatalProgramFileComesAfterACompleteTextPass) {
  write_file("a.t.89t", variable_file("a", " t" + bytes({0})));
  write_file("a.u.89t", variable_file("a", " u" + bytes({0})));
  make_dir("z.89p");
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, "[Error!] Unable to open 'z.89p' for reading.\n"));
  EXPECT_EQ(read_file("a/t.txt"), "t");
  EXPECT_EQ(read_file("a/u.txt"), "u");
}

// A plain file already named "main" blocks the sub-folder, and the run ends with nothing written.
TEST_F(Zembrik, FileNamedLikeTheFolderIsAWriteFailure) {
  write_file("main.t.89t", variable_file("main", " t" + bytes({0})));
  write_file("main", "");
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(
      showed_boxes(run,
                   "[Error!] You don't have write permissions to this folder, or something has "
                   "locked main/t.txt, or something. I was unable to open that file for writing. "
                   "Program ending.\n"));
  EXPECT_EQ(tree(), (std::vector<std::string>{"main", "main.t.89t"}));
}

// A refused folder is not fatal, so the loop goes on and the program pass still converts good.89p.
TEST_F(Zembrik, UnusableFolderIsSkippedAndTheNextFileConverted) {
  write_file("bad.89t", variable_file("..", " evil" + bytes({0})));
  write_file("good.89p", variable_file("main", " fine" + bytes({0})));
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(
      run,
      "[Error!] The file 'bad.89t' names the folder '..', which can't be used as a folder "
      "name on this computer. I'm ignoring that file for now.\n"));
  EXPECT_EQ(read_file("main/good.txt"), "fine" + empty_program_notice);
  EXPECT_EQ(tree(), (std::vector<std::string>{"bad.89t", "good.89p", "main/", "main/good.txt"}));
}

// Names as they arrive from a FAT drive: the case does not count in the
// search, while only a lower-case "p" at the end marks a program.
TEST_F(Zembrik, NamesAreFoundWhateverTheirCase) {
  write_file("A.89T", variable_file("main", " upper" + bytes({0})));
  // The upper-case "P" is still found by the search, but the file gets no program notice.
  write_file("B.89P", variable_file("main", " no notice" + bytes({0})));
  write_file("c.89p", variable_file("main", " notice" + bytes({0})));
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(tree(), (std::vector<std::string>{"A.89T", "B.89P", "c.89p", "main/", "main/A.txt",
                                              "main/B.txt", "main/c.txt"}));
  EXPECT_EQ(read_file("main/A.txt"), "upper");
  EXPECT_EQ(read_file("main/B.txt"), "no notice");
  // Of the three files, only c.89p, with its lower-case "p", is given the empty-program notice.
  EXPECT_EQ(read_file("main/c.txt"), "notice" + empty_program_notice);
}

}  // namespace
