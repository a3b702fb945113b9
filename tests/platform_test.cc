#include "platform.h"

#include <errno.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class Platform : public ScratchTest {};

std::string read_all(const char* path, const char* mode) {
  Stream stream;
  if (stream_open(&stream, path, mode) != 0) return "<not opened>";
  std::string content;
  for (int byte; (byte = stream_get(&stream)) != EOF;) content.push_back((char)byte);
  content += stream_get(&stream) == EOF ? "" : "<read after the end>";
  stream_close(&stream);
  return content;
}

TEST_F(Platform, TextModeReadingDropsCarriageReturnsAndEndsAt26) {
  write_file("f", bytes({'a', 13, 10, 13, 'b', 13, 26, 'c', 10}));
  EXPECT_EQ(read_all("f", "rt"), bytes({'a', 10, 'b'}));
  EXPECT_EQ(read_all("f", "rb"), bytes({'a', 13, 10, 13, 'b', 13, 26, 'c', 10}));
}

TEST_F(Platform, TextModeWritingTurnsLineFeedsIntoCrLf) {
  Stream stream;
  ASSERT_EQ(stream_open(&stream, "t", "wt"), 0);
  stream_put_string(&stream, "a\nb\r\n");
  stream_put(&stream, 255);
  ASSERT_EQ(stream_finish(&stream), 0);
  EXPECT_EQ(read_file("t"), "a\r\nb\r\r\n" + bytes({255}));
  ASSERT_EQ(stream_open(&stream, "b", "wb"), 0);
  stream_put_string(&stream, "a\nb\r\n");
  ASSERT_EQ(stream_finish(&stream), 0);
  EXPECT_EQ(read_file("b"), "a\nb\r\n");
}

TEST_F(Platform, SeekingBackReadsAgainAfterTheEndOfText) {
  write_file("f", bytes({'x', 26, 'y'}));
  Stream stream;
  ASSERT_EQ(stream_open(&stream, "f", "rt"), 0);
  EXPECT_EQ(stream_get(&stream), 'x');
  EXPECT_EQ(stream_get(&stream), EOF);
  EXPECT_EQ(stream_seek(&stream, 0, SEEK_SET), 0);
  EXPECT_EQ(stream_get(&stream), 'x');
  stream_close(&stream);
}

// Contents for the block calls: byte 13 alone, in pairs and at the ends of
// reads, byte 26 early and late, long lines and many short ones.
std::vector<std::string> block_contents() {
  const char pattern[] = "ab\r\n\r\rcd\n\t";
  std::string mixed;
  for (int i = 0; i < 70000; ++i) mixed.push_back(pattern[(i * 7 + i / 13) % (sizeof pattern - 1)]);
  std::string returns_then_text(9000, '\r');
  returns_then_text += "x\r\ny";
  return {"",
          "\r",
          "\r\r\r\n",
          bytes({'a', 13, 10, 13, 'b', 13, 26, 'c', 10}),
          mixed,
          mixed + bytes({26}) + "after the end\r\n",
          returns_then_text,
          std::string(100000, 'x') + "\n" + std::string(70000, '\n')};
}

std::string read_in_blocks(const char* path, const char* mode, int size) {
  Stream stream;
  if (stream_open(&stream, path, mode) != 0) return "<not opened>";
  std::string content;
  std::vector<unsigned char> block(size);
  for (;;) {
    int count = stream_read(&stream, block.data(), size);
    content.append(block.begin(), block.begin() + count);
    if (count < size) break;
  }
  content += stream_read(&stream, block.data(), size) == 0 ? "" : "<read after the end>";
  stream_close(&stream);
  return content;
}

TEST_F(Platform, BlockReadsGiveWhatByteReadsGive) {
  for (const std::string& content : block_contents()) {
    write_file("f", content);
    for (const char* mode : {"rt", "rb"}) {
      std::string expected = read_all("f", mode);
      for (int size : {1, 2, 3, 7, 4096, 65536, 300000})
        EXPECT_EQ(read_in_blocks("f", mode, size), expected)
            << mode << ", " << content.size() << " bytes in blocks of " << size;
    }
  }
}

TEST_F(Platform, BlockWritesGiveWhatByteWritesGive) {
  for (const std::string& content : block_contents()) {
    for (const char* mode : {"wt", "wb"}) {
      Stream stream;
      ASSERT_EQ(stream_open(&stream, "by-bytes", mode), 0);
      for (char byte : content) stream_put(&stream, (unsigned char)byte);
      ASSERT_EQ(stream_finish(&stream), 0);
      for (int size : {1, 3, 4096, 300000}) {
        ASSERT_EQ(stream_open(&stream, "in-blocks", mode), 0);
        for (size_t at = 0; at < content.size(); at += size) {
          int count = (int)std::min(content.size() - at, (size_t)size);
          stream_write(&stream, (const unsigned char*)content.data() + at, count);
        }
        ASSERT_EQ(stream_finish(&stream), 0);
        EXPECT_EQ(read_file("in-blocks"), read_file("by-bytes"))
            << mode << ", " << content.size() << " bytes in blocks of " << size;
      }
    }
  }
}

