// The Windows side of the platform layer: the names of the suite in UTF-8
// and the system's in UTF-16, converted at every call; the wide-character
// calls for every file, folder and search; the command line read again in
// UTF-16; MessageBoxW for every box and the wide console call for a console;
// and the calls of the update program.
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>
// shellapi.h needs what windows.h defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform-internal.h"
#include "platform.h"

const char path_separator = '\\';
const char path_separators[] = "/\\";
const char folder_list_line_end[] = "\r\n";

// ---- Names -----------------------------------------------------------------

// The suite's names are UTF-8 here, as they are bytes (mostly UTF-8) on
// POSIX; the system's calls take UTF-16. Every name that the system gives is
// carried whole, even one holding a UTF-16 unit that pairs with none (Windows
// allows such names): that unit is written as the three bytes UTF-8 would
// give its code, and read back to the same unit (the form known as WTF-8).
// Any other byte string is no name here.

// The code of the UTF-8 sequence at |*at| of |length| bytes (2 to 4) whose
// first byte is |first|, with |lowest| the smallest code of that length;
// moves |*at| past it. Returns -1 when it is cut, overlong or too large.
static long sequence_code(const unsigned char** at, int length, long first, long lowest) {
  long code = first & (0x7F >> length);
  for (int byte = 1; byte < length; ++byte) {
    if (((*at)[byte] & 0xC0) != 0x80) return -1;
    code = code * 64 + ((*at)[byte] & 0x3F);
  }
  *at += length;
  return code < lowest || code > 0x10FFFF ? -1 : code;
}

