// Comparing a text and a variable file by their content; see agree.h.
#include "agree.h"

#include <string.h>

#include <algorithm>

#include "convert.h"
#include "group.h"
#include "platform.h"
#include "scan.h"
#include "whole.h"

// Bytes being compared with a conversion's, block by block (a TextAreaSink
// context): those of a string, or those read from |file|.
struct Comparison {
  const unsigned char* bytes;  // null: read from |file|
  Stream* file;
  long length;  // of |bytes|
  long compared;
};

// The file that a conversion is compared with, and a block of it.
static Stream compared_file;
static unsigned char compared_block[2 * block_size];

// A TextAreaSink: stops at the first block that differs.
static int compare_block(void* context, const unsigned char* bytes, int count) {
  Comparison* comparison = (Comparison*)context;
  if (comparison->bytes) {
    if (comparison->compared + count > comparison->length ||
        memcmp(comparison->bytes + comparison->compared, bytes, (size_t)count) != 0)
      return -1;
  } else {
    for (int done = 0; done < count;) {
      int wanted = std::min(count - done, (int)sizeof compared_block);
      if (stream_read(comparison->file, compared_block, wanted) != wanted ||
          memcmp(compared_block, bytes + done, (size_t)wanted) != 0)
        return -1;
      done += wanted;
    }
  }
  comparison->compared += count;
  return 0;
}

VariableCheck check_variable_file(const std::string& bytes, const std::string& text_path) {
  size_t slash = text_path.find('/');
  LayoutFault fault;
  if (slash == std::string::npos ||
      check_variable_layout((const unsigned char*)bytes.data(), (long)bytes.size(), 0, &fault) !=
          LAYOUT_WHOLE)
    return VARIABLE_DIFFERS;
  std::string folder = text_path.substr(0, slash);
  Comparison comparison{(const unsigned char*)bytes.data(), nullptr, (long)bytes.size(), 0};
  switch (
      variable_file_of(folder.c_str(), text_path.c_str() + slash + 1, compare_block, &comparison)) {
    case TEXT_AREA_READ: break;
    case TEXT_AREA_UNREADABLE: return VARIABLE_TEXT_UNREAD;
    default: return VARIABLE_DIFFERS;
  }
  return comparison.compared == comparison.length ? VARIABLE_HOLDS_TEXT : VARIABLE_DIFFERS;
}

TextAreaRead text_of_variable(const std::string& file, const FoundMember* member, TextAreaSink sink,
                              void* context) {
  return member ? text_of_member(file.c_str(), &member->place, sink, context)
                : text_of_variable_file(file.c_str(), sink, context);
}

Agreement text_agrees_with_variable(const std::string& text_path, const std::string& variable_path,
                                    const FoundMember* member) {
  if (stream_open(&compared_file, platform_path(text_path).c_str(), "rb") != 0) return SIDES_DIFFER;
  Comparison comparison{nullptr, &compared_file, 0, 0};
  TextAreaRead read = text_of_variable(variable_path, member, compare_block, &comparison);
  bool same = read == TEXT_AREA_READ && stream_read(&compared_file, compared_block, 1) == 0 &&
              !compared_file.read_failed;
  stream_close(&compared_file);
  return same ? SIDES_AGREE : SIDES_DIFFER;
}

// True when the variable file is what converting the text gives. No file
// that text_to_var writes is longer than its longest text area allows.
static bool variable_holds_text(const std::string& text_path, const std::string& variable_path) {
  const long longest = first_text_offset + max_text_area_length + end_bytes_and_checksum_length;
  if (stream_open(&compared_file, platform_path(variable_path).c_str(), "rb") != 0) return false;
  std::string bytes;
  for (int count; bytes.size() <= (size_t)longest &&
                  (count = stream_read(&compared_file, compared_block, block_size)) > 0;)
    bytes.append((const char*)compared_block, (size_t)count);
  stream_close(&compared_file);
  return bytes.size() <= (size_t)longest &&
         check_variable_file(bytes, text_path) == VARIABLE_HOLDS_TEXT;
}

Agreement sides_agree(const std::string& text_path, const std::string& variable_path,
                      const FoundMember* member) {
  // A member's single file is in memory already.
  if (member ? check_variable_file(member->file, text_path) == VARIABLE_HOLDS_TEXT
             : variable_holds_text(text_path, variable_path))
    return SIDES_AGREE;
  return text_agrees_with_variable(text_path, variable_path, member);
}
