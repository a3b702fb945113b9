// The benchmark behind "make bench": times each program against cp copying the
// same input files into the same layout, in one run and alternating the two,
// because absolute times on a shared machine move from run to run. Before
// each timed command the system writes out what the commands before left
// (sync, untimed), so that none pays for another's write-back. POSIX only.
//
//   bench PROGRAM_DIR WORK_DIR            the whole benchmark and its table
//   bench PROGRAM_DIR WORK_DIR make N     only makes the folders for N files in
//                                         WORK_DIR/N and leaves them, to profile
//   bench PROGRAM_DIR WORK_DIR programs   only plovane, zembrik and kestrin on
//                                         10,000 and 2,500 notes, writing new
//                                         outputs and replacing them, beside cp
//   bench PROGRAM_DIR WORK_DIR large      only zembrik on one 200 MB variable
//                                         file, beside cp
//   bench PROGRAM_DIR WORK_DIR update     only the kestrin-update part: runs
//                                         on 12,000 files with nothing and
//                                         with 1% of the notes to convert,
//                                         beside a find that stats them
//   bench PROGRAM_DIR WORK_DIR utf8       only the UTF-8 part: plovane and
//                                         zembrik on 2,500 UTF-8 notes in the
//                                         UTF-8 mode, beside the same in the
//                                         calculator mode
//   bench --replace-through-temporaries FROM TO
//                                         the floor of replacing, which the
//                                         benchmark times beside cp over an
//                                         existing copy (see below)
//
// Everything it makes lives in WORK_DIR, which it empties first and removes at
// the end. It exits non-zero only when a run fails (a program or cp that does
// not end with status 0, or a working folder that cannot be made); a missed
// target is printed, not failed, since timings on a shared machine are noisy.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static const int folder_count = 100;
static const int timed_runs = 7;
static const long large_file_size = 200L * 1024 * 1024;
static const int header_length = 90;        // the text area of a variable file starts here
static const int update_note_count = 6000;  // and as many variable files: 12,000 files

static std::string program_dir;
static std::string bench_path;  // this program, which also runs the floor of replacing

// ---- Fixed-seed generator --------------------------------------------------

static uint64_t random_state = 0x5eed2026ULL;

static uint32_t next_random() {
  random_state ^= random_state << 13;
  random_state ^= random_state >> 7;
  random_state ^= random_state << 17;
  return (uint32_t)(random_state >> 16);
}

static int random_below(int limit) { return (int)(next_random() % (uint32_t)limit); }

static const char* const words[] = {
    "the",    "force", "mass",   "energy",   "velocity", "integral", "derivative", "matrix",
    "vector", "limit", "series", "note",     "exam",     "review",   "chapter",    "formula",
    "proof",  "lemma", "x",      "y",        "=",        "+",        "(a+b)^2",    "sin(x)",
    "cos",    "theta", "dx",     "2.5",      "100",      "kg",       "m/s",        "todo:",
    "check",  "again", "page",   "homework", "due",      "Friday",   "remember",   "units"};
static const int word_count = sizeof words / sizeof words[0];

// One line of a note as a PC user types it, without its line end. A line
// starts with a letter, a tab, or one of the calculator's line-start bytes 12
// (page break), 14 (command) and 15 (print) followed by a word; it never
// starts with a space. Such a text comes back byte for byte from a round trip
// through a variable file, so the benchmark's folders stay as they are.
static std::string note_line() {
  std::string line;
  int kind = random_below(100);
  if (kind < 12) return line;  // a blank line
  if (kind < 22)
    line += '\t';
  else if (kind < 24)
    line += '\x0e';
  else if (kind < 26)
    line += '\x0f';
  else if (kind < 27)
    line += '\x0c';
  int length = 8 + random_below(64);
  line += words[random_below(word_count)];
  while ((int)line.size() < length) {
    line += random_below(10) == 0 ? '\t' : ' ';
    line += words[random_below(word_count)];
  }
  return line;
}

// A note of about 0.2 to 8 KB with CR LF line ends, as zembrik writes them.
static std::string note_text() {
  int target = 280 + random_below(8192 - 280 + 1);
  std::string text;
  for (;;) {
    std::string line = note_line() + "\r\n";
    if ((int)(text.size() + line.size()) > target) break;
    text += line;
  }
  return text;
}

static int write_whole_file(const std::string& path, const std::string& content) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return -1;
  size_t written = fwrite(content.data(), 1, content.size(), file);
  return fclose(file) == 0 && written == content.size() ? 0 : -1;
}

static std::string folder_name(int folder) {
  char name[16];
  snprintf(name, sizeof name, "f%03d", folder);
  return name;
}

static std::string note_name(int note) {
  char name[16];
  snprintf(name, sizeof name, "n%05d", note);
  return name;
}

// ---- Running programs ------------------------------------------------------

struct RunResult {
  double seconds;
  long peak_kilobytes;
};

static double now_seconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Every timed run is started by a helper process that the benchmark forks
// first thing, while it is still small: a forked child counts its parent's
// memory in its peak until it executes the program, so forking from the
// grown benchmark would blur the programs' own peak memory.
static int request_pipe[2];
static int reply_pipe[2];

