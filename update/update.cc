// kestrin-update's driver: its options, the order of the steps (read the
// record, search, decide, list, run kestrin, record) and every message that
// it shows. The steps themselves live in record, scan, decide and apply.
#include "update.h"

#include <stdarg.h>
#include <string.h>

#include <algorithm>

#include "apply.h"
#include "charset.h"
#include "convert.h"
#include "decide.h"
#include "options.h"
#include "record.h"
#include "scan.h"
#include "settings.h"

static const ProgramDescription update_program = {
    "kestrin-update",
    "Run in the working folder, where the variable files lie beside the sub-folders of texts.\n"
    "Finds the texts (*.txt in every sub-folder) and the variable files (*.89t, *.89p) that\n"
    "changed since the last run, lists them in files.lst and runs kestrin on them, then records\n"
    "the new state in kestrin-update.rec.\n",
    TAKES_DRY_RUN | TAKES_QUIET,
    "\n"
    "Exit status: 0 everything is in step; 1 something stays out of step (a conflict, a name\n"
    "the calculator cannot take, a file that kestrin did not convert); 2 an error (no kestrin,\n"
    "a record that cannot be read or written, a wrong option or ti89sync.ini).\n"};

static void say(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

static void say(const char* format, ...) {
  char message[2048];
  int length = format_bounded(message, sizeof message, "kestrin-update: ");
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message + length, sizeof message - length, format, arguments);
  va_end(arguments);
  console_write_error(message);
}

static const char* record_fault_text(RecordFault fault) {
  switch (fault) {
    case RECORD_EMPTY: return "it is empty";
    case RECORD_NOT_OURS: return "it does not begin as a record of this program";
    case RECORD_LAST_LINE_CUT: return "its last line is cut short";
    case RECORD_COUNT_WRONG: return "its count of files does not match";
    case RECORD_LINE_AFTER_END: return "a line follows its end";
    case RECORD_BAD_SIZE: return "a size is not a number";
    case RECORD_BAD_TIME: return "a time is not a number";
    case RECORD_BAD_HASH: return "a content hash is not 16 hex digits";
    case RECORD_BAD_PATH: return "a path is empty or too long";
    case RECORD_CONTROL_IN_PATH: return "a path holds a control character";
    case RECORD_OUT_OF_ORDER: return "its paths are out of order";
    case RECORD_END_MISSING: return "its end is missing";
  }
  return "it cannot be read";
}

const char* left_out_text(LeftOutReason reason) {
  switch (reason) {
    case NAME_NOT_LISTABLE: return "its name holds a character that the change list cannot carry";
    case NAME_TOO_LONG_FOR_LIST: return "its name is too long for the change list";
    case FOLDER_NOT_ENTERED: return "the folder cannot be entered";
    case TEXT_FOLDER_NAME_UNUSABLE: return "its folder's name cannot name a calculator folder";
    case TEXT_FOLDER_NAME_TOO_LONG: return "calculator folder names have at most 8 characters";
    case TEXT_STEM_NAME_TOO_LONG: return "calculator variable names have at most 8 characters";
    case TEXT_STEM_NAME_WITH_FOLDER: return "calculator variable names hold no folder part";
    case VARIABLE_UNREADABLE: return "it cannot be read";
    case RECORDED_FOLDER_UNUSABLE:
      return "the calculator folder that it records cannot be a folder here";
    case TEXT_NOT_IN_ITS_FOLDER: return "its text file would not lie in its folder";
    case TARGET_NOT_KEPT: return "it would overwrite a file that is not kept in step";
    case FILE_WHERE_FOLDER_BELONGS: return "a file stands where its folder would be";
  }
  return "it cannot go through kestrin";
}

static void say_conflict(const std::vector<std::string>& paths) {
  std::string names;
  for (size_t at = 0; at < paths.size(); ++at) {
    names += at == 0 ? "" : at + 1 == paths.size() ? " and " : ", ";
    names += paths[at];
  }
  if (paths.size() == 2) {
    say("conflict: %s both changed since the last run, so neither is converted; remove the one "
        "you do not keep, then run kestrin-update again.\n",
        names.c_str());
  } else {
    say("conflict: %s all changed since the last run, so none is converted; remove those you do "
        "not keep, then run kestrin-update again.\n",
        names.c_str());
  }
}

// Writes |next| as the record unless it holds exactly |recorded_bytes| already.
// Returns 0, or -1 after saying why.
static int save_next_record(const Record& next, const std::string* recorded_bytes) {
  std::string text = format_record(next);
  if (recorded_bytes && text == *recorded_bytes) return 0;
  if (save_record(text) == RECORD_SAVED) return 0;
  say("cannot write the record %s (through %s).\n", record_name, record_temporary_name);
  return -1;
}

// What one run works with, from the record it read to what kestrin did.
struct Run {
  Record recorded;
  std::string recorded_bytes;
  bool first_run;
  bool quiet;  // -q: only problems are said; kestrin's lines are dropped
  Scan scan;
  Decisions decisions;
};

// In the calculator mode, a listed text that is UTF-8 with characters beyond
// ASCII reaches the calculator as other characters: the first one found is
// named, once a run, with the setting that converts it character by
// character.
static void suggest_utf8_mode(const std::string& list) {
  if (character_mode() != CALCULATOR_BYTES) return;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string path = list.substr(at + 1, end - at - 1);
    if (list[at] == 't' && text_kind_of_file(path.c_str()) == TEXT_UTF8_BEYOND_ASCII) {
      say("%s is UTF-8 with characters beyond ASCII, which reach the calculator as other "
          "characters; the line charset=utf-8 in %s converts each as the calculator's own.\n",
          path.c_str(), settings_file_name);
      return;
    }
    at = end + 1;
  }
}

