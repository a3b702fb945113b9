/*
 * Provides the tests' helpers: a fresh scratch folder per test with captured message boxes,
 * byte-exact builders for .89t variable and group files, ways to run or start the built programs,
 * and fixtures for notes converted by a stopped run. SetUp makes two temporary folders, makes the
 * scratch one current, clears boxes() and installs capture_box as the box hook; TearDown undoes
 * all of that and deletes both folders. run_program writes the child's streams into files in
 * output_dir() and reads them back, so it needs SetUp to have run first. boxes() and output_dir()
 * are function-local statics shared by every test and reset by each SetUp.
 */
#include "test_support.h"

#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform.h"

namespace fs = std::filesystem;

// Every path of the tests is UTF-8, as the suite's names are: on Windows a
// plain std::string would reach the system through its narrow code page,
// which has no Greek letters.
static fs::path path_of(const std::string& path) { return fs::u8path(path); }

const std::string empty_program_notice = "This program file appears to be empty!";
const std::string tokenized_program_notice =
    "This program file is tokenized. We can't translate tokenized files. If you want this "
    "program file translated, please open it in the TI-89 program editor (to untokenize it), "
    "and copy it to the computer & try converting it again. (Programs are tokenized when they "
    "are run, and untokenized if they're opened in the program editor).\r\n";

#ifdef _WIN32
const std::string console_line_end = "\r\n";
const char separator = '\\';
const bool boxes_readable = false;
#else
const std::string console_line_end = "\n";
const char separator = '/';
const bool boxes_readable = true;
#endif

std::string shown_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', separator);
  return path;
}

// Only '\n' is rewritten: on Windows "a\nb\n" becomes "a\r\nb\r\n", and a "\r\n" already in the
// text becomes "\r\r\n".
std::string console(const std::string& text) {
  std::string result;
  for (char c : text) result += c == '\n' ? console_line_end : std::string(1, c);
  return result;
}

const std::string nothing_converted =
    "No files have been updated, so none have been converted (in either direction).\n";

std::string texts_summary(int count) {
  return std::to_string(count) +
         " .txt files had changed, and have now had their .89t files rebuilt. (You're going to "
         "send the changed .89t files to your TI-89 now, so it's up to date, right?)\n";
}

std::string variables_summary(int count) {
  return std::to_string(count) +
         " .89t files had changed, and have now had their .txt files rebuilt.\n";
}

// Uses the same "[caption] text" form as the box lines on standard error, so failure messages can
// be compared with them by eye.
void PrintTo(const Box& box, std::ostream* out) { *out << "[" << box.caption << "] " << box.text; }

// The hook passes the text first and the caption second, the reverse of Box's field order.
static void capture_box(const char* text, const char* caption) {
  ScratchTest::boxes().push_back(Box{caption, text});
}

// A function-local static so that capture_box, a plain function with no test object, and the tests
// reach the same list.
std::vector<Box>& ScratchTest::boxes() {
  static std::vector<Box> shown;
  return shown;
}

// Static so that free functions such as run_program, which get no fixture, can find the folder of
// the running test.
std::string& ScratchTest::output_dir() {
  static std::string path;
  return path;
}

// A new folder of a random name in the system's temporary folder, or "".
static std::string make_temp_dir() {
  // Seeded once. A name that already exists makes create_directory return false, so another number
  // is drawn; errors go into the error_code, so after 100 failures the result is "" rather than an
  // exception.
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = fs::temp_directory_path() / ("ti89sync-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(path, error)) return path.u8string();
  }
  return "";
}

void ScratchTest::SetUp() {
  scratch = make_temp_dir();
  output_dir() = make_temp_dir();
  // A fatal failure here stops the test before it could change the directory or write anywhere
  // outside a scratch folder.
  ASSERT_FALSE(scratch.empty() || output_dir().empty());
  // From here on, relative paths in the test and in the programs it runs land in the scratch
  // folder.
  fs::current_path(path_of(scratch));
  boxes().clear();
  set_message_box_hook(capture_box);
}

