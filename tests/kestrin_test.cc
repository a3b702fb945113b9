// Kestrin as the update script runs it: the built program in the working
// folder, beside files.lst.
#include "platform.h"
#include "test_support.h"

namespace {

// Each Kestrin test starts with a folder notes holding a.txt and b.txt, and a variable file
// notes.c.89t for folder notes, which an s entry turns back into notes/c.txt.
class Kestrin : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    make_dir("notes");
    write_file("notes/a.txt", "alpha\n");
    write_file("notes/b.txt", "beta\n");
    write_file("notes.c.89t", variable_file("notes", " gamma" + bytes({13, 0})));
  }
};

TEST_F(Kestrin, ConvertsEachEntryInItsDirection) {
  // A t entry turns a text into a variable file and an s entry turns a variable file into a text.
  // Output follows the list's order.
  write_file("files.lst", "tnotes/a.txt\nsnotes.c.89t\ntnotes/b.txt\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, ""));
  // A t entry prints "Gurdo:" with the bare file name. An s entry prints "Zembrik:" with the
  // quoted file name and a trailing space. The two summaries follow, counting 2 texts and 1
  // variable.
  EXPECT_EQ(run.out, console("Gurdo: a.txt\nZembrik: 'notes.c.89t' \nGurdo: b.txt\n" +
                             texts_summary(2) + variables_summary(1)));
  // The variable file is named folder.name.89t in the starting folder. Its text gains a leading
  // space and its line end becomes a CR, so "alpha\n" is stored as " alpha\r".
  EXPECT_EQ(read_file("notes.a.89t"), written_file("notes", "a", " alpha\r"));
  EXPECT_EQ(read_file("notes.b.89t"), written_file("notes", "b", " beta\r"));
  EXPECT_EQ(read_file("notes/c.txt"), "gamma\r\n");
  // After a run that finishes, the list is left in place but emptied, so a later run converts
  // nothing again.
  EXPECT_EQ(read_file("files.lst"), "");
}

TEST_F(Kestrin, ListFormsThatReadAlike) {
  const std::string lists[] = {
      "tnotes/a.txt\nsnotes.c.89t",              // no line end after the last entry
      "tnotes/a.txt\r\nsnotes.c.89t\r\n",        // CR LF
      "\n\ntnotes/a.txt\n\n\nsnotes.c.89t\n\n",  // empty lines
      "tnotes/a.txt\nsanything/notes.c.89t\n",   // an s entry keeps what follows the '/'
  };
  // Each list is written afresh over the one the previous run emptied, and must give the same two
  // conversions and the same output.
  for (const std::string& list : lists) {
    write_file("files.lst", list);
    ProgramRun run = run_program("kestrin");
    EXPECT_EQ(run.out, console("Gurdo: a.txt\nZembrik: 'notes.c.89t' \n" + texts_summary(1) +
                               variables_summary(1)))
        << list;
    EXPECT_EQ(read_file("files.lst"), "") << list;
  }
}

TEST_F(Kestrin, EmptyListsConvertNothing) {
  // A list that is empty or holds only line ends prints nothing_converted and shows no box, yet is
  // still emptied.
  for (const std::string list : {"", "\n\n\r\n"}) {
    write_file("files.lst", list);
    ProgramRun run = run_program("kestrin");
    EXPECT_EQ(run.out, console(nothing_converted));
    EXPECT_TRUE(showed_boxes(run, ""));
    EXPECT_EQ(read_file("files.lst"), "");
  }
}

// A program beside a text makes its entry skip silently, while a name of more than 8 letters skips
// with a box. Neither appears in the output or the counts, and no notes.a.89t is written.
TEST_F(Kestrin, SkippedEntriesAreNeitherPrintedNorCounted) {
  write_file("notes/a.89p", "");  // a program beside a.txt
  write_file("notes/toolongname.txt", "x");
  write_file("files.lst", "tnotes/a.txt\ntnotes/toolongname.txt\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console(nothing_converted));
  EXPECT_TRUE(showed_boxes(
      run,
      "[Plovane is complaining!] The file name 'toolongname.txt' (toolongname without the "
      "extension) in 'notes' is > 8 letters long. Perhaps you want to shorten it for the "
      "TI-89? I'm ignoring it for now.\n"));
  EXPECT_FALSE(exists("notes.a.89t"));
}

// A long folder name only skips its own entry. The s entry after it is still converted, and the
// text summary is left out because no text was converted.
TEST_F(Kestrin, LongFolderIsRefusedByTheConversion) {
  make_dir("longfolder");
  write_file("longfolder/x.txt", "x");
  write_file("files.lst", "tlongfolder/x.txt\nsnotes.c.89t\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Zembrik: 'notes.c.89t' \n" + variables_summary(1)));
  EXPECT_TRUE(showed_boxes(
      run,
      "[Plovane is complaining!] The folder name 'longfolder' is > 8 letters long. Perhaps "
      "you want to shorten it for the TI-89? I'm ignoring it for now.\n"));
}

// The message for an unknown letter has no line end, so the next entry's line runs straight onto
// it. The entry is not counted.
TEST_F(Kestrin, UnknownEntryLetterIsReportedWithoutALineEnd) {
  write_file("files.lst", "xnotes/a.txt\nsnotes.c.89t\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Unknown file-type x for file a.txt.Zembrik: 'notes.c.89t' \n" +
                             variables_summary(1)));
}

