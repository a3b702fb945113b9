// Finding what kestrin-update watches: every "*.txt" of every sub-folder of
// the working folder and every "*.89t" and "*.89p" (or the extensions of
// the folder's calculator model, model.h) of the working folder,
// through the same folder rules as plovane and kestrin (enter_subfolder to
// enter a sub-folder, check_text_names for the texts that may be converted),
// except the backup folder and what the ignore file .kestrin-ignore names.
// This part also owns the table of calls through which the search and the
// decisions look at the working folder, so that tests can hand in a tree in
// memory with a clock of their own.
#ifndef UPDATE_SCAN_H
#define UPDATE_SCAN_H

#include <algorithm>
#include <string>
#include <vector>

#include "platform.h"

enum FolderListing {
  LISTING_DONE,         // |names| holds the matches, maybe none
  LISTING_NOT_ENTERED,  // the sub-folder cannot be entered
  LISTING_LOST,         // the working folder cannot be made current again
};

// The working folder as the search and the decisions see it. Paths are
// relative to the working folder, with "/" between folder and name.
struct DiskCalls {
  void* context;
  // Puts the names of |folder| ("" for the working folder itself) that the
  // platform's search matches with |pattern| into |names|, in no order.
  // Returns a FolderListing.
  int (*list)(void* context, const char* folder, const char* pattern,
              std::vector<std::string>* names);
  // Fills |status| for |path|. Returns 0, or -1 when nothing of that name
  // exists or it cannot be looked at.
  int (*status)(void* context, const char* path, FileStatus* status);
  // Puts the content hash (record.h) of the whole file |path| into |hash|.
  // Returns 0, or -1 when it cannot be read.
  int (*content_hash)(void* context, const char* path, unsigned long long* hash);
  // Reads up to |size| bytes from the start of the file |path| into |bytes|.
  // Returns the number read (fewer at the end of the file), or -1 when it
  // cannot be read.
  int (*read_start)(void* context, const char* path, unsigned char* bytes, int size);
  // Whether the text |text_path| and the variable file |variable_path|
  // agree, in the folder's character mode: the variable file is byte for
  // byte what converting the text gives, or the text byte for byte what
  // converting the variable file gives. Returns 1 when they agree; 0 when
  // they differ, or either cannot be read or converted.
  int (*sides_agree)(void* context, const char* text_path, const char* variable_path);
  // The current time on the clock of FileStatus::modified.
  long long (*now)(void* context);
};

// The working folder on the real disk, through the platform layer. The
// working folder is the one that remember_start_dir saw.
extern const DiskCalls platform_disk;

// |path| (from the working folder, "/" between folder and name) as the
// platform's calls take it and as messages show it, with the platform's
// separator: "notes\\todo.txt" on Windows.
std::string platform_path(const std::string& path);

enum FileSide { TEXT_SIDE, VARIABLE_SIDE };

struct FoundFile {
  std::string path;  // "folder/name.txt", or the variable file's name
  FileSide side;
  long long size;
  long long modified;
};

// Why a file cannot go through kestrin.
enum LeftOutReason {
  NAME_NOT_LISTABLE,          // a character that the change list cannot carry
  NAME_TOO_LONG_FOR_LIST,     // the change-list line would be too long
  FOLDER_NOT_ENTERED,         // the path is the folder's
  TEXT_FOLDER_NAME_UNUSABLE,  // the folder cannot name a calculator folder
  TEXT_FOLDER_NAME_TOO_LONG,
  TEXT_STEM_NAME_TOO_LONG,
  TEXT_STEM_NAME_WITH_FOLDER,
  VARIABLE_UNREADABLE,
  RECORDED_FOLDER_UNUSABLE,  // the folder that a variable file records
  TEXT_NOT_IN_ITS_FOLDER,    // the text that a variable file writes
  TARGET_NOT_KEPT,           // the file it would overwrite is not kept in step
  FILE_WHERE_FOLDER_BELONGS,
  NOT_A_PLAIN_FILE,  // a FIFO, a socket or a device, which is never opened
};

struct LeftOut {
  std::string path;
  LeftOutReason reason;
};

extern const char ignore_file_name[];  // ".kestrin-ignore"

struct Scan {
  std::vector<FoundFile> files;  // sorted by path
  std::vector<LeftOut> left_out;
  // The text variable and program files of the working folder that belong
  // to another calculator model, sorted; they are not watched.
  std::vector<std::string> other_models_files;
};

// The index of |path| in |files|, which is sorted by path (the found files,
// or a record's); files.size() when it is not there.
template <typename Entry>
size_t index_of_path(const std::vector<Entry>& files, const std::string& path) {
  auto found = std::lower_bound(
      files.begin(), files.end(), path,
      [](const Entry& entry, const std::string& wanted) { return entry.path < wanted; });
  if (found == files.end() || found->path != path) return files.size();
  return (size_t)(found - files.begin());
}

enum ScanResult { SCAN_DONE, SCAN_LOST };

// Finds the files of the working folder, passing over those that a pattern
// of the ignore file names (one a line; empty lines and lines that begin
// with "#" hold none): they are neither found nor left out. Returns
// SCAN_DONE, or SCAN_LOST when the working folder could not be made current
// again.
ScanResult scan_working_folder(const DiskCalls* disk, Scan* scan);

#endif  // UPDATE_SCAN_H