void ScratchTest::TearDown() {
  set_message_box_hook(nullptr);
  // Moves out of the scratch folder before deleting it, since a folder still in use as the current
  // directory cannot be removed on Windows.
  fs::current_path(fs::temp_directory_path());
  std::error_code ignored;
  // A test may have taken the owner's rights away from the scratch folder; adding them back lets
  // remove_all list and delete its contents. Errors are ignored so teardown never throws.
  fs::permissions(path_of(scratch), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_of(scratch), ignored);
  fs::remove_all(path_of(output_dir()), ignored);
}

// Each value is cast to char, so only its low byte is kept: {1, 0} gives the two bytes 0x01 0x00.
std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (int value : values) result.push_back((char)value);
  return result;
}

void write_file(const std::string& path, const std::string& content) {
  // Binary mode, so no line end is translated on Windows.
  std::ofstream out(path_of(path), std::ios::binary);
  out << content;
  // A fatal assertion here returns from write_file only; the calling test carries on.
  ASSERT_TRUE(out.good()) << path;
}

std::string read_file(const std::string& path) {
  // A folder is reported as "<missing>", so it is never read as though it were a file's content.
  if (fs::is_directory(path_of(path))) return "<missing>";
  std::ifstream in(path_of(path), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing.
  return fs::exists(fs::symlink_status(path_of(path), ignored));
}

void make_dir(const std::string& path) { fs::create_directories(path_of(path)); }

void symlink_dir(const std::string& target, const std::string& link) {
  fs::create_directory_symlink(path_of(target), path_of(link));
}

std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> paths;
  // The iterator does not follow links to folders by default, so a linked folder is listed once
  // with "@" and is not descended into.
  for (auto& entry : fs::recursive_directory_iterator(path_of(root))) {
    std::string path = entry.path().lexically_relative(path_of(root)).generic_u8string();
    // The link test comes first because is_directory follows links and would mark a linked folder
    // with "/".
    if (entry.is_symlink()) {
      path += "@";
    } else if (entry.is_directory()) {
      path += "/";
    }
    paths.push_back(path);
  }
  // Sorted, so the listing does not depend on the order the file system returns entries in.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::map<std::string, std::string> contents(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const std::string& path : tree(root)) {
    std::string content = path.back() == '/' ? "" : read_file(root + "/" + path);
    // Only the top-level record and lock are masked, since the whole relative path is compared.
    if (path == "kestrin-update.rec") content = "<record>";
    if (path == "kestrin-update.lock") content = "<lock>";
    files[path] = content;
  }
  return files;
}

std::string variable_file(const std::string& folder, const std::string& text_area, bool complete) {
  std::string file = "**TI89**";
  file += bytes({1, 0});
  std::string folder_field = folder.substr(0, 8);
  folder_field.resize(8, '\0');
  file += folder_field;
  std::string comment = "made by the tests";
  comment.resize(40, '\0');
  file += comment;
  file += bytes({1, 0, 0x52, 0, 0, 0});
  file += std::string("var\0\0\0\0\0", 8);
  file += bytes({0x0B, 0, 0, 0});
  // The size field counts the whole file: for text_area "ab", complete, that is 90 header bytes +
  // 2 + 0xE0 + 2 checksum bytes = 95; cut short it is 92, again the file's real length.
  size_t size = 90 + text_area.size() + (complete ? 3 : 0);
  file += bytes({(int)(size & 0xFF), (int)((size >> 8) & 0xFF), (int)((size >> 16) & 0xFF), 0});
  file += bytes({0xA5, 0x5A, 0, 0, 0, 0});
  // The bytes from the cursor bytes through the end byte; a file cut short
  // says four more than its text area.
  size_t length = complete ? size - 90 : text_area.size() + 4;
  // The length is stored high byte first, unlike the size, and is followed by the cursor bytes
  // 0x00 0x01.
  file += bytes({(int)((length >> 8) & 0xFF), (int)(length & 0xFF), 0, 1});
  file += text_area;
  if (complete) {
    file += bytes({0xE0});
    unsigned sum = 0;
    // The sum runs from offset 86, the first length byte, through 0xE0, and its low 16 bits are
    // stored low byte first.
    for (size_t at = 86; at < file.size(); ++at) sum += (unsigned char)file[at];
    file += bytes({(int)(sum & 0xFF), (int)((sum >> 8) & 0xFF)});
  }
  return file;
}

