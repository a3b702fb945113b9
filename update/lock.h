// One run at a time: the system's own lock on the file kestrin-update.lock
// in the working folder (platform.h, lock_file), held for the whole run. It
// ends with the run's process however that ends (a kill, a crash, a power
// cut), so no lock outlives its run and none is judged by a process id. The
// file stays between runs, holding the process id of the run that took the
// lock last, for the message of a run that finds it held.
#ifndef UPDATE_LOCK_H
#define UPDATE_LOCK_H

extern const char lock_name[];  // "kestrin-update.lock"

enum LockResult {
  LOCK_TAKEN,
  LOCK_HELD,    // by another run, whose process id is in |other| (-1: not known)
  LOCK_FAILED,  // the lock file cannot be made or opened, or is no plain file
};

struct Lock {
  void* held;  // the locked file, null when none is held
};

// Takes the lock for this process without waiting. Returns a LockResult.
LockResult take_lock(Lock* lock, long* other);

// Gives the lock up, if it is held; the file stays.
void release_lock(Lock* lock);

#endif  // UPDATE_LOCK_H