enum ConvertResult { CONVERTED_ALL, NOT_ALL_CONVERTED, CONVERT_FAILED };

// Lists, runs kestrin and records. Returns a ConvertResult.
static ConvertResult convert_listed(Run* run, const std::string& list) {
  const DiskCalls* disk = &platform_disk;
  std::string kestrin;
  if (find_kestrin(&kestrin) != KESTRIN_FOUND) {
    say("cannot find %s%s, neither beside this program nor on the PATH; nothing was "
        "converted.\n",
        kestrin_name, program_suffix);
    return CONVERT_FAILED;
  }
  // Written before kestrin runs, so that a record that cannot be written
  // stops the run while nothing is converted yet.
  Record next;
  build_next_record(disk, run->recorded, run->scan, &run->decisions, {}, &next);
  if (save_next_record(next, nullptr) != 0) return CONVERT_FAILED;
  std::vector<ListedFile> listed;
  note_listed_files(disk, run->scan, &run->decisions, &listed);
  if (write_change_list(list) != CHANGE_LIST_WRITTEN) {
    say("cannot write the change list %s; nothing was converted.\n", change_list_name);
    return CONVERT_FAILED;
  }
  KestrinRun ran = run_kestrin(kestrin, run->quiet);
  std::vector<Conversion> converted;
  std::vector<std::string> not_converted;
  note_conversions(disk, run->scan, &run->decisions, listed, &converted, &not_converted);
  for (const std::string& path : not_converted)
    say("kestrin did not convert %s; it is listed again on the next run.\n", path.c_str());
  build_next_record(disk, run->recorded, run->scan, &run->decisions, converted, &next);
  bool recorded = save_next_record(next, nullptr) == 0;
  if (!recorded) {
    say("the files that kestrin converted now are not recorded; the next run takes them for "
        "conflicts.\n");
  }
  if (ran != KESTRIN_RAN) {
    say("%s could not be run, or did not end normally.\n", kestrin.c_str());
    return CONVERT_FAILED;
  }
  if (!recorded) return CONVERT_FAILED;
  return not_converted.empty() ? CONVERTED_ALL : NOT_ALL_CONVERTED;
}

int update_run(int argc, const char* const* argv) {
  ProgramOptions options;
  int outcome = read_options(argc, argv, &update_program, &options);
  if (outcome != OPTIONS_RUN) return outcome;
  // The settings decide how kestrin converts, and how this program would.
  Settings settings;
  char problem[512];
  if (read_settings(&settings, problem, sizeof problem) != SETTINGS_READ) {
    say("%s; nothing was changed.\n", problem);
    return UPDATE_FAILED;
  }
  set_character_mode(settings.character_mode);
  Run run;
  run.quiet = options.quiet != 0;
  RecordDamage damage;
  switch (load_record(&run.recorded, &damage, &run.recorded_bytes)) {
    case RECORD_LOADED: run.first_run = false; break;
    case RECORD_MISSING: run.first_run = true; break;
    case RECORD_UNREADABLE:
      say("cannot read the record %s; nothing was changed.\n", record_name);
      return UPDATE_FAILED;
    case RECORD_LOAD_DAMAGED:
      say("the record %s is damaged at line %d (%s); nothing was changed. Move it away to start "
          "again as on a first run.\n",
          record_name, damage.line, record_fault_text(damage.fault));
      return UPDATE_FAILED;
  }
  if (remember_start_dir() != 0) {
    say("cannot read the working folder.\n");
    return UPDATE_FAILED;
  }
  if (scan_working_folder(&platform_disk, &run.scan) != SCAN_DONE) {
    say("cannot return to the working folder.\n");
    return UPDATE_FAILED;
  }
  decide(&platform_disk, run.recorded, run.first_run, run.scan, &run.decisions);
  for (const std::vector<std::string>& conflict : run.decisions.conflicts) say_conflict(conflict);
  std::vector<LeftOut> left_out = run.scan.left_out;
  left_out.insert(left_out.end(), run.decisions.left_out.begin(), run.decisions.left_out.end());
  std::stable_sort(left_out.begin(), left_out.end(),
                   [](const LeftOut& a, const LeftOut& b) { return a.path < b.path; });
  for (const LeftOut& file : left_out)
    say("left out %s: %s.\n", file.path.c_str(), left_out_text(file.reason));
  int adopted = run.decisions.adopted_pairs;
  if (adopted > 0 && !run.quiet) {
    say("first run: %d pair%s found on both sides taken as in step, not converted.\n", adopted,
        adopted == 1 ? "" : "s");
  }

  std::string list = change_list_text(run.scan, run.decisions);
  suggest_utf8_mode(list);
  bool out_of_step = !run.decisions.conflicts.empty() || !left_out.empty();
  if (options.dry_run) {
    console_write(list.c_str());
    return out_of_step ? UPDATE_OUT_OF_STEP : UPDATE_IN_STEP;
  }
  if (list.empty()) {
    Record next;
    build_next_record(&platform_disk, run.recorded, run.scan, &run.decisions, {}, &next);
    // A run that changed nothing leaves the record as it is.
    if (save_next_record(next, run.first_run ? nullptr : &run.recorded_bytes) != 0)
      return UPDATE_FAILED;
    if (!run.quiet) say("nothing to convert.\n");
    return out_of_step ? UPDATE_OUT_OF_STEP : UPDATE_IN_STEP;
  }
  switch (convert_listed(&run, list)) {
    case CONVERTED_ALL: return out_of_step ? UPDATE_OUT_OF_STEP : UPDATE_IN_STEP;
    case NOT_ALL_CONVERTED: return UPDATE_OUT_OF_STEP;
    case CONVERT_FAILED: break;
  }
  return UPDATE_FAILED;
}
