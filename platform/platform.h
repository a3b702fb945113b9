// The one interface between the suite and the operating system. Everything
// above this header (the conversion library and the three drivers) reaches
// files, folders, the console and the user only through these calls, so the
// same code runs on POSIX and on Windows. Each call states its contract in
// one comment: what it returns on success, on a missing file, on error.
//
// Names (of files and folders, in paths, on the command line) are byte
// strings, and every text for the user too: on POSIX the bytes the system
// keeps (mostly UTF-8); on Windows UTF-8, which the layer converts to and
// from the system's UTF-16 at every call, so that every name the system
// gives can be used again, whatever its script.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <stdio.h>

// ---- Names -----------------------------------------------------------------

// The words of the program's command line, from |argv| as main got it, in
// the encoding of names: on POSIX |argv| itself; on Windows the words read
// again from the system's UTF-16 command line (the narrow |argv| holds "?"
// for a character outside the system's code page), and |*argc| set to their
// count. Returns |argv| when they cannot be read again.
const char* const* command_line_words(int* argc, char** argv);

// Returns 1 when the system's calls can take |name| as a name: on POSIX
// always; on Windows when it is UTF-8 (as every name that a search or the
// command line gives is), 0 for other bytes (a name field of a variable file
// in the calculator's own characters, say), which no call here takes.
int system_can_name(const char* name);

// ---- Message boxes ---------------------------------------------------------

// Shows a modal box with no owner window and an OK button only, and returns
// when the user has closed it. On POSIX it writes "[caption] text" as one
// line to standard error and, when standard input is a terminal, ends that
// line with "(press Enter)" and waits for Enter. The standard output is
// flushed first, so the two keep their order.
void show_message_box(const char* text, const char* caption);

// Replaces the box by |hook| (tests capture the boxes this way); a null hook
// restores the real box.
typedef void (*MessageBoxHook)(const char* text, const char* caption);
void set_message_box_hook(MessageBoxHook hook);

// The system's own box, which show_message_box shows when no hook is set.
void show_system_message_box(const char* text, const char* caption);

// ---- Console ---------------------------------------------------------------

// Writes |text| to standard output and flushes it. "\n" reaches the console
// as the platform's line end (LF on POSIX, CR LF on Windows).
void console_write(const char* text);

// ---- Streams ---------------------------------------------------------------

// A byte stream over a file, read and written in blocks through its own
// buffer with the system's calls (no stdio underneath). Text mode ("rt",
// "wt") is ours, with the same rules on every platform: reading drops every
// byte 13 and reports the end of the file from the first byte 26 on; writing
// turns every byte 10 into 13 10. Binary mode ("rb", "wb") moves every byte
// unchanged.
//
// A stream opened for writing never touches the file of its name until it is
// finished: it writes a temporary file beside it, which stream_finish renames
// over the name once it was written and closed whole, and which any other
// way out removes. So the name holds the old file or the new one, never a
// part, and a link standing at the name is replaced, never written through.
// Where nothing of the name exists, the system allows it (Linux, on most
// file systems) and no replace guard is set, the temporary file is an
// unnamed one in the same folder instead, which stream_finish links in under
// the name once it was written and ended whole: the folder changes once, and
// a run killed meanwhile leaves nothing behind.
//
// A read that fails is never the end of the file: it sets |read_failed|,
// which stays set until the stream is opened again, and every later read
// gives nothing, as at the end. A reader checks the flag before it takes
// what it read for the whole file. |error| keeps the system's reason of the
// first call that failed, read or write, for the messages (describe_error).
//
// A file read that fits in the buffer is read once: seeking back into what
// the buffer holds (to the start, after reading to the end) costs no call of
// the system. Each stream carries its buffer, so keep streams static where
// there are few of them, or mind the stack.
const int stream_buffer_size = 65536;

