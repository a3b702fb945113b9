// The calls of the platform layer that kestrin-update needs.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class PlatformForUpdate : public ScratchTest {
 protected:
  void TearDown() override {
    if (saved_path.empty())
      unsetenv("PATH");
    else
      setenv("PATH", saved_path.c_str(), 1);
    ScratchTest::TearDown();
  }
  std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
};

TEST_F(PlatformForUpdate, FileStatusGivesSizeTimeAndKind) {
  write_file("file", "12345");
  make_dir("folder");
  long long before = current_time();
  FileStatus status;
  ASSERT_EQ(file_status("file", &status), 0);
  EXPECT_EQ(status.size, 5);
  EXPECT_EQ(status.is_folder, 0);
  // Written a moment ago, on the clock of current_time.
  EXPECT_LE(status.modified, before);
  EXPECT_GT(status.modified, before - 60000000000LL);
  fs::last_write_time("file", fs::last_write_time("file") - std::chrono::seconds(10));
  FileStatus older;
  ASSERT_EQ(file_status("file", &older), 0);
  EXPECT_EQ(status.modified - older.modified, 10000000000LL);
  ASSERT_EQ(file_status("folder", &status), 0);
  EXPECT_EQ(status.is_folder, 1);
  EXPECT_EQ(file_status("missing", &status), -1);
}

TEST_F(PlatformForUpdate, WholeFileIsWrittenAndRenamedIntoPlace) {
  write_file("target", "old content");
  ASSERT_EQ(write_whole_file("new", "a\nb\0c", 5), 0);
  EXPECT_EQ(read_file("new"), std::string("a\nb\0c", 5));
  ASSERT_EQ(rename_file("new", "target"), 0);
  EXPECT_EQ(read_file("target"), std::string("a\nb\0c", 5));
  EXPECT_FALSE(exists("new"));
  EXPECT_EQ(write_whole_file("empty", "", 0), 0);
  EXPECT_EQ(read_file("empty"), "");

  EXPECT_EQ(write_whole_file("missing-folder/x", "x", 1), -1);
  make_dir("folder");
  EXPECT_EQ(write_whole_file("folder", "x", 1), -1);
  EXPECT_EQ(rename_file("missing", "target"), -1);
  EXPECT_EQ(read_file("target"), std::string("a\nb\0c", 5));
}

// A FIFO, a socket and a device are told from files, and none is opened to
// read: opening a FIFO would wait for a writer.
TEST_F(PlatformForUpdate, SpecialFilesAreToldAndNeverOpened) {
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = sockaddr_un();
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", "socket");
  ASSERT_EQ(bind(listening, (sockaddr*)&address, sizeof address), 0);
  symlink("/dev/null", "device");
  write_file("file", "x");
  for (const char* special : {"fifo", "socket", "device"}) {
    SCOPED_TRACE(special);
    FileStatus status;
    ASSERT_EQ(file_status(special, &status), 0);
    EXPECT_EQ(status.is_special, 1);
    EXPECT_EQ(status.is_folder, 0);
    Stream stream;
    EXPECT_EQ(stream_open(&stream, special, "rb"), -1);
  }
  close(listening);
  FileStatus status;
  ASSERT_EQ(file_status("file", &status), 0);
  EXPECT_EQ(status.is_special, 0);
  make_dir("folder");
  ASSERT_EQ(file_status("folder", &status), 0);
  EXPECT_EQ(status.is_special, 0);
}

// The journal: each append is in the file at once, whatever becomes of the
// process, and a new journal replaces an old one rather than writing into it.
TEST_F(PlatformForUpdate, JournalFilesAreWrittenAsTheyGo) {
  write_file("elsewhere", "not to be emptied");
  ASSERT_EQ(link("elsewhere", "journal"), 0);
  void* journal = open_journal_file("journal");
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(append_to_file(journal, "one\n", 4), 0);
  EXPECT_EQ(read_file("journal"), "one\n");
  EXPECT_EQ(append_to_file(journal, "two\n", 4), 0);
  EXPECT_EQ(read_file("journal"), "one\ntwo\n");
  EXPECT_EQ(close_journal_file(journal), 0);
  EXPECT_EQ(read_file("elsewhere"), "not to be emptied");
  EXPECT_EQ(open_journal_file("missing/journal"), nullptr);
}

// The lock is held by the open file: a second taking fails until the first
// is given up, and a lock file that is no file is refused.
TEST_F(PlatformForUpdate, FileLocksAreHeldUntilGivenUp) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(lock_file("lock", "12\n", 3, &first), FILE_LOCKED);
  EXPECT_EQ(read_file("lock"), "12\n");
  EXPECT_EQ(lock_file("lock", "34\n", 3, &second), FILE_LOCK_HELD);
  EXPECT_EQ(read_file("lock"), "12\n");
  unlock_file(first);
  ASSERT_EQ(lock_file("lock", "5\n", 2, &second), FILE_LOCKED);
  EXPECT_EQ(read_file("lock"), "5\n");
  unlock_file(second);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  make_dir("folder");
  for (const char* refused : {"fifo", "folder", "missing/lock"})
    EXPECT_EQ(lock_file(refused, "", 0, &first), FILE_LOCK_FAILED) << refused;
}

}  // namespace
