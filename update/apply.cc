// Converting the listed files, guarding and verifying every replacement, the
// texts of conflicts, and the temporary files of a killed run; see apply.h.
#include "apply.h"

#include <string.h>

#include <algorithm>

#include "convert.h"
#include "platform.h"

std::string change_list_text(const Scan& scan, const Decisions& decisions) {
  std::string text;
  for (FileSide side : {TEXT_SIDE, VARIABLE_SIDE}) {
    for (size_t at = 0; at < scan.files.size(); ++at) {
      if (decisions.files[at].verdict != VERDICT_CONVERT || scan.files[at].side != side) continue;
      text += side == TEXT_SIDE ? 't' : 's';
      text += scan.files[at].path;
      text += '\n';
    }
  }
  return text;
}

static BeforeConversionHook before_conversion_hook = nullptr;

void set_before_conversion_hook(BeforeConversionHook hook) { before_conversion_hook = hook; }

// What the guard knows of one conversion's target: what the decisions took
// it for, and what it found right before the rename.
struct ReplaceCheck {
  BackupRun* backups;
  std::string target;  // from the working folder, "/" between folder and name
  bool expected_existing;
  FileSum expected;
  std::string place;  // where the replaced version goes in the backup folder
  bool called;
  bool written_known;
  FileSum written;  // the new file, whole, as the conversion finished it
  bool not_backed_up;
  bool late_edit_lost;  // changed after the copy, and could not be kept
  int backup_error;     // the system's reason why a version could not be kept, or 0
  bool copied;          // the guard kept the target's version of that moment
  FileSum copy;         // ... with this sum
  bool edited;          // the version replaced is not the one expected
  std::string kept;     // where that version is kept
};

static BeforeConversionHook last_instant_hook = nullptr;

void set_last_instant_hook(BeforeConversionHook hook) { last_instant_hook = hook; }

static bool same_sum(const FileSum& a, const FileSum& b) {
  return a.size == b.size && a.hash == b.hash;
}

// The guard of the written streams during a conversion (platform.h): the
// last look at the target before it is replaced.
static int check_before_replacing(void* context, const char* temporary, const char* path,
                                  int in_start_dir) {
  ReplaceCheck* check = (ReplaceCheck*)context;
  check->called = true;
  check->written_known = sum_file(temporary, in_start_dir, &check->written) == SUM_TAKEN;
  FileSum replaced;
  if (check->place.empty()) {
    // No place to keep the old version: only a new file may go in.
    if (sum_file(path, in_start_dir, &replaced) == SUM_FILE_MISSING) return 0;
    check->not_backed_up = true;
    return -1;
  }
  clear_system_error();
  switch (copy_to_backup(check->backups, path, in_start_dir, check->place, &replaced)) {
    // Never there, or removed during the run: nothing is lost by writing.
    // A target the decisions saw but that cannot be read now is not taken
    // for removed: without its copy, it is not replaced.
    case SUM_FILE_MISSING:
      if (!check->expected_existing) return 0;
      check->not_backed_up = true;
      return -1;
    case SUM_FAILED:
      check->not_backed_up = true;
      check->backup_error = system_error();
      return -1;
    case SUM_TAKEN: break;
  }
  check->copied = true;
  check->copy = replaced;
  check->kept = check->place;
  check->edited = !check->expected_existing || !same_sum(replaced, check->expected);
  if (last_instant_hook) last_instant_hook(check->target.c_str());
  return 0;
}

// Where the new file was exchanged with the old one (platform.h): |replaced|
// is the very file replaced. One that changed after the guard's copy is kept
// in its place, as an edit made during the run.
static void check_replaced_file(void* context, const char* replaced, int in_start_dir) {
  ReplaceCheck* check = (ReplaceCheck*)context;
  FileSum sum;
  if (sum_file(replaced, in_start_dir, &sum) != SUM_TAKEN) return;
  if (check->copied && same_sum(sum, check->copy)) return;
  clear_system_error();
  if (check->place.empty() ||
      copy_to_backup(check->backups, replaced, in_start_dir, check->place, &sum) != SUM_TAKEN) {
    check->late_edit_lost = true;
    check->backup_error = system_error();
    return;
  }
  check->kept = check->place;
  check->edited = true;
}