struct Stream {
  void* file;  // the system's handle of the open file; null when closed
  int text_mode;
  int ended;               // a byte 26 was read in text mode: every later read is EOF
  int failed;              // a write failed: the stream can no longer be finished
  int read_failed;         // a read failed: every later read is EOF, and the reader must fail
  int error;               // the system's error of the first call that failed, or 0
  int writing;             // opened for writing, through a temporary file
  int unnamed;             // written: the temporary file is an unnamed one
  int in_start_dir;        // |path| is relative to the starting directory
  int next;                // the buffer's next byte to read, or its first free byte
  int end;                 // read: the bytes the buffer holds
  int at_end;              // read: the file ends after the buffer's bytes
  int put_limit;           // written: the buffer's size; read: 0, so nothing is put
  long long buffer_start;  // where in the file the buffer's first byte is
  long long size;          // read: the file's size when opened; -1 unknown
  char path[512];          // written: the name that the file gets when finished
  unsigned char buffer[stream_buffer_size];
};

// The ending of a written stream's temporary name, after the whole name:
// "notes.todo.89t" is written as "notes.todo.89t.ti89tmp". No search of the
// suite ("*.txt", "*.89t", "*.89p", in any case, on Windows by the short name
// too) matches it, so a temporary file that a killed run left is never
// converted; the next run of the same conversion replaces it.
extern const char temporary_suffix[];

// Opens |path| with |mode| ("rt", "wt", "rb" or "wb"). Returns 0 on success;
// -1 when a file to read is missing, is a folder, is no plain file (a FIFO,
// a socket, a device: opened without waiting, and refused) or cannot be
// opened, and when a file to write cannot be created beside |path|, or
// |path| is a folder or a file that may not be written (read-only).
int stream_open(Stream* stream, const char* path, const char* mode);

// Opens |name| of the directory that remember_start_dir saw, whatever the
// current directory, as stream_open opens a name of the current one.
int stream_open_at_start(Stream* stream, const char* name, const char* mode);

// Ends a stream. A written stream is flushed, closed and renamed over its
// name, keeping the permission bits of the file it replaces. Returns 0 on
// success; -1 when a write, the flush, the close or the rename failed (or the
// stream is not open): the temporary file is then removed and the old file
// is as it was. Under a guard (set_replace_guard) it is -1 too when the new
// file went in but the old one could go neither to the guard's name nor back
// (REPLACED_OLD_AT_TEMPORARY): the old file then lies at the temporary name.
int stream_finish(Stream* stream);

// Closes the stream if it is open; closing twice is harmless. A written
// stream that was not finished is abandoned: its temporary file is removed.
// Returns 0, or -1 when that temporary file could not be removed.
int stream_close(Stream* stream);

// What stream_get does once its buffer is read: refills it. Returns the
// next byte as 0..255, or EOF at the end of the data or on a read error.
int stream_get_refilling(Stream* stream);

// What stream_put does once its buffer is full: writes it out, then takes
// |byte|. Returns 0, or -1 when the write failed.
int stream_put_flushing(Stream* stream, int byte);

// Returns the next byte of the file as it stands, without the text rules.
static inline int stream_get_raw(Stream* stream) {
  if (stream->next < stream->end) return stream->buffer[stream->next++];
  return stream_get_refilling(stream);
}

// Returns the next byte as 0..255, or EOF at the end of the data or after a
// read error (read_failed tells the two apart).
static inline int stream_get(Stream* stream) {
  if (!stream->text_mode) return stream_get_raw(stream);
  if (stream->ended) return EOF;
  for (;;) {
    int byte = stream_get_raw(stream);
    if (byte == 13) continue;
    if (byte == 26) {
      stream->ended = 1;
      return EOF;
    }
    return byte;
  }
}

// Puts one byte into the buffer as it stands, without the text rules.
static inline int stream_put_raw(Stream* stream, int byte) {
  if (stream->next < stream->put_limit) {
    stream->buffer[stream->next++] = (unsigned char)byte;
    return 0;
  }
  return stream_put_flushing(stream, byte);
}