struct Reply {
  double seconds;
  long peak_kilobytes;
  int succeeded;
};

static int transfer(int descriptor, void* data, size_t size, bool writing) {
  char* at = (char*)data;
  while (size > 0) {
    ssize_t done = writing ? write(descriptor, at, size) : read(descriptor, at, size);
    if (done <= 0) return -1;
    at += done;
    size -= (size_t)done;
  }
  return 0;
}

// The helper: reads "folder\0quiet\0program\0argument\0..." requests, runs
// each with standard input and output on the null device (standard error
// too when quiet is "1"), and replies with its time and peak memory. Ends
// when the benchmark closes its pipe.
static void serve_runs() {
  static char request[8192];
  for (;;) {
    int length = 0;
    if (transfer(request_pipe[0], &length, sizeof length, false) != 0 || length <= 0 ||
        length >= (int)sizeof request || transfer(request_pipe[0], request, length, false) != 0)
      _exit(0);
    request[length] = '\0';
    const char* folder = request;
    const char* quiet = folder + strlen(folder) + 1;
    char* argv[16];
    int count = 0;
    for (char* at = request + strlen(folder) + strlen(quiet) + 2;
         at < request + length && count < 15; at += strlen(at) + 1)
      argv[count++] = at;
    argv[count] = nullptr;
    double start = now_seconds();
    pid_t child = fork();
    if (child == 0) {
      if (chdir(folder) != 0) _exit(126);
      if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(126);
      if (strcmp(quiet, "1") == 0 && !freopen("/dev/null", "w", stderr)) _exit(126);
      execvp(argv[0], argv);
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    Reply reply = {0, 0, 0};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
      reply.seconds = now_seconds() - start;
      reply.peak_kilobytes = usage.ru_maxrss;
      reply.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    transfer(reply_pipe[1], &reply, sizeof reply, true);
  }
}

static void start_helper() {
  if (pipe(request_pipe) != 0 || pipe(reply_pipe) != 0) exit(1);
  pid_t helper = fork();
  if (helper < 0) exit(1);
  if (helper == 0) {
    close(request_pipe[1]);
    close(reply_pipe[0]);
    serve_runs();
  }
  close(request_pipe[0]);
  close(reply_pipe[1]);
}

// Runs |arguments| in |folder| through the helper. Exits the benchmark when
// the run does not end with status 0.
static RunResult run(const std::string& folder, const std::vector<std::string>& arguments,
                     bool quiet = false) {
  std::string request = folder + '\0' + (quiet ? "1" : "0") + '\0';
  for (const std::string& argument : arguments) request += argument + '\0';
  int length = (int)request.size();
  Reply reply = {0, 0, 0};
  if (transfer(request_pipe[1], &length, sizeof length, true) != 0 ||
      transfer(request_pipe[1], &request[0], request.size(), true) != 0 ||
      transfer(reply_pipe[0], &reply, sizeof reply, false) != 0 || !reply.succeeded) {
    fprintf(stderr, "bench: '%s' failed in %s\n", arguments[0].c_str(), folder.c_str());
    exit(1);
  }
  return RunResult{reply.seconds, reply.peak_kilobytes};
}

static RunResult run_program(const std::string& folder, const char* name) {
  return run(folder, {program_dir + "/" + name});
}

static void run_shell(const std::string& command) {
  if (system(command.c_str()) != 0) {
    fprintf(stderr, "bench: '%s' failed\n", command.c_str());
    exit(1);
  }
}

static double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ---- The working folders ---------------------------------------------------

// The inputs of each program's folder, which every run starts from: the
// note folders f000.. of plovane's, the variable files of zembrik's, and
// both in kestrin's, whose variable files record the folders g000.. so that
// no conversion of the list writes over the input of another.
static bool is_text_input(const fs::directory_entry& entry) {
  return entry.is_directory() && entry.path().filename().string()[0] == 'f';
}
static bool is_variable_input(const fs::directory_entry& entry) {
  return entry.path().extension() == ".89t";
}
static bool is_sync_input(const fs::directory_entry& entry) {
  return is_text_input(entry) ||
         (is_variable_input(entry) && entry.path().filename().string()[0] == 'g');
}

// Removes everything of |folder| but its inputs, so that every run writes
// its outputs anew, as cp writes its copy into a fresh folder.
static void clean_folder(const std::string& folder, bool (*is_input)(const fs::directory_entry&)) {
  std::vector<fs::path> outputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (!is_input(entry)) outputs.push_back(entry.path());
  for (const fs::path& output : outputs) fs::remove_all(output);
}

static std::string read_whole_file(const std::string& path) {
  std::string content;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return content;
  char block[65536];
  for (size_t got; (got = fread(block, 1, sizeof block, file)) > 0;) content.append(block, got);
  fclose(file);
  return content;
}

// The floor of replacing a file so that its name never holds a part of it:
// every file of |from| is written whole under a temporary name beside its
// copy in |to|, which the file then replaces by a rename. That is a new file
// and two changes of its folder for every file, where cp over an existing
// copy empties each copy and writes into it again; no conversion, no check,
// one read and one write a file, as lean as cp. Returns 0, or 1 when a file
// could not be read, written or renamed.
static int replace_through_temporaries(const std::string& from, const std::string& to) {
  static char content[1 << 20];
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    std::string target = to + entry.path().string().substr(from.size());
    std::string temporary = target + ".tmp";
    int input = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t size = input >= 0 ? read(input, content, sizeof content) : -1;
    if (input >= 0) close(input);
    if (size < 0 || size == (ssize_t)sizeof content) return 1;
    int output = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (output < 0) return 1;
    bool written = write(output, content, (size_t)size) == size;
    if (close(output) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) return 1;
  }
  return 0;
}

