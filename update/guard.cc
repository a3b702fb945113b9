// The guard of one replacement; see guard.h.
#include "guard.h"

#include <stdio.h>

#include "platform.h"

// File-wide state: set only through set_last_instant_hook, and called by name_place_of_replaced
// for every guarded file just before it goes in.
static GuardHook last_instant_hook = nullptr;

void set_last_instant_hook(GuardHook hook) { last_instant_hook = hook; }

// The ReplaceGuard: reads the new file as it goes in, and names the place of
// the file that it replaces.
static int name_place_of_replaced(void* context, const char* temporary, const char*,
                                  int in_start_dir, char* kept, int size) {
  Guard* guard = (Guard*)context;
  clear_system_error();
  // The new file is summed before the place name is checked, so written_read and written describe
  // what the writer finished even when the callback then returns -1.
  guard->written_read = sum_file(temporary, in_start_dir, &guard->written);
  guard->written_error = guard->written_read == SUM_FAILED ? system_error() : 0;
  int length = snprintf(kept, (size_t)size, "%s", guard->place.c_str());
  // A place name that does not fit in |size| bytes returns -1 rather than handing on a path cut
  // short.
  if (length < 0 || length >= size) return -1;
  if (last_instant_hook) last_instant_hook(guard->target.c_str());
  return 0;
}

void guard_replacement(Guard* guard, BackupRun* backups, const std::string& target,
                       const FileSum* expected) {
  guard->target = target;
  guard->error = 0;
  clear_system_error();
  // When no place can be made, |place| is emptied and the system's reason kept, but the guard is
  // still set below.
  if (make_backup_place(backups, target, &guard->place) != PLACE_MADE) {
    guard->place.clear();
    guard->error = system_error();
  }
  guard->expected_existing = expected != nullptr;
  guard->expected = expected ? *expected : FileSum{0, 0};
  guard->written_read = SUM_FILE_MISSING;
  guard->written = FileSum{0, 0};
  guard->written_error = 0;
  // The platform is handed the address of |replacement|, which end_guard switches on.
  set_replace_guard(name_place_of_replaced, guard, &guard->replacement);
}

GuardOutcome end_guard(Guard* guard) {
  // Turned off first, so that no file written after this call is guarded.
  set_replace_guard(nullptr, nullptr, nullptr);
  switch (guard->replacement) {
    case REPLACEMENT_NOT_TRIED: return GUARD_NOT_REACHED;
    case REPLACEMENT_HELD_BACK: return GUARD_NO_BACKUP;
    case REPLACED_NOTHING: return GUARD_NEW_FILE;
    case REPLACED_AND_KEPT: break;
    case REPLACED_OLD_AT_TEMPORARY:
      guard->error = guarded_replacement_error();
      return GUARD_OLD_AT_TEMPORARY;
    default: return GUARD_NOT_REPLACED;
  }
  // The very file replaced: whatever it held when it went, it is kept.
  FileSum kept;
  clear_system_error();
  if (sum_file(guard->place.c_str(), 1, &kept) != SUM_TAKEN) {
    guard->error = system_error();
    return GUARD_KEPT_UNREAD;
  }
  // Without an expected sum, any kept file counts as an edit.
  if (!guard->expected_existing || !same_sum(kept, guard->expected)) return GUARD_EDIT_KEPT;
  return GUARD_KEPT;
}

std::string replaced_version_at(const Guard& guard, GuardOutcome outcome) {
  switch (outcome) {
    case GUARD_KEPT:
    case GUARD_EDIT_KEPT:
    case GUARD_KEPT_UNREAD: return guard.place;
    case GUARD_OLD_AT_TEMPORARY: return guard.target + temporary_suffix;
    default: return "";
  }
}