// Writes one byte. Returns 0, or -1 when it failed; stream_finish finds such
// a failure too.
static inline int stream_put(Stream* stream, int byte) {
  if (stream->text_mode && byte == 10 && stream_put_raw(stream, 13) != 0) return -1;
  return stream_put_raw(stream, byte);
}

// Writes a zero-terminated string as stream_write writes its bytes.
int stream_put_string(Stream* stream, const char* text);

// Reads up to |size| bytes into |buffer| by the rules of stream_get, a block
// at a time, for the conversions' long runs of bytes. Returns the number of
// bytes stored: fewer than |size| only at the end of the data or after a
// read error (read_failed tells the two apart), 0 there.
int stream_read(Stream* stream, unsigned char* buffer, int size);

// Writes |count| bytes as stream_put would write them one by one. Returns 0;
// -1 when they could not all be written (and after any earlier failure):
// the stream can then only be abandoned.
int stream_write(Stream* stream, const unsigned char* bytes, int count);

// Moves to |offset| from the start (origin SEEK_SET) or from the end
// (SEEK_END); the end-of-text state of text mode is cleared, a read error
// is not. Returns 0 on success, -1 on error (a written stream can then only
// be abandoned).
int stream_seek(Stream* stream, long offset, int origin);

// Returns the current position in bytes, or -1 on error.
long stream_tell(Stream* stream);

// ---- Guarded replacement ---------------------------------------------------
// While a guard is set, a finished stream never deletes the file that it
// replaces: that very file goes to a name that the guard gives (the update
// program's backup folder), so that bytes written into it by anyone who
// holds it open (an editor that empties a file and writes it again) land
// there, and the guard can look at what was replaced. The calling sequence:
//
//   int replacement;
//   set_replace_guard(guard, context, &replacement);
//   ... the stream is opened, written and finished as always ...
//   set_replace_guard(nullptr, nullptr, nullptr);
//   ... |replacement| says what became of the file it replaced ...
//
// On Linux the new file is exchanged with the old one in one step
// (renameat2 with RENAME_EXCHANGE), and the old one, which then lies at the
// temporary name, is renamed to the guard's name. Where no exchange can be
// made, and on Windows, the old file is renamed to the guard's name first
// and the new one then takes the free name; should that fail, the old one
// is renamed back. Neither rename replaces a file. The fault seam counts
// the two renames of a replacement as two FAULT_RENAME calls.

// Called by stream_finish for every guarded written stream (see
// set_replace_guard) once its temporary file is written and closed whole,
// right before it goes in (|temporary| and
// |path| relative to the starting directory when |in_start_dir| is set,
// else to the current one). The guard may read both files. It puts into
// |kept| (|size| bytes) the name, relative to the starting directory and in
// a folder that exists, where the file at |path| is to be kept; an empty
// |kept| lets the new file in only where no file stands. Returns 0 to go
// on; any other value holds the new file back: stream_finish then removes
// the temporary file and returns -1, the old file as it was.
typedef int (*ReplaceGuard)(void* context, const char* temporary, const char* path,
                            int in_start_dir, char* kept, int size);

// What became of the file that a guarded stream would replace.
enum GuardedReplacement {
  REPLACEMENT_NOT_TRIED,  // no stream was finished since the guard was set
  REPLACEMENT_HELD_BACK,  // held back by the guard, or no name given and a file stood there
  REPLACEMENT_FAILED,     // the new file could not go in (Stream::error says why)
  REPLACED_NOTHING,       // no file stood there: the new file took the free name
  REPLACED_AND_KEPT,      // the new file went in, and the very file it replaced lies at |kept|
  // The new file went in, but the file it replaced could not go to |kept|
  // (Stream::error says why) nor back: it lies at the temporary name, the
  // stream's name with temporary_suffix added.
  REPLACED_OLD_AT_TEMPORARY,
};