// Sizes around the stream's buffer, where a file stops fitting in it, with
// line feeds and returns standing at its edges.
std::vector<std::string> contents_around_the_buffer() {
  std::vector<std::string> contents;
  for (int size : {stream_buffer_size - 2, stream_buffer_size - 1, stream_buffer_size,
                   stream_buffer_size + 1, 3 * stream_buffer_size + 5}) {
    std::string content;
    for (int i = 0; i < size; ++i) content.push_back("xy\r\n"[(i / 3 + i) % 4]);
    contents.push_back(content);
    contents.push_back(std::string((size_t)size - 1, 'x') + "\n");
    contents.push_back(std::string((size_t)size - 2, 'x') + "\r\n");
  }
  return contents;
}

// What text mode makes of |content| on each side, worked out here by rule.
std::string with_crlf(const std::string& content) {
  std::string expanded;
  for (char byte : content) expanded += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
  return expanded;
}

std::string without_cr(const std::string& content) {
  std::string kept;
  for (char byte : content) {
    if (byte == 26) break;
    if (byte != '\r') kept.push_back(byte);
  }
  return kept;
}

TEST_F(Platform, WritesAroundTheBufferGiveTheBytesByRule) {
  for (const std::string& content : contents_around_the_buffer()) {
    for (const char* mode : {"wt", "wb"}) {
      std::string expected = mode[1] == 't' ? with_crlf(content) : content;
      for (int size : {1, 5, 65535, 1 << 20}) {
        Stream stream;
        ASSERT_EQ(stream_open(&stream, "f", mode), 0);
        for (size_t at = 0; at < content.size(); at += size) {
          int count = (int)std::min(content.size() - at, (size_t)size);
          if (size == 1)
            ASSERT_EQ(stream_put(&stream, (unsigned char)content[at]), 0);
          else
            ASSERT_EQ(stream_write(&stream, (const unsigned char*)content.data() + at, count), 0);
        }
        EXPECT_EQ(stream_tell(&stream), (long)expected.size());
        ASSERT_EQ(stream_finish(&stream), 0);
        EXPECT_EQ(read_file("f"), expected)
            << mode << ", " << content.size() << " bytes in blocks of " << size;
      }
    }
  }
}

// A file read to its end, then again from the start, gives the same bytes
// twice; so does a seek back from the middle, and the end is where the
// file's size says.
TEST_F(Platform, SeekingBackReadsTheSameBytesAgain) {
  for (const std::string& content : contents_around_the_buffer()) {
    write_file("f", content);
    for (const char* mode : {"rt", "rb"}) {
      std::string expected = mode[1] == 't' ? without_cr(content) : content;
      Stream stream;
      ASSERT_EQ(stream_open(&stream, "f", mode), 0);
      std::vector<unsigned char> block(32768);
      for (int round = 0; round < 2; ++round) {
        std::string got;
        for (int count; (count = stream_read(&stream, block.data(), (int)block.size())) > 0;)
          got.append(block.begin(), block.begin() + count);
        EXPECT_EQ(got, expected) << mode << ", " << content.size() << " bytes, round " << round;
        EXPECT_EQ(stream_seek(&stream, 0, SEEK_SET), 0);
      }
      ASSERT_EQ(stream_seek(&stream, 1000, SEEK_SET), 0);
      EXPECT_EQ(stream_get(&stream),
                mode[1] == 't' ? without_cr(content.substr(1000))[0] : content[1000]);
      ASSERT_EQ(stream_seek(&stream, 5, SEEK_SET), 0);
      EXPECT_EQ(stream_tell(&stream), 5);
      EXPECT_EQ(stream_get(&stream),
                mode[1] == 't' ? without_cr(content.substr(5))[0] : content[5]);
      ASSERT_EQ(stream_seek(&stream, 0, SEEK_END), 0);
      EXPECT_EQ(stream_tell(&stream), (long)content.size());
      EXPECT_EQ(stream_get(&stream), EOF);
      stream_close(&stream);
    }
  }
}

// Bytes written over earlier ones, before and after the buffer was written
// out, land where the seek put them.
TEST_F(Platform, WritesAfterASeekLandInPlace) {
  std::string expected;
  for (int i = 0; i < 3 * stream_buffer_size; ++i) expected.push_back((char)('a' + i % 26));
  Stream stream;
  ASSERT_EQ(stream_open(&stream, "f", "wb"), 0);
  long written = 0;
  for (long at : {4L, (long)stream_buffer_size - 2, 2L * stream_buffer_size + 7}) {
    // Up to 20 bytes past |at|, in writes that fill the buffer unevenly.
    while (written < at + 20) {
      int count = (int)std::min(1000L, at + 20 - written);
      ASSERT_EQ(stream_write(&stream, (const unsigned char*)expected.data() + written, count), 0);
      written += count;
    }
    ASSERT_EQ(stream_seek(&stream, at, SEEK_SET), 0);
    ASSERT_EQ(stream_write(&stream, (const unsigned char*)"ABCD", 4), 0);
    EXPECT_EQ(stream_tell(&stream), at + 4);
    expected.replace((size_t)at, 4, "ABCD");
    ASSERT_EQ(stream_seek(&stream, 0, SEEK_END), 0);
    EXPECT_EQ(stream_tell(&stream), written);
  }
  ASSERT_EQ(stream_finish(&stream), 0);
  EXPECT_EQ(read_file("f"), expected.substr(0, (size_t)written));
}

TEST_F(Platform, OpeningFailsOnMissingFilesAndFolders) {
  make_dir("folder");
  Stream stream;
  EXPECT_EQ(stream_open(&stream, "missing", "rb"), -1);
  EXPECT_EQ(stream_open(&stream, "folder", "rt"), -1);
  EXPECT_EQ(stream_open(&stream, "folder", "wb"), -1);
  EXPECT_EQ(stream_open(&stream, "missing-folder/x", "wt"), -1);
}

