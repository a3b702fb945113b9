// Finding what kestrin-update watches: every "*.txt" of every sub-folder of
// the working folder and every "*.89t" and "*.89p" (or the extensions of
// the folder's calculator model, model.h) of the working folder, and the
// texts and programs in its group files ("*.89g", groups.h),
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

#include "group.h"
#include "platform.h"
#include "whole.h"

struct FoundMember;

enum FolderListing {
  LISTING_DONE,         // |names| holds the matches, maybe none
  LISTING_NOT_ENTERED,  // the sub-folder cannot be entered
  LISTING_LOST,         // the working folder cannot be made current again
};

// Receives the next |count| bytes of a file that is read whole.
typedef void (*ContentSink)(void* context, const unsigned char* bytes, int count);

// The working folder as the search and the decisions see it. Paths are
// relative to the working folder, with "/" between folder and name.
struct DiskCalls {
  void* context;
  // Puts the names of |folder| ("" for the working folder itself) that the
  // platform's search matches with each of the |count| |patterns| into
  // names[0] to names[count - 1], in no order, in one look at the folder
  // (dir_search_each). Returns a FolderListing; for LISTING_NOT_ENTERED and
  // LISTING_LOST, |*error| is the system's reason (system_error), or 0.
  int (*list)(void* context, const char* folder, const char* const* patterns, int count,
              std::vector<std::string>* names, int* error);
  // Fills |status| for |path|. Returns 0, or -1 when nothing of that name
  // exists or it cannot be looked at.
  int (*status)(void* context, const char* path, FileStatus* status);
  // Hands the whole content of the file |path| to |sink|, block by block,
  // in order. Returns 0; or -1 when it cannot be opened or read whole, with
  // the system's reason in |*error| (0 when it gave none).
  int (*read_content)(void* context, const char* path, ContentSink sink, void* sink_context,
                      int* error);
  // Reads up to |size| bytes from the start of the file |path| into |bytes|.
  // Returns the number read (fewer at the end of the file), or -1 when it
  // cannot be read, with the system's reason in |*error| (0 when it gave
  // none).
  int (*read_start)(void* context, const char* path, unsigned char* bytes, int size, int* error);
  // Whether the text |text_path| and the variable file |variable_path|
  // agree, in the folder's character mode: the variable file is byte for
  // byte what converting the text gives, or the text byte for byte what
  // converting the variable file gives. For a member of a group file,
  // |member| is not null and |variable_path| is the group file: the single
  // file of the member's bytes takes the variable file's place. Returns 1
  // when they agree; 0 when they differ, or either cannot be read or
  // converted.
  int (*sides_agree)(void* context, const char* text_path, const char* variable_path,
                     const FoundMember* member);
  // Whether the conversion would refuse the text |text_path| for its
  // content, in the folder's character mode: a character that the
  // calculator cannot show, a UTF-16 text, one too long for a variable.
  // Returns 1 with what the conversion says of it, after its path, in
  // |*problem|; 0 when it would not, or cannot read the text.
  int (*text_refused)(void* context, const char* text_path, std::string* problem);
  // The current time on the clock of FileStatus::modified.
  long long (*now)(void* context);
};

// A ContentSink that appends the bytes to the std::string |context|.
void append_content(void* context, const unsigned char* bytes, int count);

// The working folder on the real disk, through the platform layer. The
// working folder is the one that remember_start_dir saw.
extern const DiskCalls platform_disk;

// |path| (from the working folder, "/" between folder and name) as the
// platform's calls take it and as messages show it, with the platform's
// separator: "notes\\todo.txt" on Windows.
std::string platform_path(const std::string& path);

enum FileSide { TEXT_SIDE, VARIABLE_SIDE };

// A group file of the folder's model, read whole by the search.
struct FoundGroup {
  std::string path;
  long long size;  // its bytes as the search read them
  // Their content hash: a member is converted only while the file holds
  // them still.
  unsigned long long hash;
};

// A text or a program in a group file, found as the single variable file of
// its bytes would be.
struct FoundMember {
  size_t group;       // in Scan::groups
  GroupMember place;  // its folder, name, type and data in the group file
  // The single variable file of its bytes, with the header that plovane lays
  // out for its folder and name: what the checks and the record see of it.
  std::string file;
};

const size_t no_member = (size_t)-1;

struct FoundFile {
  // "folder/name.txt", the variable file's name, or for a member of a group
  // file its name as member_path gives it ("notes.89g: notes/todo").
  std::string path;
  FileSide side;
  long long size;             // of a member: of its single file
  long long modified;         // of a member: time_unknown
  size_t member = no_member;  // of a member: in Scan::members
};

