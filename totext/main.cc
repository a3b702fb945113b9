/*
 * Builds the zembrik program, where converter_main receives the description below and zembrik_run
 * as the conversion to carry out.
 */
#include "converter_main.h"
#include "zembrik.h"

static const ProgramDescription zembrik = {
    "zembrik",
    "Turns every .89t file, then every .89p file, of the working folder into a text file in\n"
    "the sub-folder named after the calculator folder that the file records.\n",
    0, ""};

int main(int argc, char** argv) { return converter_main(argc, argv, &zembrik, zembrik_run); }
