// kestrin-update's driver: its options, the order of the steps (take the
// lock, read the record and its journal, search, decide, convert while
// journalling, record, prune the backup folder; or list or restore what the
// backup folder keeps), a stop on request, every message and line that it
// prints, and its exit status, computed once at the end from what the run
// holds. The steps themselves live in lock, record, scan, decide, agree,
// apply, guard, backup and restore.
#include "update.h"

#include <stdarg.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "apply.h"
#include "backup.h"
#include "charset.h"
#include "convert.h"
#include "decide.h"
#include "group.h"
#include "groups.h"
#include "lock.h"
#include "messages.h"
#include "model.h"
#include "options.h"
#include "record.h"
#include "restore.h"
#include "scan.h"
#include "settings.h"

static const ProgramDescription update_program = {
    "kestrin-update",
    "Run in the working folder, where the variable files lie beside the sub-folders of texts.\n"
    "Finds the texts (*.txt in every sub-folder) and the variable files (*.89t, *.89p) that\n"
    "changed since the last run, converts each to its other side, and records the new state in\n"
    "kestrin-update.rec. Every file that a run replaces is kept in .kbackup/<run>/: the newest\n"
    "version of each file for good, all of them for the last 20 runs unless --keep says\n"
    "otherwise. Files that .kestrin-ignore names (one pattern a line, * and ?) are passed over.\n"
    "Each text and program in a group file (*.89g) is watched as a variable file is, and\n"
    "converted to its text; a group file itself is never written.\n",
    TAKES_DRY_RUN | TAKES_QUIET | TAKES_KEEP | TAKES_BACKUPS,
    "\n"
    "Exit status: 0 everything is in step; 1 something stays out of step (a conflict, a name\n"
    "the calculator cannot take, a file that was not converted, an edit made during the run);\n"
    "2 an error (a record that cannot be read or written, another run in this folder, a folder\n"
    "with nothing to keep in step, a version that cannot be restored, a wrong option or\n"
    "ti89sync.ini); 128 and the signal's number when it was stopped (130 for Ctrl-C): run it\n"
    "again to go on.\n"};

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
    case FILE_UNREADABLE: return "it cannot be read";
    case RECORDED_FOLDER_UNUSABLE:
      return "the calculator folder that it records cannot be a folder here";
    case RECORDED_FOLDER_WITH_DOT:
      return "the calculator folder that it records holds a dot, and in a variable file's name "
             "the first dot ends the folder's name";
    case TEXT_NOT_IN_ITS_FOLDER: return "its text file would not lie in its folder";
    case TARGET_NOT_KEPT: return "it would overwrite a file that is not kept in step";
    case FILE_WHERE_FOLDER_BELONGS: return "a file stands where its folder would be";
    case NOT_A_PLAIN_FILE: return "it is a FIFO, a socket or a device, not a file";
    case MEMBER_NAME_UNUSABLE: return "its name cannot be the name of a text here";
    // Worded whole by left_out_line, which names the file's other side.
    case TEXT_OF_A_PROGRAM:
    case VARIABLE_NOT_WHOLE:
    case TEXT_WOULD_BE_CUT:
    case VARIABLE_CUT_ON_THE_PC:
    case GROUP_NOT_WHOLE:
    case TEXT_REFUSED: break;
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
    case TEXT_REFUSED: return path + " " + file.content.problem + "; left out";
    case TEXT_OF_A_PROGRAM:
      return path + " is the text of the program " + other +
             "; programs go from the calculator to the PC only";
    case GROUP_NOT_WHOLE:
      if (file.content.entry > 0) snprintf(words, sizeof words, " (entry %d)", file.content.entry);
      return "left out " + path +
             " and every variable in it: " + group_read_text(file.content.group_read) +
             (file.content.entry > 0 ? words : "");
    default: break;
  }
  std::vector<std::string> paths{file.path};
  paths.insert(paths.end(), file.others.begin(), file.others.end());
  return "left out " + joined_paths(paths) + ": " + left_out_words(file.reason) +
         system_reason(file.error);
}

