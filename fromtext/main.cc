/*
 * Hands plovane's name and help text, with plovane_run, to converter_main along with the command
 * line, and returns whatever converter_main returns.
 */
#include "converter_main.h"
#include "plovane.h"

static const ProgramDescription plovane = {
    "plovane",
    "Turns every *.txt file of every sub-folder of the working folder into a .89t file in\n"
    "the working folder (notes/todo.txt becomes notes.todo.89t), after listing the\n"
    "sub-folders into dirlist.txt.\n",
    0, ""};

int main(int argc, char** argv) { return converter_main(argc, argv, &plovane, plovane_run); }
