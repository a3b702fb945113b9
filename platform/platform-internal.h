// What the files of the platform layer share among themselves and nothing
// above the layer sees: the fault seam's check, the system's side of a
// stream, of the console and of the folder list, which each platform's own
// file defines. A file is known by the system's handle of it, never null
// while open.
#ifndef PLATFORM_PLATFORM_INTERNAL_H
#define PLATFORM_PLATFORM_INTERNAL_H

#include <stdio.h>

// Notes the stop request |signal| (a signal number) unless one was noted
// already; safe in a signal handler.
void platform_note_stop(int signal);

// Counts one call of |call| (a FaultableCall). Returns 0 when it may go on;
// otherwise the error that it is to fail with (an errno value), which the
// caller leaves for system_error as the system would.
int platform_fault(int call);

// Opens |name| for reading, relative to the starting directory when
// |in_start_dir| is set, and puts its size into |*size| (-1 when it cannot be
// told). Returns the file; null when it is missing, is a folder, or cannot be
// opened.
void* platform_open_for_reading(const char* name, int in_start_dir, long long* size);

// Creates the file that a written stream writes for the file |path| (both
// names relative to the starting directory when |in_start_dir| is set).
// Where nothing of the name |path| exists, |unnamed_allowed| is set and the
// system can make one, that is an unnamed file in |path|'s folder, which no
// one else sees and which vanishes when it is closed unless
// platform_link_unnamed gave it the name |path| (|*unnamed| is set then).
// Otherwise it is the temporary file |temporary| beside |path|, made in
// place of a stale one, with the permission bits of the file |path| when
// that is a file. Returns the file; null when |path| is a folder or a file
// that may not be written, or no file can be made.
void* platform_create_output(const char* path, const char* temporary, int in_start_dir,
                             int unnamed_allowed, int* unnamed);

// Ends the writing of the unnamed |file| as its close would, and reports
// what that close would report, but keeps the file open for
// platform_link_unnamed. Returns 0, or -1 on error. A FAULT_CLOSE.
int platform_end_unnamed(void* file);

// Gives the unnamed |file|, written and ended whole, the name |path|, where
// nothing of that name was when it was made; when something took the name
// meanwhile, the file is linked in as |temporary| and renamed over it, as a
// temporary file is. Returns 0, or -1 (|path| as it was, no name left
// behind). A FAULT_RENAME.
int platform_link_unnamed(void* file, const char* temporary, const char* path, int in_start_dir);

// Closes the unnamed |file| after platform_end_unnamed: unlinked, it
// vanishes. Not counted by the fault seam: that close has nothing left to
// report.
void platform_release_unnamed(void* file);

// Reads up to |size| bytes of |file| into |buffer|. Returns the number read,
// 0 at the end of the file, -1 on error. A FAULT_READ.
int platform_read(void* file, unsigned char* buffer, int size);

// Writes all |count| bytes to |file|. Returns 0, or -1 when not all were
// written. A FAULT_WRITE.
int platform_write(void* file, const unsigned char* bytes, int count);

// Moves |file| to |offset| from the start (SEEK_SET) or the end (SEEK_END).
// Returns the new position from the start, or -1 on error.
long long platform_seek(void* file, long long offset, int origin);

// Closes |file|, whatever happens. Returns 0, or -1 when the system reports
// an error (for a written file: its data may not all have reached the disk).
// A FAULT_CLOSE.
int platform_close(void* file);

// Renames |temporary| over |path| in one step, replacing the file, or the
// link, of that name. Returns 0, or -1 (nothing renamed). A FAULT_RENAME.
int platform_put_in_place(const char* temporary, const char* path, int in_start_dir);

enum KeepingResult {
  KEEPING_REPLACED,    // |path| holds the new file, |kept| the very file it replaced
  KEEPING_NEW_NAME,    // nothing stood at |path|: it holds the new file now
  KEEPING_NAME_TAKEN,  // |kept| is empty and a file stands at |path|: nothing changed
  KEEPING_NOT_DONE,    // nothing changed (the system's error says why)
  // |path| holds the new file, and the old one is still at |temporary|:
  // the rename to |kept| failed, and so did the exchange back.
  KEEPING_OLD_AT_TEMPORARY,
};

// Puts |temporary| in the place of |path| and renames the file that it
// replaces to |kept| (relative to the starting directory), as platform.h
// says for a guarded stream; with an empty |kept|, only where no file
// stands. Returns a KeepingResult. Each of its renames is a FAULT_RENAME.
int platform_replace_keeping(const char* temporary, const char* path, const char* kept,
                             int in_start_dir);

// Removes the temporary file |temporary|. Returns 0, or -1.
int platform_remove_temporary(const char* temporary, int in_start_dir);

// Writes |text| to |stream| (stdout or stderr) and flushes it; "\n" reaches
// a console or a file as the platform's line end.
void platform_console_write(FILE* stream, const char* text);

// What ends each line of the folder list: what the system's own listing
// writes (LF on POSIX, CR LF on Windows).
extern const char folder_list_line_end[];

#endif  // PLATFORM_PLATFORM_INTERNAL_H