// Reads the whole file |path| into |bytes|. Returns 0, or -1.
static int read_whole(const std::string& path, std::string* bytes) {
  Stream file;
  if (stream_open(&file, platform_path(path).c_str(), "rb") != 0) return -1;
  bytes->clear();
  for (int count; (count = stream_read(&file, input_block, block_size)) > 0;)
    bytes->append((const char*)input_block, (size_t)count);
  stream_close(&file);
  return file.read_failed ? -1 : 0;
}

// After a conversion said it converted: the target must hold the very file
// that the guard saw go in, the source what was decided on, and a variable
// file the text it came from. Fills |target| when the target holds what the
// conversion wrote, and sets |in_step| when the source holds what it was
// converted from too, even where an edit of the target was kept aside: the
// two sides agree, and the edit is the user's to take back.
static ConversionCheck verify(const Scan& scan, const Decisions& decisions, size_t file,
                              const ReplaceCheck& check, bool* target_ours, bool* in_step,
                              FileState* target) {
  *target_ours = false;
  *in_step = false;
  const std::string& target_path = decisions.files[file].target;
  FileStatus status;
  FileSum now;
  if (!check.called || !check.written_known ||
      file_status(platform_path(target_path).c_str(), &status) != 0 ||
      sum_file(platform_path(target_path).c_str(), 0, &now) != SUM_TAKEN ||
      !same_sum(now, check.written))
    return CHECK_NOT_VERIFIED;
  *target_ours = true;
  *target = FileState{target_path, now.size, status.modified, now.hash};
  const FoundFile& source = scan.files[file];
  FileSum source_now;
  if (sum_file(platform_path(source.path).c_str(), 0, &source_now) != SUM_TAKEN ||
      source_now.size != source.size || source_now.hash != decisions.files[file].hash)
    return check.late_edit_lost ? CHECK_EDIT_LOST
           : check.edited       ? CHECK_EDIT_KEPT
                                : CHECK_SOURCE_MOVED;
  if (source.side == TEXT_SIDE) {
    std::string bytes;
    if (read_whole(target_path, &bytes) != 0 ||
        check_variable_file(bytes, source.path) != VARIABLE_HOLDS_TEXT)
      return CHECK_NOT_VERIFIED;
  }
  *in_step = true;
  return check.late_edit_lost ? CHECK_EDIT_LOST : check.edited ? CHECK_EDIT_KEPT : CHECK_VERIFIED;
}

// The text of the last box that a conversion showed, since keep_boxes_as_problems.
static std::string box_text;

static void keep_box_text(const char* text, const char*) { box_text = text; }

void keep_boxes_as_problems() { set_message_box_hook(keep_box_text); }