std::vector<std::string> search(const char* pattern) {
  std::vector<std::string> names;
  DirSearch found;
  if (dir_search_first(&found, pattern) == 0) {
    do names.push_back(found.name);
    while (dir_search_next(&found) == 0);
    dir_search_close(&found);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The case of A to Z does not count, on POSIX as on Windows.
TEST_F(Platform, DirectorySearchMatchesStarAndQuestionMark) {
  for (const char* name : {"a.txt", "b.TXT", ".txt", "ab.txt.bak", "x.89t", "y.89p"})
    write_file(name, "");
  make_dir("dir.txt");
  std::vector<std::string> texts = {".txt", "a.txt", "b.TXT", "dir.txt"};
  EXPECT_EQ(search("*.txt"), texts);
  EXPECT_EQ(search("*.TxT"), texts);
  EXPECT_EQ(search("?.89?"), (std::vector<std::string>{"x.89t", "y.89p"}));
  EXPECT_EQ(search("X.89T"), (std::vector<std::string>{"x.89t"}));
  EXPECT_EQ(search("*"), (std::vector<std::string>{".txt", "a.txt", "ab.txt.bak", "b.TXT",
                                                   "dir.txt", "x.89t", "y.89p"}));
  EXPECT_TRUE(search("*.none").empty());
}

// Names are UTF-8 on Windows, converted at every call, so that a byte string
// that is no UTF-8 names nothing there; on POSIX every byte string does.
TEST_F(Platform, NamesTheSystemCanTake) {
  const struct {
    const char* name;
    int on_windows;
  } cases[] = {
      {"todo", 1},
      {"\u03b4\u03c6", 1},              // δφ
      {"\xF0\x9F\x98\x80", 1},          // U+1F600, two UTF-16 units
      {"\xED\xA0\x80", 1},              // a UTF-16 unit that pairs with none
      {"\xE9t\xE9", 0},                 // Latin-1
      {"\xC0\xAF", 0},                  // "/" in two bytes
      {"\xE0\x80\xAF", 0},              // ... and in three
      {"\xED\xA0\xBD\xED\xB8\x80", 0},  // U+1F600 as its two units: a second spelling
      {"\xF4\x90\x80\x80", 0},          // beyond U+10FFFF
      {"\xCE", 0},                      // cut short
      {"\xCE\x41", 0},                  // ... by the next character
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(system_can_name(c.name), c.on_windows) << c.name;
#else
    EXPECT_EQ(system_can_name(c.name), 1) << c.name;
#endif
  }
}

// A name of any script, made, found, looked at, renamed and removed through
// the layer, comes back from the search byte for byte.
TEST_F(Platform, NamesOfAnyScriptGoThereAndBack) {
  const std::string names[] = {"\u03b1\u03b2\u03b3.txt", "\xF0\x9F\x98\x80.txt", "caf\u00e9.txt"};
  for (const std::string& name : names) {
    Stream stream;
    ASSERT_EQ(stream_open(&stream, name.c_str(), "wb"), 0) << name;
    stream_put_string(&stream, name.c_str());
    ASSERT_EQ(stream_finish(&stream), 0) << name;
  }
  const std::string folder = "\u03b4\u03c6";  // δφ
  ASSERT_EQ(make_folder(folder.c_str()), 0);
  EXPECT_EQ(search("*.txt"), (std::vector<std::string>{names[2], names[0], names[1]}));
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(name), name);
    EXPECT_EQ(path_exists(name.c_str()), 1) << name;
    FileStatus status;
    EXPECT_EQ(file_status(name.c_str(), &status), 0) << name;
    EXPECT_EQ(status.size, (long long)name.size()) << name;
    EXPECT_EQ(rename_file(name.c_str(), (folder + "/" + name).c_str()), 0) << name;
  }
  ASSERT_EQ(remember_start_dir(), 0);
  ASSERT_EQ(enter_subfolder(folder.c_str()), 0);
  EXPECT_EQ(search("*"), (std::vector<std::string>{names[2], names[0], names[1]}));
  EXPECT_EQ(remove_file(names[0].c_str()), 0);
  ASSERT_EQ(return_to_start_dir(), 0);
  int error;
  EXPECT_EQ(list_subfolders("dirlist.txt", &error), LIST_WRITTEN);
  EXPECT_EQ(read_file("dirlist.txt"), folder + console_line_end);
  EXPECT_EQ(remove_folder_tree(folder.c_str()), 0);
  EXPECT_EQ(tree(), (std::vector<std::string>{"dirlist.txt"}));
}

#ifdef _WIN32
// Windows allows a UTF-16 unit that pairs with none in a name; such a name is
// carried whole, so that its file is read and written like any other.
TEST_F(Platform, ANameWithALoneSurrogateIsCarriedWhole) {
  std::ofstream(std::filesystem::path(std::wstring(L"a\xD800.txt")), std::ios::binary) << "lone";
  if (search("*").empty()) GTEST_SKIP() << "this system makes no such name (wine does not)";
  const std::string name = "a\xED\xA0\x80.txt";
  ASSERT_EQ(search("*.txt"), std::vector<std::string>{name});
  EXPECT_EQ(read_all(name.c_str(), "rb"), "lone");
  EXPECT_EQ(write_whole_file(name.c_str(), "again", 5), 0);
  EXPECT_EQ(read_all(name.c_str(), "rb"), "again");
  EXPECT_EQ(search("*"), std::vector<std::string>{name});
}
#endif