ProgramRun run_program(const std::string& name, const std::string& arguments) {
  std::string out_path = (path_of(ScratchTest::output_dir()) / "stdout").u8string();
  std::string err_path = (path_of(ScratchTest::output_dir()) / "stderr").u8string();
#ifdef _WIN32
  std::string program = (fs::path(PROGRAM_DIR) / (name + ".exe")).make_preferred().string();
  // cmd /c drops the first and the last quote of the line: the outer pair
  // keeps the quotes around each path.
  std::string command = "\"\"" + program + "\" " + arguments + " > \"" + out_path + "\" 2> \"" +
                        err_path + "\" < NUL\"";
  // In UTF-16, so that every name reaches the program. Wine's command
  // interpreter now and then fails to read a line that it reads on the next
  // try, and answers 9009 ("not a command"), or under load cannot be
  // started at all (-1): statuses our programs never give. Such a run is
  // started again.
  std::wstring wide(command.size() + 1, L'\0');
  wide.resize(
      (size_t)MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, &wide[0], (int)wide.size()));
  int status = _wsystem(wide.c_str());
  // At most three retries, four tries in all; any other status is kept as the first one given.
  for (int retry = 0; (status == 9009 || status == -1) && retry < 3; ++retry)
    status = _wsystem(wide.c_str());
  ProgramRun run;
  run.status = status;
#else
  // The paths are single-quoted, but |arguments| go in bare, so the shell splits them and the
  // caller quotes what needs quoting.
  std::string command = "'" + std::string(PROGRAM_DIR) + "/" + name + "' " + arguments + " > '" +
                        out_path + "' 2> '" + err_path + "' < /dev/null";
  int status = system(command.c_str());
  ProgramRun run;
  // A child killed by a signal gives -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

#ifndef _WIN32
int start_program(const std::string& name) {
  StartedProgram started = start_program_with(name, {});
  // An id of 0 means the start failed and becomes -1.
  return started.id == 0 ? -1 : (int)started.id;
}
#endif

StartedProgram start_program_with(const std::string& name,
                                  const std::vector<std::string>& arguments) {
  fflush(stdout);
  fflush(stderr);
#ifdef _WIN32
  std::string command =
      "\"" + (fs::path(PROGRAM_DIR) / (name + ".exe")).make_preferred().string() + "\"";
  for (const std::string& word : arguments) command += " \"" + word + "\"";
  // The NUL handle is inheritable and CreateProcessA is told to inherit, so the child gets it on
  // all three streams; the parent's copy is closed once the child exists.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE null_device =
      CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup = STARTUPINFOA();
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = null_device;
  PROCESS_INFORMATION process;
  BOOL made = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process);
  CloseHandle(null_device);
  if (!made) return StartedProgram{0};
  CloseHandle(process.hThread);
  // The process handle stays open as the id and is closed by wait_for_program; the thread handle
  // is not needed.
  return StartedProgram{(long long)(intptr_t)process.hProcess};
#else
  std::string program = std::string(PROGRAM_DIR) + "/" + name;
  // execv wants mutable char* words, so they point into program and the copy |kept|, both of which
  // outlive the execv call in the child.
  std::vector<char*> words{&program[0]};
  std::vector<std::string> kept = arguments;
  for (std::string& word : kept) words.push_back(&word[0]);
  words.push_back(nullptr);
  pid_t child = fork();
  // A failed fork (-1) gives id 0, the "none" value.
  if (child != 0) return StartedProgram{child < 0 ? 0 : (long long)child};
  int null_device = open("/dev/null", O_RDWR);
  for (int stream = 0; stream < 3; ++stream) dup2(null_device, stream);
  execv(program.c_str(), words.data());
  // 127 is the status a shell gives for a command it cannot run.
  _exit(127);
#endif
}