// Writes |count| notes, each |text()| anew, into the folders f000.. of
// |root|, as many in each. Returns the change-list lines that name them
// ("tf000/n00000.txt" and so on), in the order written.
static std::string write_notes(const std::string& root, int count, std::string (*text)()) {
  int per_folder = count / folder_count;
  std::string list;
  for (int folder = 0; folder < folder_count; ++folder) {
    std::string folder_path = root + "/" + folder_name(folder);
    fs::create_directory(folder_path);
    for (int note = 0; note < per_folder; ++note) {
      std::string name = note_name(folder * per_folder + note);
      if (write_whole_file(folder_path + "/" + name + ".txt", text()) != 0) {
        fprintf(stderr, "bench: cannot write in %s\n", folder_path.c_str());
        exit(1);
      }
      list += "t" + folder_name(folder) + "/" + name + ".txt\n";
    }
  }
  return list;
}

// Makes |root|/texts (the notes in 100 sub-folders f000..), |root|/vars
// (their .89t files, made by plovane once) and |root|/sync (the notes, the
// variable files recording g000.. in place of f000.., and files.lst naming
// every one of them, texts first).
static void make_working_folders(const std::string& root, int file_count) {
  std::string texts = root + "/texts";
  std::string vars = root + "/vars";
  std::string sync = root + "/sync";
  fs::create_directories(texts);
  fs::create_directory(vars);
  std::string list = write_notes(texts, file_count, note_text);
  run_program(texts, "plovane");
  run_shell("cp -R '" + texts + "' '" + sync + "' && rm '" + sync + "'/*.89t");
  for (const fs::directory_entry& entry : fs::directory_iterator(texts)) {
    if (!is_variable_input(entry)) continue;
    std::string name = entry.path().filename().string();
    std::string variable = read_whole_file(entry.path().string());
    name[0] = variable[10] = 'g';
    write_whole_file(sync + "/" + name, variable);
    list += "s" + name + "\n";
    fs::rename(entry.path(), vars + "/" + entry.path().filename().string());
  }
  clean_folder(texts, is_text_input);
  write_whole_file(root + "/files.lst", list);
}

// ---- Measurements ----------------------------------------------------------

// The medians of one program at one size, and of cp on the same input: the
// program writing its outputs anew beside cp -R into a fresh folder, and the
// program replacing its existing outputs beside cp over an existing copy.
struct Comparison {
  const char* program;
  int file_count;  // files converted in one run
  double program_seconds;
  double copy_seconds;
  double replacing_seconds;
  double copy_over_seconds;
  double floor_seconds;  // the same replacements through temporary names, converting nothing
  long peak_kilobytes;
};

struct Timings {
  std::vector<double> program_seconds;
  std::vector<double> copy_seconds;
  std::vector<double> replacing_seconds;
  std::vector<double> copy_over_seconds;
  std::vector<double> floor_seconds;
  long peak_kilobytes = 0;
};

// Runs |arguments| in |folder| once the system has written out what the
// runs before left (sync, untimed), so that no run pays for another's
// write-back.
static RunResult run_after_sync(const std::string& folder,
                                const std::vector<std::string>& arguments, bool quiet = false) {
  sync();
  return run(folder, arguments, quiet);
}

// One round: cp -R of |work| into a fresh folder, cp again over that copy
// and the floor of replacing over it once more, then |program| in |work|
// writing its outputs anew and once more over them. |prepare| puts the work folder back to its
// inputs, and |prepare_again| readies it for the second run, outputs kept.
static void time_round(const char* program, const std::string& work,
                       void (*prepare)(const std::string& work),
                       void (*prepare_again)(const std::string& work), Timings* timings) {
  std::string copy = work + ".copy";
  prepare(work);
  fs::remove_all(copy);
  timings->copy_seconds.push_back(run_after_sync(".", {"cp", "-R", work, copy}).seconds);
  // -T: into the copy itself, over each of its files, not into a new
  // folder inside it.
  timings->copy_over_seconds.push_back(run_after_sync(".", {"cp", "-RT", work, copy}).seconds);
  timings->floor_seconds.push_back(
      run_after_sync(".", {bench_path, "--replace-through-temporaries", work, copy}).seconds);
  fs::remove_all(copy);
  std::string path = program_dir + "/" + program;
  RunResult converted = run_after_sync(work, {path});
  prepare_again(work);
  RunResult replaced = run_after_sync(work, {path});
  timings->program_seconds.push_back(converted.seconds);
  timings->replacing_seconds.push_back(replaced.seconds);
  timings->peak_kilobytes =
      std::max({timings->peak_kilobytes, converted.peak_kilobytes, replaced.peak_kilobytes});
  prepare(work);
}