TEST_F(Platform, ExistenceIsLiteralAndCountsFilesAndFolders) {
  write_file("file", "");
  make_dir("folder");
  EXPECT_EQ(path_exists("file"), 1);
  EXPECT_EQ(path_exists("folder"), 1);
  EXPECT_EQ(path_exists("f*"), 0);
  EXPECT_EQ(path_exists("missing"), 0);
  EXPECT_EQ(make_folder("new"), 0);
  EXPECT_EQ(make_folder("new"), -1);
  EXPECT_EQ(path_exists("new"), 1);
}

TEST_F(Platform, ReturnsToTheStartingDirectory) {
  make_dir("a/b");
  ASSERT_EQ(remember_start_dir(), 0);
  ASSERT_EQ(change_dir("a/b"), 0);
  EXPECT_EQ(change_dir("missing"), -1);
  ASSERT_EQ(return_to_start_dir(), 0);
  EXPECT_TRUE(exists("a/b"));
}

// A starting directory whose name the system's narrow code page cannot
// spell (Greek letters beyond Windows-1252) is still found again.
TEST_F(Platform, ReturnsToAStartingDirectoryOfAnyName) {
  std::filesystem::path start = std::filesystem::u8path(u8"\u03a9\u03bc\u03ad\u03b3\u03b1");
  std::filesystem::create_directories(start / "a");
  std::filesystem::current_path(start);
  ASSERT_EQ(remember_start_dir(), 0);
  ASSERT_EQ(change_dir("a"), 0);
  ASSERT_EQ(return_to_start_dir(), 0);
  EXPECT_EQ(std::filesystem::current_path().filename(), start);
}

// A written stream: the old file until it is finished, then the new one
// whole; abandoned or failed, the old one and no temporary file.
TEST_F(Platform, WrittenStreamsReplaceTheirFileWhole) {
  const unsigned char text[] = "new";
  Stream stream;
  write_file("f", "old");
  ASSERT_EQ(stream_open(&stream, "f", "wb"), 0);
  ASSERT_EQ(stream_write(&stream, text, 3), 0);
  EXPECT_EQ(read_file("f"), "old");
  EXPECT_EQ(tree(), (std::vector<std::string>{"f", std::string("f") + temporary_suffix}));
  ASSERT_EQ(stream_finish(&stream), 0);
  EXPECT_EQ(read_file("f"), "new");

  ASSERT_EQ(stream_open(&stream, "f", "wb"), 0);
  ASSERT_EQ(stream_write(&stream, text, 2), 0);
  EXPECT_EQ(stream_close(&stream), 0);  // abandoned
  EXPECT_EQ(stream_finish(&stream), -1);
  EXPECT_EQ(read_file("f"), "new");
  EXPECT_EQ(tree(), (std::vector<std::string>{"f"}));
}

// A new file: no other name than its own ever shows, and that only once it
// is whole, where the system writes it unnamed (Linux); elsewhere its
// temporary name shows while it is written. Abandoned, it leaves nothing.
TEST_F(Platform, NewFilesShowOnlyWhole) {
  const std::string temporary = std::string("g") + temporary_suffix;
  for (bool finished : {true, false}) {
    SCOPED_TRACE(finished);
    Stream stream;
    ASSERT_EQ(stream_open(&stream, "g", "wb"), 0);
    ASSERT_EQ(stream_put_string(&stream, "new"), 0);
    ASSERT_EQ(stream_write(&stream, (const unsigned char*)"!", 1), 0);
    EXPECT_EQ(tree(),
              stream.unnamed ? std::vector<std::string>{} : std::vector<std::string>{temporary});
    if (finished) {
      ASSERT_EQ(stream_finish(&stream), 0);
      EXPECT_EQ(read_file("g"), "new!");
      EXPECT_EQ(tree(), (std::vector<std::string>{"g"}));
      std::filesystem::remove("g");
    } else {
      EXPECT_EQ(stream_close(&stream), 0);
      EXPECT_EQ(tree(), std::vector<std::string>());
    }
  }
}

// Something that takes a new file's name while it is written (a file, a
// link to a file elsewhere) is replaced when it is finished, never written
// through, and no temporary name is left.
TEST_F(Platform, ANameTakenWhileANewFileIsWrittenIsReplaced) {
  make_dir("work");
  write_file("outside", "outside");
  ASSERT_EQ(change_dir("work"), 0);
  for (bool link : {false, true}) {
    SCOPED_TRACE(link);
    Stream stream;
    ASSERT_EQ(stream_open(&stream, "g", "wb"), 0);
    ASSERT_EQ(stream_put_string(&stream, "new"), 0);
#ifndef _WIN32
    if (link)
      std::filesystem::create_symlink("../outside", "g");
    else
#endif
      write_file("g", "taken meanwhile");
    ASSERT_EQ(stream_finish(&stream), 0);
    EXPECT_EQ(read_file("g"), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status("g")));
    EXPECT_EQ(tree(), (std::vector<std::string>{"g"}));
    EXPECT_EQ(read_file("../outside"), "outside");
    std::filesystem::remove("g");
  }
}