// The backslash leaves the t entry with no '/' and so no folder. The run stops there with status
// 0: the first s entry was converted, yet no summary is printed, the last entry is not reached,
// and the list is deleted rather than emptied.
TEST_F(Kestrin, TextEntryWithoutFolderDeletesTheList) {
  write_file("files.lst", "snotes.c.89t\ntnotes\\a.txt\nsnotes.c.89t\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console("Zembrik: 'notes.c.89t' \n"));
  EXPECT_TRUE(showed_boxes(
      run,
      "[Error!] Error: Folder is NULL for a text file. (Report this please, unless you "
      "broke the python script or something.)\n"));
  EXPECT_FALSE(exists("files.lst"));
}

// Without files.lst, only the box appears. The exit status is still 0 and the tree is left exactly
// as SetUp made it.
TEST_F(Kestrin, MissingListShowsItsBoxAndTouchesNothing) {
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(showed_boxes(
      run,
      "[Error] I can't find files.lst, which is supposed to tell me what files to do what "
      "with. You shouldn't run Kestrin directly, run the update script instead.\n"));
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"notes.c.89t", "notes/", "notes/a.txt", "notes/b.txt"}));
}

// A list that cannot be emptied would have its entries converted again by a
// later run, over newer edits: the box says so, the summary still comes.
TEST_F(Kestrin, ListThatCannotBeEmptiedIsSaid) {
  // A folder standing at files.lst.ti89tmp makes emptying the list fail, so files.lst keeps its
  // entry while the conversion and its summary still happen.
  write_file("files.lst", "tnotes/a.txt\n");
  make_dir("files.lst.ti89tmp");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Gurdo: a.txt\n" + texts_summary(1)));
  EXPECT_TRUE(showed_boxes(
      run,
      "[Error!] You don't have write permissions to this folder, or something has locked "
      "files.lst, or something. I was unable to open that file for writing. Program "
      "ending.\n"));
  EXPECT_EQ(read_file("files.lst"), "tnotes/a.txt\n");
}

TEST_F(Kestrin, LongLinesAreCut) {
  // 130 characters: the first 128 make an entry with a cut path, the 129th is
  // lost, the 130th is an entry of its own with an empty name.
  std::string line = "q" + std::string(126, 'p') + "EFZ";
  write_file("files.lst", line + "\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Unknown file-type q for file " + std::string(126, 'p') +
                             "E.Unknown file-type Z for file ." + nothing_converted));
}

