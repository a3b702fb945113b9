// kestrin-update's driver: its options, the order of the steps (take the
// lock, read the record and its journal, search, decide, convert while
// journalling, record, prune the backup folder), a stop on request, and
// every message and line that it prints. The steps themselves live in
// lock, record, scan, decide, agree, apply and backup.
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
    "2 an error (a record that cannot be read or written, another run in this folder, a folder\n"
    "with nothing to keep in step, a wrong option or ti89sync.ini); 128 and the signal's\n"
    "number when it was stopped (130 for Ctrl-C): run it again to go on.\n"};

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

// The words of a left-out line for |reason|, after "left out PATH: ".
static const char* left_out_words(LeftOutReason reason) {
  switch (reason) {
    case NAME_NOT_LISTABLE: return "its name holds a character that the change list cannot carry";
    case NAME_TOO_LONG_FOR_LIST: return "its name is too long for the change list";
    case FOLDER_NOT_ENTERED: return "the folder cannot be entered";
    case TEXT_FOLDER_NAME_UNUSABLE: return "its folder's name cannot name a calculator folder";
    case TEXT_FOLDER_NAME_TOO_LONG: return "calculator folder names have at most 8 characters";
    case TEXT_FOLDER_NAME_WITH_DOT:
      return "its folder's name holds a dot, and in a variable file's name the first dot ends "
             "the folder's name";
    case TEXT_STEM_NAME_TOO_LONG: return "calculator variable names have at most 8 characters";
    case TEXT_STEM_NAME_WITH_FOLDER: return "calculator variable names hold no folder part";
    case TEXT_NAMES_DIFFER_IN_CASE:
      return "their names differ only in case, so they would write one variable file";
    case VARIABLE_UNREADABLE: return "it cannot be read";
    case RECORDED_FOLDER_UNUSABLE:
      return "the calculator folder that it records cannot be a folder here";
    case RECORDED_FOLDER_WITH_DOT:
      return "the calculator folder that it records holds a dot, and in a variable file's name "
             "the first dot ends the folder's name";
    case TEXT_NOT_IN_ITS_FOLDER: return "its text file would not lie in its folder";
    case TARGET_NOT_KEPT: return "it would overwrite a file that is not kept in step";
    case FILE_WHERE_FOLDER_BELONGS: return "a file stands where its folder would be";
    case NOT_A_PLAIN_FILE: return "it is a FIFO, a socket or a device, not a file";
    // Worded whole by left_out_line, which names the file's other side.
    case TEXT_OF_A_PROGRAM:
    case VARIABLE_NOT_WHOLE:
    case TEXT_WOULD_BE_CUT:
    case VARIABLE_CUT_ON_THE_PC: break;
  }
  return "it cannot go through kestrin";
}

// "a", "a and b", "a, b and c", each path as messages show it.
static std::string joined_paths(const std::vector<std::string>& paths) {
  std::string names;
  for (size_t at = 0; at < paths.size(); ++at) {
    names += at == 0 ? "" : at + 1 == paths.size() ? " and " : ", ";
    names += platform_path(paths[at]);
  }
  return names;
}

// What is wrong with a variable file that is not whole, after its path.
static std::string layout_words(const LayoutFault& fault) {
  char words[256];
  switch (fault.check) {
    case LAYOUT_NO_SIGNATURE: return "does not begin with the signature of a variable file";
    case LAYOUT_CUT_SHORT:
      if (fault.said > 0)
        snprintf(words, sizeof words, "is cut short: %ld of %ld bytes", fault.size, fault.said);
      else
        snprintf(words, sizeof words, "is cut short: %ld bytes, fewer than any variable file has",
                 fault.size);
      return words;
    case LAYOUT_TOO_LONG:
      snprintf(words, sizeof words, "holds %ld bytes, more than the %ld that its sizes say",
               fault.size, fault.said);
      return words;
    case LAYOUT_SIZE_FIELD_WRONG:
      snprintf(words, sizeof words, "says in its size field that it has %ld bytes, but it has %ld",
               fault.said, fault.size);
      return words;
    case LAYOUT_LENGTH_WRONG:
      snprintf(words, sizeof words,
               "gives its variable a length of %ld bytes, but %ld follow the length", fault.said,
               fault.size - first_text_offset);
      return words;
    case LAYOUT_END_BYTES_WRONG:
      return "does not end its text with the bytes 0x00 0xE0 where its length says";
    default: return "has a checksum that disagrees with its bytes";
  }
}

