// Names of any script, as the four programs meet them: texts, folders and
// variable files named in Greek letters (which no Windows code page of the
// West can spell) found, converted and named in messages, a working folder
// of such a name entered with -C, and the name fields that they give. On
// Windows, under wine too, every name goes through the system's UTF-16
// calls; on POSIX the same names are UTF-8 bytes.
#include <map>

#include "test_support.h"

namespace {

const std::string alpha_beta_gamma = "\u03b1\u03b2\u03b3";  // αβγ
const std::string delta_phi = "\u03b4\u03c6";               // δφ
const std::string omega_omega = "\u03c9\u03c9";             // ωω
const std::string work = "\u03b5\u03c1\u03b3\u03b1";        // εργα
const std::string text_end = bytes({13, 0});

class Names : public ScratchTest {
 protected:
  // Below |root|: a text in "notes" and one in the folder δφ, and a
  // variable file from the calculator's "notes" folder.
  void make_working_folder(const std::string& root = ".") {
    make_dir(root + "/notes");
    make_dir(root + "/" + delta_phi);
    write_file(root + "/notes/" + alpha_beta_gamma + ".txt", "alpha\n");
    write_file(root + "/" + delta_phi + "/todo.txt", "delta\n");
    write_file(root + "/notes." + omega_omega + ".89t",
               variable_file("notes", " omega" + text_end));
  }
};

// The working folder of make_working_folder once its two texts are
// converted.
std::map<std::string, std::string> texts_converted() {
  return {
      {"notes/", ""},
      {"notes/" + alpha_beta_gamma + ".txt", "alpha\n"},
      {"notes." + alpha_beta_gamma + ".89t", written_file("notes", alpha_beta_gamma, " alpha\r")},
      {"notes." + omega_omega + ".89t", variable_file("notes", " omega" + text_end)},
      {delta_phi + "/", ""},
      {delta_phi + "/todo.txt", "delta\n"},
      {delta_phi + ".todo.89t", written_file(delta_phi, "todo", " delta\r")},
  };
}

TEST_F(Names, PlovaneFindsTextsAndFoldersOfAnyScript) {
  make_working_folder();
  ProgramRun run = run_program("plovane");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(showed_boxes(run, ""));
  std::string list = read_file("dirlist.txt");
  EXPECT_TRUE(list == console("notes\n" + delta_phi + "\n") ||
              list == console(delta_phi + "\nnotes\n"))
      << list;
  std::map<std::string, std::string> expected = texts_converted();
  expected["dirlist.txt"] = list;
  EXPECT_EQ(contents("."), expected);
}

TEST_F(Names, ZembrikWritesTextsAndFoldersOfAnyScript) {
  write_file("notes." + omega_omega + ".89t", variable_file("notes", " omega" + text_end));
  write_file(delta_phi + ".memo.89t", variable_file(delta_phi, " memo" + text_end));
  ProgramRun run = run_program("zembrik");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(read_file("notes/" + omega_omega + ".txt"), "omega\r\n");
  EXPECT_EQ(read_file(delta_phi + "/memo.txt"), "memo\r\n");
  EXPECT_EQ(tree().size(), 6u);
}

TEST_F(Names, KestrinConvertsTheEntriesOfAnyScript) {
  make_working_folder();
  write_file("files.lst", "tnotes/" + alpha_beta_gamma + ".txt\nt" + delta_phi +
                              "/todo.txt\nsnotes." + omega_omega + ".89t\n");
  ProgramRun run = run_program("kestrin");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(showed_boxes(run, ""));
  EXPECT_EQ(run.out,
            console("Gurdo: " + alpha_beta_gamma + ".txt\nGurdo: todo.txt\nZembrik: 'notes." +
                    omega_omega + ".89t' \n" + texts_summary(2) + variables_summary(1)));
  std::map<std::string, std::string> expected = texts_converted();
  expected["notes/" + omega_omega + ".txt"] = "omega\r\n";
  expected["files.lst"] = "";
  EXPECT_EQ(contents("."), expected);
}

// kestrin-update in a working folder of a Greek name, entered with -C: the
// change list keeps "/", as kestrin reads it; the lines name paths as the
// platform writes them.
TEST_F(Names, KestrinUpdateWorksInAFolderOfAnyScript) {
  make_working_folder(work);
  const std::string long_name = "\u03b1\u03b2\u03b3\u03b4\u03b5";  // αβγδε: 10 bytes
  write_file(work + "/notes/" + long_name + ".txt", "too long\n");
  const std::string left_out =
      console("kestrin-update: left out " + shown_path("notes/" + long_name + ".txt") +
              ": calculator variable names have at most 8 characters.\n");
  ProgramRun dry = run_program("kestrin-update", "-n -C " + work);
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.out, console("tnotes/" + alpha_beta_gamma + ".txt\nt" + delta_phi +
                             "/todo.txt\nsnotes." + omega_omega + ".89t\n"));
  EXPECT_EQ(dry.err, left_out);

