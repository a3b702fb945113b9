// Scratch folders, file fixtures and captured message boxes for the tests.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// One message box as the user would have seen it.
struct Box {
  std::string caption;
  std::string text;
  bool operator==(const Box& other) const { return caption == other.caption && text == other.text; }
};
void PrintTo(const Box& box, std::ostream* out);

// Runs each test in a fresh empty folder of its own, which is the current
// directory during the test, and captures the boxes shown meanwhile.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string scratch;  // absolute path of the folder

 public:
  static std::vector<Box>& boxes();
  // A folder beside the scratch folder for what the test keeps aside.
  static std::string& output_dir();
};

std::string bytes(std::initializer_list<int> values);
void write_file(const std::string& path, const std::string& content);
// The whole file, or "<missing>" when it cannot be read.
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dir(const std::string& path);
// Makes |link| a link to the folder |target|.
void symlink_dir(const std::string& target, const std::string& link);
// Every file and folder below |root|, as sorted relative paths: "a/" a folder,
// "a/b" a file, "a/c@" a link (not followed).
std::vector<std::string> tree(const std::string& root = ".");
// Every file and folder below |root| with its content ("" for a folder). The
// record of kestrin-update holds modification times, so it is "<record>",
// and its lock file the process id of the run that locked it last, so it is
// "<lock>".
std::map<std::string, std::string> contents(const std::string& root);

// A variable file as a calculator would send it: the 90-byte header of a text
// variable with |folder| in its folder field (cut to 8 bytes, no terminator
// then), then |text_area| (its 0 text end included where wanted), then, when
// |complete|, the end byte 0xE0 and the two checksum bytes.
std::string variable_file(const std::string& folder, const std::string& text_area,
                          bool complete = true);

// The whole .89t file that text_to_var must write for |text_area|, laid out
// field by field.
std::string written_file(const std::string& folder, const std::string& name,
                         const std::string& text_area);

// One entry of a group file that group_file lays out: a folder entry (type
// 0x1F), which holds the variables after it up to the next folder entry, or
// a variable with its bytes.
struct GroupEntry {
  std::string name;
  int type;
  // A variable's bytes between its length and its checksum: for a text the
  // cursor bytes 0x00 0x01, the text area, 0x00 and 0xE0.
  std::string variable;
  int attribute;
};

// The bytes of a text variable whose text area is |text_area| (its 0 text
// end not included), as a group or a single file holds them after the length.
std::string text_variable(const std::string& text_area);

// A group file laid out from the facts of the layout: |signature|, the
// default folder |folder|, the comment, the entry count, the table of
// |entries| (each folder entry with the count of the variables after it and
// its first variable's offset), the file size, the data mark 0xA5 0x5A, and
// each variable's data in the entries' order: 4 zero bytes, its length
// (big-endian), its bytes and its checksum.
std::string group_file(const std::string& signature, const std::string& folder,
                       const std::vector<GroupEntry>& entries);

// The type bytes of a group file's entries.
const int folder_entry = 0x1F;
const int text_entry = 0x0B;
const int program_entry = 0x12;

// A group file as the link software saves it, with the signature
// |signature|: the folder notes with the texts todo (its text area |todo|)
// and shop (|shop|, archived), and the folder main with the program game
// and a function.
std::string calculator_group(const std::string& signature, const std::string& todo,
                             const std::string& shop = " bread\r");

// The system's words for |error| in brackets, as messages give them.
std::string reason(int error);

// The notices that follow the text of a program file, as a text file holds
// them.
extern const std::string empty_program_notice;
extern const std::string tokenized_program_notice;

// ---- What differs between the POSIX and the Windows programs --------------

// The line end that "\n" becomes on standard output and in the folder list
// that the command interpreter writes: LF on POSIX, CR LF on Windows.
extern const std::string console_line_end;
// |text| with every "\n" as console_line_end.
std::string console(const std::string& text);
// The separator of folder and name in the paths that messages show.
extern const char separator;
// |path|, written with "/" between folders, as messages show it: with
// separator ("notes\\todo.txt" on Windows).
std::string shown_path(std::string path);
// True when a run's boxes can be read: on POSIX each is a line "[caption] text"
// on standard error. On Windows a box is a window, and under a headless wine
// nobody sees it, so the box texts are checked by the POSIX run only.
extern const bool boxes_readable;

// kestrin's summary lines, as it prints them ("\n" as the line end).
extern const std::string nothing_converted;
std::string texts_summary(int count);
std::string variables_summary(int count);

// What a program run left on its standard streams.
struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the built program |name| ("zembrik", ...) with |arguments| in the
// current directory, standard input from the null device.
ProgramRun run_program(const std::string& name, const std::string& arguments = "");

#ifndef _WIN32
// Starts the built program |name| in the current directory without waiting
// for it, its standard streams on the null device. Returns its process id,
// or -1.
int start_program(const std::string& name);
#endif

// A program started by start_program_with, on every platform.
struct StartedProgram {
  long long id;  // the process id on POSIX, the process handle on Windows; 0 when none
};

// Starts the built program |name| with the words |arguments| (no quotes in
// them) in the current directory without waiting for it, its standard
// streams on the null device.
StartedProgram start_program_with(const std::string& name,
                                  const std::vector<std::string>& arguments);

// Waits for |started| to end. Returns its exit status, or -1.
int wait_for_program(StartedProgram started);

// Notes for runs that are stopped: note |note| is "f00/n0000.txt" (100 a
// folder), and its variable file "f00.n0000.89t".
std::string note_path(int note);
std::string note_variable_path(int note);
// What the variable file of note |note| holds once the edit that
// make_edited_notes made is converted.
std::string edited_note_variable(int note);
// Makes |count| notes in the current folder, brings them in step with a run
// of kestrin-update, then edits every text: the next run converts them all.
void make_edited_notes(int count);
// Checks the folder of make_edited_notes(count) after a run that picked up
// a stopped one: every variable file holds its edited note, and no
// temporary file, no journal and no held lock is left.
void expect_edited_notes_converted(int count);

// Succeeds when |run| showed exactly the boxes |expected| ("[caption] text\n"
// each). Where boxes cannot be read (see boxes_readable), it succeeds when
// nothing at all reached standard error.
::testing::AssertionResult showed_boxes(const ProgramRun& run, std::string expected);

#endif  // TESTS_TEST_SUPPORT_H
