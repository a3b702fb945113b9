// The parts of the platform layer that are the same on every system: the
// test hook in front of the message box, the fault seam, the console's two
// streams, the stop request noted, the matching of names against a pattern,
// and the folder list.
#include <errno.h>
#include <signal.h>
#include <string.h>

#include "platform-internal.h"
#include "platform.h"

static MessageBoxHook message_box_hook = nullptr;

void set_message_box_hook(MessageBoxHook hook) { message_box_hook = hook; }

void show_message_box(const char* text, const char* caption) {
  fflush(stdout);
  if (message_box_hook) {
    message_box_hook(text, caption);
    return;
  }
  show_system_message_box(text, caption);
}

// The first stop request, as a signal number; set by the signal handler or
// the console's, so it is of the one type that those may write.
static volatile sig_atomic_t stop_signal = 0;

void platform_note_stop(int signal) {
  if (stop_signal == 0) stop_signal = signal;
}

int stop_requested() { return stop_signal; }

// A reader that went away (the end of "| head") is a request to stop, as
// SIGPIPE would have been.
static const int closed_output = 13;

static void write_noting_a_gone_reader(FILE* stream, const char* text) {
  platform_console_write(stream, text);
  if (ferror(stream)) {
    if (errno == EPIPE) platform_note_stop(closed_output);
    clearerr(stream);
  }
}

void console_write(const char* text) { write_noting_a_gone_reader(stdout, text); }

void console_write_error(const char* text) {
  fflush(stdout);
  write_noting_a_gone_reader(stderr, text);
}

// The fault seam: which calls are counted, how many were, which one fails,
// and whether the ones after it fail too. Off (nothing counted) unless a
// test sets it.
static struct {
  int calls;
  int counted;
  int failing;
  int persistent;
  int error;
} fault_table;

static void arm_fault(int calls, int nth, int error, int persistent) {
  fault_table.calls = calls;
  fault_table.counted = 0;
  fault_table.failing = nth;
  fault_table.persistent = persistent;
  fault_table.error = error;
}

void set_fault(int calls, int nth, int error) { arm_fault(calls, nth, error, 0); }

void set_persistent_fault(int calls, int nth, int error) { arm_fault(calls, nth, error, 1); }

int fault_calls_counted() { return fault_table.counted; }

int platform_fault(int call) {
  if (!(fault_table.calls & call)) return 0;
  int count = ++fault_table.counted;
  if (fault_table.failing == 0 || count < fault_table.failing) return 0;
  if (count > fault_table.failing && !fault_table.persistent) return 0;
  return fault_table.error ? fault_table.error : EIO;
}

static int same_letter(char a, char b) {
  if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
  if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
  return a == b;
}

int wildcard_matches(const char* pattern, const char* name, int ignore_case) {
  // A star and then literal characters ("*.txt", the suite's searches): the
  // end of the name alone is compared.
  if (pattern[0] == '*' && !strpbrk(pattern + 1, "*?")) {
    size_t tail = strlen(pattern + 1);
    size_t length = strlen(name);
    if (length < tail) return 0;
    for (const char *at = name + length - tail, *wanted = pattern + 1; *at; ++at, ++wanted) {
      if (ignore_case ? !same_letter(*wanted, *at) : *wanted != *at) return 0;
    }
    return 1;
  }
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern != '\0' && (*pattern == '?' || (ignore_case ? same_letter(*pattern, *name)
                                                                    : *pattern == *name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

int list_subfolders(const char* list_name, int* error) {
  Stream list;
  *error = 0;
  if (stream_open(&list, list_name, "wb") != 0) {
    *error = system_error();
    return LIST_NOT_OPENED;
  }
  // A folder that cannot be read lists no sub-folder.
  DirSearch search;
  int written = 1;
  if (dir_search_first(&search, "*") == 0) {
    do {
      // Followed: a link to a folder counts as a folder.
      FileStatus status;
      if (file_status(search.name, &status) != 0 || !status.is_folder) continue;
      // One name a line: a byte that would end the line early (or, for a
      // reader in text mode, the whole list) is written as "?", which no
      // usable folder name holds, so the folder is refused, not mistaken.
      for (char* at = search.name; *at; ++at) {
        if (*at == 10 || *at == 13 || *at == 26) *at = '?';
      }
      written = stream_put_string(&list, search.name) == 0 &&
                stream_put_string(&list, folder_list_line_end) == 0;
    } while (written && dir_search_next(&search) == 0);
    dir_search_close(&search);
  }
  if (written && stream_finish(&list) == 0) return LIST_WRITTEN;
  stream_close(&list);
  *error = list.error;
  return LIST_NOT_WRITTEN;
}
