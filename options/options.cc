// The one command-line parser of the suite: the common options -h, -V and -C,
// the update program's -n, -q, --keep, --list-backups and --restore, the
// usage text built from the program's description, and the refusal of every
// other word.
#include "options.h"

#include <stdio.h>
#include <string.h>

#include "platform.h"

#ifndef SUITE_VERSION
// The version that -V prints, unless the build defines SUITE_VERSION.
#define SUITE_VERSION "unknown"
#endif

// A -C given more often than this is refused rather than half obeyed.
static const int most_folders = 16;

// Both buffers are static and shared: build_usage and refuse overwrite them on every call, so a
// pointer they return holds only until the next call.
static char usage_text[4096];
static char line[1024];

static const char* build_usage(const ProgramDescription* program) {
  // Each later block writes at usage_text + length, so the optional lines follow in the order of
  // these blocks, with -V and the settings last.
  int length = snprintf(usage_text, sizeof usage_text,
                        "Usage: %s [OPTION]...\n%s\n"
                        "  -C, --directory=DIR  work in the folder DIR, not in the current one\n"
                        "  -h, --help           print this help and end\n",
                        program->name, program->purpose);
  if (program->takes & TAKES_DRY_RUN) {
    length += snprintf(usage_text + length, sizeof usage_text - length,
                       "  -n, --dry-run        print the change list; convert nothing and "
                       "record nothing\n");
  }
  if (program->takes & TAKES_QUIET) {
    length += snprintf(usage_text + length, sizeof usage_text - length,
                       "  -q, --quiet          print only problems: no progress, no summary\n");
  }
  if (program->takes & TAKES_KEEP) {
    length += snprintf(usage_text + length, sizeof usage_text - length,
                       "      --keep=N         keep the backups of the last N runs\n");
  }
  if (program->takes & TAKES_BACKUPS) {
    length +=
        snprintf(usage_text + length, sizeof usage_text - length,
                 "      --list-backups [PATH]\n"
                 "                       list the versions kept in .kbackup (of PATH), newest "
                 "first\n"
                 "      --restore PATH [RUN]\n"
                 "                       put the newest kept version of PATH (or the one of "
                 "RUN) back\n");
  }
  // This last write is not added to length since nothing follows it; closing is passed as an
  // argument, not as the format, so a % in it prints as is.
  snprintf(usage_text + length, sizeof usage_text - length,
           "  -V, --version        print the version and end\n"
           "\n"
           "Settings: the file ti89sync.ini of the working folder, read by all four programs.\n"
           "  charset = utf-8       texts are UTF-8: each character becomes the calculator's own\n"
           "  charset = calculator  (the default) texts pass byte for byte; ->, <=, >=, !=, PI,\n"
           "                        sqrt and - stand for seven calculator characters\n"
           "%s",
           program->closing);
  return usage_text;
}

// Says what is wrong in one line, then the usage, on standard error.
// |what| holds one "%s", for |word|.
static int refuse(const ProgramDescription* program, const char* what, const char* word) {
  // The line is built in three steps: the program name, then |what| with |word| filled in, then
  // the newline, each appended after what strlen finds so far.
  int length = snprintf(line, sizeof line, "%s: ", program->name);
  snprintf(line + length, sizeof line - length, what, word);
  snprintf(line + strlen(line), sizeof line - strlen(line), "\n");
  // Every refusal prints the full usage after its one line.
  console_write_error(line);
  console_write_error(build_usage(program));
  return OPTIONS_WRONG;
}

// What the words ask for, before any of it is done.
struct Request {
  // help and version are only noted here; they are acted on after every word was read, so a wrong
  // word later still refuses instead of printing help.
  int help;
  int version;
  // folder_count is the number of used entries of folders, from 0 up to most_folders; each entry
  // points into the argument words.
  int folder_count;
  const char* folders[most_folders];
};

// Notes the folder of a -C. Returns 0, or -1 when there are too many.
static int add_folder(Request* request, const char* folder) {
  // With 16 folders noted, a 17th is refused rather than written past the array.
  if (request->folder_count == most_folders) return -1;
  request->folders[request->folder_count++] = folder;
  return 0;
}

// Reads a count of runs, 1 or more, from |text|. Returns it, or 0 when
// |text| is no such count.
static int read_run_count(const char* text) {
  long count = 0;
  if (!*text) return 0;
  for (const char* at = text; *at; ++at) {
    // Checking count > 1000000 before each further digit keeps the long from overflowing: "250"
    // gives 250, "007" gives 7, while "", "3x", "-1", "0" and any count of nine or more digits
    // give 0.
    if (*at < '0' || *at > '9' || count > 1000000) return 0;
    count = count * 10 + (*at - '0');
  }
  return (int)count;
}

