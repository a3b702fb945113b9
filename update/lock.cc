// The lock of kestrin-update; see lock.h.
#include "lock.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform.h"

const char lock_name[] = "kestrin-update.lock";

// The process id that the lock file names, or -1 when it names none.
static long noted_holder() {
  Stream file;
  if (stream_open(&file, lock_name, "rb") != 0) return -1;
  unsigned char text[32];
  // At most 31 bytes are read, which leaves room for the terminator put in below.
  int count = stream_read(&file, text, (int)sizeof text - 1);
  stream_close(&file);
  if (file.read_failed) return -1;
  text[count] = '\0';
  char* end;
  long id = strtol((const char*)text, &end, 10);
  // Only a positive number ended by a line end or by the data's end is taken: "4242\n" gives 4242,
  // while "", "0", "-5" and "42x" give -1.
  if (end == (char*)text || id <= 0 || (*end != '\n' && *end != '\0')) return -1;
  return id;
}

LockResult take_lock(Lock* lock, long* other) {
  // Cleared first, so that release_lock after a failed take unlocks nothing.
  lock->held = nullptr;
  char note[32];
  int length = snprintf(note, sizeof note, "%ld\n", current_process_id());
  switch (lock_file(lock_name, note, length, &lock->held)) {
    case FILE_LOCKED: return LOCK_TAKEN;
    // |other| is written only in this case.
    case FILE_LOCK_HELD: *other = noted_holder(); return LOCK_HELD;
    default: return LOCK_FAILED;
  }
}

void release_lock(Lock* lock) {
  if (lock->held) unlock_file(lock->held);
  lock->held = nullptr;
}
