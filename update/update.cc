// kestrin-update's driver: its options, the order of the steps (take the
// lock, read the record, search, decide, convert, record, prune the backup
// folder) and every message and line that it prints. The steps themselves
// live in lock, record, scan, decide, apply and backup.
#include "update.h"

#include <stdarg.h>
#include <string.h>

#include <algorithm>

#include "apply.h"
#include "backup.h"
#include "charset.h"
#include "convert.h"
#include "decide.h"
#include "lock.h"
#include "messages.h"
#include "model.h"
#include "options.h"
#include "record.h"
#include "scan.h"
#include "settings.h"

static const ProgramDescription update_program = {
    "kestrin-update",
    "Run in the working folder, where the variable files lie beside the sub-folders of texts.\n"
    "Finds the texts (*.txt in every sub-folder) and the variable files (*.89t, *.89p) that\n"
    "changed since the last run, converts each to its other side, and records the new state in\n"
    "kestrin-update.rec. Every file that a run replaces is kept in .kbackup/<date-time>/, for\n"
    "the last 20 runs unless --keep says otherwise. Files that .kestrin-ignore names (one\n"
    "pattern a line, * and ?) are passed over.\n",
    TAKES_DRY_RUN | TAKES_QUIET | TAKES_KEEP,
    "\n"
    "Exit status: 0 everything is in step; 1 something stays out of step (a conflict, a name\n"
    "the calculator cannot take, a file that was not converted, an edit made during the run);\n"
    "2 an error (a record that cannot be read or written, another run in this folder, a wrong\n"
    "option or ti89sync.ini).\n"};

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

static void print_progress(const char* format, const char* path) {
  char line[1024];
  snprintf(line, sizeof line, format, path);
  console_write(line);
}

