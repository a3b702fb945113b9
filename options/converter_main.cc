// The entry of the three converters; see converter_main.h.
#include "converter_main.h"

#include "platform.h"
#include "settings.h"

int converter_main(int argc, char** argv, const ProgramDescription* program, int (*run)()) {
  const char* const* words = command_line_words(&argc, argv);
  ProgramOptions options;
  int outcome = read_options(argc, words, program, &options);
  if (outcome != OPTIONS_RUN) return outcome;
  // Settings are read only after the options, so any -C folders are already entered and
  // ti89sync.ini comes from the last one.
  if (use_folder_settings() != SETTINGS_READ) return OPTIONS_WRONG;
  return run();
}
