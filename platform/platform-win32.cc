// The Windows side of the platform layer: the C runtime's directory search
// and folder calls, the command interpreter for the folder listing, the
// wide-character file calls behind written streams, MessageBoxA for every
// box, and the calls of the update program.
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>
#include <windows.h>

#include "platform-internal.h"
#include "platform.h"

const char path_separator = '\\';
const char path_separators[] = "/\\";

void show_system_message_box(const char* text, const char* caption) {
  // No owner window and style 0: an OK button only, no icon; modal.
  MessageBoxA(nullptr, text, caption, 0);
}

int path_exists(const char* name) {
  // The attribute call takes no wildcards, but a name that holds one must not
  // reach any call that might read it as a pattern.
  if (strpbrk(name, "*?")) return 0;
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

int make_folder(const char* name) { return _mkdir(name) == 0 ? 0 : -1; }

// The platform's own delete call rather than "del" through the command
// interpreter: no quoting of the name, no console output, and the outcome is
// known.
int remove_file(const char* name) { return _unlink(name) == 0 ? 0 : -1; }

int change_dir(const char* path) { return _chdir(path) == 0 ? 0 : -1; }

// Windows has no way back by an open handle, so the path is kept, in UTF-16:
// the narrow code page cannot spell every folder name, and a path with a
// letter lost would lead nowhere, or elsewhere.
static wchar_t start_dir[32768];
static int start_dir_known = 0;

int remember_start_dir() {
  start_dir_known = _wgetcwd(start_dir, sizeof start_dir / sizeof start_dir[0]) != nullptr;
  return start_dir_known ? 0 : -1;
}

int return_to_start_dir() { return start_dir_known && _wchdir(start_dir) == 0 ? 0 : -1; }

// A junction or a link to a folder elsewhere is entered like any other
// sub-folder: the conversions reach the starting directory by its path, never
// by "..". A name that is more than a bare name is no sub-folder.
int enter_subfolder(const char* name) {
  if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
      strpbrk(name, "/\\:") || _chdir(name) != 0)
    return -1;
  return 0;
}

// ---- Written streams -------------------------------------------------------

// The suite's names are in the system's code page, as the C runtime's narrow
// calls take them; the file calls here take them in UTF-16, after the
// starting directory when |in_start_dir| is set. Returns |wide|, or null
// when the name does not fit or the starting directory is not known.
static const wchar_t* wide_name(const char* name, int in_start_dir, wchar_t* wide, int size) {
  int used = 0;
  if (in_start_dir) {
    if (!start_dir_known) return nullptr;
    used = (int)wcslen(start_dir);
    if (used + 2 > size) return nullptr;
    wmemcpy(wide, start_dir, used);
    if (used > 0 && wide[used - 1] != L'\\' && wide[used - 1] != L'/') wide[used++] = L'\\';
  }
  return MultiByteToWideChar(CP_ACP, 0, name, -1, wide + used, size - used) > 0 ? wide : nullptr;
}

// One buffer for the name a stream gets, one for its temporary name.
static const int wide_path_size = 32768 + 600;
static wchar_t wide_path[wide_path_size];
static wchar_t wide_temporary[wide_path_size];

