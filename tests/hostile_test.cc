// Hostile inputs for the three programs, run as a user runs them: names that
// a shell would read as commands, wildcards, "..", very long names, bytes 128
// to 255, folders where files are expected and the other way round, truncated
// and empty variable files, and files of random bytes. Each program runs in
// the folder "work" of the scratch folder; the files beside "work" are there
// to be reached by a program that climbs out, and must stay as they were.
// The names below hold bytes that Windows does not allow in a file name, so
// these tables are for POSIX systems.
#ifndef _WIN32
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "test_support.h"

namespace {

// A path that ends in "/" is a folder; any other a file with its content.
using Files = std::vector<std::pair<std::string, std::string>>;
using Tree = std::vector<std::string>;

// One run of a program: the files put into work, then what it must print, the boxes it must show,
// the full tree of work afterward and the exact bytes of chosen files.
struct Case {
  const char* what;
  Files before;  // made in "work" before the run
  // Expected standard output, compared whole.
  std::string out;
  std::string err;  // every box, one line each
  Tree after;       // the whole tree of "work" after the run
  Files written;    // files whose every byte is known
  // The boxes when the folders come in the other order, which the file
  // system chooses, where that order shows.
  std::string err_in_other_order = "";
};

// Each box helper gives the line a box becomes in run.err: its title in brackets, the message and
// a line end, so several boxes concatenate in the order shown.
std::string unusable_folder_box(const std::string& file, const std::string& folder) {
  return "[Error!] The file '" + file + "' names the folder '" + folder +
         "', which can't be used as a folder name on this computer. I'm ignoring that file for "
         "now.\n";
}
// Plovane's complaint for a folder whose name it refuses outright, as with quotes or a wildcard.
std::string refused_folder_box(const std::string& folder) {
  return "[Plovane is complaining!] The folder name '" + folder +
         "' can't be used as a folder name on this computer. I'm ignoring it for now.\n";
}
// Plovane's complaint for a folder name with a dot, kept apart from the refusal above.
std::string dotted_folder_box(const std::string& folder) {
  return "[Plovane is complaining!] The folder name '" + folder +
         "' holds a dot, which a TI-89 folder name can't: in a variable file's name "
         "(folder.name.89t) the first dot ends the folder's name. I'm ignoring it for now.\n";
}
// Plovane's complaint for a folder name over 8 letters.
std::string long_folder_box(const std::string& folder) {
  return "[Plovane is complaining!] The folder name '" + folder +
         "' is > 8 letters long. Perhaps you want to shorten it for the TI-89? I'm ignoring it "
         "for now.\n";
}
// Shown when a path can't be opened as a file to read, as when it is a folder or holds a wildcard.
std::string unreadable_box(const std::string& name) {
  return "[Error!] Unable to open '" + name + "' for reading.\n";
}
// Shown when an output can't be opened, as when a folder stands at its path; every row of the
// tables still expects status 0.
std::string unwritable_box(const std::string& name) {
  return "[Error!] You don't have write permissions to this folder, or something has locked " +
         name + ", or something. I was unable to open that file for writing. Program ending.\n";
}

// The same bytes on every run: a linear congruential generator.
std::string random_bytes(size_t count, unsigned seed) {
  // seed is a copy, so each call starts its own sequence and the caller's value is unchanged.
  std::string result;
  for (size_t at = 0; at < count; ++at) {
    // Multiplies and adds modulo 2^32 by unsigned wraparound and keeps bits 16 to 23: seed 1
    // becomes 1103527590, shifted right 16 gives 16838, whose low byte is 198.
    seed = seed * 1103515245u + 12345u;
    result.push_back((char)(seed >> 16));
  }
  return result;
}

// Builds a scratch folder with files beside work, runs each program inside work, and checks that
// those files survive every run.
class Hostile : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // outside.txt and notes/x.txt, whose contents are checked after each run, and main.x.89t, a
    // variable file beside work that the tree comparison covers.
    write_file("outside.txt", "beside the working folder\n");
    make_dir("notes");
    write_file("notes/x.txt", "beside the working folder\n");
    write_file("main.x.89t", variable_file("main", " beside" + bytes({0})));
    // Taken after the three are made, so the snapshot holds them and any removal or addition fails
    // the comparison.
    outside = tree(scratch);
  }

  // Runs |program| in a fresh "work" holding |files|.
  ProgramRun run_in_work(const std::string& program, const Files& files) {
    // The previous run left work as the current folder, so return to scratch before removing it.
    EXPECT_EQ(change_dir(scratch.c_str()), 0);
    std::error_code ignored;
    // The error_code form doesn't throw when work is absent, as before the first run.
    std::filesystem::remove_all("work", ignored);
    make_dir("work");
    EXPECT_EQ(change_dir("work"), 0);
    // Made in the listed order, so a folder must come before the files inside it.
    for (const auto& [path, content] : files) {
      if (path.back() == '/')
        make_dir(path);
      else
        write_file(path, content);
    }
    // The program starts with work as the current folder.
    return run_program(program);
  }

  // Nothing beside "work" was made, changed or removed.
  void expect_outside_unchanged(const char* what) {
    Tree now;
    // Drops every path under work/ and then the entry work/ itself, since work is rebuilt for
    // every run.
    for (const std::string& path : tree(scratch))
      if (path.compare(0, 5, "work/") != 0) now.push_back(path);
    now.erase(std::remove(now.begin(), now.end(), "work/"), now.end());
    EXPECT_EQ(now, outside) << what;
    // The tree compares paths only, so the two texts are also compared byte for byte.
    EXPECT_EQ(read_file(scratch + "/outside.txt"), "beside the working folder\n") << what;
    EXPECT_EQ(read_file(scratch + "/notes/x.txt"), "beside the working folder\n") << what;
  }

  void run_table(const std::string& program, const std::vector<Case>& cases) {
    for (const Case& row : cases) {
      ProgramRun run = run_in_work(program, row.before);
      EXPECT_EQ(run.status, 0) << row.what;
      EXPECT_EQ(run.out, row.out) << row.what;
      // A row whose boxes depend on the order the file system lists folders gives a second
      // expected err; a match with it passes, anything else is compared with err so a failure
      // prints the usual text.
      if (row.err_in_other_order.empty() || run.err != row.err_in_other_order) {
        EXPECT_EQ(run.err, row.err) << row.what;
      }
      // tree() with no argument lists work, and every row gives the complete list, so any stray
      // file fails.
      EXPECT_EQ(tree(), row.after) << row.what;
      // Only files listed in written are compared by content; the rest only by presence.
      for (const auto& [path, content] : row.written)
        EXPECT_EQ(read_file(path), content) << row.what << ": " << path;
      expect_outside_unchanged(row.what);
    }
  }

  // Paths beside work as they were after SetUp.
  Tree outside;
};

