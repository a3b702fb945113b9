/*
 * Gets the command line as words from the platform and exits with update_run's result.
 */
#include "platform.h"
#include "update.h"

int main(int argc, char** argv) {
  const char* const* words = command_line_words(&argc, argv);
  return update_run(argc, words);
}