// Sets |guard| with its |context| for every stream opened from now on (it
// writes its temporary file by name, for the guard to read) and finished
// while it is set, and |*replacement| to REPLACEMENT_NOT_TRIED, then to a
// GuardedReplacement as each such stream is finished; a null |guard| turns
// the guard off.
void set_replace_guard(ReplaceGuard guard, void* context, int* replacement);

// The system's reason (as Stream::error) why the last guarded stream
// finished ended REPLACEMENT_FAILED or REPLACED_OLD_AT_TEMPORARY, or 0;
// kept after the guard is turned off, until one is set again.
int guarded_replacement_error();

// The system's own words for |error|, an error that a failed call left
// (Stream::error): strerror on POSIX, FormatMessage on Windows, without a
// full stop or a line end at the end ("No space left on device"). Writes
// them into |text| of |size| bytes, cut short where they do not fit; "" for
// an |error| of 0.
void describe_error(int error, char* text, int size);

// The system's error that the last of this layer's calls to fail left
// (errno on POSIX, GetLastError() on Windows), for describe_error. A step of
// several calls is read the way errno is: clear_system_error before it, and
// system_error at once when it failed; 0 says that no call of the system
// failed in it (a folder where a file was expected, say), so there is no
// reason to give.
void clear_system_error();
int system_error();

// ---- Fault seam ------------------------------------------------------------
// Tests make the system's calls fail here, one after the other, to see that
// no failure loses a file or passes for success. The calls counted are the
// system's own, under the streams' buffers: a stream of a few bytes reads
// and writes once.

enum FaultableCall {
  FAULT_WRITE = 1,   // a write of a file (a stream's buffer going out)
  FAULT_CLOSE = 2,   // the close of a file, read or written (of an unnamed one: its end)
  FAULT_RENAME = 4,  // the rename of a finished stream's temporary file (or the link of an
                     // unnamed one)
  FAULT_READ = 8,    // a read of a file (a stream's buffer filling)
  // The exchange of a guarded stream's file with the old one (Linux): failed
  // with EINVAL, it is a file system that cannot exchange two names, and
  // the replacement is made by renames in order, as elsewhere. The exchange
  // back, when the old file cannot be renamed to the guard's name, is one
  // too.
  FAULT_EXCHANGE = 16,
};

// From now on counts the calls of the kinds in |calls| (FaultableCall values
// added together), and makes the |nth| of them fail as the system would with
// the error |error| (an errno value such as ENOSPC or EIO); the calls after
// it succeed again. A failed close still closes the file. An |nth| of 0
// counts without failing; set_fault(0, 0, 0) turns the seam off.
void set_fault(int calls, int nth, int error);

// As set_fault, but persistent: every counted call from the |nth| on fails,
// as on a disk that has gone away.
void set_persistent_fault(int calls, int nth, int error);

// The number of calls counted since set_fault or set_persistent_fault.
int fault_calls_counted();

// The error that a call failed by the seam with |error| leaves in
// Stream::error: |error| itself on POSIX, the Windows error that stands for
// it on Windows (ERROR_DISK_FULL for ENOSPC).
int fault_error_code(int error);

// ---- Files and folders -----------------------------------------------------

// Returns 1 when a file or a folder named |name| exists (one status call, no
// wildcards), 0 otherwise.
int path_exists(const char* name);

// Returns 1 when |name| is a link (on Windows a reparse point: a link or a
// junction), not followed; 0 when it is anything else, missing, or cannot be
// looked at.
int is_link(const char* name);

// Makes the folder |name| with the system's own call. Returns 0 on success,
// -1 on error (it exists already, no permission, ...).
int make_folder(const char* name);

// Removes the file |name|. Returns 0 on success, -1 when it is missing or
// cannot be removed.
int remove_file(const char* name);

// Changes the current directory. Returns 0 on success, -1 on error.
int change_dir(const char* path);