// A variable file of folder whose text ends in a zero byte.
std::string text_variable(const std::string& folder, const std::string& text) {
  return variable_file(folder, text + bytes({0}));
}

TEST_F(Hostile, Zembrik) {
  const std::string long_name = std::string(241, 'n');  // "main." + 241 + ".89t": 250 bytes
  // Cut at 10 bytes the folder is empty and refused; at 12 it is "ma", so the folder's bytes begin
  // at 10; at 89 the text is empty and at 92 it is "a".
  const std::string whole = variable_file("main", " abc" + bytes({0}));
  // Zembrik takes the folder from inside each variable file and the name from the file name
  // between its first dot and the extension: "..x.89t" in main gives main/.x.txt. The text's
  // leading space is not written and a carriage return becomes carriage return and line feed.
  const std::vector<Case> cases = {
      {"shell characters in the folder and the name",
       {{"q.$(touch pwned);x.89t", text_variable("a;b&$(x)", " one")},
        {"it's.`x`|y.89t", text_variable("it's", " two")}},
       "",
       "",
       {"a;b&$(x)/", "a;b&$(x)/$(touch pwned);x.txt", "it's.`x`|y.89t", "it's/", "it's/`x`|y.txt",
        "q.$(touch pwned);x.89t"},
       {{"a;b&$(x)/$(touch pwned);x.txt", "one"}, {"it's/`x`|y.txt", "two"}}},
      {"a double quote in the folder",
       {{"dq.89t", text_variable("\"q\"", " x")}},
       "",
       unusable_folder_box("dq.89t", "\"q\""),
       {"dq.89t"},
       {}},
      {"a pipe in the folder",
       {{"p.89t", text_variable("a|b", " x")}},
       "",
       unusable_folder_box("p.89t", "a|b"),
       {"p.89t"},
       {}},
      {"a wildcard as the folder",
       {{"w.89t", text_variable("*", " x")}},
       "",
       unusable_folder_box("w.89t", "*"),
       {"w.89t"},
       {}},
      {"a wildcard as the name",
       {{"*.89t", text_variable("main", " star")}},
       "",
       "",
       {"*.89t", "main/", "main/*.txt"},
       {{"main/*.txt", "star"}}},
      {"'..' as the folder",
       {{"up.89t", text_variable("..", " x")}},
       "",
       unusable_folder_box("up.89t", ".."),
       {"up.89t"},
       {}},
      {"dots opening the name",
       {{"..x.89t", text_variable("main", " dots")}},
       "",
       "",
       {"..x.89t", "main/", "main/.x.txt"},
       {{"main/.x.txt", "dots"}}},
      {"a name of 250 bytes",
       {{"main." + long_name + ".89t", whole}},
       "",
       "",
       {"main." + long_name + ".89t", "main/", "main/" + long_name + ".txt"},
       {{"main/" + long_name + ".txt", "abc"}}},
      {"bytes 128 to 255 in the folder, the name and the text",
       {{"\xff\x80.89t", text_variable("\xe9t\xe9", " \xe9\xfe\x80\r")}},
       "",
       "",
       {"\xe9t\xe9/", "\xe9t\xe9/\xff\x80.txt", "\xff\x80.89t"},
       {{"\xe9t\xe9/\xff\x80.txt", "\xe9\xfe\x80\r\n"}}},
      {"a folder named like a variable file",
       {{"x.89t/", ""}},
       "",
       unreadable_box("x.89t"),
       {"x.89t/"},
       {}},
      {"a folder where the text file goes",
       {{"main.t.89t", whole}, {"main/t.txt/", ""}},
       "",
       unwritable_box("main/t.txt"),
       {"main.t.89t", "main/", "main/t.txt/"},
       {}},
      {"a file where the folder goes",
       {{"main.t.89t", whole}, {"main", "a file"}},
       "",
       unwritable_box("main/t.txt"),
       {"main", "main.t.89t"},
       {{"main", "a file"}}},
      {"an empty variable file",
       {{"e.89t", ""}},
       "",
       unusable_folder_box("e.89t", ""),
       {"e.89t"},
       {}},
      {"a variable file cut before its folder",
       {{"c.89t", whole.substr(0, 10)}},
       "",
       unusable_folder_box("c.89t", ""),
       {"c.89t"},
       {}},
      {"a variable file cut inside its folder",
       {{"c.89t", whole.substr(0, 12)}},
       "",
       "",
       {"c.89t", "ma/", "ma/c.txt"},
       {{"ma/c.txt", ""}}},
      {"a variable file cut before its text",
       {{"c.89t", whole.substr(0, 89)}},
       "",
       "",
       {"c.89t", "main/", "main/c.txt"},
       {{"main/c.txt", ""}}},
      {"a variable file cut inside its text",
       {{"c.89p", whole.substr(0, 92)}},
       "",
       "[Error!] No .89t files found in current directory.\n",
       {"c.89p", "main/", "main/c.txt"},
       {{"main/c.txt", "a"}}},
  };
  // Every row runs zembrik in a fresh work; the last row's .89p file alone still gives a text
  // along with the box about .89t files.
  run_table("zembrik", cases);
}