std::string left_out_line(const LeftOut& file) {
  std::string path = platform_path(file.path);
  std::string other = file.others.empty() ? "" : platform_path(file.others[0]);
  char words[256];
  switch (file.reason) {
    case VARIABLE_NOT_WHOLE:
      return path + " " + layout_words(file.content.layout) + "; " + other + " is left as it is";
    case TEXT_WOULD_BE_CUT:
      snprintf(words, sizeof words,
               file.content.byte == 0
                   ? " holds the byte 0 on line %ld, which would end its text there on the "
                     "calculator; left out"
                   : " holds the byte 26 on line %ld, which ends a text there on the PC, so the "
                     "rest would not reach the calculator; left out",
               file.content.line);
      return path + words;
    case VARIABLE_CUT_ON_THE_PC:
      snprintf(words, sizeof words,
               " holds the calculator's character 26 on line %ld, which in this mode would end "
               "its text there on the PC; ",
               file.content.line);
      return path + words + other + " is left as it is, and the line charset=utf-8 in " +
             settings_file_name + " converts it whole";
    case TEXT_OF_A_PROGRAM:
      return path + " is the text of the program " + other +
             "; programs go from the calculator to the PC only";
    default: break;
  }
  std::vector<std::string> paths{file.path};
  paths.insert(paths.end(), file.others.begin(), file.others.end());
  return "left out " + joined_paths(paths) + ": " + left_out_words(file.reason) +
         system_reason(file.error);
}

static void say_conflict(const std::vector<std::string>& paths, bool first_run) {
  std::string names = joined_paths(paths);
  const char* how = paths.size() == 2 ? "both changed since the last run, so neither is converted"
                                      : "all changed since the last run, so none is converted";
  if (first_run) {
    how = paths.size() == 2 ? "differ, and no run has recorded either yet, so neither is converted"
                            : "differ, and no run has recorded them yet, so none is converted";
  }
  say("conflict: %s %s; remove %s, then run kestrin-update again.\n", names.c_str(), how,
      paths.size() == 2 ? "the one you do not keep" : "those you do not keep");
}

// What one run works with, from the record it read to what it converted.
struct Run {
  RecordRead recorded;
  bool first_run;
  // The record as the disk holds it: none on a first run, and none while a
  // journal lies over it, since the record must then be saved whole. It is
  // |recorded.record| or |saved|, the one this run saved last.
  const Record* on_disk;
  Record saved;
  Scan scan;
  Decisions decisions;
  BackupRun backups;
  Journal journal;
  bool quiet;
  int listed;  // the files to convert
  int texts_converted;
  int variables_converted;
  bool out_of_step;
  bool failed;  // an error: the record or the journal could not be written
};

enum RecordWrite {
  WRITE_WHEN_CHANGED,  // the record is written unless the disk holds its bytes already
  WRITE_ALWAYS,        // ... even then, to know that it can be written
};

// Saves the record as it stands after |conversions| (the one way the record
// is saved whole) as |when| says. Returns true when the disk holds it, after
// saying why not.
static bool save_next_record(Run* run, const std::vector<Conversion>& conversions,
                             RecordWrite when) {
  Record next;
  build_next_record(&platform_disk, run->recorded.record, run->scan, &run->decisions, conversions,
                    &next);
  // Compared entry by entry: a record has one spelling, so the same entries
  // are the same bytes.
  if (when == WRITE_WHEN_CHANGED && run->on_disk && same_entries(next, *run->on_disk)) return true;
  clear_system_error();
  if (save_record(format_record(next)) != RECORD_SAVED) {
    say("cannot write the record %s%s.\n", record_name, system_reason(system_error()));
    return false;
  }
  run->saved = std::move(next);
  run->on_disk = &run->saved;
  return true;
}