// A variable of a group file can be removed only with its group file: the
// line says so when one stands in the conflict.
static void say_conflict(const Scan& scan, const std::vector<std::string>& paths, bool first_run) {
  bool member = false;
  for (const std::string& path : paths) {
    size_t at = index_of_path(scan.files, path);
    member = member || (at < scan.files.size() && member_of(scan, scan.files[at]));
  }
  std::string names = joined_paths(paths);
  const char* how = paths.size() == 2 ? "both changed since the last run, so neither is converted"
                                      : "all changed since the last run, so none is converted";
  if (first_run) {
    how = paths.size() == 2 ? "differ, and no run has recorded either yet, so neither is converted"
                            : "differ, and no run has recorded them yet, so none is converted";
  }
  say("conflict: %s %s; remove %s%s, then run kestrin-update again.\n", names.c_str(), how,
      paths.size() == 2 ? "the one you do not keep" : "those you do not keep",
      member ? " (for a variable of a group file, its group file)" : "");
}

struct Options {
  bool dry_run;
  bool quiet;
  int backups_kept;
  int action;        // a ProgramAction
  std::string path;  // of --list-backups or --restore, "/" between folder and name
  std::string run;   // of --restore
};

// What one run works with and what it holds at its end, from its options
// and the record it read to what it converted and how it ended; the exit
// status is computed from it alone.
struct Run {
  Options options;
  RecordRead recorded;
  bool first_run;
  // The record as the disk holds it: none on a first run, and none while a
  // journal lies over it, since the record must then be saved whole. It is
  // |recorded.record| or |saved|, the one this run saved last.
  const Record* on_disk;
  Record saved;
  Scan scan;
  Decisions decisions;
  std::vector<LeftOut> left_out;  // the scan's and the decisions', by path
  BackupRun backups;
  Journal journal;
  int listed;  // the files to convert
  int texts_converted;
  int variables_converted;
  int not_converted;  // listed files that did not end verified
  // Temporary files that a stopped run left, kept in the backup folder as
  // they may hold an edit.
  int temporaries_kept;
  // A file replaced lies at its temporary name: the journal stays, so that
  // the next run settles it.
  bool old_left_at_temporary;
  bool failed;  // an error: nothing more was done after it was said
  int stopped;  // the stop request that the run said it stopped on, or 0
};

static int exit_status(const Run& run) {
  if (run.stopped != 0) return 128 + run.stopped;
  if (run.failed) return UPDATE_FAILED;
  if (!run.decisions.conflicts.empty() || !run.left_out.empty() || run.not_converted > 0 ||
      run.temporaries_kept > 0)
    return UPDATE_OUT_OF_STEP;
  return UPDATE_IN_STEP;
}

// When the record and its journal are saved.
enum RecordMoment {
  BEFORE_CONVERTING,  // the record whole, then a new journal
  CONVERTED_ONE,      // the entries of one conversion, appended to the journal
  AFTER_CONVERTING,   // the record whole when its bytes changed; the journal removed
};