static void print_count(const char* format, int count) {
  char line[512];
  snprintf(line, sizeof line, format, count);
  console_write(line);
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
    names += platform_path(paths[at]);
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

// What one run works with, from the record it read to what it converted.
struct Run {
  Record recorded;
  std::string recorded_bytes;
  bool first_run;
  Scan scan;
  Decisions decisions;
  BackupRun backups;
  bool quiet;
  int texts_converted;
  int variables_converted;
  bool out_of_step;
};

// The texts of the variable files in each conflict, kept in the backup
// folder for comparing; each said where.
static void keep_conflict_texts(Run* run) {
  for (const std::vector<std::string>& conflict : run->decisions.conflicts) {
    int number = 0;
    for (const std::string& path : conflict) {
      size_t at = index_of_path(run->scan.files, path);
      if (at == run->scan.files.size() || run->scan.files[at].side != VARIABLE_SIDE) continue;
      std::string kept;
      if (keep_conflict_text(path, run->decisions.files[at].target, number++, &run->backups,
                             &kept) == CONFLICT_COPY_MADE)
        say("the text of %s is kept as %s, to compare.\n", platform_path(path).c_str(),
            platform_path(kept).c_str());
      else
        say("the text of %s could not be written into %s to compare.\n",
            platform_path(path).c_str(), backup_folder_name);
    }
  }
}

// In the calculator mode, a listed text that is UTF-8 with characters beyond
// ASCII reaches the calculator as other characters: the first one found is
// named, once a run, with the setting that converts it character by
// character.
static void suggest_utf8_mode(const Scan& scan, const Decisions& decisions) {
  if (character_mode() != CALCULATOR_BYTES) return;
  for (size_t at = 0; at < scan.files.size(); ++at) {
    const FoundFile& file = scan.files[at];
    if (decisions.files[at].verdict != VERDICT_CONVERT || file.side != TEXT_SIDE ||
        text_kind_of_file(file.path.c_str()) != TEXT_UTF8_BEYOND_ASCII)
      continue;
    say("%s is UTF-8 with characters beyond ASCII, which reach the calculator as other "
        "characters; the line charset=utf-8 in %s converts each as the calculator's own.\n",
        platform_path(file.path).c_str(), settings_file_name);
    return;
  }
}

// The text variable and program files of another calculator model are not
// watched: the first is named, once a run, with the setting that converts
// it.
static void name_other_models_files(const Scan& scan) {
  if (scan.other_models_files.empty()) return;
  const char* first = scan.other_models_files[0].c_str();
  int model, kind;
  if (!model_of_file_name(first, &model, &kind)) return;
  size_t more = scan.other_models_files.size() - 1;
  const char* folder_model = model_name(calculator_model());
  if (more == 0) {
    say("%s is a variable file of the %s, not of the %s that this folder is set for, so it is "
        "not converted; the line calculator=%s in %s converts it.\n",
        first, model_name(model), folder_model, model_setting(model), settings_file_name);
  } else {
    say("%s and %d more variable file%s are not of the %s that this folder is set for, so they "
        "are not converted; the line calculator=%s in %s converts those of the %s.\n",
        first, (int)more, more == 1 ? "" : "s", folder_model, model_setting(model),
        settings_file_name, model_name(model));
  }
}

// Says what became of one listed file (a ConversionReport).
static void report_conversion(void* context, const ListedConversion& done) {
  Run* run = (Run*)context;
  const FoundFile& source = run->scan.files[done.file];
  std::string target = platform_path(run->decisions.files[done.file].target);
  std::string shown_path = platform_path(source.path);
  const char* path = shown_path.c_str();
  if (done.check != CHECK_VERIFIED) run->out_of_step = true;
  switch (done.check) {
    case CHECK_VERIFIED:
      if (source.side == TEXT_SIDE) {
        ++run->texts_converted;
        if (!run->quiet) print_progress(text_converted, path);
      } else {
        ++run->variables_converted;
        if (!run->quiet) print_progress(variable_converted, path);
      }
      break;
    case CHECK_NOT_CONVERTED:
    case CHECK_NOT_REACHED:
      say("%s was not converted; it is listed again on the next run.\n", path);
      break;
    case CHECK_NOT_BACKED_UP:
      say("%s was not converted: the version of %s that it would replace could not be kept in "
          "%s; it is listed again on the next run.\n",
          path, target.c_str(), backup_folder_name);
      break;
    case CHECK_SOURCE_MOVED:
      say("%s changed while it was converted; it is listed again on the next run.\n", path);
      break;
    case CHECK_NOT_VERIFIED:
      say("%s does not hold what %s converts to; it is listed again on the next run.\n",
          target.c_str(), path);
      break;
    case CHECK_EDIT_LOST:
      say("conflict: an edit of %s made during this run could not be kept in %s; %s was "
          "converted over it, and the next run takes the two for a conflict.\n",
          target.c_str(), backup_folder_name, path);
      break;
    case CHECK_EDIT_KEPT:
      say("conflict: your edit of %s made during this run is kept as %s; %s was converted over "
          "it, and the next run takes the two for a conflict.\n",
          target.c_str(), platform_path(done.kept).c_str(), path);
      break;
  }
}

enum ConvertResult { CONVERT_DONE, CONVERT_FAILED };

// Records, converts and records again. Returns a ConvertResult.
static ConvertResult convert_and_record(Run* run) {
  const DiskCalls* disk = &platform_disk;
  // Written before anything is converted, so that a record that cannot be
  // written stops the run while nothing is converted yet.
  Record next;
  build_next_record(disk, run->recorded, run->scan, &run->decisions, {}, &next);
  if (save_next_record(next, nullptr) != 0) return CONVERT_FAILED;
  std::vector<Conversion> conversions;
  convert_listed(run->scan, &run->decisions, &run->backups, report_conversion, run, &conversions);
  if (!run->quiet) {
    if (run->texts_converted == 0 && run->variables_converted == 0)
      console_write(nothing_converted);
    if (run->texts_converted != 0) print_count(texts_summary, run->texts_converted);
    if (run->variables_converted != 0) print_count(variables_summary, run->variables_converted);
  }
  build_next_record(disk, run->recorded, run->scan, &run->decisions, conversions, &next);
  if (save_next_record(next, nullptr) != 0) {
    say("the files converted now are not recorded; the next run takes them for conflicts.\n");
    return CONVERT_FAILED;
  }
  return CONVERT_DONE;
}

struct Options {
  bool dry_run;
  bool quiet;
  int backups_kept;
};

// The run, once the lock is held (or, for a dry run, not needed).
static int run_in_folder(const Options& options) {
  Run run;
  run.quiet = options.quiet;
  run.texts_converted = 0;
  run.variables_converted = 0;
  run.out_of_step = false;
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
  run.backups = BackupRun{run.decisions.run_started, "", 0};
  for (const std::vector<std::string>& conflict : run.decisions.conflicts) say_conflict(conflict);
  std::vector<LeftOut> left_out = run.scan.left_out;
  left_out.insert(left_out.end(), run.decisions.left_out.begin(), run.decisions.left_out.end());
  std::stable_sort(left_out.begin(), left_out.end(),
                   [](const LeftOut& a, const LeftOut& b) { return a.path < b.path; });
  for (const LeftOut& file : left_out)
    say("left out %s: %s.\n", platform_path(file.path).c_str(), left_out_text(file.reason));
  int adopted = run.decisions.adopted_pairs;
  if (adopted > 0 && !options.quiet) {
    say("first run: %d pair%s found on both sides taken as in step, not converted.\n", adopted,
        adopted == 1 ? "" : "s");
  }

  std::string list = change_list_text(run.scan, run.decisions);
  run.out_of_step = !run.decisions.conflicts.empty() || !left_out.empty();
  suggest_utf8_mode(run.scan, run.decisions);
  name_other_models_files(run.scan);
  if (options.dry_run) {
    console_write(list.c_str());
    return run.out_of_step ? UPDATE_OUT_OF_STEP : UPDATE_IN_STEP;
  }
  keep_conflict_texts(&run);
  int status = run.out_of_step ? UPDATE_OUT_OF_STEP : UPDATE_IN_STEP;
  if (list.empty()) {
    Record next;
    build_next_record(&platform_disk, run.recorded, run.scan, &run.decisions, {}, &next);
    // A run that changed nothing leaves the record as it is.
    if (save_next_record(next, run.first_run ? nullptr : &run.recorded_bytes) != 0)
      status = UPDATE_FAILED;
    else if (!options.quiet)
      say("nothing to convert.\n");
  } else if (convert_and_record(&run) != CONVERT_DONE) {
    status = UPDATE_FAILED;
  } else if (run.out_of_step) {
    status = UPDATE_OUT_OF_STEP;
  }
  drop_backup_run_if_empty(&run.backups);
  if (prune_backups(options.backups_kept) != 0)
    say("cannot remove every old run's folder from %s.\n", backup_folder_name);
  return status;
}

int update_run(int argc, const char* const* argv) {
  ProgramOptions given;
  int outcome = read_options(argc, argv, &update_program, &given);
  if (outcome != OPTIONS_RUN) return outcome;
  Options options{given.dry_run != 0, given.quiet != 0,
                  given.runs_kept > 0 ? given.runs_kept : default_backups_kept};
  // The settings decide how every conversion of the run converts.
  Settings settings;
  char problem[512];
  if (read_settings(&settings, problem, sizeof problem) != SETTINGS_READ) {
    say("%s; nothing was changed.\n", problem);
    return UPDATE_FAILED;
  }
  apply_settings(settings);
  // A dry run writes nothing, so it needs no lock.
  if (options.dry_run) return run_in_folder(options);
  long other;
  switch (take_lock(&other)) {
    case LOCK_TAKEN: break;
    case LOCK_TAKEN_OVER:
      say("the run of process %ld ended without giving up its lock %s; taken over.\n", other,
          lock_name);
      break;
    case LOCK_HELD:
      if (other > 0) {
        say("another run (process %ld) is working in this folder; nothing was changed.\n", other);
      } else {
        say("another run holds the lock %s; nothing was changed. If no run is going, remove "
            "it.\n",
            lock_name);
      }
      return UPDATE_FAILED;
    case LOCK_FAILED:
      say("cannot make the lock %s; nothing was changed.\n", lock_name);
      return UPDATE_FAILED;
  }
  int status = run_in_folder(options);
  if (release_lock() != 0) {
    say("cannot remove the lock %s; remove it before the next run.\n", lock_name);
    if (status == UPDATE_IN_STEP) status = UPDATE_OUT_OF_STEP;
  }
  return status;
}
