// The entry of the three converters: their command line first, then the
// settings of the working folder, then the run, so that no converter touches
// a file before both were read.
#ifndef OPTIONS_CONVERTER_MAIN_H
#define OPTIONS_CONVERTER_MAIN_H

#include "options.h"

// Reads the options of |program| from the command line that main got as
// |argc| and |argv| (command_line_words, then read_options), then the
// settings of the working folder (use_folder_settings), then calls |run|.
// Returns the exit status: |run|'s, that of an answered or wrong option, or
// OPTIONS_WRONG for wrong settings.
int converter_main(int argc, char** argv, const ProgramDescription* program, int (*run)());

#endif  // OPTIONS_CONVERTER_MAIN_H
