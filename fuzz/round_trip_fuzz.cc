// Fuzz target: the UTF-8 mode, there and back.
//
// Input: one byte of choices, then the data. Bit 0 of the choices clear: the
// data is a text, which text_to_var converts in work/dir; set: the data is
// the text area of a variable file (a text end added), which var_to_text
// converts. Invariants, each worked out here a second time from the
// character table and the other spellings alone:
//   - a text is refused (one box, nothing written) exactly when it opens as
//     UTF-16, or holds a byte that is no UTF-8, a character that the
//     calculator cannot show, a byte 0 or a byte 26 before its last byte,
//     or more than 65531 bytes of text area; otherwise its variable file
//     holds each character as its code, by the line rules;
//   - a variable file's text holds each code as its character, by the line
//     rules, and comes back as the same variable file when it went in as a
//     text (unless a line opens with a space and then a tab, which the line
//     rules cannot bring back in either mode).
#include <map>
#include <string>

#include "charset.h"
#include "convert.h"
#include "fuzz_support.h"

// The code of each character of the table, by its UTF-8 bytes, and of the
// other spellings that a text may hold.
static std::map<std::string, int> codes_by_character() {
  std::map<std::string, int> codes;
  for (int code = 1; code < 256; ++code) codes[calculator_characters[code]] = code;
  codes["\u25FE"] = 16;
  codes["\u25C0"] = 25;
  codes["\u25B6"] = 26;
  codes["\u2B06"] = 27;
  codes["x\u0305"] = 154;
  codes["y\u0305"] = 155;
  return codes;
}

// The text as text_to_var reads it in the UTF-8 mode: a UTF-16 text is
// refused, a byte 26 that is the last byte is dropped, and a byte-order
// mark at the start is passed over. Then each character as its code, the
// longest that matches first, passing over every byte 13 between two
// characters. Returns false when some bytes match no character (a byte 0
// and a byte 26 match none).
static bool codes_of_text(const std::string& text, std::string* codes) {
  static const std::map<std::string, int> table = codes_by_character();
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) return false;
  std::string read = text;
  if (!read.empty() && read.back() == 26) read.pop_back();
  size_t at = read.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < read.size()) {
    if (read[at] == 13) {
      ++at;
      continue;
    }
    bool found = false;
    for (size_t length = 5; length > 0 && !found; --length) {
      auto match = table.find(read.substr(at, length));
      if (match == table.end() || at + length > read.size()) continue;
      *codes += (char)match->second;
      at += length;
      found = true;
    }
    if (!found) return false;
  }
  return true;
}

// The text for a text area by the reader's rules, each code as its
// character, every line end as 13 10.
static std::string text_of_area(const std::string& area) {
  std::string text;
  bool is_marker = true, in_indentation = false;
  for (size_t at = 0; at < area.size(); ++at) {
    unsigned char code = (unsigned char)area[at];
    if (is_marker) {
      is_marker = false;
      in_indentation = true;
      if (code == ' ' || code == 'C' || code == 'P') {
        if (code != ' ') text += code == 'C' ? '\x0E' : '\x0F';
        continue;
      }
    }
    if (code == 13) {
      text += "\r\n";
      is_marker = true;
    } else if (code == 0) {
      break;
    } else if (in_indentation && code == ' ') {
      text += '\t';
    } else {
      in_indentation = false;
      text += code == 10 ? std::string("\r\n") : std::string(calculator_characters[code]);
    }
  }
  return text;
}

static bool opens_with_space_then_tab(const std::string& text) {
  bool at_start = true, after_marker = false, space_seen = false;
  for (char byte : text) {
    if (byte == '\r') continue;
    if (byte == '\n') {
      at_start = true, after_marker = false, space_seen = false;
    } else if (at_start && !after_marker && (byte == 12 || byte == 14 || byte == 15)) {
      after_marker = true;
    } else if (at_start && byte == ' ') {
      space_seen = true;
    } else if (at_start && byte == '\t') {
      if (space_seen) return true;
    } else {
      at_start = false;
    }
  }
  return false;
}

// text_to_var on |text| as dir/t.txt. Returns the result; |*file| gets the
// variable file written, if any.
static ConversionResult convert_text(const std::string& text, std::string* file) {
  write_whole_file(work_folder() + "/dir/t.txt", text);
  check(change_dir("dir") == 0, "the text's folder can be entered");
  ConversionResult result = text_to_var("dir", "t.txt");
  check_left_clean(work_folder() + "/dir");
  check(change_dir("..") == 0, "the working folder can be entered again");
  *file = read_whole_file("dir.t.89t");
  remove_file("dir.t.89t");
  return result;
}

// var_to_text on |file| as dir.t.89t. Returns the text written.
static std::string convert_variable(const std::string& file) {
  write_whole_file("dir.t.89t", file);
  check(var_to_text("dir.t.89t") == CONVERTED, "a variable file converts");
  check_left_clean(work_folder());
  remove_file("dir.t.89t");
  return read_whole_file("dir/t.txt");
}

static void check_text(const std::string& text) {
  std::string codes, file;
  bool readable = codes_of_text(text, &codes);
  std::string area = text_area_by_line_rules(codes);
  ConversionResult result = convert_text(text, &file);
  if (!readable || area.size() > (size_t)max_text_area_length) {
    check(result == SKIPPED_REFUSED, "a text with what the calculator cannot hold is refused");
    check(boxes_shown() == 1, "a refusal shows one box");
    check(file.empty(), "a refusal writes no variable file");
    return;
  }
  check(result == CONVERTED, "a text of the calculator's characters converts");
  check(boxes_shown() == 0, "a conversion shows no box");
  check_variable_file(file);
  check(file.compare(first_text_offset, file.size() - 94, area) == 0,
        "the text area holds each character as its code, by the line rules");
  std::string back = convert_variable(file);
  check(back == text_of_area(area), "the text holds each code as its character");
  // Such a line does not come back.
  if (opens_with_space_then_tab(codes)) return;
  std::string again;
  check(convert_text(back, &again) == CONVERTED, "the text written converts again");
  check(again == file, "the variable file comes back the same");
}

static void check_variable(const std::string& area) {
  std::string header(first_text_offset, '\0');
  header.replace(0, 8, signature);
  header.replace(folder_name_offset, 3, "dir");
  std::string back = convert_variable(header + area + std::string(1, '\0'));
  check(boxes_shown() == 0, "a conversion shows no box");
  check(back == text_of_area(area), "the text holds each code as its character");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  begin_input();
  FuzzInput input = {data, size};
  int choices = take_byte(&input);
  std::string rest = take_rest(&input);
  check(make_folder("dir") == 0, "the text's folder can be made");
  check(remember_start_dir() == 0, "the working folder can be remembered");
  set_character_mode(UTF8_CHARACTERS);
  if (choices & 1)
    check_variable(rest);
  else
    check_text(rest);
  set_character_mode(CALCULATOR_BYTES);
  return 0;
}