// Remembers the current directory for return_to_start_dir. Returns 0 on
// success, -1 on error.
int remember_start_dir();

// Changes back to the directory that remember_start_dir saw. Returns 0 on
// success, -1 on error.
int return_to_start_dir();

// The separator of folder and name in the paths that the conversions build.
extern const char path_separator;
// Every character that separates folders in a path on this platform.
extern const char path_separators[];

// Changes into the sub-folder |name| of the directory that remember_start_dir
// saw, the current one; a link to a folder elsewhere is entered like any
// other sub-folder (stream_open_at_start reaches the starting directory
// without ".."). Returns 0 once inside; -1 when |name| is missing, is no
// folder, cannot be entered, or is more than one bare name ("", ".", "..",
// a separator in it), and the current directory is then the starting one.
int enter_subfolder(const char* name);

// ---- Directory search ------------------------------------------------------

// A search of the current directory for names that match a pattern of
// literal characters, "*" and "?". Names come in the file system's order,
// nothing sorted; folders that match are delivered like files; "." and ".."
// never are. The case of the letters A to Z does not count, on POSIX as on
// Windows, so that names from a FAT drive (TODO.TXT) are found on both.
struct DirSearch {
  void* handle;
  char pattern[64];
  char name[1024];  // the bare name of the current match; every name fits
};

// Returns 1 when |name| matches |pattern|: "*" any run of characters, "?"
// any one character, the rest byte for byte, but for the case of A to Z when
// |ignore_case| is set (bytes of other scripts are compared as they stand).
// The POSIX search matches this way, ignoring case.
int wildcard_matches(const char* pattern, const char* name, int ignore_case);

// Starts a search. Returns 0 with the first match in search->name, or -1
// when nothing matches (the search is then not open).
int dir_search_first(DirSearch* search, const char* pattern);

// Returns 0 with the next match in search->name, or -1 when there is none
// (an error of the search looks the same).
int dir_search_next(DirSearch* search);

// Ends a search that dir_search_first opened.
void dir_search_close(DirSearch* search);

// What dir_search_each hands each match to: the index in its |patterns| of
// a pattern that |name| matches.
typedef void (*SearchMatch)(void* context, int pattern, const char* name);

// Hands every name of the current directory to |found| once for each of the
// |count| |patterns| that it matches, as dir_search_first matches: in one
// pass over the folder where the layer matches the names itself (POSIX),
// one search a pattern where the system does (Windows). Names come in the
// file system's order; "." and ".." never do. A folder that cannot be read
// gives none.
void dir_search_each(const char* const* patterns, int count, SearchMatch found, void* context);

// What list_subfolders returns.
enum ListResult {
  LIST_WRITTEN = 0,
  LIST_NOT_OPENED = -1,   // the list cannot be created: nothing changed
  LIST_NOT_WRITTEN = -2,  // the list could not be written whole: the old one stays
};

// Writes the bare names of every sub-folder of the current directory (and
// of every link to a folder) into |list_name| in the current directory, one
// a line (ended by LF on POSIX, CR LF on Windows), in the file system's
// order, replacing the old list whole as a finished stream does. A byte 10,
// 13 or 26 of a name is written as "?". Returns a ListResult; when it is not
// LIST_WRITTEN, |*error| is the system's error (for describe_error), or 0.
int list_subfolders(const char* list_name, int* error);

// ---- Update program: files, processes and time -----------------------------

// Writes |text| to standard error and flushes it; the standard output is
// flushed first, so the two keep their order.
void console_write_error(const char* text);

// What file_status finds out about one file or folder.
struct FileStatus {
  long long size;      // bytes; 0 for a folder
  long long modified;  // modification time, nanoseconds since 1970 (file systems may round it)
  int is_folder;
  // A FIFO, a socket or a device: neither a plain file nor a folder, and
  // reading it may wait for ever. Never set on Windows, where a folder
  // holds no such thing (a device name such as "con.txt" is refused when
  // opened, as stream_open says).
  int is_special;
};