int is_link(const char* name) {
  const wchar_t* wide = wide_name(name, 0, wide_path, wide_path_size);
  if (!wide) return 0;
  DWORD attributes = GetFileAttributesW(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? 1
                                                                                              : 0;
}

// 1 unless |path| is a folder or a read-only file, which stay as they are, as
// they did when files were written in place (a link at |path| is replaced).
static int may_replace(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
  return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

// The sharing that the C runtime's fopen gives: others may read and write
// the file while it is open.
void* platform_open_for_reading(const char* name, int in_start_dir, long long* size) {
  const wchar_t* path = wide_name(name, in_start_dir, wide_path, wide_path_size);
  if (!path) return nullptr;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // Only a file on a disk is read: a device name ("con.txt" is the console)
  // or a pipe could keep a reader waiting for ever.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return nullptr;
  }
  LARGE_INTEGER length;
  *size = GetFileSizeEx(file, &length) ? (long long)length.QuadPart : -1;
  return file;
}

void* platform_create_temporary(const char* path, const char* temporary, int in_start_dir) {
  const wchar_t* wide = wide_name(path, in_start_dir, wide_path, wide_path_size);
  const wchar_t* wide_temp = wide_name(temporary, in_start_dir, wide_temporary, wide_path_size);
  if (!wide || !wide_temp || !may_replace(wide)) return nullptr;
  // CREATE_NEW: a temporary file of a killed run is removed first, never
  // written through.
  HANDLE file =
      CreateFileW(wide_temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(wide_temp))
    file = CreateFileW(wide_temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

int platform_error() { return (int)GetLastError(); }

int fault_error_code(int error) {
  switch (error) {
    case ENOSPC: return ERROR_DISK_FULL;
    case EIO: return ERROR_IO_DEVICE;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    default: return ERROR_GEN_FAILURE;
  }
}

void describe_error(int error, char* text, int size) {
  if (size <= 0) return;
  text[0] = '\0';
  if (error == 0) return;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                (DWORD)error, 0, text, (DWORD)size, nullptr);
  if (length == 0) {
    snprintf(text, (size_t)size, "Windows error %d", error);
    return;
  }
  // The system's sentence ends in a full stop and CR LF.
  while (length > 0 && strchr(" .\r\n", text[length - 1])) text[--length] = '\0';
}

// Leaves the seam's |error| where the system leaves its own. Returns -1.
static int fail_with(int error) {
  SetLastError((DWORD)fault_error_code(error));
  return -1;
}

int platform_read(void* file, unsigned char* buffer, int size) {
  if (int error = platform_fault(FAULT_READ)) return fail_with(error);
  DWORD count = 0;
  return ReadFile((HANDLE)file, buffer, (DWORD)size, &count, nullptr) ? (int)count : -1;
}

int platform_write(void* file, const unsigned char* bytes, int count) {
  if (int error = platform_fault(FAULT_WRITE)) return fail_with(error);
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile((HANDLE)file, bytes, (DWORD)count, &written, nullptr)) return -1;
    // A write that takes nothing gives no reason: none is made up.
    if (written == 0) {
      SetLastError(0);
      return -1;
    }
    bytes += written;
    count -= (int)written;
  }
  return 0;
}

long long platform_seek(void* file, long long offset, int origin) {
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  DWORD method = origin == SEEK_END ? FILE_END : FILE_BEGIN;
  return SetFilePointerEx((HANDLE)file, distance, &position, method) ? (long long)position.QuadPart
                                                                     : -1;
}

int platform_close(void* file) {
  int error = platform_fault(FAULT_CLOSE);
  if (!CloseHandle((HANDLE)file)) return -1;
  return error ? fail_with(error) : 0;
}

