// The conversion library: the layout of a calculator variable file, the two
// conversions between PC text files and variable files, and the line reader
// of the list files.
#ifndef CONVERT_CONVERT_H
#define CONVERT_CONVERT_H

#include "platform.h"

// ---- Results ---------------------------------------------------------------

// What a conversion returns. Results 1 and 2 skip the file in hand; -1 means
// a box has been shown and the caller converts nothing more.
typedef int ConversionResult;
enum {
  CONVERTED = 0,
  SKIPPED_PROGRAM_BESIDE = 1,  // text_to_var: stem.89p lies beside the text
  SKIPPED_REFUSED = 2,         // a name or a text the calculator cannot take
  CONVERSION_FATAL = -1,
};

// ---- Variable file layout --------------------------------------------------
// A .89t file with a text area of n bytes is n + 94 bytes long. Integers are
// little-endian, except the variable length, which is big-endian.

// Offset 0: the signature of the calculator model (model.h), no terminator.
const int signature_length = 8;
const unsigned char fixed_bytes[2] = {0x01, 0x00};  // offset 8
const int folder_name_offset = 10;
const int variable_name_offset = 64;
const int name_field_length = 8;  // the folder and the variable name field
const int max_name_length = 8;    // the calculator's limit on both names
const int comment_offset = 18;
const int comment_field_length = 40;
const char comment_text[] = "Text file converted by Plovane";
const unsigned char entry_count[2] = {0x01, 0x00};  // offset 58
const long data_offset_value = 82;                  // stored at offset 60
const unsigned char text_type_byte = 0x0B;          // offset 72
const int file_size_offset = 76;
const unsigned char data_mark[2] = {0xA5, 0x5A};  // offset 80
const int variable_length_offset = 86;
const unsigned char cursor_bytes[2] = {0x00, 0x01};  // offset 88
const int first_text_offset = 90;
const unsigned char text_end_byte = 0x00;
const unsigned char end_byte = 0xE0;
const int end_bytes_and_checksum_length = 4;  // text end, end byte, checksum
const int line_end = 13;

// The number of |width| bytes (at most 4) at |at|, low byte first, as the
// size fields, the checksum and a group's offsets are stored.
inline unsigned long read_little_endian(const unsigned char* at, int width) {
  unsigned long value = 0;
  for (int byte = width - 1; byte >= 0; --byte) value = value * 256 + at[byte];
  return value;
}

const int marker_ordinary = 0x20;
const int marker_page_break = 0x0C;
const int marker_command = 0x43;  // "C"
const int marker_print = 0x50;    // "P"
// The variable length (n + 4) is 16 bits wide.
const long max_text_area_length = 65531;

// ---- Conversion work area --------------------------------------------------
// Shared by the two conversions, which therefore never run at the same time.
// Nothing that one call leaves here is read by a later call.

const int work_buffer_size = 512;
const int folder_buffer_size = 128;
extern Stream input_file;
extern Stream output_file;
extern char name_buffer[work_buffer_size];
extern char message_buffer[work_buffer_size];
extern char folder_buffer[folder_buffer_size];
// A file passes through these a block at a time, never whole: the input as
// read, the output as converted. A converted block is at most twice as long
// as the block it came from.
const int block_size = 32768;
extern unsigned char input_block[block_size];
extern unsigned char output_block[2 * block_size];

// Why the last conversion did not convert, in words that follow the file's path
// ("holds the character U+20AC on line 3, which the TI-89 can't show"); empty after
// one that converted. Set wherever a conversion shows a box.
extern char conversion_problem[work_buffer_size];

