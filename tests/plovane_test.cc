// Plovane as a user runs it: the built program in a folder of its own.
#include <string.h>

#include "platform.h"
#include "test_support.h"

namespace {

class Plovane : public ScratchTest {};

TEST_F(Plovane, NoSubFoldersConvertsNothing) {
  write_file("loose.txt", "not in a folder");
  ProgramRun run = run_program("plovane");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(tree(), (std::vector<std::string>{"dirlist.txt", "loose.txt"}));
  EXPECT_EQ(read_file("dirlist.txt"), "");
}

TEST_F(Plovane, ListThatCannotBeWrittenEndsTheRun) {
  make_dir("dirlist.txt");
  write_file("dirlist.txt/x.txt", "x");
  ProgramRun run = run_program("plovane");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run,
                           "[Error!] You don't have write permissions to this folder, or "
                           "something has locked dirlist.txt, or something. I was unable to open "
                           "that file for writing. Program ending.\n"));
  EXPECT_EQ(tree(), (std::vector<std::string>{"dirlist.txt/", "dirlist.txt/x.txt"}));
}

TEST_F(Plovane, ConvertsEveryTextOfEveryFolder) {
  for (const char* path : {"A/x.txt", "A/y.txt", "B/x.txt", "B/y.txt"}) {
    make_dir(std::string(path, 1));
    write_file(path, std::string(path) + "\n");
  }
  make_dir("empty");
  write_file("B/readme.md", "not a text file by its name");
  ProgramRun run = run_program("plovane");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(tree(), (std::vector<std::string>{"A.x.89t", "A.y.89t", "A/", "A/x.txt", "A/y.txt",
                                              "B.x.89t", "B.y.89t", "B/", "B/readme.md", "B/x.txt",
                                              "B/y.txt", "dirlist.txt", "empty/"}));
  EXPECT_EQ(read_file("B.y.89t"), written_file("B", "y", " B/y.txt\r"));
  std::string list = read_file("dirlist.txt");
  for (const char* folder : {"A", "B", "empty"})
    EXPECT_NE(list.find(folder + console_line_end), std::string::npos) << list;
  EXPECT_EQ(list.size(), 7 + 3 * console_line_end.size());
}

TEST_F(Plovane, ComplainsAboutLongFolderNamesAndGoesOn) {
  make_dir("abcdefgh");
  write_file("abcdefgh/n.txt", "eight");
  make_dir("abcdefghi");
  write_file("abcdefghi/n.txt", "nine");
  make_dir("a b,c d");  // every byte counts, spaces and commas too
  write_file("a b,c d/n.txt", "seven");
  ProgramRun run = run_program("plovane");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(
      run,
      "[Plovane is complaining!] The folder name 'abcdefghi' is > 8 letters long. Perhaps "
      "you want to shorten it for the TI-89? I'm ignoring it for now.\n"));
  EXPECT_EQ(read_file("abcdefgh.n.89t"), written_file("abcdefgh", "n", " eight"));
  EXPECT_EQ(read_file("a b,c d.n.89t"), written_file("a b,c d", "n", " seven"));
  EXPECT_FALSE(exists("abcdefghi.n.89t"));
}

// A dot joins the folder to the name in a variable file's name, so a folder
// whose name holds one is refused; one whose name begins with a dot is a
// hidden folder (.git, kestrin-update's .kbackup) and is passed over
// without a word, whatever the length of its name.
TEST_F(Plovane, RefusesFoldersWithADotAndPassesHiddenOnesOver) {
  make_dir("my.notes");
  write_file("my.notes/todo.txt", "dotted");
  make_dir(".git");
  write_file(".git/x.txt", "hidden");
  make_dir(".Spotlight-V100");
  write_file(".Spotlight-V100/y.txt", "hidden and long");
  make_dir("notes");
  write_file("notes/a.txt", "a");
  ProgramRun run = run_program("plovane");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run,
                           "[Plovane is complaining!] The folder name 'my.notes' holds a dot, "
                           "which a TI-89 folder name can't: in a variable file's name "
                           "(folder.name.89t) the first dot ends the folder's name. I'm ignoring "
                           "it for now.\n"));
  EXPECT_EQ(tree(),
            (std::vector<std::string>{".Spotlight-V100/", ".Spotlight-V100/y.txt", ".git/",
                                      ".git/x.txt", "dirlist.txt", "my.notes/", "my.notes/todo.txt",
                                      "notes.a.89t", "notes/", "notes/a.txt"}));
}