static Comparison summary(const char* program, int file_count, const Timings& timings) {
  return Comparison{program,
                    file_count,
                    median(timings.program_seconds),
                    median(timings.copy_seconds),
                    median(timings.replacing_seconds),
                    median(timings.copy_over_seconds),
                    median(timings.floor_seconds),
                    timings.peak_kilobytes};
}

static void prepare_texts(const std::string& work) { clean_folder(work, is_text_input); }
static void prepare_vars(const std::string& work) { clean_folder(work, is_variable_input); }
// The change list lies beside the work folder; kestrin empties its copy.
static void list_again(const std::string& work) {
  fs::copy_file(fs::path(work).parent_path() / "files.lst", work + "/files.lst",
                fs::copy_options::overwrite_existing);
}
static void prepare_sync(const std::string& work) {
  clean_folder(work, is_sync_input);
  list_again(work);
}
static void keep_outputs(const std::string&) {}

// Times the three programs on |large_count| and |small_count| files, the
// rounds of the two sizes alternating too, so that both meet the same load
// of the machine. Fills |large| and |small| with a comparison per program.
static void measure_sizes(const std::string& work_dir, int large_count, int small_count,
                          std::vector<Comparison>* large, std::vector<Comparison>* small) {
  std::string large_root = work_dir + "/" + std::to_string(large_count);
  std::string small_root = work_dir + "/" + std::to_string(small_count);
  printf("-- making %d and %d text files and as many variable files, in %d folders each\n",
         large_count, small_count, folder_count);
  fflush(stdout);
  make_working_folders(large_root, large_count);
  make_working_folders(small_root, small_count);
  struct Task {
    const char* program;
    const char* folder;
    int files_per_note;  // kestrin converts each note and each variable file
    void (*prepare)(const std::string& work);
    void (*prepare_again)(const std::string& work);
  };
  const Task tasks[] = {{"plovane", "/texts", 1, prepare_texts, keep_outputs},
                        {"zembrik", "/vars", 1, prepare_vars, keep_outputs},
                        {"kestrin", "/sync", 2, prepare_sync, list_again}};
  for (const Task& task : tasks) {
    printf("-- timing %s\n", task.program);
    fflush(stdout);
    Timings large_timings, small_timings;
    for (int round = 0; round < timed_runs; ++round) {
      // Each size goes first in every other round, so neither always
      // follows the other's leftovers.
      if (round % 2 == 0)
        time_round(task.program, large_root + task.folder, task.prepare, task.prepare_again,
                   &large_timings);
      time_round(task.program, small_root + task.folder, task.prepare, task.prepare_again,
                 &small_timings);
      if (round % 2 == 1)
        time_round(task.program, large_root + task.folder, task.prepare, task.prepare_again,
                   &large_timings);
    }
    large->push_back(summary(task.program, task.files_per_note * large_count, large_timings));
    small->push_back(summary(task.program, task.files_per_note * small_count, small_timings));
  }
  fs::remove_all(large_root);
  fs::remove_all(small_root);
}

// A variable file of |size| bytes whose text area has no text end: notes
// with calculator symbols, indented lines and command lines, up to the end.
static void write_unended_variable(const std::string& path, long size) {
  std::string chunk;
  while (chunk.size() < 1024 * 1024) {
    std::string line = note_line();
    int marker = random_below(10);
    chunk += marker == 0 ? 'C' : marker == 1 ? 'P' : ' ';
    if (!line.empty() && line[0] < ' ') line.erase(0, 1);  // markers stand for those
    if (!line.empty() && line[0] == '\t') line[0] = ' ';
    if (random_below(4) == 0) line += " \x16 y";                    // ->
    if (random_below(8) == 0) line += " \x9c \x9e \x9d \x8c \xa8";  // <= >= != PI sqrt
    chunk += line + '\r';
  }
  std::string header(header_length, '\0');
  memcpy(&header[0],
         "**TI89**\x01\x00"
         "big",
         13);
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) exit(1);
  fwrite(header.data(), 1, header.size(), file);
  for (long left = size - header_length; left > 0;) {
    long part = std::min(left, (long)chunk.size());
    fwrite(chunk.data(), 1, part, file);
    left -= part;
  }
  fclose(file);
}

struct LargeResult {
  double program_seconds;
  double copy_seconds;
  long large_peak_kilobytes;
  long medium_peak_kilobytes;  // 256 KB: every block of the conversion in use
  long small_peak_kilobytes;   // 1 KB
};