// Runs the conversion of |source| into |target|. Returns its
// ConversionResult.
static ConversionResult convert_one(const FoundFile& source, const std::string& target) {
  // Into the very text that it pairs with (notes/TODO.TXT), never a second
  // one beside it.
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
      done.check = CHECK_NOT_REACHED;
      if (stopped || ensure_hash(&platform_disk, scan, decisions, at) != 0) {
        if (report(context, done) == STOP_CONVERTING) return;
        continue;
      }
      // The decisions let a target be replaced only when it is missing or
      // still as recorded: the guard holds it to that.
      ReplaceCheck check = ReplaceCheck();
      check.backups = backups;
      check.target = decision->target;
      // Made now, in the working folder: the guard may run from a sub-folder.
      clear_system_error();
      if (make_backup_place(backups, decision->target, &check.place) != PLACE_MADE) {
        check.place.clear();
        check.backup_error = system_error();
      }
      size_t target_at = index_of_path(scan.files, decision->target);
      if (target_at < scan.files.size() &&
          ensure_hash(&platform_disk, scan, decisions, target_at) == 0) {
        check.expected_existing = true;
        check.expected = FileSum{scan.files[target_at].size, decisions->files[target_at].hash};
      }
      if (before_conversion_hook) before_conversion_hook(decision->target.c_str());
      set_replace_guard(check_before_replacing, check_replaced_file, &check);
      box_text.clear();
      ConversionResult result = convert_one(scan.files[at], decision->target);
      set_replace_guard(nullptr, nullptr, nullptr);
      done.kept = check.kept;
      done.backup_error = check.backup_error;
      done.problem = conversion_problem[0] ? conversion_problem : box_text;
      bool target_ours = false;
      bool in_step = false;
      FileState target;
      if (result == CONVERTED) {
        done.check = verify(scan, *decisions, at, check, &target_ours, &in_step, &target);
      } else if (check.not_backed_up) {
        done.check = CHECK_NOT_BACKED_UP;
      } else {
        done.check = result == CONVERSION_FATAL ? CHECK_NOT_CONVERTED : CHECK_REFUSED;
      }
      stopped = result == CONVERSION_FATAL;
      if (target_ours) {
        done.recorded = true;
        done.conversion = Conversion{at, target, in_step};
        conversions->push_back(done.conversion);
      }
      if (report(context, done) == STOP_CONVERTING) return;
    }
  }
}

ConflictCopy keep_conflict_text(const std::string& variable, const std::string& text_path,
                                int number, BackupRun* backups, std::string* kept, int* error) {
  std::string place = number == 0 ? "" : variable + "/";
  std::string copy;
  FileSum sum;
  clear_system_error();
  if (make_backup_place(backups, place + variable, &copy) != PLACE_MADE ||
      copy_to_backup(backups, variable.c_str(), 0, copy, &sum) != SUM_TAKEN) {
    *error = system_error();
    return CONFLICT_COPY_NOT_MADE;
  }
  --backups->files_kept;  // the copy goes again; the text stays
  std::string folder = copy.substr(0, copy.rfind('/'));
  // Converted where the copy lies, the text lands beside it as zembrik
  // would write it in the working folder.
  ConversionResult result = CONVERSION_FATAL;
  clear_system_error();
  if (change_dir(folder.c_str()) == 0)
    result = var_to_text_into(variable.c_str(), platform_path(text_path).c_str());
  *error = system_error();
  int back = return_to_start_dir();
  remove_file(copy.c_str());
  if (back != 0 || result != CONVERTED) return CONFLICT_COPY_NOT_MADE;
  ++backups->files_kept;
  *kept = folder + "/" + text_path;
  return CONFLICT_COPY_MADE;
}

// Removes the matches of "*" temporary_suffix in the current directory.
// Returns the number that could not be removed.
static int remove_temporaries_here() {
  std::string pattern = std::string("*") + temporary_suffix;
  std::vector<std::string> names;
  DirSearch search;
  if (dir_search_first(&search, pattern.c_str()) == 0) {
    do names.push_back(search.name);
    while (dir_search_next(&search) == 0);
    dir_search_close(&search);
  }
  int failed = 0;
  for (const std::string& name : names) {
    FileStatus status;
    if (file_status(name.c_str(), &status) == 0 && status.is_folder) continue;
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

int remove_stale_temporaries() {
  int failed = remove_temporaries_here();
  // The texts that conversions write lie in the sub-folders, linked ones too.
  for (const std::string& folder : folders_here(true)) {
    if (folder == backup_folder_name) {
      failed += remove_temporaries_below(folder);
    } else if (enter_subfolder(folder.c_str()) == 0) {
      failed += remove_temporaries_here();
      if (return_to_start_dir() != 0) return failed + 1;
    }
  }
  return failed;
}