int platform_put_in_place(const char* temporary, const char* path, int in_start_dir) {
  if (int error = platform_fault(FAULT_RENAME)) return fail_with(error);
  const wchar_t* wide = wide_name(path, in_start_dir, wide_path, wide_path_size);
  const wchar_t* wide_temp = wide_name(temporary, in_start_dir, wide_temporary, wide_path_size);
  return wide && wide_temp && MoveFileExW(wide_temp, wide, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

// Windows has no exchange of two names in one step: the plain rename.
int platform_exchange_into_place(const char* temporary, const char* path, int in_start_dir) {
  return platform_put_in_place(temporary, path, in_start_dir) == 0 ? PUT_IN_PLACE : NOT_EXCHANGED;
}

int platform_remove_temporary(const char* temporary, int in_start_dir) {
  const wchar_t* wide_temp = wide_name(temporary, in_start_dir, wide_temporary, wide_path_size);
  return wide_temp && DeleteFileW(wide_temp) ? 0 : -1;
}

// The handle of _findfirst is kept in search->handle; -1 (what _findfirst
// gives when nothing matches) and a null handle (a record never used) are no
// search.
static const intptr_t no_search = -1;

static intptr_t handle_of(const DirSearch* search) {
  return search->handle ? (intptr_t)search->handle : no_search;
}

// Takes the entry in |found| when it is not "." or "..". Returns 0 when
// taken.
static int take_entry(DirSearch* search, const struct _finddata_t* found) {
  if (strcmp(found->name, ".") == 0 || strcmp(found->name, "..") == 0) return -1;
  snprintf(search->name, sizeof search->name, "%s", found->name);
  return 0;
}

int dir_search_next(DirSearch* search) {
  if (handle_of(search) == no_search) return -1;
  struct _finddata_t found;
  while (_findnext(handle_of(search), &found) == 0) {
    if (take_entry(search, &found) == 0) return 0;
  }
  return -1;
}

int dir_search_first(DirSearch* search, const char* pattern) {
  snprintf(search->pattern, sizeof search->pattern, "%s", pattern);
  struct _finddata_t found;
  search->handle = (void*)_findfirst(search->pattern, &found);
  if (handle_of(search) == no_search) return -1;
  if (take_entry(search, &found) == 0 || dir_search_next(search) == 0) return 0;
  dir_search_close(search);
  return -1;
}

void dir_search_close(DirSearch* search) {
  if (handle_of(search) != no_search) _findclose(handle_of(search));
  search->handle = (void*)no_search;
}

// The command interpreter writes the list, under the temporary name, which
// is then renamed over the old list. The name goes in quoted, so that it
// names one file whatever it holds. Its complaint about a folder without
// sub-folders ("File Not Found") is dropped: the empty list says as much.
int list_subfolders(const char* list_name, int* error) {
  *error = 0;
  char temporary[300];
  char command[400];
  int length = snprintf(temporary, sizeof temporary, "%s%s", list_name, temporary_suffix);
  if (length < 0 || length >= (int)sizeof temporary) return LIST_NOT_OPENED;
  length = snprintf(command, sizeof command, "dir /ad /b > \"%s\" 2> nul", temporary);
  if (length < 0 || length >= (int)sizeof command) return LIST_NOT_OPENED;
  const wchar_t* wide = wide_name(list_name, 0, wide_path, wide_path_size);
  const wchar_t* wide_temp = wide_name(temporary, 0, wide_temporary, wide_path_size);
  if (!wide || !wide_temp || !may_replace(wide)) return LIST_NOT_OPENED;
  DeleteFileW(wide_temp);  // a temporary list of a killed run
  system(command);
  if (GetFileAttributesW(wide_temp) == INVALID_FILE_ATTRIBUTES) return LIST_NOT_OPENED;
  if (platform_put_in_place(temporary, list_name, 0) == 0) return LIST_WRITTEN;
  *error = platform_error();
  platform_remove_temporary(temporary, 0);
  return LIST_NOT_WRITTEN;
}

// ---- Update program: files, processes and time -----------------------------

// FILETIME counts 100-nanosecond steps from 1601; FileStatus counts
// nanoseconds from 1970.
static const long long filetime_of_1970 = 116444736000000000LL;

static long long nanoseconds_since_1970(FILETIME time) {
  ULARGE_INTEGER steps;
  steps.LowPart = time.dwLowDateTime;
  steps.HighPart = time.dwHighDateTime;
  return ((long long)steps.QuadPart - filetime_of_1970) * 100;
}

int file_status(const char* path, FileStatus* status) {
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &found)) return -1;
  status->is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  status->is_special = 0;
  status->size =
      status->is_folder ? 0 : ((long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
  status->modified = nanoseconds_since_1970(found.ftLastWriteTime);
  return 0;
}

long long current_time() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return nanoseconds_since_1970(now);
}

int rename_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int create_new_file(const char* path, const char* data, long length) {
  const wchar_t* wide = wide_name(path, 0, wide_path, wide_path_size);
  if (!wide) return -1;
  HANDLE file =
      CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS ? 1 : -1;
  int whole = platform_write(file, (const unsigned char*)data, (int)length) == 0;
  if (CloseHandle(file) && whole) return 0;
  DeleteFileW(wide);
  return -1;
}

long current_process_id() { return (long)GetCurrentProcessId(); }

int process_is_running(long id) {
  if (id <= 0) return 0;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)id);
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER ? 0 : -1;
  DWORD status = 0;
  BOOL known = GetExitCodeProcess(process, &status);
  CloseHandle(process);
  if (!known) return -1;
  return status == STILL_ACTIVE ? 1 : 0;
}