static LargeResult measure_large(const std::string& work_dir) {
  printf("-- one variable file of %ld MB with no text end\n", large_file_size / (1024 * 1024));
  fflush(stdout);
  std::string large = work_dir + "/large";
  std::string medium = work_dir + "/medium";
  std::string small = work_dir + "/small";
  fs::create_directories(large);
  fs::create_directories(medium);
  fs::create_directories(small);
  write_unended_variable(large + "/big.huge.89t", large_file_size);
  write_unended_variable(medium + "/big.medium.89t", 256 * 1024);
  write_unended_variable(small + "/big.tiny.89t", 1024);

  std::vector<double> program_times, copy_times;
  long large_peak = 0;
  for (int round = 0; round < timed_runs; ++round) {
    fs::remove(work_dir + "/copy.89t");
    copy_times.push_back(
        run_after_sync(".", {"cp", large + "/big.huge.89t", work_dir + "/copy.89t"}).seconds);
    fs::remove(work_dir + "/copy.89t");
    fs::remove_all(large + "/big");
    RunResult converted = run_after_sync(large, {program_dir + "/zembrik"});
    program_times.push_back(converted.seconds);
    large_peak = std::max(large_peak, converted.peak_kilobytes);
  }
  long medium_peak = run_program(medium, "zembrik").peak_kilobytes;
  long small_peak = run_program(small, "zembrik").peak_kilobytes;
  fs::remove_all(large);
  fs::remove_all(medium);
  fs::remove_all(small);
  return LargeResult{median(program_times), median(copy_times), large_peak, medium_peak,
                     small_peak};
}

// ---- kestrin-update: runs with nothing or a little to do --------------------

static const char* verdict(bool met) { return met ? "met" : "MISSED"; }

struct UpdateResult {
  int file_count;
  int changed_count;       // notes edited before each run with a little to do
  double update_seconds;   // nothing to convert
  double changed_seconds;  // the edited notes to convert
  double find_seconds;
  long peak_kilobytes;
};

// Edits |count| notes of the update folder, one in each of as many folders,
// by a line added (so that the size moves), with the old time kept: a run
// finds them by their size, and records their times as trusted.
static void edit_notes(const std::string& folder, int count, int round, fs::file_time_type time) {
  int per_folder = update_note_count / folder_count;
  for (int at = 0; at < count; ++at) {
    int note = (at % folder_count) * per_folder + (round * 7 + at / folder_count) % per_folder;
    std::string path =
        folder + "/" + folder_name(at % folder_count) + "/" + note_name(note) + ".txt";
    FILE* file = fopen(path.c_str(), "ab");
    if (!file || fprintf(file, "edited in round %d\r\n", round) < 0 || fclose(file) != 0) {
      fprintf(stderr, "bench: cannot edit %s\n", path.c_str());
      exit(1);
    }
    fs::last_write_time(path, time);
  }
}

// Gives every file of |folder| but the record, the lock and the backup
// folder the time |time|.
static void set_times(const std::string& folder, fs::file_time_type time) {
  for (auto entry = fs::recursive_directory_iterator(folder);
       entry != fs::recursive_directory_iterator(); ++entry) {
    std::string name = entry->path().filename().string();
    if (name == ".kbackup") {
      entry.disable_recursion_pending();
      continue;
    }
    if (name.compare(0, 15, "kestrin-update.") != 0) fs::last_write_time(entry->path(), time);
  }
}

// 6,000 notes in 100 folders and their 6,000 variable files, all an hour
// old, brought in step by a first run; then, taking turns, a find that
// stats every file, a kestrin-update run that has nothing to convert, and
// one that converts the 1% of the notes edited before it. After that run
// the files it wrote get the old time too, a run untimed records them so,
// and the backup folder goes, so that every round starts alike.
static UpdateResult measure_update(const std::string& work_dir) {
  int changed = update_note_count / 100;
  printf("-- kestrin-update over %d files, with nothing and with %d notes to convert\n",
         2 * update_note_count, changed);
  fflush(stdout);
  std::string folder = work_dir + "/update";
  fs::create_directories(folder);
  write_notes(folder, update_note_count, note_text);
  run_program(folder, "plovane");
  fs::remove(folder + "/dirlist.txt");
  // Files this old have their size and time trusted, as after any day's
  // work; only a file changed within seconds of a run has its content read.
  fs::file_time_type an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  set_times(folder, an_hour_ago);
  std::string update = program_dir + "/kestrin-update";
  run(folder, {update}, true);

  UpdateResult result = {2 * update_note_count, changed, 0, 0, 0, 0};
  std::vector<double> update_times, changed_times, find_times;
  for (int round = 0; round < timed_runs; ++round) {
    find_times.push_back(run_after_sync(folder, {"find", ".", "-printf", "%s %T@\n"}).seconds);
    RunResult nothing_to_do = run_after_sync(folder, {update}, true);
    edit_notes(folder, changed, round, an_hour_ago);
    RunResult converting = run_after_sync(folder, {update}, true);
    update_times.push_back(nothing_to_do.seconds);
    changed_times.push_back(converting.seconds);
    result.peak_kilobytes =
        std::max({result.peak_kilobytes, nothing_to_do.peak_kilobytes, converting.peak_kilobytes});
    set_times(folder, an_hour_ago);
    run(folder, {update}, true);
    fs::remove_all(folder + "/.kbackup");
  }
  result.update_seconds = median(update_times);
  result.changed_seconds = median(changed_times);
  result.find_seconds = median(find_times);
  fs::remove_all(folder);
  return result;
}

