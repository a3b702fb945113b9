// The POSIX side of the platform layer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform-internal.h"
#include "platform.h"

const char path_separator = '/';
const char path_separators[] = "/";
const char folder_list_line_end[] = "\n";

// Any bytes but "/" and 0 name a file here.
int system_can_name(const char*) { return 1; }

const char* const* command_line_words(int*, char** argv) { return argv; }

void show_system_message_box(const char* text, const char* caption) {
  if (!isatty(STDIN_FILENO)) {
    fprintf(stderr, "[%s] %s\n", caption, text);
    fflush(stderr);
    return;
  }
  // Modal: the run goes on when the user has pressed Enter. Without the
  // prompt a waiting program looks hung.
  fprintf(stderr, "[%s] %s (press Enter)", caption, text);
  fflush(stderr);
  int byte;
  do byte = getchar();
  while (byte != '\n' && byte != EOF);
  // The terminal's echo of Enter ends the line where the user sees it;
  // elsewhere (standard error redirected, or input ended) the line is ended
  // here, so that every box stays one whole line.
  if (byte == EOF || !isatty(STDERR_FILENO)) fputc('\n', stderr);
  fflush(stderr);
}

void platform_console_write(FILE* stream, const char* text) {
  fputs(text, stream);
  fflush(stream);
}

int path_exists(const char* name) {
  struct stat status;
  return stat(name, &status) == 0;
}

int is_link(const char* name) {
  struct stat status;
  return lstat(name, &status) == 0 && S_ISLNK(status.st_mode);
}

int make_folder(const char* name) { return mkdir(name, 0777) == 0 ? 0 : -1; }

int remove_file(const char* name) { return unlink(name) == 0 ? 0 : -1; }

int remove_empty_folder(const char* name) { return rmdir(name) == 0 ? 0 : -1; }

int change_dir(const char* path) { return chdir(path) == 0 ? 0 : -1; }

// Held as an open descriptor, so the way back works whatever the path.
// O_PATH needs no read permission on the folder, only the way into it.
#ifndef O_PATH
#define O_PATH O_RDONLY
#endif
static int start_dir = -1;

int remember_start_dir() {
  if (start_dir >= 0) close(start_dir);
  start_dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return start_dir >= 0 ? 0 : -1;
}

int return_to_start_dir() { return start_dir >= 0 && fchdir(start_dir) == 0 ? 0 : -1; }

// A link to a folder elsewhere is entered like any other sub-folder: the
// conversions reach the starting directory by its descriptor, never by "..".
int enter_subfolder(const char* name) {
  if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strchr(name, '/'))
    return -1;
  if (chdir(name) == 0) return 0;
  return_to_start_dir();
  return -1;
}

// ---- Written streams -------------------------------------------------------

// The folder that a stream's names are relative to.
static int base_of(int in_start_dir) { return in_start_dir ? start_dir : AT_FDCWD; }

// A file is known by its descriptor plus one, so that no open file is null.
static void* file_of(int descriptor) { return (void*)(intptr_t)(descriptor + 1); }
static int descriptor_of(void* file) { return (int)(intptr_t)file - 1; }

void* platform_open_for_reading(const char* name, int in_start_dir, long long* size) {
  if (in_start_dir && start_dir < 0) return nullptr;
  // O_NONBLOCK: opening a FIFO waits for a writer without it. It changes
  // nothing for a plain file, the only kind that is read.
  int file = openat(base_of(in_start_dir), name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return nullptr;
  struct stat status;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return nullptr;
  }
  // The size tells the reader where the file ends without a read to find
  // out.
  *size = (long long)status.st_size;
  return file_of(file);
}

// Whether an unnamed file can be given a name here: through its name in
// /proc/self/fd, which every process has where /proc is there, when the
// system refuses linkat's AT_EMPTY_PATH (it asks for a capability before
// Linux 6.10). Found out once.
static int can_link_unnamed() {
  static int known = -1;
  if (known < 0) known = access("/proc/self/fd", X_OK) == 0;
  return known;
}

// Puts the folder of |path| (".", when it names none) into |folder| of
// |size| bytes. Returns 0, or -1 when it does not fit.
static int folder_of(const char* path, char* folder, size_t size) {
  const char* slash = strrchr(path, '/');
  size_t length = !slash ? 1 : slash == path ? 1 : (size_t)(slash - path);
  if (length >= size) return -1;
  memcpy(folder, slash ? path : ".", length);
  folder[length] = '\0';
  return 0;
}

