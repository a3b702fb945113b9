// The entry of the three converters; see converter_main.h.
#include "converter_main.h"

#include "settings.h"

int converter_main(int argc, const char* const* argv, const ProgramDescription* program,
                   int (*run)()) {
  ProgramOptions options;
  int outcome = read_options(argc, argv, program, &options);
  if (outcome != OPTIONS_RUN) return outcome;
  if (use_folder_settings() != SETTINGS_READ) return OPTIONS_WRONG;
  return run();
}
