// The calculator's character table, the character mode of the conversions,
// and the reading of UTF-8 characters into calculator codes.
#include "charset.h"

#include <string.h>

#include "convert.h"

static int mode_in_use = CALCULATOR_BYTES;

void set_character_mode(int mode) { mode_in_use = mode; }
int character_mode() { return mode_in_use; }

// What the TI-89 shows for each code, from its manual's table of character
// codes and its own character screen. Where the calculator draws a picture
// that Unicode has no exact character for, the nearest is taken; the
// entries marked "not sure" are those whose picture we could not check
// against a calculator. Every entry differs from every other, so that a
// text goes there and back unchanged.
// clang-format off
const char* const calculator_characters[256] = {
    // 0: the text end. 1 to 8: small pictures; not sure which, so the
    // Unicode pictures of the control codes stand for them.
    "", "\u2401", "\u2402", "\u2403", "\u2404", "\u2405", "\u2406", "\u2407",
    // 8 as above; 9 tab, 10 line end, 11 the arrow that bends up, 12 page
    // break, 13 line end, 14 command mark and 15 print mark keep their
    // meaning.
    "\u2408", "\t", "\n", "\u2934", "\f", "\r", "\x0E", "\x0F",
    // 16 a square, 17 to 20 small pointers left, right, up and down, 21 the
    // arrow left.
    "\u25A0", "\u25C2", "\u25B8", "\u25B4", "\u25BE", "\u2190",
    // 22: the store arrow. 23 and 24 the arrows up and down. 25 to 27: not
    // sure (pointers and an arrow).
    "\u2192", "\u2191", "\u2193", "\u25C4", "\u25BA", "\u21E7",
    // 28 to 31: union, intersection, subset, element of.
    "\u222A", "\u2229", "\u2282", "\u2208",
    // 32 to 126: ASCII.
    " ", "!", "\"", "#", "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~",
    // 127: the diamond of the diamond key; not sure.
    "\u25C6",
    // 128 to 148: Greek letters.
    "\u03B1", "\u03B2", "\u0393", "\u03B3", "\u0394", "\u03B4", "\u03B5", "\u03B6",
    "\u03B8", "\u03BB", "\u03BE", "\u03A0", "\u03C0", "\u03C1", "\u03A3", "\u03C3",
    "\u03C4", "\u03C6", "\u03C8", "\u03A9", "\u03C9",
    // 149 the exponent E, 150 the number e, 151 the imaginary i (not sure
    // which Unicode i is best), 152 the radian r, 153 the transpose T.
    "\u1D07", "\u212F", "\u2148", "\u02B3", "\u1D40",
    // 154 x bar and 155 y bar: a letter and a combining macron.
    "x\u0304", "y\u0304",
    // 156 to 159: less or equal, not equal, greater or equal, angle.
    "\u2264", "\u2260", "\u2265", "\u2220",
    // 160 to 191: Latin-1, but for 160 the ellipsis, 168 the square root,
    // 173 the negative sign, 180 the inverse (not sure: superscript minus
    // one), 184 (not sure: superscript plus), 188 to 190 the partial
    // derivative, the integral and infinity.
    "\u2026", "\u00A1", "\u00A2", "\u00A3", "\u00A4", "\u00A5", "\u00A6", "\u00A7",
    "\u221A", "\u00A9", "\u00AA", "\u00AB", "\u00AC", "\u2212", "\u00AE", "\u00AF",
    "\u00B0", "\u00B1", "\u00B2", "\u00B3", "\u207B\u00B9", "\u00B5", "\u00B6", "\u00B7",
    "\u207A", "\u00B9", "\u00BA", "\u00BB", "\u2202", "\u222B", "\u221E", "\u00BF",
    // 192 to 255: Latin-1.
    "\u00C0", "\u00C1", "\u00C2", "\u00C3", "\u00C4", "\u00C5", "\u00C6", "\u00C7",
    "\u00C8", "\u00C9", "\u00CA", "\u00CB", "\u00CC", "\u00CD", "\u00CE", "\u00CF",
    "\u00D0", "\u00D1", "\u00D2", "\u00D3", "\u00D4", "\u00D5", "\u00D6", "\u00D7",
    "\u00D8", "\u00D9", "\u00DA", "\u00DB", "\u00DC", "\u00DD", "\u00DE", "\u00DF",
    "\u00E0", "\u00E1", "\u00E2", "\u00E3", "\u00E4", "\u00E5", "\u00E6", "\u00E7",
    "\u00E8", "\u00E9", "\u00EA", "\u00EB", "\u00EC", "\u00ED", "\u00EE", "\u00EF",
    "\u00F0", "\u00F1", "\u00F2", "\u00F3", "\u00F4", "\u00F5", "\u00F6", "\u00F7",
    "\u00F8", "\u00F9", "\u00FA", "\u00FB", "\u00FC", "\u00FD", "\u00FE", "\u00FF",
};
// clang-format on

// ---- UTF-8 -----------------------------------------------------------------

