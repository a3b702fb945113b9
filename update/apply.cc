// Converting the listed files, guarding and verifying every replacement, the
// texts of conflicts, and the temporary files of a killed run; see apply.h.
#include "apply.h"

#include <string.h>

#include <algorithm>

#include "convert.h"
#include "groups.h"
#include "model.h"
#include "platform.h"

std::string change_list_text(const Scan& scan, const Decisions& decisions) {
  std::string text;
  for (FileSide side : {TEXT_SIDE, VARIABLE_SIDE}) {
    for (size_t at = 0; at < scan.files.size(); ++at) {
      if (decisions.files[at].verdict != VERDICT_CONVERT || scan.files[at].side != side) continue;
      text += side == TEXT_SIDE ? 't' : member_of(scan, scan.files[at]) ? member_entry_letter : 's';
      text += scan.files[at].path;
      text += '\n';
    }
  }
  return text;
}

static BeforeConversionHook before_conversion_hook = nullptr;

void set_before_conversion_hook(BeforeConversionHook hook) { before_conversion_hook = hook; }

// Reads the whole file |path| into |bytes|. Returns 0, or -1 with the
// system's reason in |*error| (0 when it gave none).
static int read_whole(const std::string& path, std::string* bytes, int* error) {
  bytes->clear();
  return platform_disk.read_content(platform_disk.context, platform_path(path).c_str(),
                                    append_content, bytes, error);
}

// What the reading of a target after its conversion found.
enum Verification {
  TARGET_NOT_WRITTEN,   // the target is not the file that the guard saw go in
  TARGET_UNREAD,        // it, or the new file before it went in, could not be read
  SOURCE_UNREAD,        // it is the file written, but the source could not be read again
  SOURCE_MOVED,         // it is, but the source no longer holds what was decided on
  TARGET_UNCHECKED,     // it is, but a variable file could not be read to check its text
  TARGET_DIFFERS,       // it is, but a variable file does not hold its text
  CONVERSION_VERIFIED,  // it is, and holds what the source, as decided on, converts to
};

enum SourceCheck { SOURCE_AS_DECIDED, SOURCE_CHANGED, SOURCE_NOT_READ };

// Whether the file that holds the source of listed file |file| (the file
// itself, or the group file of a member) holds still what the decisions
// read. Returns a SourceCheck; SOURCE_NOT_READ with the system's reason in
// |*error| (0 when it gave none).
static SourceCheck source_as_decided(const Scan& scan, const Decisions& decisions, size_t file,
                                     int* error) {
  const FoundFile& source = scan.files[file];
  FileSum decided{source.size, decisions.files[file].hash};
  if (const FoundMember* member = member_of(scan, source)) {
    const FoundGroup& group = scan.groups[member->group];
    decided = FileSum{group.size, group.hash};
  }
  FileSum now;
  clear_system_error();
  switch (sum_file(platform_path(file_holding(scan, source)).c_str(), 0, &now)) {
    case SUM_TAKEN: break;
    case SUM_FILE_MISSING: return SOURCE_CHANGED;
    case SUM_FAILED: *error = system_error(); return SOURCE_NOT_READ;
  }
  return same_sum(now, decided) ? SOURCE_AS_DECIDED : SOURCE_CHANGED;
}

// After a conversion said it converted: the target must hold the very file
// that the guard saw go in, the source what was decided on, and a variable
// file the text it came from. Fills |target| when the target is the file
// written. Returns a Verification; for one that a failed read gave, the
// system's reason in |*error| (0 when it gave none).
static Verification verify(const Scan& scan, const Decisions& decisions, size_t file,
                           const Guard& guard, FileState* target, int* error) {
  const std::string& target_path = decisions.files[file].target;
  if (guard.written_read == SUM_FAILED) {
    *error = guard.written_error;
    return TARGET_UNREAD;
  }
  FileStatus status;
  FileSum now;
  if (guard.written_read != SUM_TAKEN ||
      file_status(platform_path(target_path).c_str(), &status) != 0)
    return TARGET_NOT_WRITTEN;
  clear_system_error();
  switch (sum_file(platform_path(target_path).c_str(), 0, &now)) {
    case SUM_TAKEN: break;
    case SUM_FILE_MISSING: return TARGET_NOT_WRITTEN;
    case SUM_FAILED: *error = system_error(); return TARGET_UNREAD;
  }
  if (!same_sum(now, guard.written)) return TARGET_NOT_WRITTEN;
  *target = FileState{target_path, now.size, status.modified, now.hash};
  const FoundFile& source = scan.files[file];
  switch (source_as_decided(scan, decisions, file, error)) {
    case SOURCE_AS_DECIDED: break;
    case SOURCE_CHANGED: return SOURCE_MOVED;
    case SOURCE_NOT_READ: return SOURCE_UNREAD;
  }
  if (source.side != TEXT_SIDE) return CONVERSION_VERIFIED;
  std::string bytes;
  if (read_whole(target_path, &bytes, error) != 0) return TARGET_UNCHECKED;
  clear_system_error();
  switch (check_variable_file(bytes, source.path)) {
    case VARIABLE_HOLDS_TEXT: return CONVERSION_VERIFIED;
    case VARIABLE_TEXT_UNREAD: *error = system_error(); return SOURCE_UNREAD;
    default: return TARGET_DIFFERS;
  }
}