static void print_update(const UpdateResult& update) {
  printf("\n| kestrin-update | files | program s | find s | program/find | peak memory |\n");
  printf("|---|---:|---:|---:|---:|---:|\n");
  printf("| nothing to convert | %d | %.3f | %.3f | %.2f | %.1f MB |\n", update.file_count,
         update.update_seconds, update.find_seconds, update.update_seconds / update.find_seconds,
         update.peak_kilobytes / 1024.0);
  printf("| %d notes edited | %d | %.3f | %.3f | %.2f | |\n", update.changed_count,
         update.file_count, update.changed_seconds, update.find_seconds,
         update.changed_seconds / update.find_seconds);
}

static void print_update_targets(const UpdateResult& update) {
  printf(
      "  kestrin-update's no-change run within 1.2 times a find that stats the same %d files: "
      "%s\n",
      update.file_count, verdict(update.update_seconds <= 1.2 * update.find_seconds));
  printf("  kestrin-update with 1%% of the notes edited within 2 times that find: %s\n",
         verdict(update.changed_seconds <= 2 * update.find_seconds));
  printf("  kestrin-update's peak memory on %d files under 64 MB: %s\n", update.file_count,
         verdict(update.peak_kilobytes < 64 * 1024));
}

// ---- The UTF-8 mode against the calculator mode ------------------------------

static const int utf8_note_count = 2500;

// Characters of the calculator beyond ASCII, as a UTF-8 editor writes them.
static const char* const utf8_words[] = {"\u03b8",    "\u03c0\u00b7r\u00b2",
                                         "x\u2264y",  "\u03b1\u2192\u03b2",
                                         "caf\u00e9", "\u0394x",
                                         "\u221a2",   "\u00b1",
                                         "20\u00b0C", "5\u00b5s",
                                         "\u03a3",    "x\u2260y",
                                         "\u222b",    "\u2212x",
                                         "na\u00efve"};
static const int utf8_word_count = sizeof utf8_words / sizeof utf8_words[0];

// A note as note_text makes them, with calculator characters beyond ASCII
// at the end of about every third line.
static std::string utf8_note_text() {
  int target = 280 + random_below(8192 - 280 + 1);
  std::string text;
  for (;;) {
    std::string line = note_line();
    if (!line.empty() && random_below(3) == 0) {
      line += std::string(" ") + utf8_words[random_below(utf8_word_count)];
    }
    line += "\r\n";
    if ((int)(text.size() + line.size()) > target) break;
    text += line;
  }
  return text;
}

struct ModeComparison {
  const char* program;
  double utf8_seconds;
  double calculator_seconds;
};

// Makes |root|/utf8 and |root|/calculator, each with texts/ (the notes) and
// vars/ (their .89t files, made by plovane in the UTF-8 mode), the same in
// both but for ti89sync.ini; then times plovane on texts/ and zembrik on
// vars/ in each, alternating.
static std::vector<ModeComparison> measure_utf8(const std::string& work_dir) {
  printf("-- %d UTF-8 notes in %d folders, in the UTF-8 and in the calculator mode\n",
         utf8_note_count, folder_count);
  fflush(stdout);
  std::string root = work_dir + "/modes";
  std::string utf8 = root + "/utf8", calculator = root + "/calculator";
  fs::create_directories(utf8 + "/texts");
  fs::create_directories(utf8 + "/vars");
  write_notes(utf8 + "/texts", utf8_note_count, utf8_note_text);
  for (const char* folder : {"/texts", "/vars"})
    write_whole_file(utf8 + folder + "/ti89sync.ini", "charset = utf-8\n");
  run_program(utf8 + "/texts", "plovane");
  int made = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(utf8 + "/texts")) {
    if (!is_variable_input(entry)) continue;
    fs::rename(entry.path(), utf8 + "/vars/" + entry.path().filename().string());
    ++made;
  }
  // A note refused in the UTF-8 mode would leave that mode less to do.
  if (made != utf8_note_count) {
    fprintf(stderr, "bench: plovane made %d variable files of %d UTF-8 notes\n", made,
            utf8_note_count);
    exit(1);
  }
  clean_folder(utf8 + "/texts", is_text_input);
  run_shell("cp -R '" + utf8 + "' '" + calculator + "'");
  fs::remove(calculator + "/texts/ti89sync.ini");
  fs::remove(calculator + "/vars/ti89sync.ini");

  // The settings file is an input too.
  auto is_text_or_settings = [](const fs::directory_entry& entry) {
    return is_text_input(entry) || entry.path().filename() == "ti89sync.ini";
  };
  auto is_variable_or_settings = [](const fs::directory_entry& entry) {
    return is_variable_input(entry) || entry.path().filename() == "ti89sync.ini";
  };
  struct Task {
    const char* program;
    const char* folder;
    bool (*is_input)(const fs::directory_entry&);
  };
  const Task tasks[] = {{"plovane", "/texts", is_text_or_settings},
                        {"zembrik", "/vars", is_variable_or_settings}};
  std::vector<ModeComparison> comparisons;
  for (const Task& task : tasks) {
    printf("-- timing %s in both modes\n", task.program);
    fflush(stdout);
    std::vector<double> utf8_times, calculator_times;
    for (int round = 0; round < timed_runs; ++round) {
      // Each mode goes first in every other round.
      for (int turn = 0; turn < 2; ++turn) {
        bool utf8_turn = (round + turn) % 2 == 0;
        std::string folder = (utf8_turn ? utf8 : calculator) + task.folder;
        clean_folder(folder, task.is_input);
        double seconds = run_after_sync(folder, {program_dir + "/" + task.program}).seconds;
        (utf8_turn ? utf8_times : calculator_times).push_back(seconds);
        clean_folder(folder, task.is_input);
      }
    }
    comparisons.push_back({task.program, median(utf8_times), median(calculator_times)});
  }
  fs::remove_all(root);
  return comparisons;
}

