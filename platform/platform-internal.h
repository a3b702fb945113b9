// What the files of the platform layer share among themselves and nothing
// above the layer sees: the fault seam's check and the system's side of a
// written stream, which each platform's own file defines.
#ifndef PLATFORM_PLATFORM_INTERNAL_H
#define PLATFORM_PLATFORM_INTERNAL_H

#include <stdio.h>

// Counts one call of |call| (a FaultableCall). Returns 0 when it may go on;
// otherwise the error that it is to fail with, already stored in errno.
int platform_fault(int call);

// 1 when |file|, opened for reading, is a folder.
int platform_is_folder(FILE* file);

// Opens |name| for reading in binary mode, relative to the starting
// directory when |in_start_dir| is set. Returns the file, or null.
FILE* platform_open_for_reading(const char* name, int in_start_dir);

// Creates the temporary file |temporary| for writing in binary mode, in
// place of a stale one, for the file |path| beside it (both relative to the
// starting directory when |in_start_dir| is set), and gives it the
// permission bits of the file |path| when that is a file. Returns the file;
// null when |path| is a folder or a file that may not be written, or the
// temporary file cannot be made.
FILE* platform_create_temporary(const char* path, const char* temporary, int in_start_dir);

// Renames |temporary| over |path| in one step, replacing the file, or the
// link, of that name. Returns 0, or -1 (nothing renamed).
int platform_put_in_place(const char* temporary, const char* path, int in_start_dir);

enum ExchangeResult {
  EXCHANGED,      // |path| holds the new file, |temporary| the old one
  PUT_IN_PLACE,   // |path| holds the new file; nothing of the old one is left
  NOT_EXCHANGED,  // nothing changed
};

// Puts |temporary| in the place of |path| as platform_put_in_place does, but
// by exchanging the two in one step where the system can. Returns an
// ExchangeResult.
int platform_exchange_into_place(const char* temporary, const char* path, int in_start_dir);

// Removes the temporary file |temporary|. Returns 0, or -1.
int platform_remove_temporary(const char* temporary, int in_start_dir);

#endif  // PLATFORM_PLATFORM_INTERNAL_H