// What became of one listed file, from what its conversion returned, what
// the guard saw of the file it replaced, and what reading the target after
// it found. An edit kept is said first: the user's version is in the backup
// folder, whatever else went wrong.
static ConversionCheck conversion_check(ConversionResult result, GuardOutcome guarded,
                                        Verification verified) {
  // The conversion's own words would say that the old file is unchanged.
  if (guarded == GUARD_OLD_AT_TEMPORARY) return CHECK_OLD_AT_TEMPORARY;
  if (result != CONVERTED) {
    if (guarded == GUARD_NO_BACKUP) return CHECK_NOT_BACKED_UP;
    return result == CONVERSION_FATAL ? CHECK_NOT_CONVERTED : CHECK_REFUSED;
  }
  if (guarded == GUARD_EDIT_KEPT) return CHECK_EDIT_KEPT;
  if (guarded == GUARD_KEPT_UNREAD) return CHECK_REPLACED_UNREAD;
  switch (verified) {
    case TARGET_NOT_WRITTEN: return CHECK_NOT_VERIFIED;
    case TARGET_UNREAD: return CHECK_NOT_READ_BACK;
    case SOURCE_UNREAD: return CHECK_SOURCE_UNREAD;
    case SOURCE_MOVED: return CHECK_SOURCE_MOVED;
    case TARGET_UNCHECKED: return CHECK_NOT_READ_BACK;
    case TARGET_DIFFERS: return CHECK_NOT_VERIFIED;
    default: return CHECK_VERIFIED;
  }
}

// The text of the last box that a conversion showed, since keep_boxes_as_problems.
static std::string box_text;

static void keep_box_text(const char* text, const char*) { box_text = text; }

void keep_boxes_as_problems() { set_message_box_hook(keep_box_text); }

// Runs the conversion of |source| into |target|. Returns its
// ConversionResult.
static ConversionResult convert_one(const Scan& scan, const FoundFile& source,
                                    const std::string& target) {
  // Into the very text that it pairs with (notes/TODO.TXT), never a second
  // one beside it.
  if (const FoundMember* member = member_of(scan, source))
    return member_to_text_into(file_holding(scan, source).c_str(), &member->place,
                               platform_path(target).c_str());
  if (source.side == VARIABLE_SIDE)
    return var_to_text_into(source.path.c_str(), platform_path(target).c_str());
  size_t slash = source.path.find('/');
  std::string folder = source.path.substr(0, slash);
  if (enter_subfolder(folder.c_str()) != 0) return SKIPPED_REFUSED;
  ConversionResult result = text_to_var(folder.c_str(), source.path.c_str() + slash + 1);
  if (return_to_start_dir() != 0) return CONVERSION_FATAL;
  return result;
}