static void print_utf8(const std::vector<ModeComparison>& comparisons) {
  printf("\n| %d UTF-8 notes | UTF-8 mode s | calculator mode s | UTF-8/calculator |\n",
         utf8_note_count);
  printf("|---|---:|---:|---:|\n");
  for (const ModeComparison& comparison : comparisons)
    printf("| %s | %.3f | %.3f | %.2f |\n", comparison.program, comparison.utf8_seconds,
           comparison.calculator_seconds, comparison.utf8_seconds / comparison.calculator_seconds);
}

static void print_utf8_targets(const std::vector<ModeComparison>& comparisons) {
  bool met = true;
  for (const ModeComparison& comparison : comparisons)
    met = met && comparison.utf8_seconds <= 1.5 * comparison.calculator_seconds;
  printf("  the UTF-8 mode within 1.5 times the calculator mode: %s\n", verdict(met));
}

// ---- Report ----------------------------------------------------------------

// The targets that the parts met, each printed as a line at the end. The
// peak memory of the conversions is measured by two parts.
struct ProgramsVerdicts {
  bool ratios_met = true;
  bool replacing_met = true;
  double replacing_floor = 0;  // the highest floor of replacing, against cp over
  bool growth_met = true;
  bool memory_met = true;
};

static ProgramsVerdicts print_programs(const std::vector<Comparison>& large_set,
                                       const std::vector<Comparison>& small_set) {
  printf(
      "\n| program | files | new: program s | cp -R s | program/cp | replacing: program s | "
      "cp over s | program/cp | floor s | floor/cp | per file at 2,500 | per file at 10,000 | "
      "growth | cp's growth | peak memory |\n");
  printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  ProgramsVerdicts verdicts;
  for (size_t at = 0; at < large_set.size(); ++at) {
    const Comparison& big = large_set[at];
    const Comparison& small = small_set[at];
    double ratio = big.program_seconds / big.copy_seconds;
    double replacing_ratio = big.replacing_seconds / big.copy_over_seconds;
    double floor_ratio = big.floor_seconds / big.copy_over_seconds;
    double per_file_big = big.program_seconds / big.file_count * 1e6;
    double per_file_small = small.program_seconds / small.file_count * 1e6;
    double growth = per_file_big / per_file_small;
    double copy_growth =
        (big.copy_seconds / big.file_count) / (small.copy_seconds / small.file_count);
    verdicts.ratios_met = verdicts.ratios_met && ratio <= 1.2;
    verdicts.replacing_met = verdicts.replacing_met && replacing_ratio <= 1.0;
    verdicts.replacing_floor = std::max(verdicts.replacing_floor, floor_ratio);
    verdicts.growth_met = verdicts.growth_met && growth <= 1.2;
    long peak = std::max(big.peak_kilobytes, small.peak_kilobytes);
    verdicts.memory_met = verdicts.memory_met && peak < 8 * 1024;
    printf(
        "| %s | %d | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %.3f | %.2f | %.1f us | %.1f us | "
        "%.2f | %.2f | %.1f MB |\n",
        big.program, big.file_count, big.program_seconds, big.copy_seconds, ratio,
        big.replacing_seconds, big.copy_over_seconds, replacing_ratio, big.floor_seconds,
        floor_ratio, per_file_small, per_file_big, growth, copy_growth, peak / 1024.0);
  }
  return verdicts;
}

static void print_programs_targets(const ProgramsVerdicts& verdicts) {
  printf("  each program writing new outputs within 1.2 times cp -R on 10,000 files: %s\n",
         verdict(verdicts.ratios_met));
  printf(
      "  each program replacing its outputs within 1.0 times cp over an existing copy on 10,000 "
      "files: %s\n",
      verdict(verdicts.replacing_met));
  printf(
      "    (the floor under it: the same files replaced through temporary names, converting "
      "nothing,\n    took up to %.2f times cp over the copy)\n",
      verdicts.replacing_floor);
  printf("  per-file time at 10,000 within 1.2 times that at 2,500: %s\n",
         verdict(verdicts.growth_met));
}