int wait_for_program(StartedProgram started) {
  if (started.id == 0) return -1;
#ifdef _WIN32
  HANDLE process = (HANDLE)(intptr_t)started.id;
  DWORD status = (DWORD)-1;
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &status))
    status = (DWORD)-1;
  // The handle is closed here, so each StartedProgram can be waited for once only.
  CloseHandle(process);
  return (int)status;
#else
  int status = 0;
  if (waitpid((pid_t)started.id, &status, 0) != (pid_t)started.id) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

::testing::AssertionResult showed_boxes(const ProgramRun& run, std::string expected) {
  // A Windows box is a window: nothing of it, nor anything else, reaches
  // standard error.
  if (!boxes_readable) expected.clear();
  // All of standard error must match, so any stray line besides the boxes fails the check too; on
  // failure both texts are printed.
  if (run.err == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the boxes shown:\n"
                                       << run.err << "\nthe boxes expected:\n"
                                       << expected;
}

std::string written_file(const std::string& folder, const std::string& name,
                         const std::string& text_area) {
  std::string file = "**TI89**" + bytes({1, 0});
  file += folder + std::string(8 - folder.size(), '\0');
  std::string comment = "Text file converted by Plovane";
  file += comment + std::string(40 - comment.size(), '\0');
  file += bytes({1, 0, 0x52, 0, 0, 0});
  file += name + std::string(8 - name.size(), '\0');
  file += bytes({0x0B, 0, 0, 0});
  // 94 = 90 header bytes + the 0 text end + 0xE0 + 2 checksum bytes: for " a\r" the size is 97 and
  // the length 7 (cursor bytes 2 + 3 + 0 + 0xE0).
  size_t size = text_area.size() + 94;
  file += bytes({(int)(size & 0xFF), (int)(size >> 8 & 0xFF), (int)(size >> 16 & 0xFF), 0});
  file += bytes({0xA5, 0x5A, 0, 0, 0, 0});
  size_t length = size - 90;
  file += bytes({(int)(length >> 8 & 0xFF), (int)(length & 0xFF), 0, 1});
  file += text_area + bytes({0, 0xE0});
  unsigned sum = 0;
  for (size_t at = 86; at < file.size(); ++at) sum += (unsigned char)file[at];
  return file + bytes({(int)(sum & 0xFF), (int)(sum >> 8 & 0xFF)});
}

std::string text_variable(const std::string& text_area) {
  // For " bread\r" this gives 11 bytes: 0x00 0x01, the 7 text bytes, 0x00 and 0xE0.
  return bytes({0, 1}) + text_area + bytes({0, 0xE0});
}

// |value| in |width| bytes, low byte first.
static std::string little_endian(size_t value, int width) {
  std::string result;
  // little_endian(0x1234, 2) gives 0x34 0x12.
  for (int byte = 0; byte < width; ++byte) result.push_back((char)(value >> (8 * byte) & 0xFF));
  return result;
}

static std::string name_field(const std::string& name) {
  std::string field = name.substr(0, 8);
  field.resize(8, '\0');
  return field;
}

std::string group_file(const std::string& signature, const std::string& folder,
                       const std::vector<GroupEntry>& entries) {
  // 60 header bytes (8 signature, 2, 8 folder, 40 comment, 2 count), 16 per entry (4 offset, 8
  // name, type, attribute, 2 count) and 6 more (4 size bytes, 0xA5 0x5A); calculator_group's six
  // entries give 60 + 96 + 6 = 162.
  size_t data_start = 60 + 16 * entries.size() + 6;
  // Where each entry's data lies: a folder entry's is its first variable's.
  std::vector<size_t> offsets;
  std::string data;
  for (const GroupEntry& entry : entries) {
    offsets.push_back(data_start + data.size());
    if (entry.type == folder_entry) continue;
    size_t length = entry.variable.size();
    std::string block = bytes({(int)(length >> 8 & 0xFF), (int)(length & 0xFF)}) + entry.variable;
    unsigned sum = 0;
    for (char byte : block) sum += (unsigned char)byte;
    // Each offset points at the four zero bytes; the checksum covers the length and the variable's
    // bytes but not those zeros.
    data += std::string(4, '\0') + block + little_endian(sum & 0xFFFF, 2);
  }
  std::string file = signature + bytes({1, 0}) + name_field(folder);
  std::string comment = "a group made by the tests";
  comment.resize(40, '\0');
  file += comment + little_endian(entries.size(), 2);
  for (size_t at = 0; at < entries.size(); ++at) {
    const GroupEntry& entry = entries[at];
    size_t variables = 0;
    // Counts the entries up to the next folder entry: notes and main get 2 each in
    // calculator_group, and variable entries always get 0.
    if (entry.type == folder_entry) {
      while (at + 1 + variables < entries.size() &&
             entries[at + 1 + variables].type != folder_entry)
        ++variables;
    }
    file += little_endian(offsets[at], 4) + name_field(entry.name) +
            bytes({entry.type, entry.attribute}) + little_endian(variables, 2);
  }
  // The stated size is the whole file: the table part plus all the data.
  file += little_endian(data_start + data.size(), 4) + bytes({0xA5, 0x5A});
  return file + data;
}

std::string calculator_group(const std::string& signature, const std::string& todo,
                             const std::string& shop) {
  // shop's attribute 2 marks it archived, and f is an entry of type 0x13 with raw bytes.
  return group_file(signature, "main",
                    {{"notes", folder_entry, "", 0},
                     {"todo", text_entry, text_variable(todo), 0},
                     {"shop", text_entry, text_variable(shop), 2},
                     {"main", folder_entry, "", 0},
                     {"game", program_entry, text_variable(" :game()\r :Disp 1\r"), 0},
                     {"f", 0x13, bytes({0, 1, 0xE9, 0x12}), 0}});
}

std::string reason(int error) {
  char words[256];
  describe_error(fault_error_code(error), words, (int)sizeof words);
  // The leading space lets the result be appended straight after a message's text.
  return std::string(" (") + words + ")";
}

std::string note_path(int note) {
  char path[32];
  // Notes are grouped a hundred to a folder: note 1234 is "f12/n1234.txt".
  snprintf(path, sizeof path, "f%02d/n%04d.txt", note / 100, note);
  return path;
}

std::string note_variable_path(int note) {
  std::string path = note_path(note);
  // Turns "f12/n1234.txt" into "f12.n1234.89t": the folder, a dot, and the five characters of the
  // stem.
  return path.substr(0, 3) + "." + path.substr(4, 5) + ".89t";
}

std::string edited_note_variable(int note) {
  std::string stem = note_path(note).substr(4, 5);
  // The expected text area puts a space before the line and ends it with CR where the note's file
  // had LF.
  return written_file(note_path(note).substr(0, 3), stem, " edited " + stem + "\r");
}

void make_edited_notes(int count) {
  // One folder per started hundred: a count of 250 makes f00, f01 and f02.
  for (int folder = 0; folder * 100 < count; ++folder)
    make_dir(note_path(folder * 100).substr(0, 3));
  for (int note = 0; note < count; ++note)
    write_file(note_path(note), note_path(note).substr(4, 5) + "\n");
  // A fatal failure here returns from this helper only; the caller's test goes on.
  ASSERT_EQ(run_program("kestrin-update", "--quiet").status, 0);
  for (int note = 0; note < count; ++note)
    write_file(note_path(note), "edited " + note_path(note).substr(4, 5) + "\n");
}

void expect_edited_notes_converted(int count) {
  for (int note = 0; note < count; ++note)
    EXPECT_EQ(read_file(note_variable_path(note)), edited_note_variable(note)) << note;
  for (const std::string& path : tree()) {
    // Any name containing ".ti89tmp", anywhere in the tree, fails.
    EXPECT_EQ(path.find(".ti89tmp"), std::string::npos) << path;
    EXPECT_NE(path, "kestrin-update.journal");
  }
  void* held = nullptr;
  // The lock must answer FILE_LOCKED; whatever handle lock_file sets is released at once so the
  // test itself keeps no lock.
  EXPECT_EQ(lock_file("kestrin-update.lock", "", 0, &held), FILE_LOCKED);
  if (held) unlock_file(held);
}