void convert_listed(const Scan& scan, Decisions* decisions, BackupRun* backups,
                    ConversionReport report, void* context, std::vector<Conversion>* conversions) {
  conversions->clear();
  bool stopped = false;
  for (FileSide side : {TEXT_SIDE, VARIABLE_SIDE}) {
    for (size_t at = 0; at < scan.files.size(); ++at) {
      FileDecision* decision = &decisions->files[at];
      if (decision->verdict != VERDICT_CONVERT || scan.files[at].side != side) continue;
      ListedConversion done = ListedConversion();
      done.file = at;
      done.check = stopped ? CHECK_NOT_REACHED : CHECK_SOURCE_UNREAD;
      if (stopped || ensure_hash(&platform_disk, scan, decisions, at, &done.read_error) != 0) {
        if (report(context, done) == STOP_CONVERTING) return;
        continue;
      }
      // The decisions let a target be replaced only when it is missing or
      // still as recorded: the guard holds it to that.
      FileSum expected;
      const FileSum* expecting = nullptr;
      size_t target_at = index_of_path(scan.files, decision->target);
      int target_error = 0;
      if (target_at < scan.files.size() &&
          ensure_hash(&platform_disk, scan, decisions, target_at, &target_error) == 0) {
        expected = FileSum{scan.files[target_at].size, decisions->files[target_at].hash};
        expecting = &expected;
      } else if (target_at < scan.files.size() &&
                 path_exists(platform_path(decision->target).c_str())) {
        // Gone since the decisions, it is replaced by nothing; unread, it
        // cannot be held to what was recorded.
        done.check = CHECK_TARGET_UNREAD;
        done.read_error = target_error;
        if (report(context, done) == STOP_CONVERTING) return;
        continue;
      }
      if (before_conversion_hook) before_conversion_hook(decision->target.c_str());
      // A member is converted from its group file, which must hold still
      // what the decisions read.
      if (member_of(scan, scan.files[at])) {
        SourceCheck group = source_as_decided(scan, *decisions, at, &done.read_error);
        if (group != SOURCE_AS_DECIDED) {
          done.check = group == SOURCE_NOT_READ ? CHECK_SOURCE_UNREAD : CHECK_GROUP_MOVED;
          if (report(context, done) == STOP_CONVERTING) return;
          continue;
        }
      }
      Guard guard;
      guard_replacement(&guard, backups, decision->target, expecting);
      box_text.clear();
      ConversionResult result = convert_one(scan, scan.files[at], decision->target);
      GuardOutcome guarded = end_guard(&guard);
      FileState target;
      Verification verified = result == CONVERTED
                                  ? verify(scan, *decisions, at, guard, &target, &done.read_error)
                                  : TARGET_NOT_WRITTEN;
      done.check = conversion_check(result, guarded, verified);
      done.kept = replaced_version_at(guard, guarded);
      done.backup_error = guard.error;
      done.problem = conversion_problem[0] ? conversion_problem : box_text;
      stopped = result == CONVERSION_FATAL;
      if (verified != TARGET_NOT_WRITTEN && verified != TARGET_UNREAD) {
        // The target is the run's own: recorded, and the source with it when
        // it is still what was converted.
        done.recorded = true;
        done.conversion = Conversion{at, target, verified == CONVERSION_VERIFIED};
        conversions->push_back(done.conversion);
      }
      if (report(context, done) == STOP_CONVERTING) return;
    }
  }
}

// A TextAreaSink that writes into the stream |context|.
static int write_block(void* context, const unsigned char* bytes, int count) {
  return stream_write((Stream*)context, bytes, count);
}

static Stream conflict_text;

ConflictCopy keep_conflict_text(const Scan& scan, const FoundFile& variable,
                                const std::string& text_path, int number, BackupRun* backups,
                                std::string* kept, int* error) {
  const std::string& file = file_holding(scan, variable);
  const FoundMember* member = member_of(scan, variable);
  // After the first, each in a sub-folder named after the variable: a
  // member's after its group file, its folder and its name.
  std::string folder =
      member ? file + "/" + member->place.folder + "/" + member->place.name : variable.path;
  // Apart from the files kept, in the run folder's hidden sub-folder.
  std::string path =
      std::string(compare_folder_name) + "/" + (number == 0 ? "" : folder + "/") + text_path;
  std::string there = newest_kept(path);
  if (!there.empty() && text_agrees_with_variable(there, file, member) == SIDES_AGREE) {
    *kept = there;
    return CONFLICT_COPY_FOUND;
  }
  std::string copy;
  clear_system_error();
  if (make_backup_place(backups, path, &copy) != PLACE_MADE ||
      stream_open_at_start(&conflict_text, copy.c_str(), "wb") != 0) {
    *error = system_error();
    return CONFLICT_COPY_NOT_MADE;
  }
  if (text_of_variable(file, member, write_block, &conflict_text) != TEXT_AREA_READ ||
      stream_finish(&conflict_text) != 0) {
    *error = conflict_text.error ? conflict_text.error : system_error();
    stream_close(&conflict_text);
    return CONFLICT_COPY_NOT_MADE;
  }
  *kept = copy;
  return CONFLICT_COPY_MADE;
}

// The temporary files of the current directory: the matches of "*"
// temporary_suffix that are no folders.
static std::vector<std::string> temporaries_here() {
  std::string pattern = std::string("*") + temporary_suffix;
  std::vector<std::string> names;
  DirSearch search;
  if (dir_search_first(&search, pattern.c_str()) == 0) {
    do {
      FileStatus status;
      if (file_status(search.name, &status) != 0 || !status.is_folder) names.push_back(search.name);
    } while (dir_search_next(&search) == 0);
    dir_search_close(&search);
  }
  return names;
}

// Removes the temporary files of the current directory. Returns the number
// that could not be removed.
static int remove_temporaries_here() {
  int failed = 0;
  for (const std::string& name : temporaries_here()) {
    if (remove_file(name.c_str()) != 0) ++failed;
  }
  return failed;
}