// Formats into |buffer| like snprintf, cutting the text short where it does
// not fit. Returns the length that the whole text would have.
int format_bounded(char* buffer, int size, const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Puts the strings |first| to |fourth| (null ones left out) one after the
// other into |buffer|, as format_bounded with "%s%s%s%s" would, cutting the
// whole short where it does not fit, without the cost of a format: the names
// of every file converted are built here. Returns the length that the whole
// would have.
int join_bounded(char* buffer, int size, const char* first, const char* second = nullptr,
                 const char* third = nullptr, const char* fourth = nullptr);

// ---- Conversions -----------------------------------------------------------

// Converts the text file |file_name| of the current directory, which stands
// for the calculator folder |folder|, into "folder.stem.89t" in the starting
// directory that remember_start_dir saw, replacing an old file of that name
// only once the new one is written whole; its extension and signature are
// those of the calculator model (model.h). Returns 0 when converted; 1 when
// stem.89p (the model's program) lies beside it; 2 when a name or the text
// is too long (after a complaint box); -1 after an error box (the old file
// unchanged), among them a text that could not be read whole.
ConversionResult text_to_var(const char* folder, const char* file_name);

// What a conversion that writes nothing found.
enum TextAreaRead {
  TEXT_AREA_READ,        // every block went to the sink
  TEXT_AREA_UNREADABLE,  // the file cannot be opened, or a read of it failed
  TEXT_AREA_REFUSED,     // the file holds what the conversion refuses
  TEXT_AREA_STOPPED,     // the sink asked to stop
};

// Receives the next |count| bytes of a conversion's output; returns 0 to go
// on, or any other value to stop.
typedef int (*TextAreaSink)(void* context, const unsigned char* bytes, int count);

// Converts the text |file_name| of the sub-folder |folder| of the current
// directory as text_to_var would, in the current character mode, and hands
// every byte of the variable file that it would write (header, text area,
// end and checksum) block by block to |sink|, writing nothing and showing no
// box. Uses the conversion work area. Returns TEXT_AREA_READ;
// TEXT_AREA_REFUSED when text_to_var would refuse the text (its names, its
// length, its characters), for its length and characters with what
// text_to_var would say of them in conversion_problem; TEXT_AREA_UNREADABLE
// when it cannot be read or changed while it was read; TEXT_AREA_STOPPED
// when the sink said so.
TextAreaRead variable_file_of(const char* folder, const char* file_name, TextAreaSink sink,
                              void* context);

// Converts the variable file |path| as var_to_text would, in the current
// character mode, and hands every byte of the text file that it would write
// (CR LF line ends, and the notice of a program) block by block to |sink|,
// writing nothing and showing no box. Uses the conversion work area.
// Returns TEXT_AREA_READ; TEXT_AREA_REFUSED when var_to_text would refuse
// the file (its recorded folder, its name); TEXT_AREA_UNREADABLE when it
// cannot be read; TEXT_AREA_STOPPED when the sink said so.
TextAreaRead text_of_variable_file(const char* path, TextAreaSink sink, void* context);

// Converts the variable file |path| (a .89t or .89p file) into
// "folder/name.txt", where folder is the one the file records, making the
// folder when nothing of that name exists, and replacing an old text only
// once the new one is written whole. Returns 0 when converted; 2 when the
// recorded folder could not name a folder of texts here (check_folder_name)
// or the name would put the text anywhere but in that folder (after a box);
// -1 after an error box (the old text unchanged), among them a variable file
// that could not be read whole.
ConversionResult var_to_text(const char* path);

// Converts the variable file |path| as var_to_text does, but into the text
// file |text_path| ("folder" and a separator, then the name), which the
// caller pairs with it: kestrin-update writes into the very text that it
// found (notes/TODO.TXT for notes.TODO.89t); null names the text as
// var_to_text does. The recorded folder is checked all the same. Returns as
// var_to_text does.
ConversionResult var_to_text_into(const char* path, const char* text_path);

// Converts the variable whose data (a single file's bytes from offset 82 on:
// 4 zero bytes, the length, the variable and its checksum) lies at the
// position of the open input_file, |data_size| bytes, reading none after
// them, into the text name_buffer (its folder there), exactly as var_to_text
// converts a single file of that data whose name ends in |kind_letter|.
// Closes input_file. |path| names the file in messages. Returns 0, or -1
// after an error box (a read that failed among them).
ConversionResult data_block_to_text(const char* path, long data_size, int kind_letter);

// Converts the same data as data_block_to_text does, but hands every byte of
// the text file that it would write block by block to |sink|, as
// text_of_variable_file does, writing nothing and showing no box. Closes
// input_file. Returns TEXT_AREA_READ; TEXT_AREA_UNREADABLE when a read
// failed; TEXT_AREA_STOPPED when the sink said so.
TextAreaRead text_of_data_block(long data_size, int kind_letter, TextAreaSink sink, void* context);

// Takes the folder name that a variable file records from the first |count|
// bytes of the file in |header|: up to 8 bytes from offset 10, ended early by
// a NUL or by the end of the bytes. |folder| holds max_name_length + 1 bytes.
void recorded_folder(const unsigned char* header, int count, char* folder);

// How var_to_text names its text file: "folder", |separator|, then the name
// part of |path| (the whole path when it has one dot, else all after the
// first dot) with its last three characters turned into "txt".
enum TextPathResult {
  TEXT_PATH_BUILT = 0,
  TEXT_PATH_NO_EXTENSION,  // |path| has no dot
  TEXT_PATH_TOO_LONG,      // the path does not fit |size| bytes
  TEXT_PATH_NOT_IN_FOLDER  // a folder part in the name part, or one too short
};
int text_path_of(const char* path, const char* folder, char separator, char* text_path, int size);

// Reads the next non-empty line of |stream| into |buffer| (at least limit + 1
// bytes, always terminated). Returns 1 when a line end or |limit| characters
// ended the line, 0 when the stream ended first (the buffer may still hold a
// last line).
int read_line(Stream* stream, char* buffer, int limit);

// Returns 1 when |name| can be used as the name of a folder of the working
// folder: not empty, not "." or "..", free of / \ : * ? " < > | and of
// bytes below 32, and a name that the system's calls take (system_can_name).
// Any other name could reach outside the working folder, or nowhere.
int is_usable_folder_name(const char* name);

// The length of the folder part of |path|, its last separator included; 0
// when |path| names no folder.
int folder_part_length(const char* path);

// Whether a text may become a variable file, by its names alone: the one
// rule of text_to_var, and so of plovane and kestrin, and of kestrin-update's
// search. The checks run in the order of the comments' letters; the first
// that fails is returned.
enum TextNameCheck {
  TEXT_NAMES_ACCEPTED = 0,
  TEXT_STEM_TOO_LONG,         // a: the name before its last dot has more than 8 characters
  TEXT_STEM_HAS_FOLDER_PART,  // b: ... or holds a separator of folders
  TEXT_FOLDER_TOO_LONG,       // d: the folder name has more than 8 characters
  TEXT_FOLDER_UNUSABLE,       // e: ... or fails is_usable_folder_name
  TEXT_FOLDER_HIDDEN,         // c: ... begins with a dot (.git), and is usable otherwise
  TEXT_FOLDER_HAS_DOT,        // f: ... holds a dot, which would end it in the variable
                              //    file's name (my.notes.todo.89t)
};

// Checks the folder name alone (the checks c to f): the rule too for the
// folder that a variable file records. Returns a TextNameCheck.
int check_folder_name(const char* folder);

// Checks the text |file_name| (it has a dot) of the sub-folder |folder|.
// Returns a TextNameCheck.
int check_text_names(const char* folder, const char* file_name);

#endif  // CONVERT_CONVERT_H