// Converts the name |name| into |wide|, |size| units with the terminator;
// with a null |wide|, only checks it. Returns the units stored, without the
// terminator; -1 when |name| is no name here or does not fit.
static int utf16_of(const char* name, wchar_t* wide, int size) {
  int count = 0;
  int after_high = 0;  // the unit before was a lone high surrogate
  for (const unsigned char* at = (const unsigned char*)name; *at;) {
    long code = *at;
    if (code < 0x80) {
      ++at;
    } else if (code >= 0xC2 && code < 0xE0) {
      code = sequence_code(&at, 2, code, 0x80);
    } else if (code >= 0xE0 && code < 0xF0) {
      code = sequence_code(&at, 3, code, 0x800);
    } else if (code >= 0xF0 && code < 0xF5) {
      code = sequence_code(&at, 4, code, 0x10000);
    } else {
      return -1;
    }
    // A high and a low surrogate side by side are one character, which has
    // its own four bytes: the six would be a second spelling of the name.
    int is_low = code >= 0xDC00 && code < 0xE000;
    if (code < 0 || (after_high && is_low)) return -1;
    after_high = code >= 0xD800 && code < 0xDC00;
    int units = code >= 0x10000 ? 2 : 1;
    if (count + units >= size && wide) return -1;
    if (wide && units == 2) {
      wide[count] = (wchar_t)(0xD800 + ((code - 0x10000) >> 10));
      wide[count + 1] = (wchar_t)(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else if (wide) {
      wide[count] = (wchar_t)code;
    }
    count += units;
  }
  if (wide) wide[count] = L'\0';
  return count;
}

// The most bytes that one UTF-16 unit takes in a name here.
static const int bytes_per_unit = 3;

// Converts the system's name |wide| into |name| of |size| bytes with the
// terminator. Returns 0; -1 when it does not fit.
static int utf8_of(const wchar_t* wide, char* name, int size) {
  int length = 0;
  for (const wchar_t* at = wide; *at; ++at) {
    unsigned long code = (unsigned short)*at;
    if (code >= 0xD800 && code < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + ((unsigned short)*++at - 0xDC00);
    }
    int units = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (length + units >= size) return -1;
    if (units == 1) {
      name[length++] = (char)code;
      continue;
    }
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    name[length++] = (char)(lead[units] | (code >> (6 * (units - 1))));
    for (int byte = units - 2; byte >= 0; --byte)
      name[length++] = (char)(0x80 | ((code >> (6 * byte)) & 0x3F));
  }
  name[length] = '\0';
  return 0;
}

int system_can_name(const char* name) { return utf16_of(name, nullptr, 0) >= 0; }

// Windows has no way back by an open handle, so the path is kept, in UTF-16:
// the narrow code page cannot spell every folder name, and a path with a
// letter lost would lead nowhere, or elsewhere.
static wchar_t start_dir[32768];
static int start_dir_known = 0;

// The suite's name |name| as the system's calls take it, after the starting
// directory when |in_start_dir| is set, in |wide| of |size| units. Returns
// |wide|, or null when |name| is no name here, does not fit, or the starting
// directory is not known.
static const wchar_t* wide_name(const char* name, int in_start_dir, wchar_t* wide, int size) {
  int used = 0;
  if (in_start_dir) {
    if (!start_dir_known) return nullptr;
    used = (int)wcslen(start_dir);
    if (used + 2 > size) return nullptr;
    wmemcpy(wide, start_dir, used);
    if (used > 0 && wide[used - 1] != L'\\' && wide[used - 1] != L'/') wide[used++] = L'\\';
  }
  return utf16_of(name, wide + used, size - used) >= 0 ? wide : nullptr;
}

// Buffers for the calls that take several names (a stream's name and its
// temporary name, the two names of a rename); a call that takes one name
// uses the first.
static const int wide_path_size = 32768 + 600;
static wchar_t wide_path[wide_path_size];
static wchar_t wide_temporary[wide_path_size];
// The third name of a replacement that keeps the old file.
static wchar_t wide_kept_path[wide_path_size];

static const wchar_t* wide_of(const char* name) {
  return wide_name(name, 0, wide_path, wide_path_size);
}

// A text for the user (a box, a console line) in UTF-16, allocated; null
// when there is no memory. A byte that is not UTF-8 shows as U+FFFD.
static wchar_t* wide_text(const char* text) {
  int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  wchar_t* wide = units > 0 ? (wchar_t*)malloc((size_t)units * sizeof(wchar_t)) : nullptr;
  if (wide && MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, units) != units) {
    free(wide);
    return nullptr;
  }
  return wide;
}

const char* const* command_line_words(int* argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return argv;
  // Kept for the whole run, as the C runtime keeps argv.
  char** words = (char**)calloc((size_t)count + 1, sizeof(char*));
  for (int at = 0; words && at < count; ++at) {
    int size = (int)wcslen(wide[at]) * bytes_per_unit + 1;
    words[at] = (char*)malloc((size_t)size);
    if (!words[at] || utf8_of(wide[at], words[at], size) != 0) words = nullptr;
  }
  LocalFree(wide);
  if (!words) return argv;
  *argc = count;
  return words;
}

// ---- Boxes, the console, files and folders ---------------------------------

void show_system_message_box(const char* text, const char* caption) {
  // No owner window and style 0: an OK button only, no icon; modal.
  wchar_t* wide = wide_text(text);
  wchar_t* wide_caption = wide_text(caption);
  if (wide && wide_caption)
    MessageBoxW(nullptr, wide, wide_caption, 0);
  else
    MessageBoxA(nullptr, text, caption, 0);
  free(wide);
  free(wide_caption);
}

// A console takes UTF-16 through its own call; a redirected stream gets the
// UTF-8 bytes, with the C runtime's CR LF line ends.
void platform_console_write(FILE* stream, const char* text) {
  fflush(stream);
  HANDLE console = (HANDLE)_get_osfhandle(_fileno(stream));
  DWORD mode = 0;
  wchar_t* wide =
      console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) ? wide_text(text) : nullptr;
  if (!wide) {
    fputs(text, stream);
    fflush(stream);
    return;
  }
  // In pieces, which old consoles need; a pair of units stays together.
  const int piece = 8192;
  for (int left = (int)wcslen(wide), at = 0; left > 0;) {
    int count = left < piece ? left : piece;
    if (count < left && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] < 0xDC00) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide + at, (DWORD)count, &written, nullptr) || written == 0) break;
    at += (int)written;
    left -= (int)written;
  }
  free(wide);
}