// The texts of the variable files in each conflict, kept in the backup
// folder for comparing; each said where.
static void keep_conflict_texts(Run* run) {
  for (const std::vector<std::string>& conflict : run->decisions.conflicts) {
    int number = 0;
    for (const std::string& path : conflict) {
      if (stop_requested()) return;
      size_t at = index_of_path(run->scan.files, path);
      if (at == run->scan.files.size() || run->scan.files[at].side != VARIABLE_SIDE) continue;
      std::string kept;
      int error = 0;
      if (keep_conflict_text(path, run->decisions.files[at].target, number++, &run->backups, &kept,
                             &error) == CONFLICT_COPY_MADE)
        say("the text of %s is kept as %s, to compare.\n", platform_path(path).c_str(),
            platform_path(kept).c_str());
      else
        say("the text of %s could not be written into %s%s to compare.\n",
            platform_path(path).c_str(), backup_folder_name, system_reason(error));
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

// Says what became of one listed file, and journals what it converted (a
// ConversionReport). Stops the conversions on a stop request, or when the
// journal cannot be written.
static ReportAnswer report_conversion(void* context, const ListedConversion& done) {
  Run* run = (Run*)context;
  const FoundFile& source = run->scan.files[done.file];
  std::string target = platform_path(run->decisions.files[done.file].target);
  std::string shown_path = platform_path(source.path);
  const char* path = shown_path.c_str();
  const char* problem = done.problem.c_str();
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
    case CHECK_REFUSED:
      if (done.problem.empty())
        say("%s was not converted; left out.\n", path);
      else
        say("%s %s; left out.\n", path, problem);
      break;
    case CHECK_NOT_CONVERTED:
      if (!done.problem.empty()) {
        say("%s %s; it is listed again on the next run.\n", path, problem);
        break;
      }
      // fall through
    case CHECK_NOT_REACHED:
      say("%s was not converted; it is listed again on the next run.\n", path);
      break;
    case CHECK_NOT_BACKED_UP:
      say("%s was not converted: the version of %s that it would replace could not be kept in "
          "%s%s; it is listed again on the next run.\n",
          path, target.c_str(), backup_folder_name, system_reason(done.backup_error));
      break;
    case CHECK_SOURCE_MOVED:
      say("%s changed while it was converted; it is listed again on the next run.\n", path);
      break;
    case CHECK_NOT_VERIFIED:
      say("%s does not hold what %s converts to; it is listed again on the next run.\n",
          target.c_str(), path);
      break;
    case CHECK_EDIT_LOST:
      say("conflict: an edit of %s made during this run could not be kept in %s%s; %s was "
          "converted over it.\n",
          target.c_str(), backup_folder_name, system_reason(done.backup_error), path);
      break;
    case CHECK_EDIT_KEPT:
      say("conflict: your edit of %s made during this run is kept as %s; %s was converted over "
          "it. To take your edit, copy it back over %s.\n",
          target.c_str(), platform_path(done.kept).c_str(), path, target.c_str());
      break;
  }
  clear_system_error();
  if (done.recorded &&
      add_to_journal(&run->journal, conversion_entries(&platform_disk, run->scan, &run->decisions,
                                                       done.conversion)) != RECORD_SAVED) {
    say("cannot write the journal %s%s; the conversions stop here.\n", journal_name,
        system_reason(system_error()));
    run->failed = true;
    return STOP_CONVERTING;
  }
  return stop_requested() ? STOP_CONVERTING : GO_ON;
}

// Keeps the conflicts' texts, then records, converts while journalling, and
// records again. Sets |run->failed| when the record or the journal cannot
// be written.
static void convert_and_record(Run* run) {
  // A journal left by a run that did not end is taken into the record whole
  // first, and what that run may have left half written is removed.
  if (run->recorded.journal_found) {
    if (!save_next_record(run, {}, WRITE_WHEN_CHANGED)) {
      run->failed = true;
      return;
    }
    if (remove_stale_temporaries() != 0)
      say("cannot remove every temporary file that the last run left.\n");
  }
  if (run->listed > 0 || !run->decisions.conflicts.empty()) {
    clear_system_error();
    if (start_journal(&run->journal) != RECORD_SAVED) {
      say("cannot write the journal %s%s; nothing was converted.\n", journal_name,
          system_reason(system_error()));
      run->failed = true;
      return;
    }
  }
  keep_conflict_texts(run);
  std::vector<Conversion> conversions;
  if (run->listed > 0) {
    // Written before anything is converted, so that a record that cannot be
    // written stops the run while nothing is converted yet.
    if (!save_next_record(run, {}, WRITE_ALWAYS)) {
      run->failed = true;
      end_journal(&run->journal, true);
      return;
    }
    if (!stop_requested())
      convert_listed(run->scan, &run->decisions, &run->backups, report_conversion, run,
                     &conversions);
    if (!run->quiet) {
      if (run->texts_converted == 0 && run->variables_converted == 0)
        console_write(nothing_converted);
      if (run->texts_converted != 0) print_count(texts_summary, run->texts_converted);
      if (run->variables_converted != 0) print_count(variables_summary, run->variables_converted);
    }
  } else if (!run->quiet) {
    say("nothing to convert.\n");
  }
  bool saved = save_next_record(run, conversions, WRITE_WHEN_CHANGED);
  if (!saved) {
    if (!conversions.empty())
      say("what was converted is kept in the journal %s, for the next run.\n", journal_name);
    run->failed = true;
  }
  end_journal(&run->journal, saved);
}

struct Options {
  bool dry_run;
  bool quiet;
  int backups_kept;
};

// The run, once the lock is held (or, for a dry run, not needed). Returns
// the exit status.
static int run_in_folder(const Options& options) {
  Run run;
  run.quiet = options.quiet;
  run.journal = Journal{nullptr};
  run.texts_converted = 0;
  run.variables_converted = 0;
  run.out_of_step = false;
  run.failed = false;
  RecordDamage damage;
  clear_system_error();
  switch (load_record(&run.recorded, &damage)) {
    case RECORD_LOADED: run.first_run = false; break;
    case RECORD_MISSING: run.first_run = true; break;
    case RECORD_UNREADABLE:
      say("cannot read the record %s%s; nothing was changed.\n", record_name,
          system_reason(system_error()));
      return UPDATE_FAILED;
    case RECORD_LOAD_DAMAGED:
      say("the record %s is damaged at line %d (%s); nothing was changed. Move it away to start "
          "again as on a first run.\n",
          record_name, damage.line, record_fault_text(damage.fault));
      return UPDATE_FAILED;
  }
  run.on_disk = run.first_run || run.recorded.journal_found ? nullptr : &run.recorded.record;
  int error;
  switch (scan_working_folder(&platform_disk, &run.scan, &error)) {
    case SCAN_DONE: break;
    case SCAN_LOST:
      say("cannot return to the working folder%s.\n", system_reason(error));
      return UPDATE_FAILED;
    case SCAN_IGNORE_UNREADABLE:
      say("cannot read the ignore file %s%s; nothing was changed.\n", ignore_file_name,
          system_reason(error));
      return UPDATE_FAILED;
  }
  decide(&platform_disk, run.recorded.record, run.scan, &run.decisions);
  run.backups = BackupRun{run.decisions.run_started, "", 0};
  std::string list = change_list_text(run.scan, run.decisions);
  run.listed = (int)std::count(list.begin(), list.end(), '\n');
  if (stop_requested()) {
    say("stopped: 0 of %d files converted; run kestrin-update again to go on.\n", run.listed);
    return 128 + stop_requested();
  }
  for (const std::vector<std::string>& conflict : run.decisions.conflicts)
    say_conflict(conflict, run.first_run);
  std::vector<LeftOut> left_out = run.scan.left_out;
  left_out.insert(left_out.end(), run.decisions.left_out.begin(), run.decisions.left_out.end());
  std::stable_sort(left_out.begin(), left_out.end(),
                   [](const LeftOut& a, const LeftOut& b) { return a.path < b.path; });
  for (const LeftOut& file : left_out) say("%s.\n", left_out_line(file).c_str());
  int in_step = run.decisions.pairs_in_step;
  if (run.first_run && in_step > 0 && !options.quiet) {
    say("first run: %d pair%s found in step on both sides, not converted.\n", in_step,
        in_step == 1 ? "" : "s");
  }
  run.out_of_step = !run.decisions.conflicts.empty() || !left_out.empty();
  suggest_utf8_mode(run.scan, run.decisions);
  name_other_models_files(run.scan);
  if (options.dry_run) {
    console_write(list.c_str());
    return run.out_of_step ? UPDATE_OUT_OF_STEP : UPDATE_IN_STEP;
  }
  convert_and_record(&run);
  drop_backup_run_if_empty(&run.backups);
  if (prune_backups(options.backups_kept) != 0)
    say("cannot remove every old run's folder from %s.\n", backup_folder_name);
  int converted = run.texts_converted + run.variables_converted;
  if (stop_requested()) {
    say("stopped: %d of %d files converted; run kestrin-update again to go on.\n", converted,
        run.listed);
    return 128 + stop_requested();
  }
  if (run.failed) return UPDATE_FAILED;
  return run.out_of_step ? UPDATE_OUT_OF_STEP : UPDATE_IN_STEP;
}

// True when the working folder holds nothing to keep in step and no record:
// no text in a sub-folder (left out or not) and no variable file.
static bool nothing_here() {
  if (path_exists(record_name) || path_exists(journal_name)) return false;
  Scan probe;
  int error;
  if (scan_working_folder(&platform_disk, &probe, &error) != SCAN_DONE || !probe.files.empty() ||
      !probe.other_models_files.empty())
    return false;
  for (const LeftOut& file : probe.left_out) {
    if (file.reason != FOLDER_NOT_ENTERED) return false;
  }
  return true;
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
  // Every problem is a line on standard error: nothing waits for anyone.
  keep_boxes_as_problems();
  clear_system_error();
  if (remember_start_dir() != 0) {
    say("cannot read the working folder%s.\n", system_reason(system_error()));
    return UPDATE_FAILED;
  }
  if (nothing_here()) {
    say("nothing here to keep in step (no *.txt in a sub-folder, no *%s or *%s); nothing was "
        "recorded.\n",
        model_extension(TEXT_VARIABLE_FILE), model_extension(PROGRAM_FILE));
    return UPDATE_FAILED;
  }
  // A dry run writes nothing, so it needs no lock, and a stop loses nothing.
  if (options.dry_run) return run_in_folder(options);
  catch_stop_requests();
  Lock lock;
  long other = -1;
  clear_system_error();
  switch (take_lock(&lock, &other)) {
    case LOCK_TAKEN: break;
    case LOCK_HELD:
      if (other > 0) {
        say("another run (process %ld) is working in this folder; nothing was changed.\n", other);
      } else {
        say("another run is working in this folder; nothing was changed.\n");
      }
      return UPDATE_FAILED;
    case LOCK_FAILED:
      say("cannot make or lock %s%s; nothing was changed.\n", lock_name,
          system_reason(system_error()));
      return UPDATE_FAILED;
  }
  int status = run_in_folder(options);
  release_lock(&lock);
  return status;
}