// Saves what the run knows at |moment|, with the files written in
// |conversions|: the one way that the record and its journal are written.
// Before the conversions the record is written even when the disk holds
// its bytes, so that a record that cannot be written stops the run while
// nothing is converted yet, and a journal left by a run that did not end is
// in it before a new one replaces that journal. Returns true when saved;
// otherwise it says why and marks the run failed.
static bool save_record_at(Run* run, RecordMoment moment,
                           const std::vector<Conversion>& conversions) {
  if (moment == CONVERTED_ONE) {
    for (const Conversion& conversion : conversions) {
      clear_system_error();
      if (add_to_journal(&run->journal, conversion_entries(&platform_disk, run->scan,
                                                           &run->decisions, conversion)) ==
          RECORD_SAVED)
        continue;
      say("cannot write the journal %s%s; the conversions stop here.\n", journal_name,
          system_reason(system_error()));
      run->failed = true;
      return false;
    }
    return true;
  }
  Record next;
  build_next_record(&platform_disk, run->recorded.record, run->scan, &run->decisions, conversions,
                    &next);
  // Compared entry by entry: a record has one spelling, so the same entries
  // are the same bytes.
  bool unchanged = moment == AFTER_CONVERTING && run->on_disk && same_entries(next, *run->on_disk);
  clear_system_error();
  bool saved = unchanged || save_record(format_record(next)) == RECORD_SAVED;
  if (saved && !unchanged) {
    run->saved = std::move(next);
    run->on_disk = &run->saved;
  }
  if (!saved) say("cannot write the record %s%s.\n", record_name, system_reason(system_error()));
  clear_system_error();
  if (moment == BEFORE_CONVERTING && saved && start_journal(&run->journal) != RECORD_SAVED) {
    say("cannot write the journal %s%s; nothing was converted.\n", journal_name,
        system_reason(system_error()));
    saved = false;
  }
  if (moment == AFTER_CONVERTING) {
    if (!saved && !conversions.empty())
      say("what was converted is kept in the journal %s, for the next run.\n", journal_name);
    end_journal(&run->journal, saved && !run->old_left_at_temporary);
  }
  run->failed = run->failed || !saved;
  return saved;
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
      if (keep_conflict_text(run->scan, run->scan.files[at], run->decisions.files[at].target,
                             number++, &run->backups, &kept, &error) != CONFLICT_COPY_NOT_MADE)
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

// A group file that is a backup of the whole calculator is named, each run,
// and left alone.
static void name_backups(const Scan& scan) {
  for (const std::string& backup : scan.backups)
    say("%s is a backup of the whole calculator; it is left alone, for the link software to send "
        "back.\n",
        platform_path(backup).c_str());
}

// The text variable, program and group files of another calculator model
// are not watched: the first is named, once a run, with the setting that
// converts it.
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

// Says that |what| (a conversion, a restore) put its file in, but that the
// version it replaced lies at |left|, its temporary name, for |error|.
static void say_old_at_temporary(const char* what, int error, const char* left) {
  say("%s, but the version that it replaced could not be moved into %s%s and lies at %s; the "
      "next run of kestrin-update moves it there.\n",
      what, backup_folder_name, system_reason(error), left);
}

// Says what became of one listed file, and journals what it converted (a
// ConversionReport). Stops the conversions on a stop request, or when the
// journal cannot be written.
static ReportAnswer report_conversion(void* context, const ListedConversion& done) {
  Run* run = (Run*)context;
  const FoundFile& source = run->scan.files[done.file];
  std::string target = platform_path(run->decisions.files[done.file].target);
  std::string shown_path = platform_path(source.path);
  std::string kept = platform_path(done.kept);
  const char* path = shown_path.c_str();
  const char* problem = done.problem.c_str();
  if (done.check != CHECK_VERIFIED) ++run->not_converted;
  switch (done.check) {
    case CHECK_VERIFIED:
      if (source.side == TEXT_SIDE) {
        ++run->texts_converted;
        if (!run->options.quiet) print_progress(text_converted, path);
      } else {
        ++run->variables_converted;
        if (!run->options.quiet) print_progress(variable_converted, path);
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
    case CHECK_GROUP_MOVED:
      say("%s changed since this run read it, so %s was not converted; it is listed again on the "
          "next run.\n",
          platform_path(file_holding(run->scan, source)).c_str(), path);
      break;
    case CHECK_NOT_VERIFIED:
      say("%s does not hold what %s converts to; it is listed again on the next run.\n",
          target.c_str(), path);
      break;
    case CHECK_EDIT_KEPT:
      say("conflict: your edit of %s made during this run is kept as %s; %s was converted over "
          "it. To take your edit, copy it back over %s.\n",
          target.c_str(), kept.c_str(), path, target.c_str());
      break;
    case CHECK_SOURCE_UNREAD: {
      std::string holding = platform_path(file_holding(run->scan, source));
      if (holding == shown_path)
        say("%s cannot be read%s; it is listed again on the next run.\n", path,
            system_reason(done.read_error));
      else
        say("%s cannot be read%s; %s is listed again on the next run.\n", holding.c_str(),
            system_reason(done.read_error), path);
      break;
    }
    case CHECK_TARGET_UNREAD:
      say("%s cannot be read%s, so %s was not converted over it; it is listed again on the next "
          "run.\n",
          target.c_str(), system_reason(done.read_error), path);
      break;
    case CHECK_NOT_READ_BACK:
      say("%s cannot be read back%s to verify the conversion of %s; it is listed again on the "
          "next run.\n",
          target.c_str(), system_reason(done.read_error), path);
      break;
    case CHECK_REPLACED_UNREAD:
      say("conflict: the version of %s that this run replaced is kept as %s, but it cannot be "
          "read%s to see whether you edited it during the run; %s was converted over it.\n",
          target.c_str(), kept.c_str(), system_reason(done.backup_error), path);
      break;
    case CHECK_OLD_AT_TEMPORARY:
      say_old_at_temporary((shown_path + " was converted over " + target).c_str(),
                           done.backup_error, kept.c_str());
      run->old_left_at_temporary = true;
      break;
  }
  if (done.recorded && !save_record_at(run, CONVERTED_ONE, {done.conversion}))
    return STOP_CONVERTING;
  return stop_requested() ? STOP_CONVERTING : GO_ON;
}

// Says that the run stopped on request, and notes it.
static void say_stopped(Run* run) {
  say("stopped: %d of %d files converted; run kestrin-update again to go on.\n",
      run->texts_converted + run->variables_converted, run->listed);
  run->stopped = stop_requested();
}

// Keeps the conflicts' texts, then records, converts while journalling, and
// records again.
static void convert_and_record(Run* run) {
  // What a run that did not end left half written is removed, and a file
  // that it replaced but had not moved yet is kept; its journal is taken
  // into the record when the record is next saved. One that can be neither
  // stops the run before anything is converted, since converting its file
  // would write over it, and the journal stays for the next run.
  std::vector<SettledTemporary> named;
  if (run->recorded.journal_found &&
      settle_stale_temporaries(run->recorded.record, &run->backups, &named) != 0)
    say("cannot remove or keep every temporary file that the last run left.\n");
  for (const SettledTemporary& file : named) {
    if (file.settled == TEMPORARY_LEFT) {
      say("cannot keep %s, which a stopped run left, in %s nor remove it%s; nothing was "
          "converted.\n",
          platform_path(file.path).c_str(), backup_folder_name, system_reason(file.error));
      run->failed = true;
      continue;
    }
    std::string target = target_of_temporary(file.path);
    say("%s, which a stopped run left, is not %s as recorded and may hold an edit saved during "
        "that run: it is kept as %s.\n",
        platform_path(file.path).c_str(), platform_path(target).c_str(),
        platform_path(file.kept).c_str());
    ++run->temporaries_kept;
  }
  if (run->failed) return;
  keep_conflict_texts(run);
  std::vector<Conversion> conversions;
  if (run->listed > 0) {
    if (!save_record_at(run, BEFORE_CONVERTING, {})) return;
    if (!stop_requested())
      convert_listed(run->scan, &run->decisions, &run->backups, report_conversion, run,
                     &conversions);
    if (!run->options.quiet) {
      if (run->texts_converted == 0 && run->variables_converted == 0)
        console_write(nothing_converted);
      if (run->texts_converted != 0) print_count(texts_summary, run->texts_converted);
      if (run->variables_converted != 0) print_count(variables_summary, run->variables_converted);
    }
  } else if (!run->options.quiet) {
    say("nothing to convert.\n");
  }
  save_record_at(run, AFTER_CONVERTING, conversions);
}

// The run of the working folder: decides, then converts unless it is a dry
// run.
static void update_folder(Run* run) {
  RecordDamage damage;
  clear_system_error();
  switch (load_record(&run->recorded, &damage)) {
    case RECORD_LOADED: run->first_run = false; break;
    case RECORD_MISSING: run->first_run = true; break;
    case RECORD_UNREADABLE:
      say("cannot read the record %s%s; nothing was changed.\n", record_name,
          system_reason(system_error()));
      run->failed = true;
      return;
    case RECORD_JOURNAL_UNREADABLE:
      say("cannot read the journal %s%s; nothing was changed.\n", journal_name,
          system_reason(system_error()));
      run->failed = true;
      return;
    case RECORD_LOAD_DAMAGED:
      say("the record %s is damaged at line %d (%s); nothing was changed. Move it away to start "
          "again as on a first run.\n",
          record_name, damage.line, record_fault_text(damage.fault));
      run->failed = true;
      return;
  }
  run->on_disk = run->first_run || run->recorded.journal_found ? nullptr : &run->recorded.record;
  int error;
  switch (scan_working_folder(&platform_disk, &run->scan, &error)) {
    case SCAN_DONE: break;
    case SCAN_LOST:
      say("cannot return to the working folder%s.\n", system_reason(error));
      run->failed = true;
      return;
    case SCAN_IGNORE_UNREADABLE:
      say("cannot read the ignore file %s%s; nothing was changed.\n", ignore_file_name,
          system_reason(error));
      run->failed = true;
      return;
    case SCAN_IGNORE_NOT_A_FILE:
      say("cannot read the ignore file %s: it is a folder, a FIFO, a socket or a device, not a "
          "file; nothing was changed.\n",
          ignore_file_name);
      run->failed = true;
      return;
  }
  decide(&platform_disk, run->recorded.record, run->scan, &run->decisions);
  run->backups.started = run->decisions.run_started;
  std::string list = change_list_text(run->scan, run->decisions);
  run->listed = (int)std::count(list.begin(), list.end(), '\n');
  if (stop_requested()) {
    say_stopped(run);
    return;
  }
  for (const std::vector<std::string>& conflict : run->decisions.conflicts)
    say_conflict(run->scan, conflict, run->first_run);
  run->left_out = run->scan.left_out;
  run->left_out.insert(run->left_out.end(), run->decisions.left_out.begin(),
                       run->decisions.left_out.end());
  std::stable_sort(run->left_out.begin(), run->left_out.end(),
                   [](const LeftOut& a, const LeftOut& b) { return a.path < b.path; });
  for (const LeftOut& file : run->left_out) say("%s.\n", left_out_line(file).c_str());
  int in_step = run->decisions.pairs_in_step;
  if (run->first_run && in_step > 0 && !run->options.quiet) {
    say("first run: %d pair%s found in step on both sides, not converted.\n", in_step,
        in_step == 1 ? "" : "s");
  }
  suggest_utf8_mode(run->scan, run->decisions);
  name_backups(run->scan);
  name_other_models_files(run->scan);
  if (run->options.dry_run) {
    console_write(list.c_str());
    return;
  }
  convert_and_record(run);
  drop_empty_backup_folders(&run->backups);
  if (prune_backups(run->backups.folder, run->options.backups_kept) != 0)
    say("cannot remove every old run's folder from %s.\n", backup_folder_name);
  if (stop_requested()) say_stopped(run);
}

// The local time of |modified| (as FileStatus::modified), for a listing.
static std::string local_time_text(long long modified) {
  time_t seconds = (time_t)(modified / 1000000000LL);
  struct tm* local = localtime(&seconds);
  char text[32] = "?";
  if (local) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

// --list-backups [PATH]: one line for each file kept (of PATH, or below the
// folder PATH), newest run first: the run, the file's time, its size and its
// path, marked when it is a compare copy.
static void list_backups(Run* run) {
  const std::string& wanted = run->options.path;
  std::vector<KeptFile> listed;
  for (const KeptFile& file : kept_files()) {
    if (wanted.empty() || file.path == wanted || file.path.rfind(wanted + "/", 0) == 0)
      listed.push_back(file);
  }
  size_t width = 0;
  for (const KeptFile& file : listed) width = std::max(width, file.run.size());
  for (const KeptFile& file : listed) {
    char line[2048];
    snprintf(line, sizeof line, "%-*s  %s  %10lld  %s%s\n", (int)width, file.run.c_str(),
             local_time_text(file.modified).c_str(), file.size, platform_path(file.path).c_str(),
             file.compare_copy ? "  (compare copy)" : "");
    console_write(line);
  }
  if (!listed.empty()) return;
  if (wanted.empty())
    say("nothing is kept in %s.\n", backup_folder_name);
  else
    say("nothing of %s is kept in %s.\n", platform_path(wanted).c_str(), backup_folder_name);
}

// --restore PATH [RUN].
static void restore(Run* run) {
  const Options& options = run->options;
  std::string path = platform_path(options.path);
  Restore restored;
  RestoreResult result = restore_kept(options.path, options.run, &run->backups, &restored);
  std::string from = platform_path(restored.from);
  switch (result) {
    case RESTORED: {
      if (options.quiet) break;
      char line[2048];
      int length = snprintf(line, sizeof line, "Restored %s from %s", path.c_str(), from.c_str());
      if (!restored.kept.empty())
        snprintf(line + length, sizeof line - length, "; the version it replaced is kept as %s",
                 platform_path(restored.kept).c_str());
      snprintf(line + strlen(line), sizeof line - strlen(line), ".\n");
      console_write(line);
      break;
    }
    case RESTORE_ALREADY_THERE:
      say("%s holds the version kept as %s already; nothing was changed.\n", path.c_str(),
          from.c_str());
      break;
    case RESTORE_NOT_HERE:
      say("%s is no text or variable file of the working folder; nothing was changed.\n",
          path.c_str());
      break;
    case RESTORE_NOT_KEPT:
      if (options.run.empty())
        say("no version of %s is kept in %s; nothing was changed.\n", path.c_str(),
            backup_folder_name);
      else
        say("no version of %s from the run %s is kept in %s; nothing was changed.\n", path.c_str(),
            options.run.c_str(), backup_folder_name);
      break;
    case RESTORE_NO_BACKUP:
      say("the version of %s that it would replace could not be kept in %s%s; nothing was "
          "changed.\n",
          path.c_str(), backup_folder_name, system_reason(restored.error));
      break;
    case RESTORE_NOT_WRITTEN:
      say("cannot restore %s from %s%s; nothing was changed.\n", path.c_str(), from.c_str(),
          system_reason(restored.error));
      break;
    case RESTORE_OLD_AT_TEMPORARY:
      // A journal makes the next run settle it; one there already does.
      say_old_at_temporary(("restored " + path + " from " + from).c_str(), restored.error,
                           platform_path(restored.kept).c_str());
      if (!path_exists(journal_name) && start_journal(&run->journal) == RECORD_SAVED)
        end_journal(&run->journal, false);
      break;
    case RESTORE_TEMPORARY_LEFT:
      say("%s, which a stopped run left, may hold a version of %s: move it away first (after a "
          "stopped run of its own, kestrin-update keeps it in %s); nothing was changed.\n",
          platform_path(restored.kept).c_str(), path.c_str(), backup_folder_name);
      break;
  }
  run->failed = result != RESTORED && result != RESTORE_ALREADY_THERE;
  drop_empty_backup_folders(&run->backups);
  if (result == RESTORED && prune_backups(run->backups.folder, options.backups_kept) != 0)
    say("cannot remove every old run's folder from %s.\n", backup_folder_name);
}

// True when the working folder holds nothing to keep in step, no record and
// no backup folder: no text in a sub-folder (left out or not), no variable
// file and no group file.
static bool nothing_here() {
  if (path_exists(record_name) || path_exists(journal_name) || path_exists(backup_folder_name))
    return false;
  Scan probe;
  int error;
  if (scan_working_folder(&platform_disk, &probe, &error) != SCAN_DONE || !probe.files.empty() ||
      !probe.other_models_files.empty() || !probe.groups.empty() || !probe.backups.empty())
    return false;
  for (const LeftOut& file : probe.left_out) {
    if (file.reason != FOLDER_NOT_ENTERED) return false;
  }
  return true;
}

// Takes the lock of the working folder for |run|. Returns true when taken,
// after saying why not otherwise.
static bool take_the_lock(Run* run, Lock* lock) {
  long other = -1;
  clear_system_error();
  switch (take_lock(lock, &other)) {
    case LOCK_TAKEN: return true;
    case LOCK_HELD:
      if (other > 0) {
        say("another run (process %ld) is working in this folder; nothing was changed.\n", other);
      } else {
        say("another run is working in this folder; nothing was changed.\n");
      }
      break;
    case LOCK_FAILED:
      say("cannot make or lock %s%s; nothing was changed.\n", lock_name,
          system_reason(system_error()));
      break;
  }
  run->failed = true;
  return false;
}

// A path as the user gave it, with "/" between folder and name.
static std::string given_path(const char* path) {
  std::string given = path ? path : "";
  for (char& byte : given) {
    if (strchr(path_separators, byte)) byte = '/';
  }
  return given;
}

// Every step of the run, in order, up to the first error.
static void run_steps(Run* run, int argc, const char* const* argv) {
  ProgramOptions given;
  int outcome = read_options(argc, argv, &update_program, &given);
  if (outcome != OPTIONS_RUN) {
    run->failed = outcome != OPTIONS_DONE;
    return;
  }
  run->options = Options{given.dry_run != 0,
                         given.quiet != 0,
                         given.runs_kept > 0 ? given.runs_kept : default_backups_kept,
                         given.action,
                         given_path(given.path),
                         given.run ? given.run : ""};
  // The settings decide how every conversion of the run converts.
  Settings settings;
  char problem[512];
  if (read_settings(&settings, problem, sizeof problem) != SETTINGS_READ) {
    say("%s; nothing was changed.\n", problem);
    run->failed = true;
    return;
  }
  apply_settings(settings);
  // Every problem is a line on standard error: nothing waits for anyone.
  keep_boxes_as_problems();
  clear_system_error();
  if (remember_start_dir() != 0) {
    say("cannot read the working folder%s.\n", system_reason(system_error()));
    run->failed = true;
    return;
  }
  if (nothing_here()) {
    say("nothing here to keep in step (no *.txt in a sub-folder, no *%s, *%s or *%s); nothing "
        "was recorded.\n",
        model_extension(TEXT_VARIABLE_FILE), model_extension(PROGRAM_FILE),
        model_extension(GROUP_FILE));
    run->failed = true;
    return;
  }
  // A dry run writes nothing, so it needs no lock, and a stop loses nothing.
  if (run->options.dry_run) {
    update_folder(run);
    return;
  }
  catch_stop_requests();
  Lock lock;
  if (!take_the_lock(run, &lock)) return;
  run->backups.started = current_time();
  switch (run->options.action) {
    case ACTION_LIST_BACKUPS: list_backups(run); break;
    case ACTION_RESTORE: restore(run); break;
    default: update_folder(run); break;
  }
  release_lock(&lock);
}

int update_run(int argc, const char* const* argv) {
  Run run = Run();
  run.journal = Journal{nullptr};
  run_steps(&run, argc, argv);
  return exit_status(run);
}
