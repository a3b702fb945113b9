// The command line of the four programs. One parser, so that every program
// takes -h, -V and -C alike, refuses what it does not know the same way, and
// never acts on a word it did not understand.
#ifndef OPTIONS_OPTIONS_H
#define OPTIONS_OPTIONS_H

// The options that a program takes beside -h, -V and -C, as bits.
enum {
  TAKES_DRY_RUN = 1,  // -n, --dry-run
  TAKES_QUIET = 2,    // -q, --quiet
  TAKES_KEEP = 4,     // --keep N
  TAKES_BACKUPS = 8,  // --list-backups [PATH], --restore PATH [RUN]
};

// What a program that takes TAKES_BACKUPS is asked to do.
enum ProgramAction {
  ACTION_RUN,           // its work
  ACTION_LIST_BACKUPS,  // list what its backup folder keeps, of |path| when given
  ACTION_RESTORE,       // put the kept version of |path| back, the one of |run| when given
};

// What a program tells the parser about itself, for its usage text.
struct ProgramDescription {
  const char* name;     // as messages show it: "zembrik"
  const char* purpose;  // the lines between the usage line and the options
  int takes;            // TAKES_... bits
  const char* closing;  // the lines after the options (exit statuses), or ""
};

// What the command line asked for, once it was read.
struct ProgramOptions {
  int dry_run;
  int quiet;
  int runs_kept;     // --keep N: N (1 or more); 0 when not given
  int action;        // a ProgramAction
  const char* path;  // the PATH of --list-backups or --restore, or null
  const char* run;   // the RUN of --restore, or null
};

// What read_options returns: OPTIONS_RUN, or the exit status of a program
// that is done.
enum OptionsOutcome {
  OPTIONS_RUN = -1,  // the program goes on with |options|
  OPTIONS_DONE = 0,  // the help or the version was printed
  OPTIONS_WRONG = 2  // a wrong argument, or a -C folder that cannot be entered
};

// Reads the command line |argv| of |argc| words (the program's name first)
// before anything else happens. The words that --list-backups and --restore
// take are those right after them that do not begin with "-" (or the value
// after "="); no other word that is no option is taken. A wrong word
// anywhere prints one line and the usage on standard error and returns
// OPTIONS_WRONG; else -h/--help prints the usage and -V/--version the
// version on standard output, and OPTIONS_DONE is returned. Otherwise
// changes into each -C folder in turn (each relative to the one before, as
// git and make do) and returns OPTIONS_RUN, or, when a folder cannot be
// entered, prints one line on standard error and returns OPTIONS_WRONG.
// Nothing but the current directory is changed.
int read_options(int argc, const char* const* argv, const ProgramDescription* program,
                 ProgramOptions* options);

#endif  // OPTIONS_OPTIONS_H