TEST_F(Hostile, Plovane) {
  // 250 bytes: the complaint names it in two pieces, of 128 and 121 letters.
  const std::string long_folder = std::string(250, 'f');
  const std::string long_text = std::string(246, 't');  // with ".txt": 250 bytes
  // Plovane turns each folder's .txt files into folder.name.89t and leaves dirlist.txt in work on
  // every row; a text gains a leading space unless empty and its line feeds become carriage
  // returns. Refused folders give no variable file, and the run goes on with the others.
  const std::vector<Case> cases = {
      {"shell characters in the folder and the name",
       {{"a;b&$(x)/", ""}, {"a;b&$(x)/$(y);z.txt", "hi\n"}},
       "",
       "",
       {"a;b&$(x).$(y);z.89t", "a;b&$(x)/", "a;b&$(x)/$(y);z.txt", "dirlist.txt"},
       {{"a;b&$(x).$(y);z.89t", written_file("a;b&$(x)", "$(y);z", " hi\r")}}},
      {"quotes in the names",
       {{"it's/", ""}, {"it's/\"q\".txt", "q\n"}},
       "",
       "",
       {"dirlist.txt", "it's.\"q\".89t", "it's/", "it's/\"q\".txt"},
       {{"it's.\"q\".89t", written_file("it's", "\"q\"", " q\r")}}},
      {"a double quote in the folder",
       {{"\"q\"/", ""}, {"\"q\"/a.txt", "a"}},
       "",
       refused_folder_box("\"q\""),
       {"\"q\"/", "\"q\"/a.txt", "dirlist.txt"},
       {}},
      {"a wildcard as the folder",
       {{"*/", ""}, {"*/a.txt", "a"}},
       "",
       refused_folder_box("*"),
       {"*/", "*/a.txt", "dirlist.txt"},
       {}},
      {"a wildcard as the name",
       {{"f/", ""}, {"f/*.txt", "star"}},
       "",
       "",
       {"dirlist.txt", "f.*.89t", "f/", "f/*.txt"},
       {{"f.*.89t", written_file("f", "*", " star")}}},
      {"dots as the folder and the name: a hidden folder, passed over",
       {{".../", ""}, {".../...txt", "dots"}},
       "",
       "",
       {".../", ".../...txt", "dirlist.txt"},
       {}},
      {"a dot in the folder",
       {{"a.b/", ""}, {"a.b/c.txt", "dot"}},
       "",
       dotted_folder_box("a.b"),
       {"a.b/", "a.b/c.txt", "dirlist.txt"},
       {}},
      {"a folder name of 250 bytes comes in two pieces",
       {{long_folder + "/", ""}, {long_folder + "/a.txt", "a"}},
       "",
       long_folder_box(std::string(128, 'f')) + long_folder_box(std::string(121, 'f')),
       {"dirlist.txt", long_folder + "/", long_folder + "/a.txt"},
       {}},
      {"a text name of 250 bytes",
       {{"f/", ""}, {"f/" + long_text + ".txt", "a"}},
       "",
       // The names are cut, so that the complaint fits its buffer whole.
       "[Plovane is complaining!] The file name '" + long_text.substr(0, 120) + "' (" +
           long_text.substr(0, 120) +
           " without the extension) in 'f' is > 8 letters long. Perhaps you want to shorten it "
           "for the TI-89? I'm ignoring it for now.\n",
       {"dirlist.txt", "f/", "f/" + long_text + ".txt"},
       {}},
      {"bytes 128 to 255 in the folder, the name and the text",
       {{"\xe9t\xe9/", ""}, {"\xe9t\xe9/\xff.txt", "\x80\xfe\n"}},
       "",
       "",
       {"dirlist.txt", "\xe9t\xe9.\xff.89t", "\xe9t\xe9/", "\xe9t\xe9/\xff.txt"},
       {{"\xe9t\xe9.\xff.89t", written_file("\xe9t\xe9", "\xff", " \x80\xfe\r")}}},
      {"a folder named like a text",
       {{"f/", ""}, {"f/a.txt/", ""}},
       "",
       unreadable_box("a.txt"),
       {"dirlist.txt", "f/", "f/a.txt/"},
       {}},
      {"a folder where the variable file goes",
       {{"f/", ""}, {"f/a.txt", "a"}, {"f.a.89t/", ""}},
       "",
       unwritable_box("f.a.89t"),
       {"dirlist.txt", "f.a.89t/", "f/", "f/a.txt"},
       {},
       // That folder's name holds dots: when it comes first, it is refused
       // before the conversion that fails.
       dotted_folder_box("f.a.89t") + unwritable_box("f.a.89t")},
      {"a folder where the folder list goes",
       {{"dirlist.txt/", ""}},
       "",
       unwritable_box("dirlist.txt"),
       {"dirlist.txt/"},
       {}},
      {"a folder named like the program file is no program file",
       {{"f/", ""}, {"f/game.txt", "g"}, {"f/game.89p/", ""}},
       "",
       "",
       {"dirlist.txt", "f.game.89t", "f/", "f/game.89p/", "f/game.txt"},
       {{"f.game.89t", written_file("f", "game", " g")}}},
      {"a line end in a folder name climbs nowhere",
       {{"x\n../", ""}, {"b/", ""}, {"b/x.txt", "b"}},
       "",
       refused_folder_box("x?.."),
       {"b.x.89t", "b/", "b/x.txt", "dirlist.txt", "x\n../"},
       {{"b.x.89t", written_file("b", "x", " b")}}},
      {"a byte 26 in a folder name ends no list",
       {{"a\x1a/", ""}, {"b/", ""}, {"b/x.txt", "b"}},
       "",
       refused_folder_box("a?"),
       {"a\x1a/", "b.x.89t", "b/", "b/x.txt", "dirlist.txt"},
       {{"b.x.89t", written_file("b", "x", " b")}}},
      {"an empty text",
       {{"f/", ""}, {"f/e.txt", ""}},
       "",
       "",
       {"dirlist.txt", "f.e.89t", "f/", "f/e.txt"},
       {{"f.e.89t", written_file("f", "e", "")}}},
  };
  // A line feed or byte 26 in a folder name is shown as '?' in its box, and the folders after it
  // are still converted.
  run_table("plovane", cases);
}

