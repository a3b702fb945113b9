#include "kestrin.h"
#include "options.h"
#include "settings.h"

static const ProgramDescription kestrin = {
    "kestrin",
    "Converts exactly the files that the change list files.lst of the working folder names,\n"
    "each in the direction of its entry letter (t: a text, s: a variable file), then empties\n"
    "the list and prints a summary. An update script writes the list.\n",
    0, ""};

int main(int argc, char** argv) {
  ProgramOptions options;
  int outcome = read_options(argc, argv, &kestrin, &options);
  if (outcome != OPTIONS_RUN) return outcome;
  if (use_folder_settings() != SETTINGS_READ) return OPTIONS_WRONG;
  return kestrin_run();
}