// A junction or a link to a folder (a reparse point) is removed as such,
// never entered.
static int remove_tree_wide(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
      SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(path) ? 0 : -1;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(path) ? 0 : -1;
  size_t length = wcslen(path);
  wchar_t* pattern = (wchar_t*)malloc((length + 3) * sizeof(wchar_t));
  if (!pattern) return -1;
  wmemcpy(pattern, path, length);
  wmemcpy(pattern + length, L"\\*", 3);
  int result = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  free(pattern);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
      size_t name_length = wcslen(found.cFileName);
      wchar_t* child = (wchar_t*)malloc((length + name_length + 2) * sizeof(wchar_t));
      if (!child) {
        result = -1;
        continue;
      }
      wmemcpy(child, path, length);
      child[length] = L'\\';
      wmemcpy(child + length + 1, found.cFileName, name_length + 1);
      if (remove_tree_wide(child) != 0) result = -1;
      free(child);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (!RemoveDirectoryW(path)) result = -1;
  return result;
}

int remove_folder_tree(const char* path) {
  const wchar_t* wide = wide_name(path, 0, wide_path, wide_path_size);
  if (!wide) return -1;
  // The name buffer is shared: the walk works on a copy of its own.
  size_t length = wcslen(wide) + 1;
  wchar_t* own = (wchar_t*)malloc(length * sizeof(wchar_t));
  if (!own) return -1;
  wmemcpy(own, wide, length);
  int result = remove_tree_wide(own);
  free(own);
  return result;
}

// ---- Update program: the lock, the journal and stop requests ---------------

// Windows locks are binding: a locked byte cannot be read by others. The
// lock is on one byte far past any content, so that the note stays readable.
static OVERLAPPED lock_place() {
  OVERLAPPED place = OVERLAPPED();
  place.Offset = 0;
  place.OffsetHigh = 0x40000000;
  return place;
}

int lock_file(const char* path, const char* note, int length, void** held) {
  const wchar_t* wide = wide_name(path, 0, wide_path, wide_path_size);
  if (!wide) return FILE_LOCK_FAILED;
  // Others may open it too, to read the note or to try the lock.
  HANDLE file = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FILE_LOCK_FAILED;
  OVERLAPPED place = lock_place();
  if (GetFileType(file) != FILE_TYPE_DISK ||
      !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
    int held_elsewhere = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(file);
    return held_elsewhere ? FILE_LOCK_HELD : FILE_LOCK_FAILED;
  }
  // The note is only for the message of a run that finds the lock held: one
  // that cannot be written takes nothing from the lock.
  DWORD written = 0;
  if (SetEndOfFile(file)) WriteFile(file, note, (DWORD)length, &written, nullptr);
  *held = file;
  return FILE_LOCKED;
}

void unlock_file(void* held) {
  OVERLAPPED place = lock_place();
  UnlockFileEx((HANDLE)held, 0, 1, 0, &place);
  CloseHandle((HANDLE)held);
}

// Always a new file: emptying the old one would empty whatever other names
// it has (hard links) too.
void* open_journal_file(const char* path) {
  const wchar_t* wide = wide_name(path, 0, wide_path, wide_path_size);
  if (!wide || (!DeleteFileW(wide) && GetLastError() != ERROR_FILE_NOT_FOUND)) return nullptr;
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

int append_to_file(void* file, const char* bytes, int count) {
  return platform_write(file, (const unsigned char*)bytes, count);
}

int close_journal_file(void* file) { return platform_close(file); }

// Called on a thread of its own. The console closing (or the user logging
// off, the system shutting down) ends the process as soon as this returns:
// it waits instead, while the program puts its work in order and ends
// itself, which Windows allows for a few seconds.
static BOOL WINAPI note_console_stop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: platform_note_stop(2); return TRUE;
    case CTRL_BREAK_EVENT: platform_note_stop(21); return TRUE;
    default:
      platform_note_stop(1);
      Sleep(INFINITE);
      return TRUE;
  }
}

void catch_stop_requests() {
  // A program started in a process group of its own has Ctrl-C turned off.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(note_console_stop, TRUE);
}