TEST_F(Hostile, Kestrin) {
  // Every row starts from these: notes with a text and a folder named like a text, a file named
  // plain, and the variable file main.p.89t.
  const Files fixture = {{"notes/", ""},
                         {"notes/a.txt", "alpha\n"},
                         {"notes/sub.txt/", ""},
                         {"plain", "a file"},
                         {"main.p.89t", text_variable("main", " p")}};
  // Holds files.lst though fixture doesn't make it: every row but one supplies it through with,
  // and that row gives its tree in full.
  const Tree fixture_tree = {"files.lst",   "main.p.89t",     "notes/",
                             "notes/a.txt", "notes/sub.txt/", "plain"};
  // Adds a row's files after the fixture's, so the row's files.lst replaces nothing already made.
  auto with = [&](Files more) {
    Files files = fixture;
    files.insert(files.end(), more.begin(), more.end());
    return files;
  };
  // Sorted, as every expected tree in these tables is.
  auto tree_with = [&](Tree more) {
    Tree paths = fixture_tree;
    paths.insert(paths.end(), more.begin(), more.end());
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  const std::string long_line = "tnotes/" + std::string(243, 'l');  // 250 bytes
  // Each line of files.lst is a letter and a path: t for a text, which becomes a variable file, s
  // for a variable file, which becomes a text. After every run files.lst is left empty, and a path
  // with a wildcard, "..", or the wrong kind of entry converts nothing.
  const std::vector<Case> cases = {
      {"shell characters in the folder and the names",
       with({{"a;b/", ""},
             {"a;b/$(x)|y.txt", "s\n"},
             {"$(touch pwned).89t", text_variable("main", " t")},
             {"files.lst", "ta;b/$(x)|y.txt\ns$(touch pwned).89t\n"}}),
       "Gurdo: $(x)|y.txt\nZembrik: '$(touch pwned).89t' \n" + texts_summary(1) +
           variables_summary(1),
       "",
       tree_with({"$(touch pwned).89t", "a;b.$(x)|y.89t", "a;b/", "a;b/$(x)|y.txt", "main/",
                  "main/$(touch pwned).txt"}),
       {{"a;b.$(x)|y.89t", written_file("a;b", "$(x)|y", " s\r")},
        {"main/$(touch pwned).txt", "t"},
        {"files.lst", ""}}},
      {"quotes in the folder",
       with({{"'q'/", ""}, {"'q'/a.txt", "q"}, {"files.lst", "t'q'/a.txt\nt\"q\"/a.txt\n"}}),
       "Gurdo: a.txt\n" + texts_summary(1),
       unreadable_box("\"q\"/a.txt"),
       tree_with({"'q'.a.89t", "'q'/", "'q'/a.txt"}),
       {{"'q'.a.89t", written_file("'q'", "a", " q")}, {"files.lst", ""}}},
      {"a wildcard as the name",
       with({{"files.lst", "tnotes/*.txt\n"}}),
       nothing_converted,
       unreadable_box("*.txt"),
       fixture_tree,
       {{"files.lst", ""}}},
      {"a wildcard as the folder",
       with({{"files.lst", "t*/a.txt\n"}}),
       nothing_converted,
       unreadable_box("*/a.txt"),
       fixture_tree,
       {{"files.lst", ""}}},
      {"a wildcard as the variable file",
       with({{"files.lst", "s*.89t\n"}}),
       nothing_converted,
       unreadable_box("*.89t"),
       fixture_tree,
       {{"files.lst", ""}}},
      {"'..' out of the working folder",
       with({{"files.lst", "t../outside.txt\n"}}),
       nothing_converted,
       unreadable_box("../outside.txt"),
       fixture_tree,
       {{"files.lst", ""}}},
      {"a line of 250 bytes is cut at 128",
       with({{"files.lst", long_line + "\n"}}),
       nothing_converted,
       "[Error!] Fatal error: Filename missing extension.\n",
       fixture_tree,
       {{"files.lst", ""}}},
      {"bytes 128 to 255 in the folder, the names and the text",
       with({{"\xe9/", ""},
             {"\xe9/\xff.txt", "\x80\xfe\n"},
             {"\xe9.\xe0.89t", text_variable("\xe9", " \xe1")},
             {"files.lst", "t\xe9/\xff.txt\ns\xe9.\xe0.89t\n"}}),
       "Gurdo: \xff.txt\nZembrik: '\xe9.\xe0.89t' \n" + texts_summary(1) + variables_summary(1),
       "",
       tree_with({"\xe9.\xe0.89t", "\xe9.\xff.89t", "\xe9/", "\xe9/\xe0.txt", "\xe9/\xff.txt"}),
       {{"\xe9.\xff.89t", written_file("\xe9", "\xff", " \x80\xfe\r")}, {"\xe9/\xe0.txt", "\xe1"}}},
      {"a folder named like a variable file",
       with({{"files.lst", "snotes\n"}}),
       nothing_converted,
       unreadable_box("notes"),
       fixture_tree,
       {{"files.lst", ""}}},
      {"a folder named like a text",
       with({{"files.lst", "tnotes/sub.txt\n"}}),
       nothing_converted,
       unreadable_box("sub.txt"),
       fixture_tree,
       {{"files.lst", ""}}},
      {"a file named like a folder",
       with({{"files.lst", "tplain/a.txt\n"}}),
       nothing_converted,
       unreadable_box("plain/a.txt"),
       fixture_tree,
       {{"plain", "a file"}, {"files.lst", ""}}},
      {"a folder where the change list goes",
       with({{"files.lst/", ""}}),
       "",
       "[Error] I can't find files.lst, which is supposed to tell me what files to do what "
       "with. You shouldn't run Kestrin directly, run the update script instead.\n",
       {"files.lst/", "main.p.89t", "notes/", "notes/a.txt", "notes/sub.txt/", "plain"},
       {}},
      {"an empty variable file",
       with({{"e.89t", ""}, {"files.lst", "se.89t\nsmain.p.89t\n"}}),
       "Zembrik: 'main.p.89t' \n" + variables_summary(1),
       unusable_folder_box("e.89t", ""),
       tree_with({"e.89t", "main/", "main/p.txt"}),
       {{"main/p.txt", "p"}, {"files.lst", ""}}},
  };
  // Each row runs kestrin in a fresh work holding the fixture.
  run_table("kestrin", cases);
}

// Random bytes where each program expects its own kind of file: whatever they
// hold, the program ends with status 0, writes nothing beside "work" and
// leaves no change list behind with entries in it.
TEST_F(Hostile, RandomBytes) {
  // Eight fixed seeds, so a failure repeats with the same bytes.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::string noise = random_bytes(4096, seed);
    std::string what = "seed " + std::to_string(seed);
    // Noise as the change list beside a real text.
    ProgramRun run =
        run_in_work("kestrin", {{"notes/", ""}, {"notes/a.txt", "alpha\n"}, {"files.lst", noise}});
    EXPECT_EQ(run.status, 0) << what;
    // files.lst may be removed or emptied, but no entry may remain.
    EXPECT_TRUE(!exists("files.lst") || read_file("files.lst").empty()) << what;
    expect_outside_unchanged(what.c_str());

    // Noise as a whole .89t and as a 200-byte .89p.
    run = run_in_work("zembrik", {{"r.89t", noise}, {"r.89p", noise.substr(0, 200)}});
    EXPECT_EQ(run.status, 0) << what;
    expect_outside_unchanged(what.c_str());

    // Noise as a text under a short name: plovane must convert it without any box.
    run = run_in_work("plovane", {{"f/", ""}, {"f/r.txt", noise}});
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(run.err, "") << what;
    expect_outside_unchanged(what.c_str());
    // Run in the same work without rebuilding it, so zembrik reads the variable file plovane just
    // wrote.
    run = run_program("zembrik");  // and back
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(run.err, "") << what;
    expect_outside_unchanged(what.c_str());
  }
}

}  // namespace

#endif  // _WIN32