// Opens an unnamed file for writing in |folder| (of |base|). Returns its
// descriptor, or -1 where the system or the file system makes none (the
// caller writes a named temporary file then).
static int open_unnamed(int base, const char* folder) {
#ifdef O_TMPFILE
  return openat(base, folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)base;
  (void)folder;
  return -1;
#endif
}

// The folders that were looked through and held no temporary file that a
// killed run left: an output made unnamed there needs no look for one of
// its own name (a run that this program kills leaves none behind in a
// folder where it makes its outputs unnamed). A folder is known by its
// device, its inode and its time of birth, since a folder removed can leave
// its inode to a new one; where the system tells no time of birth, every
// output looks for its own.
struct FolderIdentity {
  unsigned long long device;
  unsigned long long inode;
  long long born;  // nanoseconds
};
static FolderIdentity folders_without_temporaries[256];
static int folders_looked_through = 0;

// Fills |identity| for |folder| of |base|. Returns 0, or -1 when it cannot
// be told.
static int identify_folder(int base, const char* folder, FolderIdentity* identity) {
#ifdef STATX_BTIME
  struct statx status;
  if (statx(base, folder, 0, STATX_INO | STATX_BTIME, &status) != 0 ||
      !(status.stx_mask & STATX_BTIME))
    return -1;
  identity->device = ((unsigned long long)status.stx_dev_major << 32) | status.stx_dev_minor;
  identity->inode = status.stx_ino;
  identity->born = (long long)status.stx_btime.tv_sec * 1000000000LL + status.stx_btime.tv_nsec;
  return 0;
#else
  (void)base;
  (void)folder;
  (void)identity;
  return -1;
#endif
}