int path_exists(const char* name) {
  // The attribute call takes no wildcards, but a name that holds one must not
  // reach any call that might read it as a pattern.
  if (strpbrk(name, "*?")) return 0;
  const wchar_t* wide = wide_of(name);
  return wide && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

int make_folder(const char* name) {
  const wchar_t* wide = wide_of(name);
  return wide && _wmkdir(wide) == 0 ? 0 : -1;
}

// The platform's own delete call rather than "del" through the command
// interpreter: no quoting of the name, no console output, and the outcome is
// known.
int remove_file(const char* name) {
  const wchar_t* wide = wide_of(name);
  return wide && _wunlink(wide) == 0 ? 0 : -1;
}

int remove_empty_folder(const char* name) {
  const wchar_t* wide = wide_of(name);
  return wide && RemoveDirectoryW(wide) ? 0 : -1;
}

int change_dir(const char* path) {
  const wchar_t* wide = wide_of(path);
  return wide && _wchdir(wide) == 0 ? 0 : -1;
}

int remember_start_dir() {
  start_dir_known = _wgetcwd(start_dir, sizeof start_dir / sizeof start_dir[0]) != nullptr;
  return start_dir_known ? 0 : -1;
}

int return_to_start_dir() { return start_dir_known && _wchdir(start_dir) == 0 ? 0 : -1; }

// A junction or a link to a folder elsewhere is entered like any other
// sub-folder: the conversions reach the starting directory by its path, never
// by "..". A name that is more than a bare name is no sub-folder.
int enter_subfolder(const char* name) {
  if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strpbrk(name, "/\\:"))
    return -1;
  return change_dir(name);
}

// ---- Written streams -------------------------------------------------------