// The word after argv[*at] when it is one that an option takes (it does not
// begin with "-"), moving |*at| to it; null otherwise.
static const char* operand_after(int argc, const char* const* argv, int* at) {
  // A next word beginning with '-' is left to the main loop as an option, so "--restore -q" has no
  // path; an empty next word is taken here.
  if (*at + 1 == argc || argv[*at + 1][0] == '-') return nullptr;
  return argv[++*at];
}

// Reads "--name" or "--name=value" at argv[*at]. Returns OPTIONS_RUN, or
// OPTIONS_WRONG after saying why.
static int read_long_option(int argc, const char* const* argv, int* at,
                            const ProgramDescription* program, Request* request,
                            ProgramOptions* options) {
  const char* word = argv[*at];
  const char* name = word + 2;
  const char* equals = strchr(name, '=');
  // For "--keep=3", name is "keep", name_length is 4 and equals points at "=3"; without '=',
  // name_length is the whole rest of the word.
  int name_length = equals ? (int)(equals - name) : (int)strlen(name);
  struct Flag {
    const char* name;
    int taken;
    int* set;
  };
  // taken is nonzero only when the program accepts the flag; an entry not taken falls through to
  // the later checks and ends as an unknown option.
  const Flag flags[] = {
      {"help", 1, &request->help},
      {"version", 1, &request->version},
      {"dry-run", program->takes & TAKES_DRY_RUN, &options->dry_run},
      {"quiet", program->takes & TAKES_QUIET, &options->quiet},
  };
  for (const Flag& flag : flags) {
    // The length check makes the match exact, so "--hel" and "--helpme" match no entry.
    if (!flag.taken || (int)strlen(flag.name) != name_length ||
        strncmp(flag.name, name, name_length) != 0)
      continue;
    if (equals) return refuse(program, "option '%s' takes no value", word);
    *flag.set = 1;
    return OPTIONS_RUN;
  }
  static const int actions[] = {ACTION_LIST_BACKUPS, ACTION_RESTORE};
  for (int action : actions) {
    const char* action_name = action == ACTION_RESTORE ? "restore" : "list-backups";
    if (!(program->takes & TAKES_BACKUPS) || (int)strlen(action_name) != name_length ||
        strncmp(action_name, name, name_length) != 0)
      continue;
    // A second --list-backups or --restore is refused: the same one as given too often, the other
    // as a conflict.
    if (options->action != ACTION_RUN) {
      if (options->action == action)
        return refuse(program, "option '--%s' given too often", action_name);
      return refuse(program, "options --list-backups and %s cannot be given together", "--restore");
    }
    options->action = action;
    // With '=' the path is the value after it and no word is consumed; without, it is the next
    // word unless that begins with '-'.
    options->path = equals ? equals + 1 : operand_after(argc, argv, at);
    // An empty path, as in "--list-backups=", counts as none.
    if (options->path && !*options->path) options->path = nullptr;
    if (action == ACTION_RESTORE) {
      if (!options->path)
        return refuse(program, "option '%s' needs the path of a file", "--restore");
      // RUN is looked for in the next word even when the path came after '='.
      options->run = operand_after(argc, argv, at);
    }
    return OPTIONS_RUN;
  }
  if ((program->takes & TAKES_KEEP) && name_length == 4 && strncmp(name, "keep", 4) == 0) {
    const char* count = equals ? equals + 1 : nullptr;
    // Without '=', the next word is always taken, even one beginning with '-', so "--keep -q" is
    // refused by read_run_count rather than read as -q.
    if (!count) {
      if (*at + 1 == argc) return refuse(program, "option '%s' needs a number of runs", word);
      count = argv[++*at];
    }
    options->runs_kept = read_run_count(count);
    if (options->runs_kept == 0)
      return refuse(program, "option '--keep' takes a number of runs from 1 on, not '%s'", count);
    return OPTIONS_RUN;
  }
  // Only --directory is left; any other name, including a flag this program does not take, is
  // refused here.
  if (name_length != 9 || strncmp(name, "directory", 9) != 0)
    return refuse(program, "unknown option '%s'", word);
  const char* folder = equals ? equals + 1 : nullptr;
  // Unlike the backup operands, the folder after --directory is taken even when it begins with
  // '-'.
  if (!folder) {
    if (*at + 1 == argc) return refuse(program, "option '%s' needs a folder", word);
    folder = argv[++*at];
  }
  if (add_folder(request, folder) != 0) return refuse(program, "option '%s' given too often", word);
  return OPTIONS_RUN;
}