// One look at a folder hands each name over once for each pattern that it
// matches, as a search of that pattern finds it.
TEST_F(Platform, OneSearchForSeveralPatterns) {
  for (const char* name : {"a.txt", "B.TXT", "c.89t", "d.89P", "e"}) write_file(name, "");
  make_dir("f.txt");
  const char* const patterns[] = {"*.txt", "*.89p", "*"};
  std::vector<std::string> found[3];
  dir_search_each(
      patterns, 3,
      [](void* context, int pattern, const char* name) {
        ((std::vector<std::string>*)context)[pattern].push_back(name);
      },
      found);
  for (int pattern = 0; pattern < 3; ++pattern) {
    std::sort(found[pattern].begin(), found[pattern].end());
    EXPECT_EQ(found[pattern], search(patterns[pattern])) << patterns[pattern];
  }
  EXPECT_EQ(found[2].size(), 6u);
}

// The seam counts the system's calls under the buffer: each write of a
// whole buffer's worth goes out at once, and the close and the rename of
// the finished stream follow. So it is for a new file, whose close is its
// end and whose rename is its link where it is written unnamed.
TEST_F(Platform, FaultSeamFailsTheNthCallOnceOrFromThenOn) {
  const std::string block(stream_buffer_size, 'n');
  const int all = FAULT_WRITE | FAULT_CLOSE | FAULT_RENAME | FAULT_READ;
  const struct {
    const char* what;
    int calls;
    int nth;
    bool persistent;
    int write_results[3];
    int finish_result;
    int counted;
  } cases[] = {
      {"first write", FAULT_WRITE, 1, false, {-1, -1, -1}, -1, 1},
      {"third write", FAULT_WRITE, 3, false, {0, 0, -1}, -1, 3},
      {"close", FAULT_CLOSE, 1, false, {0, 0, 0}, -1, 1},
      {"rename", FAULT_RENAME, 1, false, {0, 0, 0}, -1, 1},
      {"fifth call of any kind", all, 5, false, {0, 0, 0}, -1, 5},
      {"a call not reached", all, 6, false, {0, 0, 0}, 0, 5},
      // A failed write is sticky: the stream makes no more writes, and the
      // close, failing too, still closes.
      {"every call from the second on", all, 2, true, {0, -1, -1}, -1, 3},
      {"every close from the first on", FAULT_CLOSE, 1, true, {0, 0, 0}, -1, 1},
      {"every call from one not reached on", all, 6, true, {0, 0, 0}, 0, 5},
  };
  for (bool existing : {true, false})
    for (auto& c : cases) {
      SCOPED_TRACE(existing ? "the file exists" : "a new file");
      std::filesystem::remove("f");
      if (existing) write_file("f", "old");
      Stream stream;
      ASSERT_EQ(stream_open(&stream, "f", "wb"), 0);
      if (c.persistent)
        set_persistent_fault(c.calls, c.nth, ENOSPC);
      else
        set_fault(c.calls, c.nth, ENOSPC);
      for (int at = 0; at < 3; ++at)
        EXPECT_EQ(stream_write(&stream, (const unsigned char*)block.data(), (int)block.size()),
                  c.write_results[at])
            << c.what << " " << at;
      EXPECT_EQ(stream_finish(&stream), c.finish_result) << c.what;
      int counted = fault_calls_counted();
      set_fault(0, 0, 0);
      EXPECT_EQ(counted, c.counted) << c.what;
      EXPECT_EQ(stream.error, c.finish_result == 0 ? 0 : fault_error_code(ENOSPC)) << c.what;
      std::string old = existing ? "old" : "<missing>";
      EXPECT_EQ(read_file("f"), c.finish_result == 0 ? block + block + block : old) << c.what;
      EXPECT_EQ(tree(), c.finish_result == 0 || existing ? std::vector<std::string>{"f"}
                                                         : std::vector<std::string>{})
          << c.what;
    }
}

// A failed read is never the end of the file: the flag stays set, whatever
// is read or sought afterwards, and the system's reason is kept with it.
TEST_F(Platform, AFailedReadIsStickyAndKeepsTheSystemsReason) {
  std::string content;
  for (int at = 0; at < 3 * stream_buffer_size; ++at) content.push_back((char)('a' + at % 26));
  write_file("f", content);
  std::vector<unsigned char> buffer(content.size());
  const struct {
    const char* what;
    bool persistent;
    int nth;
    const char* mode;
    int first_read;  // what the first stream_read of the whole file gives
  } cases[] = {
      {"the first read", false, 1, "rb", 0},
      {"the second read", false, 2, "rb", stream_buffer_size},
      {"the second read and on", true, 2, "rb", stream_buffer_size},
      {"the second read, text mode", false, 2, "rt", stream_buffer_size},
  };
  for (auto& c : cases) {
    Stream stream;
    ASSERT_EQ(stream_open(&stream, "f", c.mode), 0);
    if (c.persistent)
      set_persistent_fault(FAULT_READ, c.nth, EIO);
    else
      set_fault(FAULT_READ, c.nth, EIO);
    EXPECT_EQ(stream_read(&stream, buffer.data(), (int)buffer.size()), c.first_read) << c.what;
    EXPECT_EQ(stream.read_failed, 1) << c.what;
    EXPECT_EQ(stream.error, fault_error_code(EIO)) << c.what;
    // The calls after the failing one would succeed: none is made.
    EXPECT_EQ(stream_read(&stream, buffer.data(), (int)buffer.size()), 0) << c.what;
    EXPECT_EQ(stream_get(&stream), EOF) << c.what;
    EXPECT_EQ(stream_seek(&stream, 0, SEEK_SET), 0) << c.what;
    EXPECT_EQ(stream.read_failed, 1) << c.what;
    EXPECT_EQ(fault_calls_counted(), c.nth) << c.what;
    set_fault(0, 0, 0);
    stream_close(&stream);
    EXPECT_EQ(stream.read_failed, 1) << c.what << ": the flag outlives the close";
    ASSERT_EQ(stream_open(&stream, "f", c.mode), 0);
    EXPECT_EQ(stream.read_failed, 0) << c.what << ": opened again, the stream starts afresh";
    EXPECT_EQ(stream.error, 0) << c.what;
    stream_close(&stream);
  }
  // An undisturbed read of the same file.
  Stream stream;
  ASSERT_EQ(stream_open(&stream, "f", "rb"), 0);
  EXPECT_EQ(stream_read(&stream, buffer.data(), (int)buffer.size()), (int)content.size());
  EXPECT_EQ(stream_read(&stream, buffer.data(), 1), 0);
  EXPECT_EQ(stream.read_failed, 0);
  stream_close(&stream);
}