#ifndef _WIN32  // links, and a ':' in a folder name
// A linked sub-folder is the user's own choice: its texts are converted, and
// the variable files land in the working folder, nothing beside the target.
TEST_F(Plovane, LinkedFoldersAreConvertedIntoTheWorkingFolder) {
  make_dir("outside/real");
  write_file("outside/real/n.txt", "away");
  make_dir("work/notes");
  write_file("work/notes/n.txt", "notes");
  make_dir("work/a:b");  // a name no calculator folder can come back to
  write_file("work/a:b/n.txt", "x");
  symlink_dir("../outside/real", "work/away");
  symlink_dir("notes", "work/same");
  ASSERT_EQ(change_dir("work"), 0);
  ProgramRun run = run_program("plovane");
  EXPECT_TRUE(showed_boxes(run,
                           "[Plovane is complaining!] The folder name 'a:b' can't be used as a "
                           "folder name on this computer. I'm ignoring it for now.\n"));
  ASSERT_EQ(change_dir(".."), 0);
  EXPECT_EQ(tree("outside"), (std::vector<std::string>{"real/", "real/n.txt"}));
  EXPECT_EQ(read_file("work/away.n.89t"), written_file("away", "n", " away"));
  EXPECT_EQ(read_file("work/same.n.89t"), written_file("same", "n", " notes"));
  EXPECT_EQ(read_file("work/notes.n.89t"), written_file("notes", "n", " notes"));
  EXPECT_FALSE(exists("work/a:b.n.89t"));
}
#endif

TEST_F(Plovane, SkipsTextsBesideProgramsAndLongNames) {
  make_dir("f");
  write_file("f/game.txt", "x");
  write_file("f/game.89p", "");
  write_file("f/toolongname.txt", "x");
  write_file("f/ok.txt", "x");
  ProgramRun run = run_program("plovane");
  EXPECT_TRUE(showed_boxes(
      run,
      "[Plovane is complaining!] The file name 'toolongname.txt' (toolongname without the "
      "extension) in 'f' is > 8 letters long. Perhaps you want to shorten it for the "
      "TI-89? I'm ignoring it for now.\n"));
  EXPECT_EQ(tree(), (std::vector<std::string>{"dirlist.txt", "f.ok.89t", "f/", "f/game.89p",
                                              "f/game.txt", "f/ok.txt", "f/toolongname.txt"}));
}

TEST_F(Plovane, FolderNamedLikeATextIsPassedOnWithItsProgramBeside) {
  make_dir("f/notes.txt");
  write_file("f/notes.89p", "");
  ProgramRun run = run_program("plovane");
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(tree(), (std::vector<std::string>{"dirlist.txt", "f/", "f/notes.89p", "f/notes.txt/"}));
}

TEST_F(Plovane, FatalResultInTheFirstFolderEndsTheRun) {
  for (const char* folder : {"A", "B", "C"}) make_dir(folder);
  run_program("plovane");  // learns the order in which the folders are listed
  std::string list = read_file("dirlist.txt");
  std::string first = list.substr(0, 1);
  make_dir(first + "/notes.txt");  // opening a folder as a text fails
  for (const char* folder : {"A", "B", "C"}) write_file(std::string(folder) + "/x.txt", "x");
  ProgramRun run = run_program("plovane");
  ASSERT_EQ(read_file("dirlist.txt"), list);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, "[Error!] Unable to open 'notes.txt' for reading.\n"));
  for (const char* folder : {"A", "B", "C"}) {
    if (folder != first) {
      EXPECT_FALSE(exists(std::string(folder) + ".x.89t")) << folder;
    }
  }
}

// Names as they arrive from a FAT drive: the case does not count in the
// search for texts.
TEST_F(Plovane, TextsAreFoundWhateverTheirCase) {
  make_dir("notes");
  write_file("notes/Todo.TXT", "upper\n");
  write_file("notes/b.Txt", "mixed\n");
  write_file("notes/c.txt.bak", "not a text");
  ProgramRun run = run_program("plovane");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"dirlist.txt", "notes.Todo.89t", "notes.b.89t", "notes/",
                                      "notes/Todo.TXT", "notes/b.Txt", "notes/c.txt.bak"}));
  EXPECT_EQ(read_file("notes.Todo.89t"), written_file("notes", "Todo", " upper\r"));
  EXPECT_EQ(read_file("notes.b.89t"), written_file("notes", "b", " mixed\r"));
}

}  // namespace