// Returns whether every peak stayed under 8 MB.
static bool print_large(const LargeResult& large) {
  double megabytes = large_file_size / (1024.0 * 1024.0);
  double program_rate = megabytes / large.program_seconds;
  double copy_rate = megabytes / large.copy_seconds;
  printf(
      "\n| large conversion | program s | cp s | program MB/s | cp MB/s | share of cp |"
      " peak memory: 200 MB file | 256 KB file | 1 KB file |\n");
  printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  printf("| zembrik, %.0f MB | %.3f | %.3f | %.0f | %.0f | %.2f | %.1f MB | %.1f MB | %.1f MB |\n",
         megabytes, large.program_seconds, large.copy_seconds, program_rate, copy_rate,
         program_rate / copy_rate, large.large_peak_kilobytes / 1024.0,
         large.medium_peak_kilobytes / 1024.0, large.small_peak_kilobytes / 1024.0);
  // The target is a bound, whatever the size of the file: the conversions
  // work through fixed blocks, so no peak may reach 8 MB. (A 1 KB file
  // leaves most of those blocks untouched, so its peak is a little lower.)
  bool memory_met = true;
  for (long peak :
       {large.large_peak_kilobytes, large.medium_peak_kilobytes, large.small_peak_kilobytes})
    memory_met = memory_met && peak < 8 * 1024;
  return memory_met;
}

static void print_large_target(const LargeResult& large) {
  printf("  large conversion at least 0.33 of cp's throughput: %s\n",
         verdict(large.copy_seconds >= 0.33 * large.program_seconds));
}

static void print_memory_target(bool met) {
  printf("  peak memory of every conversion under 8 MB, whatever the file size: %s\n",
         verdict(met));
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--replace-through-temporaries") == 0)
    return replace_through_temporaries(argv[2], argv[3]);
  bool make_only = argc == 5 && strcmp(argv[3], "make") == 0 && atoi(argv[4]) > 0;
  const char* part = argc == 4 ? argv[3] : "all";
  bool all = strcmp(part, "all") == 0;
  bool known_part = all || strcmp(part, "programs") == 0 || strcmp(part, "large") == 0 ||
                    strcmp(part, "update") == 0 || strcmp(part, "utf8") == 0;
  if (!make_only && (argc < 3 || argc > 4 || !known_part)) {
    fprintf(stderr,
            "usage: bench PROGRAM_DIR WORK_DIR [make FILE_COUNT | programs | large | update | "
            "utf8]\n");
    return 2;
  }
  start_helper();
  bench_path = fs::read_symlink("/proc/self/exe").string();
  program_dir = fs::absolute(argv[1]).string();
  std::string work_dir = fs::absolute(argv[2]).string();
  fs::remove_all(work_dir);
  fs::create_directories(work_dir);
  if (make_only) {
    int file_count = atoi(argv[4]) / folder_count * folder_count;
    make_working_folders(work_dir + "/" + std::to_string(file_count), file_count);
    return 0;
  }
  auto runs = [&](const char* name) { return all || strcmp(part, name) == 0; };
  std::vector<Comparison> large_set, small_set;
  LargeResult large = LargeResult();
  UpdateResult update = UpdateResult();
  std::vector<ModeComparison> modes;
  double started = now_seconds();
  if (runs("programs")) measure_sizes(work_dir, 10000, 2500, &large_set, &small_set);
  if (runs("large")) large = measure_large(work_dir);
  if (runs("update")) update = measure_update(work_dir);
  if (runs("utf8")) modes = measure_utf8(work_dir);
  fs::remove_all(work_dir);

  char host[256] = "?";
  gethostname(host, sizeof host);
  time_t now = time(nullptr);
  char date[32];
  strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", gmtime(&now));
  printf(
      "\nMedians of %d runs, each program alternating with cp of its input folder: cp -R into a "
      "fresh folder\nbeside the program writing its outputs anew, cp -RT over that copy beside "
      "the program writing\nover its outputs; the two sizes alternating too; kestrin-update "
      "alternating with find; sync\n(untimed) before each timed command. %s, host %s, %ld cores; "
      "%.0f s in all.\n",
      timed_runs, date, host, sysconf(_SC_NPROCESSORS_ONLN), now_seconds() - started);
  ProgramsVerdicts verdicts;
  if (runs("programs")) verdicts = print_programs(large_set, small_set);
  if (runs("large")) verdicts.memory_met = print_large(large) && verdicts.memory_met;
  if (runs("update")) print_update(update);
  if (runs("utf8")) print_utf8(modes);

  printf("\nTargets:\n");
  if (runs("programs")) print_programs_targets(verdicts);
  if (runs("large")) print_large_target(large);
  if (runs("programs") || runs("large")) print_memory_target(verdicts.memory_met);
  if (runs("update")) print_update_targets(update);
  if (runs("utf8")) print_utf8_targets(modes);
  return 0;
}
