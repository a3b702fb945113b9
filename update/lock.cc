// The lock of kestrin-update; see lock.h.
#include "lock.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform.h"

const char lock_name[] = "kestrin-update.lock";

enum HolderRead { HOLDER_READ, HOLDER_MISSING, HOLDER_UNREADABLE };

// Reads the process id in the lock file |name|. Returns a HolderRead.
static HolderRead read_holder(const char* name, long* holder) {
  Stream file;
  if (stream_open(&file, name, "rb") != 0)
    return path_exists(name) ? HOLDER_UNREADABLE : HOLDER_MISSING;
  unsigned char text[32];
  int count = stream_read(&file, text, (int)sizeof text - 1);
  stream_close(&file);
  if (file.read_failed) return HOLDER_UNREADABLE;
  text[count] = '\0';
  char* end;
  long id = strtol((const char*)text, &end, 10);
  if (end == (char*)text || id <= 0 || (*end != '\n' && *end != '\0')) return HOLDER_UNREADABLE;
  *holder = id;
  return HOLDER_READ;
}

LockResult take_lock(long* other) {
  long own = current_process_id();
  char text[32];
  int length = snprintf(text, sizeof text, "%ld\n", own);
  long taken_over = -1;
  // Each turn either takes the lock, finds it held, or clears a stale one:
  // a few turns are enough unless other runs keep coming and going.
  for (int turn = 0; turn < 8; ++turn) {
    int made = create_new_file(lock_name, text, length);
    if (made == 0) {
      *other = taken_over;
      return taken_over < 0 ? LOCK_TAKEN : LOCK_TAKEN_OVER;
    }
    if (made < 0) return LOCK_FAILED;
    long holder = -1;
    switch (read_holder(lock_name, &holder)) {
      case HOLDER_MISSING: continue;  // its run ended meanwhile
      case HOLDER_UNREADABLE: *other = -1; return LOCK_HELD;
      case HOLDER_READ: break;
    }
    if (holder != own && process_is_running(holder) != 0) {
      *other = holder;
      return LOCK_HELD;
    }
    // The stale lock is moved aside first: of two runs that found it, only
    // one can move it, and what it moved is checked to be the stale lock.
    char aside[64];
    snprintf(aside, sizeof aside, "%s.%ld", lock_name, own);
    if (rename_file(lock_name, aside) != 0) continue;
    long moved = -1;
    if (read_holder(aside, &moved) == HOLDER_READ && moved == holder) {
      remove_file(aside);
      taken_over = holder;
      continue;
    }
    // A run took the lock between the look and the move: it gets it back.
    rename_file(aside, lock_name);
    *other = moved;
    return LOCK_HELD;
  }
  *other = -1;
  return LOCK_HELD;
}

int release_lock() { return remove_file(lock_name); }
