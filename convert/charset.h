// The calculator's characters: what each of its 256 character codes shows,
// as Unicode, and the character mode in which the conversions run.
#ifndef CONVERT_CHARSET_H
#define CONVERT_CHARSET_H

// How the conversions treat the characters of a PC text.
enum CharacterMode {
  // Bytes pass as they are; seven calculator codes are spelled out in ASCII
  // on the way to the PC ("->", "<=", "PI", ...).
  CALCULATOR_BYTES = 0,
  // The PC text is UTF-8: each character is stored as the calculator code
  // that shows it, and each code is written as its character.
  UTF8_CHARACTERS = 1,
};

// The mode of every conversion from now on; a program sets it once, from
// the settings of its working folder, before it converts anything.
void set_character_mode(int mode);
int character_mode();

// What each calculator code shows, as UTF-8 (one character, or a letter and
// a combining mark). Code 0 ends a text and has the empty string; the codes
// that the line rules give a meaning (9 tab, 10 and 13 line ends, 12 page
// break, 14 command and 15 print marks) stand for themselves.
extern const char* const calculator_characters[256];

// What reading one character of UTF-8 text found.
enum CharacterRead {
  CHARACTER_READ = 0,   // |*code| is the calculator code of the character
  CHARACTER_NOT_UTF8,   // the bytes are no UTF-8 character
  CHARACTER_NOT_SHOWN,  // a character that the calculator cannot show
  CHARACTER_CUT_SHORT,  // the bytes end inside the character
};

// Reads the character that starts at |at| (before |end|) and finds the
// calculator code that shows it (by the table, or by another spelling of
// the same picture). Returns a CharacterRead; |*length| is the
// number of bytes read (the bad byte alone when not UTF-8) and |*code_point|
// the character read (for CHARACTER_NOT_SHOWN).
int read_calculator_character(const unsigned char* at, const unsigned char* end, int* code,
                              int* length, unsigned long* code_point);

// The calculator code of a combining macron (U+0304, the bytes 0xCC 0x84)
// written after |letter|: x̄ and ȳ are codes of their own. Returns the code,
// or -1 when the letter takes no macron.
int code_of_letter_with_macron(int letter);

// Whether |character| is a combining mark that makes x and y the codes of
// code_of_letter_with_macron: the macron, as the table writes it, or the
// overline U+0305 (the bytes 0xCC 0x85), which reads the same.
int is_bar_over_letter(unsigned long character);

// What a text file holds, as far as its characters go.
enum TextKind {
  TEXT_ASCII = 0,          // bytes below 128 only
  TEXT_UTF8_BEYOND_ASCII,  // valid UTF-8 with characters beyond ASCII
  TEXT_NOT_UTF8,           // bytes that are no UTF-8
  TEXT_UNREADABLE,         // it cannot be opened, or a read of it failed
};

// Reads the file |path| through and returns a TextKind.
int text_kind_of_file(const char* path);

#endif  // CONVERT_CHARSET_H