// Why a file is not converted: it cannot go through kestrin, or its other
// side would not come back from it whole. update.cc words each
// (left_out_line).
enum LeftOutReason {
  NAME_NOT_LISTABLE,          // a character that the change list cannot carry
  NAME_TOO_LONG_FOR_LIST,     // the change-list line would be too long
  FOLDER_NOT_ENTERED,         // the path is the folder's; |error| says why
  TEXT_FOLDER_NAME_UNUSABLE,  // the folder cannot name a calculator folder
  TEXT_FOLDER_NAME_TOO_LONG,
  TEXT_FOLDER_NAME_WITH_DOT,  // the first dot would end it in the variable file's name
  TEXT_STEM_NAME_TOO_LONG,
  TEXT_STEM_NAME_WITH_FOLDER,
  TEXT_NAMES_DIFFER_IN_CASE,  // |others|: the texts that would write its variable file too
  FILE_UNREADABLE,            // |error| says why
  RECORDED_FOLDER_UNUSABLE,   // the folder that a variable file records
  RECORDED_FOLDER_WITH_DOT,   // ... holds a dot
  TEXT_NOT_IN_ITS_FOLDER,     // the text that a variable file writes
  TARGET_NOT_KEPT,            // the file it would overwrite is not kept in step
  FILE_WHERE_FOLDER_BELONGS,
  NOT_A_PLAIN_FILE,        // a FIFO, a socket or a device, which is never opened
  TEXT_OF_A_PROGRAM,       // |others|: the program file that it is the text of
  VARIABLE_NOT_WHOLE,      // |others|: its text; |content|: what is wrong
  TEXT_WOULD_BE_CUT,       // |content|: the byte 0 or 26 that would cut it, and its line
  VARIABLE_CUT_ON_THE_PC,  // |others|: its text; |content|: the line of its character 26
  MEMBER_NAME_UNUSABLE,    // a member of a group file whose name cannot name a text here
  GROUP_NOT_WHOLE,         // a group file, left out whole; |content|: what read_group found
  TEXT_REFUSED,            // |content|: why the conversion would refuse it
};

// What reading a file whole found that keeps it from being converted.
struct ContentFault {
  // VARIABLE_NOT_WHOLE, TEXT_WOULD_BE_CUT, VARIABLE_CUT_ON_THE_PC, GROUP_NOT_WHOLE or
  // TEXT_REFUSED
  LeftOutReason reason;
  LayoutFault layout;   // VARIABLE_NOT_WHOLE
  int byte;             // TEXT_WOULD_BE_CUT: 0 or 26
  long line;            // TEXT_WOULD_BE_CUT, VARIABLE_CUT_ON_THE_PC
  int group_read;       // GROUP_NOT_WHOLE: a GroupRead
  int entry;            // GROUP_NOT_WHOLE: the entry at fault (from 1), or 0
  std::string problem;  // TEXT_REFUSED: what the conversion says of it, after its path
};

struct LeftOut {
  std::string path;
  LeftOutReason reason;
  std::vector<std::string> others;  // the other files that its line names
  int error;                        // the system's reason (system_error), or 0
  ContentFault content;
};

extern const char ignore_file_name[];  // ".kestrin-ignore"

struct Scan {
  std::vector<FoundFile> files;  // sorted by path
  std::vector<LeftOut> left_out;
  // The text variable, program and group files of the working folder that
  // belong to another calculator model, sorted; they are not watched.
  std::vector<std::string> other_models_files;
  std::vector<FoundGroup> groups;    // the group files read, in the order of their names
  std::vector<FoundMember> members;  // their texts and programs, found in |files|
  // The group files that are backups of the whole calculator, sorted: they
  // are left alone.
  std::vector<std::string> backups;
};

// The patterns of the ignore file.
typedef std::vector<std::string> Patterns;

// Whether a pattern of |patterns| names |path| ("*" matches "/" too, and the
// case of names counts).
bool is_ignored(const Patterns& patterns, const std::string& path);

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

enum ScanResult {
  SCAN_DONE,
  SCAN_LOST,               // the working folder could not be made current again
  SCAN_IGNORE_UNREADABLE,  // the ignore file cannot be read
  SCAN_IGNORE_NOT_A_FILE,  // a folder, a FIFO, a socket or a device bears its name
};

// Finds the files of the working folder, passing over those that a pattern
// of the ignore file names (one a line; empty lines and lines that begin
// with "#" hold none): they are neither found nor left out. Texts whose
// paths differ only in the case of their letters would write one variable
// file: they are left out together, in one LeftOut. Returns a ScanResult;
// for any but SCAN_DONE, |*error| is the system's reason, or 0.
ScanResult scan_working_folder(const DiskCalls* disk, Scan* scan, int* error);

// |path| with the letters A to Z in lower case: two paths that fold alike
// name one file where the case of letters does not count (Windows, a FAT
// drive) and one variable on the calculator.
std::string folded(const std::string& path);

#endif  // UPDATE_SCAN_H
