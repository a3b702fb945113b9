/*
 * Runs kestrin by handing the command line, the description below and kestrin_run to
 * converter_main, and returns whatever status that call gives.
 */
#include "converter_main.h"
#include "kestrin.h"

static const ProgramDescription kestrin = {
    "kestrin",
    "Converts exactly the files that the change list files.lst of the working folder names,\n"
    "each in the direction of its entry letter (t: a text, s: a variable file), then empties\n"
    "the list and prints a summary. An update script writes the list.\n",
    0, ""};

int main(int argc, char** argv) { return converter_main(argc, argv, &kestrin, kestrin_run); }
