// A writer that saves in place, as nano or Python's open('w') do, for the
// tests: "hold_open FILE READY GO TEXT" opens FILE for writing and empties
// it, makes the file READY, waits until the file GO exists, then writes TEXT
// into the file it holds open, and ends. It reaches the system directly, as
// an editor does; on Windows it lets others rename the file it holds, as
// editors that hold a file open do.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <string.h>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const char* text = argv[4];
  const unsigned length = (unsigned)strlen(text);
#ifdef _WIN32
  HANDLE file =
      CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  for (int turn = 0; GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++turn) {
    if (turn == 60000) return 1;
    Sleep(1);
  }
  DWORD written = 0;
  BOOL wrote = WriteFile(file, text, length, &written, nullptr);
  return CloseHandle(file) && wrote && written == length ? 0 : 1;
#else
  int file = open(argv[1], O_WRONLY | O_TRUNC);
  if (file < 0) return 1;
  int ready = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (ready < 0 || close(ready) != 0) return 1;
  for (int turn = 0; access(argv[3], F_OK) != 0; ++turn) {
    if (turn == 60000) return 1;
    usleep(1000);
  }
  bool wrote = write(file, text, length) == (ssize_t)length;
  return close(file) == 0 && wrote ? 0 : 1;
#endif
}
