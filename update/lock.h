// One run at a time: the lock file kestrin-update.lock in the working folder,
// made in one step with the test that it is missing, holding the process id
// of the run that holds it. A lock whose process is gone (a run that was
// killed) is recognised and taken over.
#ifndef UPDATE_LOCK_H
#define UPDATE_LOCK_H

extern const char lock_name[];  // "kestrin-update.lock"

enum LockResult {
  LOCK_TAKEN,
  LOCK_TAKEN_OVER,  // from a run that is gone, whose id is in |other|
  LOCK_HELD,        // by the running process |other| (-1: its id cannot be read)
  LOCK_FAILED,      // the lock file cannot be made
};

// Takes the lock for this process. Returns a LockResult.
LockResult take_lock(long* other);

// Gives the lock up. Returns 0, or -1 when the lock file cannot be removed.
int release_lock();

#endif  // UPDATE_LOCK_H