// Fills |status| for |path| (links followed). Returns 0, or -1 when nothing of
// that name exists or it cannot be looked at.
int file_status(const char* path, FileStatus* status);

// The current time on the clock of FileStatus::modified.
long long current_time();

// Creates or replaces |path| with the |length| bytes of |data|, whole, as a
// written stream does: through a temporary file renamed over the name, so a
// link at |path| is replaced. Returns 0, or -1 on any failure (|path| then
// holds what it held before).
int write_whole_file(const char* path, const char* data, long length);

// Renames the file |from| to |to| in one step, replacing a file |to|, so that
// |to| is either the old or the new file whatever interrupts. Returns 0, or -1
// on error (nothing is renamed then).
int rename_file(const char* from, const char* to);

// Creates the file |path| with the |length| bytes of |data|, only when nothing
// of that name exists, the test and the creation being one step. Returns 0
// when created; 1 when something of that name exists already; -1 on any
// other error (no file is left behind then).
int create_new_file(const char* path, const char* data, long length);

// The id of the running process.
long current_process_id();

// Removes the folder |name| when it is empty, and nothing else. Returns 0
// when it is gone; -1 when it holds anything, is missing or cannot be
// removed.
int remove_empty_folder(const char* name);

// Removes the folder |path| with everything in it; a link in it is removed
// as a link, never followed. Returns 0 when all of it is gone, -1 when
// something could not be removed (what could be is gone).
int remove_folder_tree(const char* path);

// ---- Update program: the lock, the journal and stop requests ---------------

enum FileLockResult {
  FILE_LOCKED,       // |*held| holds the lock
  FILE_LOCK_HELD,    // another open file holds it: nothing was changed
  FILE_LOCK_FAILED,  // the file cannot be made or opened, or is no plain file
};

// Opens the file |path|, making it when it is missing, and takes the
// system's own exclusive lock on it without waiting (POSIX: flock; Windows:
// LockFileEx on a byte past any content, so that others can still read the
// file). Once locked, the file's content is replaced by the |length| bytes of
// |note|. The lock ends with unlock_file, or with the process however it
// ends (a kill, a crash); the file stays. Returns a FileLockResult.
int lock_file(const char* path, const char* note, int length, void** held);

// Gives up the lock that lock_file took and closes its file.
void unlock_file(void* held);

// Makes |path| an empty file, or empties it, for writing as a journal: each
// append_to_file reaches the system at once, so that a process killed
// afterwards loses none of it, and a cut can fall only into the last append.
// Returns the open file, or null on error.
void* open_journal_file(const char* path);

// Writes the |count| bytes of |bytes| at the end of the journal |file|.
// Returns 0, or -1 when they could not all be written. The fault seam counts
// it as a FAULT_WRITE.
int append_to_file(void* file, const char* bytes, int count);

// Closes the journal |file|. Returns 0, or -1 when the system reports an error.
int close_journal_file(void* file);

// From now on a request to stop (POSIX: SIGINT, SIGTERM, SIGHUP; Windows:
// Ctrl-C, Ctrl-Break, the console closing) no longer ends the program: the
// first one is noted, for stop_requested, and the program ends itself once it
// has put its work in order (Windows gives it a few seconds after the console
// closed). SIGPIPE is ignored: a write to a standard output or error whose
// reader is gone is noted by console_write and console_write_error as a stop
// request (13) instead.
void catch_stop_requests();

// The signal number of the first stop request noted: 2 for SIGINT and
// Ctrl-C, 15 SIGTERM, 1 SIGHUP and the console closing, 21 Ctrl-Break, 13 a
// closed standard output; 0 when none was. A program that stops on one
// exits with 128 and this number.
int stop_requested();

#endif  // PLATFORM_PLATFORM_H