// The sub-folders of the current directory; links to folders only when
// |links_too| is set.
static std::vector<std::string> folders_here(bool links_too) {
  std::vector<std::string> folders;
  DirSearch search;
  if (dir_search_first(&search, "*") == 0) {
    do {
      FileStatus status;
      if (file_status(search.name, &status) == 0 && status.is_folder &&
          (links_too || !is_link(search.name)))
        folders.push_back(search.name);
    } while (dir_search_next(&search) == 0);
    dir_search_close(&search);
  }
  return folders;
}

// Removes the temporary files in |folder| (from the working folder) and in
// every folder below it, following no link. Returns the number that could
// not be removed.
static int remove_temporaries_below(const std::string& folder) {
  if (is_link(folder.c_str()) || change_dir(folder.c_str()) != 0)
    return return_to_start_dir() == 0 ? 0 : 1;
  int failed = remove_temporaries_here();
  std::vector<std::string> below = folders_here(false);
  if (return_to_start_dir() != 0) return failed + 1;
  for (const std::string& name : below) failed += remove_temporaries_below(folder + "/" + name);
  return failed;
}

// True when |path| (from the working folder) is a name that the
// conversions write: a text in a sub-folder, or a text variable or program
// file of the folder's model.
static bool written_by_conversions(const std::string& path) {
  size_t slash = path.find('/');
  if (slash != std::string::npos) return wildcard_matches("*.txt", path.c_str() + slash + 1, 1);
  int model, kind;
  return model_of_file_name(path.c_str(), &model, &kind) && model == calculator_model() &&
         kind != GROUP_FILE;
}

std::string target_of_temporary(const std::string& path) {
  return path.substr(0, path.size() - strlen(temporary_suffix));
}

// Whether the file |path| holds |recorded|'s entry of |target|.
static bool holds_recorded(const std::string& path, const Record& recorded,
                           const std::string& target) {
  size_t at = index_of_path(recorded.files, target);
  FileSum sum;
  return at < recorded.files.size() &&
         sum_file(platform_path(path).c_str(), 0, &sum) == SUM_TAKEN &&
         same_sum(sum, FileSum{recorded.files[at].size, recorded.files[at].hash});
}

// The temporary file |path| (from the working folder) that a killed run
// left beside the file it was written for. A run killed right after its
// new file went in, before the file it replaced was moved into the backup
// folder, leaves the replaced file there, with whatever an editor wrote
// into it meanwhile; one killed while it wrote leaves its new file cut
// short, the file it was written for then missing or as recorded. So it is
// removed only then, or when the conversions write no file of that name;
// otherwise it goes into the backup folder under that file's name, as
// |*kept|. Returns a Settled; TEMPORARY_LEFT with the system's reason in
// |*error|.
static Settled settle_temporary(const std::string& path, const Record& recorded, BackupRun* backups,
                                std::string* kept, int* error) {
  std::string target = target_of_temporary(path);
  bool replaced = holds_recorded(path, recorded, target);
  clear_system_error();
  Settled settled;
  if (!replaced &&
      (!written_by_conversions(target) || !path_exists(platform_path(target).c_str()) ||
       holds_recorded(target, recorded, target)))
    settled = remove_file(platform_path(path).c_str()) == 0 ? TEMPORARY_REMOVED : TEMPORARY_LEFT;
  else if (make_backup_place(backups, target, kept) != PLACE_MADE ||
           rename_file(platform_path(path).c_str(), platform_path(*kept).c_str()) != 0)
    settled = TEMPORARY_LEFT;
  else
    settled = replaced ? TEMPORARY_KEPT : TEMPORARY_KEPT_CHANGED;
  *error = settled == TEMPORARY_LEFT ? system_error() : 0;
  return settled;
}

int settle_stale_temporaries(const Record& recorded, BackupRun* backups,
                             std::vector<SettledTemporary>* named) {
  std::vector<std::string> left = temporaries_here();
  int failed = 0;
  // The texts that conversions write lie in the sub-folders, linked ones too.
  for (const std::string& folder : folders_here(true)) {
    if (folder == backup_folder_name) {
      failed += remove_temporaries_below(folder);
    } else if (enter_subfolder(folder.c_str()) == 0) {
      for (const std::string& name : temporaries_here()) left.push_back(folder + "/" + name);
      if (return_to_start_dir() != 0) return failed + 1;
    }
  }
  for (const std::string& path : left) {
    std::string kept;
    int error;
    Settled settled = settle_temporary(path, recorded, backups, &kept, &error);
    if (settled == TEMPORARY_KEPT_CHANGED || settled == TEMPORARY_LEFT)
      named->push_back(SettledTemporary{path, settled, kept, error});
  }
  return failed;
}