// Failing to open missing.89t stops the list. notes/b.txt, notes.c.89t and the line x are never
// reached, the summary counts only a.txt, and the list is still emptied.
TEST_F(Kestrin, FatalResultStopsTheListButKeepsTheSummary) {
  write_file("files.lst", "tnotes/a.txt\nsmissing.89t\ntnotes/b.txt\nsnotes.c.89t\nx\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Gurdo: a.txt\n" + texts_summary(1)));
  EXPECT_TRUE(showed_boxes(run, "[Error!] Unable to open 'missing.89t' for reading.\n"));
  EXPECT_FALSE(exists("notes.b.89t"));
  EXPECT_FALSE(exists("notes/c.txt"));
  EXPECT_EQ(read_file("files.lst"), "");
}

// The folder is the part before the first '/', and the name keeps every later slash. "sub/y.txt"
// is skipped silently because sub/y.89p sits beside it, "sub/x.txt" is refused with a box, and
// only a.txt is converted.
TEST_F(Kestrin, TextEntryNameKeepsTheLaterSlashes) {
  make_dir("notes/sub");
  write_file("notes/sub/x.txt", "x");
  write_file("notes/sub/y.txt", "y");
  write_file("notes/sub/y.89p", "");  // the program beside it comes first: skipped
  write_file("files.lst", "tnotes/sub/y.txt\ntnotes/sub/x.txt\ntnotes/a.txt\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Gurdo: a.txt\n" + texts_summary(1)));
  EXPECT_TRUE(showed_boxes(run,
                           "[Plovane is complaining!] The file name 'sub/x.txt' (sub/x without "
                           "the extension) in 'notes' holds a folder part, which a TI-89 variable "
                           "name can't. I'm ignoring it for now.\n"));
}

// A folder that does not exist ("gone") and an empty folder part ("/a.txt") both stop the list.
// This holds even though a.txt lies in the starting folder, and the box quotes the entry without
// its letter.
TEST_F(Kestrin, FolderThatCannotBeEnteredIsFatal) {
  write_file("a.txt", "in the starting folder");
  const std::string entries[] = {"tgone/a.txt", "t/a.txt"};
  for (const std::string& entry : entries) {
    write_file("files.lst", "tnotes/b.txt\n" + entry + "\ntnotes/a.txt\n");
    ProgramRun run = run_program("kestrin");
    EXPECT_EQ(run.out, console("Gurdo: b.txt\n" + texts_summary(1))) << entry;
    EXPECT_TRUE(
        showed_boxes(run, "[Error!] Unable to open '" + entry.substr(1) + "' for reading.\n"));
    EXPECT_EQ(read_file("files.lst"), "");
    EXPECT_FALSE(exists("notes.a.89t"));
  }
  // Across both runs only notes.b.89t was written. No variable file exists for a.txt under any
  // folder name.
  EXPECT_EQ(tree(), (std::vector<std::string>{"a.txt", "files.lst", "notes.b.89t", "notes.c.89t",
                                              "notes/", "notes/a.txt", "notes/b.txt"}));
}

// A dot joins the folder to the name in a variable file's name: a folder
// whose name holds one, hidden folders among them, stops the list as a
// folder that cannot be entered does, and nothing is written for it.
TEST_F(Kestrin, FolderWithADotStopsTheList) {
  // Each folder stays on disk for the next pass. The tree at the end shows that neither one
  // received a variable file.
  for (const std::string folder : {"my.notes", ".hidden"}) {
    make_dir(folder);
    write_file(folder + "/a.txt", "in a folder with a dot\n");
    write_file("files.lst", "tnotes/b.txt\nt" + folder + "/a.txt\ntnotes/a.txt\n");
    ProgramRun run = run_program("kestrin");
    EXPECT_EQ(run.out, console("Gurdo: b.txt\n" + texts_summary(1))) << folder;
    EXPECT_TRUE(showed_boxes(run, "[Error!] Unable to open '" + folder + "/a.txt' for reading.\n"))
        << folder;
    EXPECT_EQ(read_file("files.lst"), "") << folder;
  }
  EXPECT_EQ(tree(), (std::vector<std::string>{".hidden/", ".hidden/a.txt", "files.lst", "my.notes/",
                                              "my.notes/a.txt", "notes.b.89t", "notes.c.89t",
                                              "notes/", "notes/a.txt", "notes/b.txt"}));
}

}  // namespace