TEST_F(Platform, TheSystemsReasonIsItsOwnWords) {
  char text[256];
  describe_error(0, text, (int)sizeof text);
  EXPECT_STREQ(text, "");
  for (int error : {ENOSPC, EIO}) {
    describe_error(fault_error_code(error), text, (int)sizeof text);
    std::string words = text;
    ASSERT_FALSE(words.empty()) << error;
    EXPECT_EQ(words.find_first_of(".\r\n", words.size() - 1), std::string::npos) << words;
#ifndef _WIN32
    EXPECT_EQ(words, strerror(error));
#endif
  }
  describe_error(fault_error_code(ENOSPC), text, 5);  // cut short, terminated
  EXPECT_EQ(strlen(text), 4u);
}

TEST_F(Platform, WritingRefusesFoldersAndReplacesStaleTemporaries) {
  make_dir("folder");
  write_file(std::string("f") + temporary_suffix, "what a killed run left");
  Stream stream;
  EXPECT_EQ(stream_open(&stream, "folder", "wb"), -1);
  ASSERT_EQ(stream_open(&stream, "f", "wb"), 0);
  ASSERT_EQ(stream_finish(&stream), 0);
  EXPECT_EQ(read_file("f"), "");
  EXPECT_EQ(tree(), (std::vector<std::string>{"f", "folder/"}));
}

// No search of the suite may find a temporary file, whatever the case of the
// names, and on Windows by the short name either: its last extension, the
// one a short name keeps three characters of, is none of ours.
TEST_F(Platform, TemporaryNamesMatchNoSearch) {
  std::string suffix = temporary_suffix;
  ASSERT_GE(suffix.size(), 4u);
  EXPECT_EQ(suffix[0], '.');
  EXPECT_EQ(suffix.find('.', 1), std::string::npos);
  std::string extension;
  for (char c : suffix.substr(1, 3)) extension += (char)std::tolower((unsigned char)c);
  for (const char* ours : {"txt", "89t", "89p"}) EXPECT_NE(extension, ours);
  for (const char* name : {"a.txt", "A.TXT", "n.a.89t", "x.89P"}) {
    std::string temporary = name + suffix;
    write_file(temporary, "");
    for (const char* pattern : {"*.txt", "*.89t", "*.89p", "*.TXT", "*.89T", "*.89P"})
      for (const std::string& found : search(pattern)) EXPECT_NE(found, temporary) << pattern;
  }
}

TEST_F(Platform, EntersSubFoldersAndLinkedOnesButNoOtherName) {
  make_dir("work/notes");
  write_file("work/file", "");
  ASSERT_EQ(change_dir("work"), 0);
  std::string start = std::filesystem::current_path().string();
  ASSERT_EQ(remember_start_dir(), 0);
  ASSERT_EQ(enter_subfolder("notes"), 0);
  EXPECT_EQ(std::filesystem::current_path().filename(), "notes");
  ASSERT_EQ(return_to_start_dir(), 0);
  for (const char* name : {"", ".", "..", "missing", "file", "notes/.", "../work"}) {
    EXPECT_EQ(enter_subfolder(name), -1) << name;
    EXPECT_EQ(std::filesystem::current_path().string(), start) << name;
  }
#ifndef _WIN32
  make_dir("../elsewhere");
  write_file("../elsewhere/x", "");
  symlink_dir("../elsewhere", "linked");
  ASSERT_EQ(enter_subfolder("linked"), 0);
  EXPECT_TRUE(exists("x"));
  // What a conversion writes from there lands in the starting folder.
  Stream stream;
  ASSERT_EQ(stream_open_at_start(&stream, "written", "wb"), 0);
  ASSERT_EQ(stream_finish(&stream), 0);
  ASSERT_EQ(return_to_start_dir(), 0);
  EXPECT_TRUE(exists("written"));
  EXPECT_EQ(tree("../elsewhere"), (std::vector<std::string>{"x"}));
#endif
}

// The guard sees the finished temporary file and the old one right before
// the new file goes in, names where the old one is kept, or holds the new
// one back.
struct GuardSeen {
  std::string temporary_content;
  std::string old_content;
  int calls = 0;
  int verdict = 0;
  const char* kept = "kept/out";
};

int guard_for_test(void* context, const char* temporary, const char* path, int in_start_dir,
                   char* kept, int size) {
  GuardSeen* seen = (GuardSeen*)context;
  ++seen->calls;
  EXPECT_EQ(in_start_dir, 0);
  seen->temporary_content = read_file(temporary);
  seen->old_content = read_file(path);
  snprintf(kept, (size_t)size, "%s", seen->kept);
  return seen->verdict;
}

