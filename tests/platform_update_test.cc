// The calls of the platform layer that kestrin-update needs.
#include <stdlib.h>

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

}  // namespace