namespace {

// The starting folder "work" lies inside the scratch folder, so that what
// climbs out of it can be seen.
class KestrinClimbing : public ScratchTest {
 protected:
  // The three x.txt files have different contents, so a read or a written file shows which folder
  // the program reached.
  void SetUp() override {
    ScratchTest::SetUp();
    write_file("x.txt", "in the parent");
    make_dir("work/notes");
    write_file("work/x.txt", "in the starting folder");
    write_file("work/notes/x.txt", "in notes");
    // ASSERT stops the test if the change fails, so no run starts from the scratch folder instead
    // of work.
    ASSERT_EQ(change_dir("work"), 0);
  }
};

TEST_F(KestrinClimbing, EntriesThatLeaveTheStartingFolderStopTheList) {
  // The folder parts "..", "." and "../." and folders holding a backslash or a colon are each
  // treated as a folder that cannot be entered.
  std::vector<std::string> fatal_entries = {"t../x.txt", "t./x.txt", "t.././x.txt", "ta\\b/x.txt",
                                            "ta:b/x.txt"};
  for (const std::string& entry : fatal_entries) {
    // In each pass, notes/x.txt before the bad entry is converted again, and the one after it is
    // never reached.
    write_file("files.lst", "tnotes/x.txt\n" + entry + "\ntnotes/x.txt\n");
    ProgramRun run = run_program("kestrin");
    EXPECT_EQ(run.out, console("Gurdo: x.txt\n" + texts_summary(1))) << entry;
    EXPECT_TRUE(
        showed_boxes(run, "[Error!] Unable to open '" + entry.substr(1) + "' for reading.\n"))
        << entry;
    EXPECT_EQ(read_file("files.lst"), "") << entry;
  }
  // The name climbs out too: reading there is harmless, writing is refused.
  write_file("files.lst", "tnotes/../../x.txt\ns../../x.89t\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console(nothing_converted));
  EXPECT_TRUE(showed_boxes(run,
                           "[Plovane is complaining!] The file name '../../x.txt' (../../x "
                           "without the extension) in 'notes' holds a folder part, which a TI-89 "
                           "variable name can't. I'm ignoring it for now.\n"
                           "[Error!] Unable to open '../x.89t' for reading.\n"));
  // Going back to the scratch folder lets the tree cover the parent. Only work/notes.x.89t was
  // written, and nothing outside work.
  ASSERT_EQ(change_dir(scratch.c_str()), 0);
  std::vector<std::string> expected = {"work/",       "work/files.lst",   "work/notes.x.89t",
                                       "work/notes/", "work/notes/x.txt", "work/x.txt",
                                       "x.txt"};
  EXPECT_EQ(tree(), expected);
}

#ifndef _WIN32
// A sub-folder that links elsewhere, even to the parent, is the user's own
// choice: its text is read through it, and its variable file lands in the
// starting folder, never beside the link's target.
TEST_F(KestrinClimbing, LinkedFolderIsReadThroughAndWrittenHere) {
  // up is a link from work to the scratch folder, so the t entry up/x.txt reads the parent's
  // x.txt.
  symlink_dir("..", "up");
  write_file("files.lst", "tup/x.txt\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.out, console("Gurdo: x.txt\n" + texts_summary(1)));
  EXPECT_TRUE(showed_boxes(run, ""));
  // The variable file takes the folder name up and the parent's text, and it is written in work.
  EXPECT_EQ(read_file("up.x.89t"), written_file("up", "x", " in the parent"));
  ASSERT_EQ(change_dir(scratch.c_str()), 0);
  // The tree shows up.x.89t inside work and the link itself as up@, with no new file in the
  // scratch folder.
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"work/", "work/files.lst", "work/notes/", "work/notes/x.txt",
                                      "work/up.x.89t", "work/up@", "work/x.txt", "x.txt"}));
}
#endif

}  // namespace