  ProgramRun run = run_program("kestrin-update", "--directory=" + work);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            console("Gurdo: " + shown_path("notes/" + alpha_beta_gamma + ".txt") +
                    "\nGurdo: " + shown_path(delta_phi + "/todo.txt") + "\nZembrik: 'notes." +
                    omega_omega + ".89t' \n" + texts_summary(2) + variables_summary(1)));
  EXPECT_EQ(run.err, left_out);
  std::map<std::string, std::string> expected = texts_converted();
  expected["notes/" + omega_omega + ".txt"] = "omega\r\n";
  expected["notes/" + long_name + ".txt"] = "too long\n";
  expected["kestrin-update.rec"] = "<record>";
  expected["kestrin-update.lock"] = "<lock>";
  EXPECT_EQ(contents(work), expected);

  // An edit on the calculator's side, converted and kept in the backup
  // folder under its own name.
  write_file(work + "/notes." + alpha_beta_gamma + ".89t",
             variable_file("notes", " alpha" + bytes({13}) + " beta" + text_end));
  ProgramRun again = run_program("kestrin-update", "-C " + work);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out,
            console("Zembrik: 'notes." + alpha_beta_gamma + ".89t' \n" + variables_summary(1)));
  EXPECT_EQ(again.err, left_out);
  EXPECT_EQ(read_file(work + "/notes/" + alpha_beta_gamma + ".txt"), "alpha\r\nbeta\r\n");
  std::vector<std::string> kept;
  for (const std::string& path : tree(work + "/.kbackup")) {
    if (path.back() != '/') kept.push_back(path.substr(path.find('/') + 1));
  }
  EXPECT_EQ(kept, std::vector<std::string>{"notes/" + alpha_beta_gamma + ".txt"});

  ProgramRun missing = run_program("kestrin-update", "-C " + delta_phi);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, console("kestrin-update: cannot work in '" + delta_phi +
                                 "': no folder of that name can be entered\n"));
}

// The calculator's own é (233) in the folder that a variable file records:
// a byte of a name on POSIX; on Windows, where names are UTF-8, no name at
// all, so the file is left out with a line, never passed over.
TEST_F(Names, ARecordedFolderThatIsNoNameHereIsLeftOutWithALine) {
  const std::string folder = bytes({'c', 'a', 'f', 0xE9});
  write_file("cafe.memo.89t", variable_file(folder, " memo" + text_end));
  ProgramRun run = run_program("kestrin-update");
#ifdef _WIN32
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, console("kestrin-update: left out cafe.memo.89t: the calculator folder that "
                             "it records cannot be a folder here.\nkestrin-update: nothing to "
                             "convert.\n"));
  EXPECT_EQ(tree(), (std::vector<std::string>{"cafe.memo.89t", "kestrin-update.lock",
                                              "kestrin-update.rec"}));
#else
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(folder + "/memo.txt"), "memo\r\n");
#endif
}

}  // namespace