// Decodes the UTF-8 character at |at|. Returns its length (1 to 4) with the
// character in |*code_point|; 0 when the bytes are no UTF-8 character (a
// stray or overlong form, a surrogate, beyond U+10FFFF); -1 when |end| comes
// first inside a character that may still be whole.
static int decode_utf8(const unsigned char* at, const unsigned char* end,
                       unsigned long* code_point) {
  unsigned long first = at[0];
  if (first < 0x80) {
    *code_point = first;
    return 1;
  }
  int length;
  unsigned long smallest;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, smallest = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, smallest = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, smallest = 0x10000;
  } else {
    return 0;
  }
  unsigned long value = first & (0x3F >> (length - 1));
  for (int index = 1; index < length; ++index) {
    if (at + index >= end) return -1;
    if ((at[index] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (at[index] & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

// ---- From characters to codes ----------------------------------------------

// Other characters that stand for a code when a text is read: spellings
// of the same picture that editors and fonts offer. A code is always
// written as the table's own character.
static const struct {
  unsigned long character;
  unsigned char code;
} other_spellings[] = {
    {0x25FE, 16},  // the medium small square
    {0x25C0, 25},  // the pointer left
    {0x25B6, 26},  // the pointer right
    {0x2B06, 27},  // the arrow up
};
static const int other_spelling_count = (int)(sizeof other_spellings / sizeof other_spellings[0]);

// The codes beyond ASCII, sorted by the character that they show, for a
// binary search, and the other spellings among them. Made on first use from
// calculator_characters, so that the two can never disagree. The
// two-character entries are found apart.
static unsigned long sorted_characters[256 + other_spelling_count];
static unsigned char code_of_sorted[256 + other_spelling_count];
static int sorted_count = -1;

static void add_sorted(unsigned long character, int code) {
  int at = sorted_count++;
  while (at > 0 && sorted_characters[at - 1] > character) {
    sorted_characters[at] = sorted_characters[at - 1];
    code_of_sorted[at] = code_of_sorted[at - 1];
    --at;
  }
  sorted_characters[at] = character;
  code_of_sorted[at] = (unsigned char)code;
}

static void sort_characters() {
  sorted_count = 0;
  for (int code = 0; code < 256; ++code) {
    const unsigned char* text = (const unsigned char*)calculator_characters[code];
    size_t length = strlen((const char*)text);
    unsigned long character;
    if (length == 0 || text[0] < 0x80 ||
        decode_utf8(text, text + length, &character) != (int)length)
      continue;
    add_sorted(character, code);
  }
  for (int at = 0; at < other_spelling_count; ++at)
    add_sorted(other_spellings[at].character, other_spellings[at].code);
}

// The code that shows |character| alone, or -1.
static int code_of(unsigned long character) {
  if (sorted_count < 0) sort_characters();
  int low = 0, high = sorted_count;
  while (low < high) {
    int middle = (low + high) / 2;
    if (sorted_characters[middle] < character)
      low = middle + 1;
    else
      high = middle;
  }
  return low < sorted_count && sorted_characters[low] == character ? code_of_sorted[low] : -1;
}

// The ASCII bytes that are calculator characters of their own: the
// printable ones, and the control bytes that the line rules use. Not 0,
// which ends a calculator's text: a text holding it would be cut there.
static int is_ascii_character(int byte) {
  return (byte >= 32 && byte <= 126) || byte == 9 || byte == 10 || byte == 12 || byte == 13 ||
         byte == 14 || byte == 15;
}

static const unsigned long superscript_minus = 0x207B;
static const unsigned long superscript_one = 0xB9;
static const int code_of_inverse = 180;  // superscript minus and one

int read_calculator_character(const unsigned char* at, const unsigned char* end, int* code,
                              int* length, unsigned long* code_point) {
  if (*at < 0x80) {
    *length = 1;
    *code_point = *at;
    *code = *at;
    return is_ascii_character(*at) ? CHARACTER_READ : CHARACTER_NOT_SHOWN;
  }
  unsigned long character;
  int read = decode_utf8(at, end, &character);
  if (read == -1) {
    *length = (int)(end - at);
    return CHARACTER_CUT_SHORT;
  }
  if (read == 0) {
    *length = 1;
    *code_point = *at;
    return CHARACTER_NOT_UTF8;
  }
  *length = read;
  *code_point = character;
  if (character == superscript_minus) {
    unsigned long next;
    if (at + read < end && decode_utf8(at + read, end, &next) == 2 && next == superscript_one) {
      *length = read + 2;
      *code = code_of_inverse;
      return CHARACTER_READ;
    }
    return CHARACTER_NOT_SHOWN;
  }
  *code = code_of(character);
  return *code < 0 ? CHARACTER_NOT_SHOWN : CHARACTER_READ;
}

int code_of_letter_with_macron(int letter) {
  if (letter == 'x') return 154;
  if (letter == 'y') return 155;
  return -1;
}

int is_bar_over_letter(unsigned long character) { return character == 0x304 || character == 0x305; }

// ---- What a text holds -----------------------------------------------------

int text_kind_of_file(const char* path) {
  static Stream file;
  static unsigned char block[8192 + 4];
  if (stream_open(&file, path, "rb") != 0) return TEXT_UNREADABLE;
  int kind = TEXT_ASCII;
  int carried = 0;
  for (;;) {
    int count = stream_read(&file, block + carried, 8192);
    const unsigned char* at = block;
    const unsigned char* end = block + carried + count;
    while (at < end) {
      if (*at < 0x80) {
        ++at;
        continue;
      }
      unsigned long character;
      int length = decode_utf8(at, end, &character);
      if (length == -1 && count > 0) break;  // the rest comes with the next block
      if (length <= 0) {
        stream_close(&file);
        return TEXT_NOT_UTF8;
      }
      kind = TEXT_UTF8_BEYOND_ASCII;
      at += length;
    }
    carried = (int)(end - at);
    memmove(block, at, (size_t)carried);
    if (count == 0) break;
  }
  stream_close(&file);
  return file.read_failed ? TEXT_UNREADABLE : kind;
}
