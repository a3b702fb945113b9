#include "options.h"
#include "plovane.h"
#include "settings.h"

static const ProgramDescription plovane = {
    "plovane",
    "Turns every *.txt file of every sub-folder of the working folder into a .89t file in\n"
    "the working folder (notes/todo.txt becomes notes.todo.89t), after listing the\n"
    "sub-folders into dirlist.txt.\n",
    0, ""};

int main(int argc, char** argv) {
  ProgramOptions options;
  int outcome = read_options(argc, argv, &plovane, &options);
  if (outcome != OPTIONS_RUN) return outcome;
  if (use_folder_settings() != SETTINGS_READ) return OPTIONS_WRONG;
  return plovane_run();
}