// Reads a cluster of short options such as "-nq" or "-Cdir" at argv[*at].
// Returns OPTIONS_RUN, or OPTIONS_WRONG after saying why.
static int read_short_options(int argc, const char* const* argv, int* at,
                              const ProgramDescription* program, Request* request,
                              ProgramOptions* options) {
  const char* word = argv[*at];
  for (const char* letter = word + 1; *letter; ++letter) {
    // option spells the single letter for messages, so "-nx" is refused as unknown option '-x'.
    char option[3] = {'-', *letter, '\0'};
    switch (*letter) {
      case 'h': request->help = 1; continue;
      case 'V': request->version = 1; continue;
      case 'n':
        // A letter for an option the program does not take breaks out to the same refusal as an
        // unknown letter.
        if (!(program->takes & TAKES_DRY_RUN)) break;
        options->dry_run = 1;
        continue;
      case 'q':
        if (!(program->takes & TAKES_QUIET)) break;
        options->quiet = 1;
        continue;
      case 'C': {
        // C ends the cluster: the rest of the word is the folder ("-Cdir" gives "dir"), or the
        // next word when C is last, so "-nC dir" sets dry_run and then the folder.
        const char* folder = letter + 1;
        if (*folder == '\0') {
          if (*at + 1 == argc) return refuse(program, "option '%s' needs a folder", option);
          folder = argv[++*at];
        }
        if (add_folder(request, folder) != 0)
          return refuse(program, "option '%s' given too often", option);
        return OPTIONS_RUN;
      }
      default: break;
    }
    return refuse(program, "unknown option '%s'", option);
  }
  return OPTIONS_RUN;
}

int read_options(int argc, const char* const* argv, const ProgramDescription* program,
                 ProgramOptions* options) {
  // Every field is reset first, so a caller may look at options after any outcome.
  options->dry_run = 0;
  options->quiet = 0;
  options->runs_kept = 0;
  options->action = ACTION_RUN;
  options->path = nullptr;
  options->run = nullptr;
  static Request request;
  // request is static but cleared on each call, so nothing carries over from an earlier read.
  memset(&request, 0, sizeof request);
  // The readers advance |at| past every word an option consumes, so those words are never seen
  // here as arguments.
  for (int at = 1; at < argc; ++at) {
    const char* word = argv[at];
    int outcome = OPTIONS_RUN;
    if (strcmp(word, "--") == 0) {
      // The programs take no operands, so nothing may follow.
      if (at + 1 < argc) return refuse(program, "unexpected argument '%s'", argv[at + 1]);
    } else if (strncmp(word, "--", 2) == 0) {
      outcome = read_long_option(argc, argv, &at, program, &request, options);
    } else if (word[0] == '-' && word[1] != '\0') {
      outcome = read_short_options(argc, argv, &at, program, &request, options);
    } else {
      outcome = refuse(program, "unexpected argument '%s'", word);
    }
    if (outcome != OPTIONS_RUN) return outcome;
  }
  // Checked after all words, so the order of --dry-run and --restore or --list-backups does not
  // matter.
  if (options->action != ACTION_RUN && options->dry_run)
    return refuse(program, "option '%s' cannot be given with --dry-run",
                  options->action == ACTION_RESTORE ? "--restore" : "--list-backups");
  // Help comes before version, and both come before -C, so with -h or -V no folder is entered.
  if (request.help) {
    console_write(build_usage(program));
    return OPTIONS_DONE;
  }
  if (request.version) {
    snprintf(line, sizeof line, "%s %s\n", program->name, SUITE_VERSION);
    console_write(line);
    return OPTIONS_DONE;
  }
  // Folders are entered in the order given, each from the one before; when one fails, the current
  // directory stays in the last folder entered.
  for (int at = 0; at < request.folder_count; ++at) {
    if (change_dir(request.folders[at]) != 0) {
      snprintf(line, sizeof line,
               "%s: cannot work in '%s': no folder of that name can be entered\n", program->name,
               request.folders[at]);
      console_write_error(line);
      return OPTIONS_WRONG;
    }
  }
  return OPTIONS_RUN;
}
