// Whether a file can go to its other side and come back whole: a variable
// file must be whole by its own fields (the check of every variable file
// that kestrin-update converts to a text and of every one that it writes),
// and neither side may hold a byte that would cut the other one short: a
// byte 0 ends a text on the calculator, a byte 26 ends one on the PC.
// zembrik, plovane and kestrin read their files as before, without these
// checks.
#ifndef CONVERT_WHOLE_H
#define CONVERT_WHOLE_H

#include "convert.h"

// The largest variable file: the header up to the variable length, and the
// 16-bit variable length's most bytes after it.
const long largest_variable_file = first_text_offset + 0xFFFF;
// The smallest: an empty text area, its text end, end byte and checksum.
const long smallest_variable_file = first_text_offset + end_bytes_and_checksum_length;

// What check_variable_layout found.
enum LayoutCheck {
  LAYOUT_WHOLE = 0,
  LAYOUT_NO_SIGNATURE,      // it does not begin with the signature of any model
  LAYOUT_CUT_SHORT,         // fewer bytes than its size field and its variable length say
  LAYOUT_TOO_LONG,          // more bytes than its size field and its variable length say
  LAYOUT_SIZE_FIELD_WRONG,  // its file size field disagrees with its bytes (its length agrees)
  LAYOUT_LENGTH_WRONG,      // its variable length disagrees with its bytes (its size field agrees)
  LAYOUT_END_BYTES_WRONG,   // a text variable's text end and end byte are not 0x00 0xE0
  LAYOUT_CHECKSUM_WRONG,    // its checksum disagrees with its bytes
};

struct LayoutFault {
  int check;  // a LayoutCheck
  long size;  // the file's bytes
  // What its fields say: the size (LAYOUT_CUT_SHORT, LAYOUT_TOO_LONG and
  // LAYOUT_SIZE_FIELD_WRONG; 0 for a file cut before its size field), or
  // the variable length (LAYOUT_LENGTH_WRONG).
  long said;
};

// Checks a variable file of |size| bytes, of which |bytes| holds the first
// min(size, largest_variable_file), field by field in this order: the
// signature, the sizes, the end bytes (of a text variable only: a program,
// |is_program| set, ends as its own kind of variable does), the checksum.
// Returns a LayoutCheck, which |fault| holds too.
int check_variable_layout(const unsigned char* bytes, long size, int is_program,
                          LayoutFault* fault);

// The search of a PC text for the first byte that would cut it: a byte 0,
// or a byte 26 that is not the text's very last byte (that one is the old
// end-of-file mark, which the conversions drop). A text that opens with a
// UTF-16 byte-order mark is no text of single bytes: nothing is found in
// it, and the conversions refuse it whole.
struct TextCut {
  long line;     // the line of the next byte, from 1
  long offset;   // the bytes seen
  int first;     // the first byte seen, or -1
  int utf16;     // the text opens with a UTF-16 byte-order mark
  long line_26;  // a byte 26 was the last byte seen, on this line; 0 if not
  int found;     // the byte that cuts the text, 0 or 26; -1 while none is found
  long found_line;
};

void start_text_cut(TextCut* cut);

// Goes on with the next |count| bytes of the text.
void search_text_cut(TextCut* cut, const unsigned char* bytes, long count);

// Once every byte was searched: the byte that cuts the text, 0 or 26, with
// its line in |*line|; -1 when none does.
int text_cut_found(const TextCut* cut, long* line);

// The line (from 1) of the first code in the text area of a variable file,
// whole in |bytes| (|size| bytes), that the text written from it in the
// current character mode would end at on the PC: the calculator's character
// 26, which the calculator mode writes as the byte 26 and the UTF-8 mode as
// a character. 0 when there is none.
long line_cut_on_the_pc(const unsigned char* bytes, long size);

#endif  // CONVERT_WHOLE_H