// Whether |folder| (of |base|) is known to hold no temporary file, looking
// it through the first time. Returns 1 when it holds none; 0 when it may
// hold one, or cannot be told.
static int holds_no_temporaries(int base, const char* folder) {
  FolderIdentity identity;
  if (identify_folder(base, folder, &identity) != 0) return 0;
  for (int at = 0; at < folders_looked_through; ++at) {
    const FolderIdentity& known = folders_without_temporaries[at];
    if (known.device == identity.device && known.inode == identity.inode &&
        known.born == identity.born)
      return 1;
  }
  const int room = (int)(sizeof folders_without_temporaries / sizeof identity);
  if (folders_looked_through == room) return 0;
  int descriptor = openat(base, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* names = descriptor >= 0 ? fdopendir(descriptor) : nullptr;
  if (!names) {
    if (descriptor >= 0) close(descriptor);
    return 0;
  }
  char pattern[32];
  snprintf(pattern, sizeof pattern, "*%s", temporary_suffix);
  int found = 0;
  while (struct dirent* entry = readdir(names)) {
    if (wildcard_matches(pattern, entry->d_name, 1)) found = 1;
  }
  closedir(names);
  if (found) return 0;
  folders_without_temporaries[folders_looked_through++] = identity;
  return 1;
}

void* platform_create_output(const char* path, const char* temporary, int in_start_dir,
                             int unnamed_allowed, int* unnamed) {
  *unnamed = 0;
  int base = base_of(in_start_dir);
  if (in_start_dir && start_dir < 0) return nullptr;
  // lstat: a link at |path| is replaced, so its target does not count.
  struct stat old;
  int replacing_a_file = 0;
  if (fstatat(base, path, &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(old.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    // A file that its owner keeps from being written stays as it is, as it
    // did when files were written in place.
    if (S_ISREG(old.st_mode)) {
      if (faccessat(base, path, W_OK, 0) != 0) return nullptr;
      replacing_a_file = 1;
    }
  } else if (errno == ENOENT && unnamed_allowed && can_link_unnamed()) {
    char folder[1024];
    int file = folder_of(path, folder, sizeof folder) == 0 ? open_unnamed(base, folder) : -1;
    if (file >= 0) {
      // A temporary file that a killed run left goes, as it goes when a
      // named one is made in its place.
      if (!holds_no_temporaries(base, folder)) unlinkat(base, temporary, 0);
      *unnamed = 1;
      return file_of(file);
    }
  }
  // O_EXCL never follows a link: a temporary name is never written through.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int file = openat(base, temporary, flags, 0666);
  // A temporary file of a killed run, or anything else of that name, is
  // replaced (unlinkat removes a link, never its target).
  if (file < 0 && errno == EEXIST && unlinkat(base, temporary, 0) == 0)
    file = openat(base, temporary, flags, 0666);
  if (file < 0) return nullptr;
  if (replacing_a_file && fchmod(file, old.st_mode & 07777) != 0) {
    close(file);
    unlinkat(base, temporary, 0);
    return nullptr;
  }
  return file_of(file);
}

void clear_system_error() { errno = 0; }
int system_error() { return errno; }

int fault_error_code(int error) { return error; }

void describe_error(int error, char* text, int size) {
  snprintf(text, (size_t)size, "%s", error ? strerror(error) : "");
}

// Leaves the seam's |error| where the system leaves its own. Returns -1.
static int fail_with(int error) {
  errno = error;
  return -1;
}

int platform_read(void* file, unsigned char* buffer, int size) {
  if (int error = platform_fault(FAULT_READ)) return fail_with(error);
  for (;;) {
    ssize_t count = read(descriptor_of(file), buffer, (size_t)size);
    if (count >= 0) return (int)count;
    if (errno != EINTR) return -1;
  }
}

int platform_write(void* file, const unsigned char* bytes, int count) {
  if (int error = platform_fault(FAULT_WRITE)) return fail_with(error);
  while (count > 0) {
    ssize_t written = write(descriptor_of(file), bytes, (size_t)count);
    if (written < 0 && errno == EINTR) continue;
    // A write that takes nothing gives no reason: none is made up.
    if (written == 0) errno = 0;
    if (written <= 0) return -1;
    bytes += written;
    count -= (int)written;
  }
  return 0;
}

long long platform_seek(void* file, long long offset, int origin) {
  off_t position = lseek(descriptor_of(file), (off_t)offset, origin);
  return position < 0 ? -1 : (long long)position;
}

int platform_close(void* file) {
  int error = platform_fault(FAULT_CLOSE);
  if (close(descriptor_of(file)) != 0) return -1;
  return error ? fail_with(error) : 0;
}

int platform_put_in_place(const char* temporary, const char* path, int in_start_dir) {
  if (int error = platform_fault(FAULT_RENAME)) return fail_with(error);
  int base = base_of(in_start_dir);
  return renameat(base, temporary, base, path) == 0 ? 0 : -1;
}

// A second descriptor of the file, closed, is flushed as the file's own
// close would be (the system flushes a file at every close of a descriptor),
// and reports what that close would.
int platform_end_unnamed(void* file) {
  int error = platform_fault(FAULT_CLOSE);
  int copy = fcntl(descriptor_of(file), F_DUPFD_CLOEXEC, 0);
  if (copy < 0 || close(copy) != 0) return -1;
  return error ? fail_with(error) : 0;
}

// Links the open unnamed file |descriptor| in as |name| of |base|: by the
// descriptor itself where the system allows it, else by its name in
// /proc/self/fd. Returns 0, or -1 with errno set.
static int link_descriptor(int descriptor, int base, const char* name) {
  static int empty_path_refused = 0;
#ifdef AT_EMPTY_PATH
  if (!empty_path_refused) {
    if (linkat(descriptor, "", base, name, AT_EMPTY_PATH) == 0) return 0;
    // Without the capability for it the system says ENOENT, as it does for
    // a folder gone: /proc tells the two apart.
    if (errno != ENOENT) return -1;
  }
#endif
  char proc_name[64];
  snprintf(proc_name, sizeof proc_name, "/proc/self/fd/%d", descriptor);
  if (linkat(AT_FDCWD, proc_name, base, name, AT_SYMLINK_FOLLOW) != 0) return -1;
  empty_path_refused = 1;
  return 0;
}

int platform_link_unnamed(void* file, const char* temporary, const char* path, int in_start_dir) {
  if (int error = platform_fault(FAULT_RENAME)) return fail_with(error);
  int base = base_of(in_start_dir);
  int descriptor = descriptor_of(file);
  if (link_descriptor(descriptor, base, path) == 0) return 0;
  if (errno != EEXIST) return -1;
  // Something took the name since the stream was opened: the file goes in
  // as a named temporary file does, renamed over it.
  int linked = link_descriptor(descriptor, base, temporary);
  if (linked != 0 && errno == EEXIST && unlinkat(base, temporary, 0) == 0)
    linked = link_descriptor(descriptor, base, temporary);
  if (linked != 0) return -1;
  if (renameat(base, temporary, base, path) == 0) return 0;
  int error = errno;
  unlinkat(base, temporary, 0);
  return fail_with(error);
}

void platform_release_unnamed(void* file) { close(descriptor_of(file)); }

// Renames |from| (relative to |from_base|) to |to| (relative to |to_base|)
// only where nothing of that name stands. Returns 0, or -1 (errno EEXIST
// when something does).
static int rename_where_nothing_is(int from_base, const char* from, int to_base, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(from_base, from, to_base, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  // A file system that cannot refuse in the same step: looked at first.
  struct stat status;
  if (fstatat(to_base, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(from_base, from, to_base, to);
}

// Where the old file was exchanged with the new one: renames it from the
// temporary name to |kept|, or, when that fails, exchanges the two back.
static int keep_exchanged(int base, const char* temporary, const char* path, const char* kept) {
  int error = platform_fault(FAULT_RENAME);
  if (error == 0 && rename_where_nothing_is(base, temporary, start_dir, kept) == 0)
    return KEEPING_REPLACED;
  if (error == 0) error = errno;
  int back = -1;
#ifdef RENAME_EXCHANGE
  if (platform_fault(FAULT_EXCHANGE) == 0)
    back = renameat2(base, temporary, base, path, RENAME_EXCHANGE);
#endif
  errno = error;
  return back == 0 ? KEEPING_NOT_DONE : KEEPING_OLD_AT_TEMPORARY;
}

// Where no exchange can be made: the old file to |kept|, then the new one
// into the free name; should that fail, the old one back, unless something
// took the name meanwhile (the old file then stays kept).
static int replace_by_renames(int base, const char* temporary, const char* path, const char* kept) {
  if (rename_where_nothing_is(base, path, start_dir, kept) != 0) {
    if (errno != ENOENT) return KEEPING_NOT_DONE;
    return rename_where_nothing_is(base, temporary, base, path) == 0 ? KEEPING_NEW_NAME
                                                                     : KEEPING_NOT_DONE;
  }
  int error = platform_fault(FAULT_RENAME);
  if (error == 0 && rename_where_nothing_is(base, temporary, base, path) == 0)
    return KEEPING_REPLACED;
  if (error == 0) error = errno;
  rename_where_nothing_is(start_dir, kept, base, path);
  errno = error;
  return KEEPING_NOT_DONE;
}

int platform_replace_keeping(const char* temporary, const char* path, const char* kept,
                             int in_start_dir) {
  if (int error = platform_fault(FAULT_RENAME)) {
    errno = error;
    return KEEPING_NOT_DONE;
  }
  int base = base_of(in_start_dir);
  if (!*kept) {
    if (rename_where_nothing_is(base, temporary, base, path) == 0) return KEEPING_NEW_NAME;
    return errno == EEXIST ? KEEPING_NAME_TAKEN : KEEPING_NOT_DONE;
  }
#ifdef RENAME_EXCHANGE
  // The name may come and go meanwhile: a few turns settle it.
  for (int turn = 0; turn < 4; ++turn) {
    if (int error = platform_fault(FAULT_EXCHANGE)) {
      errno = error;
    } else if (renameat2(base, temporary, base, path, RENAME_EXCHANGE) == 0) {
      return keep_exchanged(base, temporary, path, kept);
    }
    if (errno != ENOENT) break;
    if (rename_where_nothing_is(base, temporary, base, path) == 0) return KEEPING_NEW_NAME;
    if (errno != EEXIST) return KEEPING_NOT_DONE;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return KEEPING_NOT_DONE;
#endif
  return replace_by_renames(base, temporary, path, kept);
}

int platform_remove_temporary(const char* temporary, int in_start_dir) {
  return unlinkat(base_of(in_start_dir), temporary, 0) == 0 ? 0 : -1;
}

// ---- Directory search ------------------------------------------------------

static int find_match(DirSearch* search) {
  DIR* dir = (DIR*)search->handle;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (!wildcard_matches(search->pattern, name, 1)) continue;
    snprintf(search->name, sizeof search->name, "%s", name);
    return 0;
  }
  return -1;
}

int dir_search_first(DirSearch* search, const char* pattern) {
  snprintf(search->pattern, sizeof search->pattern, "%s", pattern);
  search->handle = opendir(".");
  if (!search->handle) return -1;
  if (find_match(search) == 0) return 0;
  dir_search_close(search);
  return -1;
}

int dir_search_next(DirSearch* search) { return find_match(search); }

void dir_search_close(DirSearch* search) {
  if (search->handle) closedir((DIR*)search->handle);
  search->handle = nullptr;
}

void dir_search_each(const char* const* patterns, int count, SearchMatch found, void* context) {
  DIR* dir = opendir(".");
  if (!dir) return;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    for (int pattern = 0; pattern < count; ++pattern) {
      if (wildcard_matches(patterns[pattern], name, 1)) found(context, pattern, name);
    }
  }
  closedir(dir);
}

// ---- Update program: files, processes and time -----------------------------

int file_status(const char* path, FileStatus* status) {
  struct stat found;
  if (stat(path, &found) != 0) return -1;
  status->is_folder = S_ISDIR(found.st_mode) ? 1 : 0;
  status->is_special = !status->is_folder && !S_ISREG(found.st_mode);
  status->size = status->is_folder ? 0 : (long long)found.st_size;
  status->modified = (long long)found.st_mtim.tv_sec * 1000000000LL + found.st_mtim.tv_nsec;
  return 0;
}

long long current_time() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int rename_file(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

int create_new_file(const char* path, const char* data, long length) {
  int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) return errno == EEXIST ? 1 : -1;
  int written = platform_write(file_of(file), (const unsigned char*)data, (int)length) == 0;
  if (close(file) == 0 && written) return 0;
  unlink(path);
  return -1;
}

long current_process_id() { return (long)getpid(); }

// Works from the folder's descriptor down, so that a folder renamed or
// replaced by a link meanwhile never leads elsewhere.
static int remove_tree_at(int parent, const char* name) {
  int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return unlinkat(parent, name, 0) == 0 ? 0 : -1;
  DIR* entries = fdopendir(folder);
  if (!entries) {
    close(folder);
    return -1;
  }
  int result = 0;
  while (struct dirent* entry = readdir(entries)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat status;
    if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      result = -1;
    } else if (S_ISDIR(status.st_mode)) {
      if (remove_tree_at(folder, entry->d_name) != 0) result = -1;
    } else if (unlinkat(folder, entry->d_name, 0) != 0) {
      result = -1;
    }
  }
  closedir(entries);
  if (unlinkat(parent, name, AT_REMOVEDIR) != 0) result = -1;
  return result;
}

int remove_folder_tree(const char* path) { return remove_tree_at(AT_FDCWD, path); }

// ---- Update program: the lock, the journal and stop requests ---------------

// flock, not fcntl: an fcntl lock ends when the process closes any file of
// that name, and a lock is held by the open file, whatever the process ids
// of the system it runs on (another PID namespace sees the same lock).
int lock_file(const char* path, const char* note, int length, void** held) {
  int file = open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) return FILE_LOCK_FAILED;
  struct stat status;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return FILE_LOCK_FAILED;
  }
  int locked;
  do locked = flock(file, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    int held_elsewhere = errno == EWOULDBLOCK;
    close(file);
    return held_elsewhere ? FILE_LOCK_HELD : FILE_LOCK_FAILED;
  }
  // The note is only for the message of a run that finds the lock held: one
  // that cannot be written takes nothing from the lock. A file with other
  // names (hard links) may be one outside the working folder: not written.
  if (status.st_nlink == 1 && ftruncate(file, 0) == 0) {
    ssize_t written = pwrite(file, note, (size_t)length, 0);
    (void)written;
  }
  *held = file_of(file);
  return FILE_LOCKED;
}

void unlock_file(void* held) {
  flock(descriptor_of(held), LOCK_UN);
  close(descriptor_of(held));
}

// Always a new file: emptying the old one would empty whatever other names
// it has (hard links) too, and O_EXCL never follows a link.
void* open_journal_file(const char* path) {
  if (unlink(path) != 0 && errno != ENOENT) return nullptr;
  int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
  return file < 0 ? nullptr : file_of(file);
}

int append_to_file(void* file, const char* bytes, int count) {
  return platform_write(file, (const unsigned char*)bytes, count);
}

int close_journal_file(void* file) { return platform_close(file); }

static void note_stop(int signal) { platform_note_stop(signal); }

void catch_stop_requests() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a read or write that the signal interrupts goes on.
  action.sa_flags = SA_RESTART;
  action.sa_handler = note_stop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
}
