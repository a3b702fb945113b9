// The calculator's character table, checked for what the conversions rely
// on, and compared as a whole with the table written out here a second
// time, as code points.
#include "charset.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "test_support.h"

namespace {

// The code points of a UTF-8 text as "03B1", joined by "+"; "-" for none.
std::string code_points(const std::string& text) {
  std::string result;
  for (size_t at = 0; at < text.size();) {
    unsigned char first = (unsigned char)text[at];
    int length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    unsigned long value = length == 1 ? first : first & (0x3F >> (length - 1));
    for (int index = 1; index < length; ++index)
      value = (value << 6) | ((unsigned char)text[at + index] & 0x3F);
    char hex[16];
    snprintf(hex, sizeof hex, "%04lX", value);
    result += (result.empty() ? "" : "+") + std::string(hex);
    at += (size_t)length;
  }
  return result.empty() ? "-" : result;
}

TEST(CalculatorCharacters, TheWholeTable) {
  // Eight codes a line, 0 to 255.
  const std::string expected =
      "- 2401 2402 2403 2404 2405 2406 2407\n"
      "2408 0009 000A 2934 000C 000D 000E 000F\n"
      "25A0 25C2 25B8 25B4 25BE 2190 2192 2191\n"
      "2193 25C4 25BA 21E7 222A 2229 2282 2208\n"
      "0020 0021 0022 0023 0024 0025 0026 0027\n"
      "0028 0029 002A 002B 002C 002D 002E 002F\n"
      "0030 0031 0032 0033 0034 0035 0036 0037\n"
      "0038 0039 003A 003B 003C 003D 003E 003F\n"
      "0040 0041 0042 0043 0044 0045 0046 0047\n"
      "0048 0049 004A 004B 004C 004D 004E 004F\n"
      "0050 0051 0052 0053 0054 0055 0056 0057\n"
      "0058 0059 005A 005B 005C 005D 005E 005F\n"
      "0060 0061 0062 0063 0064 0065 0066 0067\n"
      "0068 0069 006A 006B 006C 006D 006E 006F\n"
      "0070 0071 0072 0073 0074 0075 0076 0077\n"
      "0078 0079 007A 007B 007C 007D 007E 25C6\n"
      "03B1 03B2 0393 03B3 0394 03B4 03B5 03B6\n"
      "03B8 03BB 03BE 03A0 03C0 03C1 03A3 03C3\n"
      "03C4 03C6 03C8 03A9 03C9 1D07 212F 2148\n"
      "02B3 1D40 0078+0304 0079+0304 2264 2260 2265 2220\n"
      "2026 00A1 00A2 00A3 00A4 00A5 00A6 00A7\n"
      "221A 00A9 00AA 00AB 00AC 2212 00AE 00AF\n"
      "00B0 00B1 00B2 00B3 207B+00B9 00B5 00B6 00B7\n"
      "207A 00B9 00BA 00BB 2202 222B 221E 00BF\n"
      "00C0 00C1 00C2 00C3 00C4 00C5 00C6 00C7\n"
      "00C8 00C9 00CA 00CB 00CC 00CD 00CE 00CF\n"
      "00D0 00D1 00D2 00D3 00D4 00D5 00D6 00D7\n"
      "00D8 00D9 00DA 00DB 00DC 00DD 00DE 00DF\n"
      "00E0 00E1 00E2 00E3 00E4 00E5 00E6 00E7\n"
      "00E8 00E9 00EA 00EB 00EC 00ED 00EE 00EF\n"
      "00F0 00F1 00F2 00F3 00F4 00F5 00F6 00F7\n"
      "00F8 00F9 00FA 00FB 00FC 00FD 00FE 00FF\n";
  std::string table;
  for (int code = 0; code < 256; ++code) {
    ASSERT_NE(calculator_characters[code], nullptr) << code;
    table += code_points(calculator_characters[code]) + (code % 8 == 7 ? "\n" : " ");
  }
  EXPECT_EQ(table, expected);
}

TEST(CalculatorCharacters, EveryCodeShowsACharacterOfItsOwn) {
  std::set<std::string> seen;
  for (int code = 0; code < 256; ++code) {
    EXPECT_TRUE(seen.insert(calculator_characters[code]).second) << code;
    if (code >= 32 && code <= 126) {
      EXPECT_EQ(calculator_characters[code], std::string(1, (char)code)) << code;
    }
  }
}

TEST(CalculatorCharacters, TheLineRulesKeepTheirBytes) {
  const struct {
    int code;
    std::string text;
  } kept[] = {{0, ""}, {9, "\t"}, {10, "\n"}, {12, "\f"}, {13, "\r"}, {14, "\x0e"}, {15, "\x0f"}};
  for (auto& k : kept) EXPECT_EQ(calculator_characters[k.code], k.text) << k.code;
  // Every other control byte, and 26 that ends a text on the PC, is shown
  // as a character beyond ASCII, so that it comes back.
  for (int code = 1; code < 32; ++code) {
    if (code == 9 || code == 10 || code == 12 || code == 13 || code == 14 || code == 15) continue;
    EXPECT_GE((unsigned char)calculator_characters[code][0], 0x80) << code;
  }
}

TEST(CalculatorCharacters, AgreeWithTheSpelledOutCodes) {
  // The seven codes that the calculator mode spells out in ASCII.
  const struct {
    int code;
    const char* spelled;
    const char* character;
  } spelled[] = {{173, "-", "\u2212"},   {140, "PI", "\u03C0"}, {157, "!=", "\u2260"},
                 {22, "->", "\u2192"},   {156, "<=", "\u2264"}, {158, ">=", "\u2265"},
                 {168, "sqrt", "\u221A"}};
  for (auto& s : spelled) EXPECT_STREQ(calculator_characters[s.code], s.character) << s.spelled;
}

TEST(CalculatorCharacters, EachCharacterReadsBackAsItsCode) {
  for (int code = 1; code < 256; ++code) {
    const unsigned char* text = (const unsigned char*)calculator_characters[code];
    const unsigned char* end = text + strlen(calculator_characters[code]);
    int read_code = -1, length = 0;
    unsigned long character = 0;
    int read = read_calculator_character(text, end, &read_code, &length, &character);
    if (code == 154 || code == 155) {
      // A letter, then its macron: the letter reads as itself, the macron
      // turns it into the code.
      EXPECT_EQ(read_code, text[0]) << code;
      EXPECT_EQ(code_of_letter_with_macron(text[0]), code);
      continue;
    }
    EXPECT_EQ(read, CHARACTER_READ) << code;
    EXPECT_EQ(read_code, code) << code;
    EXPECT_EQ(text + length, end) << code;
  }
}

// Other spellings of the same pictures read as their codes; the table's
// own character is what the codes are written as.
TEST(CalculatorCharacters, OtherSpellingsReadAsTheirCodes) {
  const struct {
    std::string text;
    int code;
  } spellings[] = {{"\u25FE", 16}, {"\u25C0", 25}, {"\u25B6", 26}, {"\u2B06", 27}};
  for (auto& s : spellings) {
    const unsigned char* at = (const unsigned char*)s.text.data();
    int code = -1, length = 0;
    unsigned long character = 0;
    EXPECT_EQ(read_calculator_character(at, at + s.text.size(), &code, &length, &character),
              CHARACTER_READ)
        << s.code;
    EXPECT_EQ(code, s.code);
    EXPECT_EQ(length, (int)s.text.size());
    EXPECT_NE(calculator_characters[s.code], s.text) << s.code;
  }
  // x and y take the overline as they take the macron.
  EXPECT_TRUE(is_bar_over_letter(0x304));
  EXPECT_TRUE(is_bar_over_letter(0x305));
  EXPECT_FALSE(is_bar_over_letter(0x306));
}

TEST(CalculatorCharacters, ReadingRefusesWhatIsNoCharacterOfTheCalculator) {
  const struct {
    std::string bytes;
    int read;
    unsigned long character;  // the character, or the bad byte
  } cases[] = {
      {"\u20AC", CHARACTER_NOT_SHOWN, 0x20AC},         // the euro sign
      {"\U0001F600", CHARACTER_NOT_SHOWN, 0x1F600},    // an emoji
      {"\u0304", CHARACTER_NOT_SHOWN, 0x304},          // a macron alone
      {"\u207B", CHARACTER_NOT_SHOWN, 0x207B},         // the minus of the inverse alone
      {"\u207B2", CHARACTER_NOT_SHOWN, 0x207B},        //
      {"\x01", CHARACTER_NOT_SHOWN, 1},                // shown as a picture, not as itself
      {"\x7f", CHARACTER_NOT_SHOWN, 0x7F},             //
      {"\xef\xbb\xbf", CHARACTER_NOT_SHOWN, 0xFEFF},   // a byte-order mark inside a text
      {std::string(1, '\0'), CHARACTER_NOT_SHOWN, 0},  // the calculator's end of a text
      {"\xe9t", CHARACTER_NOT_UTF8, 0xE9},             // Latin-1
      {"\x80", CHARACTER_NOT_UTF8, 0x80},              // a stray continuation byte
      {"\xc0\xaf", CHARACTER_NOT_UTF8, 0xC0},          // an overlong form
      {"\xe0\x80\xaf", CHARACTER_NOT_UTF8, 0xE0},      //
      {"\xed\xa0\x80", CHARACTER_NOT_UTF8, 0xED},      // a surrogate
      {"\xf4\x90\x80\x80", CHARACTER_NOT_UTF8, 0xF4},  // beyond U+10FFFF
      {"\xc3(", CHARACTER_NOT_UTF8, 0xC3},             // a character cut short
      {"\xe2\x89", CHARACTER_CUT_SHORT, 0},            // at the end of the bytes
  };
  for (auto& c : cases) {
    int code = -1, length = 0;
    unsigned long character = 0;
    const unsigned char* at = (const unsigned char*)c.bytes.data();
    EXPECT_EQ(read_calculator_character(at, at + c.bytes.size(), &code, &length, &character),
              c.read)
        << code_points(c.bytes);
    if (c.read != CHARACTER_CUT_SHORT) {
      EXPECT_EQ(character, c.character) << code_points(c.bytes);
    }
  }
}

class TextKinds : public ScratchTest {};

TEST_F(TextKinds, TellsAsciiUtf8AndOtherBytesApart) {
  const struct {
    std::string text;
    int kind;
  } cases[] = {
      {"", TEXT_ASCII},
      {"plain\r\n\tascii\x01\n", TEXT_ASCII},
      {"caf\u00e9\n", TEXT_UTF8_BEYOND_ASCII},
      {"\xef\xbb\xbfmark", TEXT_UTF8_BEYOND_ASCII},
      {std::string(8191, 'a') + "\u2264 across a block", TEXT_UTF8_BEYOND_ASCII},
      {"caf\xe9\n", TEXT_NOT_UTF8},
      {"cut \xe2\x89", TEXT_NOT_UTF8},
  };
  for (auto& c : cases) {
    write_file("t.txt", c.text);
    EXPECT_EQ(text_kind_of_file("t.txt"), c.kind) << c.text;
  }
  EXPECT_EQ(text_kind_of_file("missing.txt"), TEXT_UNREADABLE);
}

}  // namespace