// Writes "new" as the file "out" under the guard that |seen| sets up.
// Returns what became of the old file, and stream_finish's result in
// |*finished|.
int write_guarded(GuardSeen* seen, int* finished) {
  int replacement = -1;
  set_replace_guard(guard_for_test, seen, &replacement);
  EXPECT_EQ(replacement, REPLACEMENT_NOT_TRIED);
  Stream stream;
  EXPECT_EQ(stream_open(&stream, "out", "wb"), 0);
  EXPECT_EQ(stream_put_string(&stream, "new"), 0);
  *finished = stream_finish(&stream);
  set_replace_guard(nullptr, nullptr, nullptr);
  return replacement;
}

// The replacement of a guarded stream made without the exchange of two
// names in one step, as on a file system that has none: the same outcome.
// The seam makes every exchange fail as such a file system does.
void without_exchange(bool without) {
  if (without) set_persistent_fault(FAULT_EXCHANGE, 1, EINVAL);
}

// The scene of each case: the folder "kept" empty, and "out" holding "old".
void set_the_scene() {
  std::filesystem::remove_all("kept");
  make_dir("kept");
  write_file("out", "old");
}

TEST_F(Platform, AGuardedStreamKeepsTheFileItReplacesWhereTheGuardSays) {
  ASSERT_EQ(remember_start_dir(), 0);
  make_dir("kept");
  for (bool no_exchange : {false, true}) {
    SCOPED_TRACE(no_exchange ? "without the exchange" : "with the exchange");
    struct Case {
      const char* name;
      bool existing;
      int verdict;
      const char* kept;
      int replacement;
      std::vector<std::string> tree;
    };
    const Case cases[] = {
        {"kept", true, 0, "kept/out", REPLACED_AND_KEPT, {"kept/", "kept/out", "out"}},
        {"held back", true, 1, "kept/out", REPLACEMENT_HELD_BACK, {"kept/", "out"}},
        {"no name given", true, 0, "", REPLACEMENT_HELD_BACK, {"kept/", "out"}},
        {"nothing there", false, 0, "kept/out", REPLACED_NOTHING, {"kept/", "out"}},
        {"nothing there, no name given", false, 0, "", REPLACED_NOTHING, {"kept/", "out"}},
    };
    for (const Case& guarded : cases) {
      SCOPED_TRACE(guarded.name);
      if (guarded.existing) write_file("out", "old");
      GuardSeen seen;
      seen.verdict = guarded.verdict;
      seen.kept = guarded.kept;
      int finished;
      without_exchange(no_exchange);
      EXPECT_EQ(write_guarded(&seen, &finished), guarded.replacement);
      set_fault(0, 0, 0);
      bool went_in =
          guarded.replacement == REPLACED_AND_KEPT || guarded.replacement == REPLACED_NOTHING;
      EXPECT_EQ(finished, went_in ? 0 : -1);
      EXPECT_EQ(seen.calls, 1);
      EXPECT_EQ(seen.temporary_content, "new");
      EXPECT_EQ(seen.old_content, guarded.existing ? "old" : "<missing>");
      EXPECT_EQ(read_file("out"), went_in ? "new" : "old");
      if (guarded.replacement == REPLACED_AND_KEPT) {
        EXPECT_EQ(read_file("kept/out"), "old");
      }
      EXPECT_EQ(tree(), guarded.tree);
      std::filesystem::remove("out");
      std::filesystem::remove("kept/out");
    }
  }
}

// An edit saved in the last instant before the new file goes in is in the
// very file replaced, and so is kept; a file at the guard's name is never
// replaced (nothing goes in then).
int guard_then_edit(void*, const char*, const char* path, int, char* kept, int size) {
  write_file(path, "late edit");
  snprintf(kept, (size_t)size, "kept/out");
  return 0;
}

TEST_F(Platform, AGuardedStreamKeepsTheVeryFileItReplaced) {
  ASSERT_EQ(remember_start_dir(), 0);
  for (bool no_exchange : {false, true}) {
    SCOPED_TRACE(no_exchange ? "without the exchange" : "with the exchange");
    set_the_scene();
    int replacement = -1;
    without_exchange(no_exchange);
    set_replace_guard(guard_then_edit, nullptr, &replacement);
    Stream stream;
    ASSERT_EQ(stream_open(&stream, "out", "wb"), 0);
    ASSERT_EQ(stream_put_string(&stream, "new"), 0);
    EXPECT_EQ(stream_finish(&stream), 0);
    EXPECT_EQ(replacement, REPLACED_AND_KEPT);
    EXPECT_EQ(read_file("out"), "new");
    EXPECT_EQ(read_file("kept/out"), "late edit");

    // Once more: the guard's name is taken now.
    ASSERT_EQ(stream_open(&stream, "out", "wb"), 0);
    ASSERT_EQ(stream_put_string(&stream, "newer"), 0);
    EXPECT_EQ(stream_finish(&stream), -1);
    set_replace_guard(nullptr, nullptr, nullptr);
    set_fault(0, 0, 0);
    EXPECT_EQ(replacement, REPLACEMENT_FAILED);
    EXPECT_EQ(read_file("out"), "late edit");
    EXPECT_EQ(read_file("kept/out"), "late edit");
    EXPECT_EQ(tree(), (std::vector<std::string>{"kept/", "kept/out", "out"}));
  }
}