int is_link(const char* name) {
  const wchar_t* wide = wide_of(name);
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

// Windows makes no unnamed file that can be given a name afterwards: every
// written stream writes its temporary file by name.
void* platform_create_output(const char* path, const char* temporary, int in_start_dir, int,
                             int* unnamed) {
  *unnamed = 0;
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

void clear_system_error() { SetLastError(0); }
int system_error() { return (int)GetLastError(); }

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

// No unnamed file is ever made here (platform_create_output).
int platform_end_unnamed(void*) { return -1; }
int platform_link_unnamed(void*, const char*, const char*, int) { return -1; }
void platform_release_unnamed(void*) {}

// Windows has no exchange of two names in one step: the old file goes to
// |kept| first, then the new one takes the free name; should that fail, the
// old one goes back, unless something took the name meanwhile (the old file
// then stays kept). MoveFileExW without MOVEFILE_REPLACE_EXISTING never
// replaces a file.
int platform_replace_keeping(const char* temporary, const char* path, const char* kept,
                             int in_start_dir) {
  if (int error = platform_fault(FAULT_RENAME)) {
    fail_with(error);
    return KEEPING_NOT_DONE;
  }
  const wchar_t* wide = wide_name(path, in_start_dir, wide_path, wide_path_size);
  const wchar_t* wide_temp = wide_name(temporary, in_start_dir, wide_temporary, wide_path_size);
  const wchar_t* wide_kept = wide_name(kept, 1, wide_kept_path, wide_path_size);
  if (!wide || !wide_temp || !wide_kept) {
    SetLastError(ERROR_INVALID_NAME);
    return KEEPING_NOT_DONE;
  }
  if (!*kept) {
    if (MoveFileExW(wide_temp, wide, 0)) return KEEPING_NEW_NAME;
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? KEEPING_NAME_TAKEN
                                                                       : KEEPING_NOT_DONE;
  }
  if (!MoveFileExW(wide, wide_kept, 0)) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return KEEPING_NOT_DONE;
    return MoveFileExW(wide_temp, wide, 0) ? KEEPING_NEW_NAME : KEEPING_NOT_DONE;
  }
  int error = platform_fault(FAULT_RENAME);
  if (error == 0 && MoveFileExW(wide_temp, wide, 0)) return KEEPING_REPLACED;
  DWORD reason = error ? (DWORD)fault_error_code(error) : GetLastError();
  MoveFileExW(wide_kept, wide, 0);
  SetLastError(reason);
  return KEEPING_NOT_DONE;
}

int platform_remove_temporary(const char* temporary, int in_start_dir) {
  const wchar_t* wide_temp = wide_name(temporary, in_start_dir, wide_temporary, wide_path_size);
  return wide_temp && DeleteFileW(wide_temp) ? 0 : -1;
}

// The handle of FindFirstFileW is kept in search->handle;
// INVALID_HANDLE_VALUE (what it gives when nothing matches) and a null handle
// (a record never used) are no search.
static HANDLE handle_of(const DirSearch* search) {
  return search->handle ? (HANDLE)search->handle : INVALID_HANDLE_VALUE;
}

// Every name of the system fits the record's name (platform.h).
static_assert(sizeof(DirSearch::name) >= MAX_PATH * bytes_per_unit + 1, "a name may not fit");

// Takes the entry in |found| when it is not "." or "..". Returns 0 when
// taken.
static int take_entry(DirSearch* search, const WIN32_FIND_DATAW* found) {
  if (wcscmp(found->cFileName, L".") == 0 || wcscmp(found->cFileName, L"..") == 0) return -1;
  return utf8_of(found->cFileName, search->name, (int)sizeof search->name);
}

int dir_search_next(DirSearch* search) {
  if (handle_of(search) == INVALID_HANDLE_VALUE) return -1;
  WIN32_FIND_DATAW found;
  while (FindNextFileW(handle_of(search), &found)) {
    if (take_entry(search, &found) == 0) return 0;
  }
  return -1;
}

int dir_search_first(DirSearch* search, const char* pattern) {
  snprintf(search->pattern, sizeof search->pattern, "%s", pattern);
  const wchar_t* wide = wide_of(search->pattern);
  WIN32_FIND_DATAW found;
  search->handle = wide ? (void*)FindFirstFileW(wide, &found) : INVALID_HANDLE_VALUE;
  if (handle_of(search) == INVALID_HANDLE_VALUE) return -1;
  if (take_entry(search, &found) == 0 || dir_search_next(search) == 0) return 0;
  dir_search_close(search);
  return -1;
}

void dir_search_close(DirSearch* search) {
  if (handle_of(search) != INVALID_HANDLE_VALUE) FindClose(handle_of(search));
  search->handle = INVALID_HANDLE_VALUE;
}

// The system matches each pattern in a search of its own, by its rules
// (long and short names, its case folding).
void dir_search_each(const char* const* patterns, int count, SearchMatch found, void* context) {
  for (int pattern = 0; pattern < count; ++pattern) {
    DirSearch search;
    if (dir_search_first(&search, patterns[pattern]) != 0) continue;
    do found(context, pattern, search.name);
    while (dir_search_next(&search) == 0);
    dir_search_close(&search);
  }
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
  const wchar_t* wide = wide_of(path);
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!wide || !GetFileAttributesExW(wide, GetFileExInfoStandard, &found)) return -1;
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
  const wchar_t* wide_from = wide_name(from, 0, wide_temporary, wide_path_size);
  const wchar_t* wide_to = wide_of(to);
  return wide_from && wide_to &&
                 MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : -1;
}

int create_new_file(const char* path, const char* data, long length) {
  const wchar_t* wide = wide_of(path);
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
  const wchar_t* wide = wide_of(path);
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
  const wchar_t* wide = wide_of(path);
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
  const wchar_t* wide = wide_of(path);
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
