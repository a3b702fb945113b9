#include "options.h"
#include "settings.h"
#include "zembrik.h"

static const ProgramDescription zembrik = {
    "zembrik",
    "Turns every .89t file, then every .89p file, of the working folder into a text file in\n"
    "the sub-folder named after the calculator folder that the file records.\n",
    0, ""};

int main(int argc, char** argv) {
  ProgramOptions options;
  int outcome = read_options(argc, argv, &zembrik, &options);
  if (outcome != OPTIONS_RUN) return outcome;
  if (use_folder_settings() != SETTINGS_READ) return OPTIONS_WRONG;
  return zembrik_run();
}