// A writer that opened the file, emptied it and goes on writing after the
// replacement, as an editor that saves in place does: its bytes land in the
// file kept.
TEST_F(Platform, BytesWrittenIntoTheReplacedFileAreKept) {
  ASSERT_EQ(remember_start_dir(), 0);
  for (bool no_exchange : {false, true}) {
    SCOPED_TRACE(no_exchange ? "without the exchange" : "with the exchange");
    set_the_scene();
#ifdef _WIN32
    HANDLE writer =
        CreateFileW(L"out", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
#else
    int writer = open("out", O_WRONLY | O_TRUNC);
    ASSERT_GE(writer, 0);
#endif
    GuardSeen seen;
    int finished;
    without_exchange(no_exchange);
    EXPECT_EQ(write_guarded(&seen, &finished), REPLACED_AND_KEPT);
    // The exchange was tried, and failed: the renames in order did it. On
    // Windows no exchange is ever tried.
    if (no_exchange) {
      EXPECT_EQ(fault_calls_counted(), path_separator == '/' ? 1 : 0);
    }
    set_fault(0, 0, 0);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(seen.old_content, "");
#ifdef _WIN32
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer, "edit", 4, &written, nullptr));
    CloseHandle(writer);
#else
    EXPECT_EQ(write(writer, "edit", 4), 4);
    close(writer);
#endif
    EXPECT_EQ(read_file("out"), "new");
    EXPECT_EQ(read_file("kept/out"), "edit");
  }
}

// Each of the two renames of a guarded replacement failing: nothing
// changed, nothing kept, and the system's reason is the stream's. When the
// file replaced, once exchanged, can go neither to the guard's name nor
// back, the new file is in and the old one lies at the temporary name, as
// the outcome says (only an exchange leaves a file so; Windows makes none).
TEST_F(Platform, AGuardedReplacementWhoseRenamesFail) {
  ASSERT_EQ(remember_start_dir(), 0);
  make_dir("kept");
  const std::string left = std::string("out") + temporary_suffix;
  struct Case {
    int calls;
    int nth;
    bool persistent;
    int counted;
    int replacement;
    std::vector<std::string> tree;
  };
  const Case cases[] = {
      {FAULT_RENAME, 1, false, 1, REPLACEMENT_FAILED, {"kept/", "out"}},
      {FAULT_RENAME, 2, false, 2, REPLACEMENT_FAILED, {"kept/", "out"}},
      {FAULT_RENAME | FAULT_EXCHANGE,
       3,
       true,
       4,
       REPLACED_OLD_AT_TEMPORARY,
       {"kept/", "out", left}},
  };
  for (const Case& failing : cases) {
    if (failing.replacement == REPLACED_OLD_AT_TEMPORARY && path_separator != '/') continue;
    SCOPED_TRACE(failing.nth);
    write_file("out", "old");
    int replacement = -1;
    GuardSeen seen;
    set_replace_guard(guard_for_test, &seen, &replacement);
    Stream stream;
    ASSERT_EQ(stream_open(&stream, "out", "wb"), 0);
    ASSERT_EQ(stream_put_string(&stream, "new"), 0);
    if (failing.persistent)
      set_persistent_fault(failing.calls, failing.nth, EIO);
    else
      set_fault(failing.calls, failing.nth, EIO);
    EXPECT_EQ(stream_finish(&stream), -1);
    EXPECT_EQ(fault_calls_counted(), failing.counted);
    set_fault(0, 0, 0);
    set_replace_guard(nullptr, nullptr, nullptr);
    EXPECT_EQ(replacement, failing.replacement);
    EXPECT_EQ(stream.error, fault_error_code(EIO));
    EXPECT_EQ(guarded_replacement_error(), fault_error_code(EIO));
    bool left_there = failing.replacement == REPLACED_OLD_AT_TEMPORARY;
    EXPECT_EQ(read_file("out"), left_there ? "new" : "old");
    EXPECT_EQ(read_file(left), left_there ? "old" : "<missing>");
    EXPECT_EQ(tree(), failing.tree);
    std::filesystem::remove(left);
  }
}

TEST_F(Platform, NewFilesAreMadeOnlyWhereNothingIs) {
  EXPECT_EQ(create_new_file("lock", "12\n", 3), 0);
  EXPECT_EQ(read_file("lock"), "12\n");
  EXPECT_EQ(create_new_file("lock", "34\n", 3), 1);
  EXPECT_EQ(read_file("lock"), "12\n");
  make_dir("folder");
  EXPECT_EQ(create_new_file("folder", "", 0), 1);
  EXPECT_EQ(create_new_file("missing/lock", "", 0), -1);
  EXPECT_EQ(tree(), (std::vector<std::string>{"folder/", "lock"}));
}

TEST_F(Platform, FolderTreesAreRemovedWithoutFollowingLinks) {
  make_dir("tree/a/b");
  write_file("tree/a/b/file", "x");
  write_file("tree/top", "x");
  make_dir("elsewhere");
  write_file("elsewhere/kept", "x");
#ifndef _WIN32
  symlink_dir("../../elsewhere", "tree/a/linked");
#endif
  EXPECT_EQ(remove_folder_tree("tree"), 0);
  EXPECT_EQ(tree(), (std::vector<std::string>{"elsewhere/", "elsewhere/kept"}));
  EXPECT_EQ(remove_folder_tree("tree"), -1);
}

}  // namespace
