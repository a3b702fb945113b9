// Change detection, pairing, conflicts and the next record; see decide.h.
#include "decide.h"

#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "convert.h"
#include "groups.h"
#include "model.h"
#include "whole.h"

// True when |file|, a variable file found, is a program: a program file by
// its extension, whatever the case of its letters, or a program in a group
// file.
static bool is_program(const Scan& scan, const FoundFile& file) {
  if (const FoundMember* member = member_of(scan, file))
    return member->place.type == program_type_byte;
  int model, kind;
  return model_of_file_name(file.path.c_str(), &model, &kind) && kind == PROGRAM_FILE;
}

// What reading a found file whole gives (a ContentSink context): its hash,
// and what the checks of whole.h need of it.
struct Examination {
  FileSide side;
  unsigned long long hash;
  long size;
  TextCut cut;        // a text
  std::string start;  // a variable file: its first largest_variable_file bytes
};

static void examine_block(void* context, const unsigned char* bytes, int count) {
  Examination* seen = (Examination*)context;
  seen->hash = hash_bytes(seen->hash, bytes, (size_t)count);
  seen->size += count;
  if (seen->side == TEXT_SIDE) {
    search_text_cut(&seen->cut, bytes, count);
  } else if (seen->start.size() < (size_t)largest_variable_file) {
    size_t room = (size_t)largest_variable_file - seen->start.size();
    seen->start.append((const char*)bytes, std::min(room, (size_t)count));
  }
}

// What keeps a file, read whole into |seen| (a program when |program| is
// set), from going to its other side whole. Returns true with |fault|
// filled, or false when nothing does.
static bool find_fault(bool program, const Examination& seen, ContentFault* fault) {
  if (seen.side == TEXT_SIDE) {
    fault->reason = TEXT_WOULD_BE_CUT;
    fault->byte = text_cut_found(&seen.cut, &fault->line);
    return fault->byte >= 0;
  }
  const unsigned char* bytes = (const unsigned char*)seen.start.data();
  fault->reason = VARIABLE_NOT_WHOLE;
  if (check_variable_layout(bytes, seen.size, program, &fault->layout) != LAYOUT_WHOLE) return true;
  // A program's text never goes back, so no byte of it can be cut there.
  fault->reason = VARIABLE_CUT_ON_THE_PC;
  fault->line = program ? 0 : line_cut_on_the_pc(bytes, seen.size);
  return fault->line != 0;
}

int ensure_hash(const DiskCalls* disk, const Scan& scan, Decisions* decisions, size_t file,
                int* error) {
  FileDecision* decision = &decisions->files[file];
  if (decision->hash_known) return 0;
  const FoundFile& found = scan.files[file];
  Examination seen{found.side, hash_start, 0, TextCut(), ""};
  start_text_cut(&seen.cut);
  int read_error = 0;
  // A member is the single file of its bytes, which the search keeps.
  if (const FoundMember* member = member_of(scan, found)) {
    examine_block(&seen, (const unsigned char*)member->file.data(), (int)member->file.size());
  } else if (disk->read_content(disk->context, found.path.c_str(), examine_block, &seen,
                                &read_error) != 0) {
    if (error) *error = read_error;
    return -1;
  }
  decision->hash = seen.hash;
  decision->hash_known = true;
  decision->faulty = find_fault(is_program(scan, found), seen, &decision->fault);
  return 0;
}

// Compares every found file with the record. Size and time that both match
// the record are trusted; otherwise an equal size has its content compared.
static void compare_with_record(const DiskCalls* disk, const Record& recorded, const Scan& scan,
                                Decisions* decisions) {
  // Both are sorted by path: the record is walked in step with the files.
  size_t entry = 0;
  for (size_t at = 0; at < scan.files.size(); ++at) {
    const FoundFile& file = scan.files[at];
    FileDecision* decision = &decisions->files[at];
    int order = 1;
    while (entry < recorded.files.size() &&
           (order = recorded.files[entry].path.compare(file.path)) < 0)
      ++entry;
    decision->recorded = entry < recorded.files.size() && order == 0;
    decision->recorded_at = decision->recorded ? entry : recorded.files.size();
    if (!decision->recorded) {
      decision->changed = true;
      continue;
    }
    const FileState& before = recorded.files[decision->recorded_at];
    if (file.size != before.size) {
      decision->changed = true;
    } else if (before.modified != time_unknown && file.modified == before.modified) {
      decision->hash = before.hash;
      decision->hash_known = true;
    } else if (ensure_hash(disk, scan, decisions, at) != 0) {
      decision->changed = true;
    } else {
      decision->changed = decision->hash != before.hash;
    }
  }
}

// The texts of the working folder by their folded paths, found or left out
// (by the scan), made when a variable file first needs its text.
struct TextsByFold {
  bool made = false;
  std::unordered_map<std::string, std::string> paths;
};

// The text that the variable file's text |text_path| is, in its own case:
// a text found or left out whose path folds alike; else |text_path|.
static std::string text_in_its_case(const Scan& scan, TextsByFold* texts,
                                    const std::string& text_path) {
  if (!texts->made) {
    texts->made = true;
    for (const FoundFile& file : scan.files) {
      if (file.side == TEXT_SIDE) texts->paths.emplace(folded(file.path), file.path);
    }
    for (const LeftOut& file : scan.left_out) {
      texts->paths.emplace(folded(file.path), file.path);
      for (const std::string& other : file.others) texts->paths.emplace(folded(other), other);
    }
  }
  auto found = texts->paths.find(folded(text_path));
  return found == texts->paths.end() ? text_path : found->second;
}

enum Pairing { PAIRED, NOT_PAIRED };

// Whether the calculator folder |folder|, which a variable file records or
// a member of a group file lies in, can be a folder of texts here. Returns
// PAIRED, or NOT_PAIRED with the reason in |reason|.
static Pairing pair_folder(const char* folder, LeftOutReason* reason) {
  switch (check_folder_name(folder)) {
    case TEXT_NAMES_ACCEPTED: return PAIRED;
    case TEXT_FOLDER_HIDDEN:
    case TEXT_FOLDER_HAS_DOT: *reason = RECORDED_FOLDER_WITH_DOT; return NOT_PAIRED;
    default: *reason = RECORDED_FOLDER_UNUSABLE; return NOT_PAIRED;
  }
}

// The pair of a variable file or a member, which converts into the text
// |text_path| ("/" between folder and name): that text in the case that the
// text found has.
static Pairing pair_with_text(const Scan& scan, TextsByFold* texts, const std::string& text_path,
                              FileDecision* decision) {
  decision->target = text_in_its_case(scan, texts, text_path);
  decision->pair_key = folded(decision->target);
  return PAIRED;
}

// Fills the pair key and the target of a found file, as kestrin's
// conversions name their output (a variable file's text in the case that
// the text found has). Returns PAIRED, or NOT_PAIRED with the reason in
// |reason| (and for FILE_UNREADABLE the system's in |*error|).
static Pairing name_pair(const DiskCalls* disk, const Scan& scan, TextsByFold* texts,
                         const FoundFile& file, FileDecision* decision, LeftOutReason* reason,
                         int* error) {
  const std::string& path = file.path;
  if (file.side == TEXT_SIDE) {
    size_t slash = path.find('/');
    size_t last_dot = path.rfind('.');
    decision->pair_key = folded(path);
    decision->target = path.substr(0, slash) + "." + path.substr(slash + 1, last_dot - slash - 1) +
                       model_extension(TEXT_VARIABLE_FILE);
    return PAIRED;
  }
  // A member converts into the text of its folder and name.
  if (const FoundMember* member = member_of(scan, file)) {
    const GroupMember& place = member->place;
    if (pair_folder(place.folder, reason) != PAIRED) return NOT_PAIRED;
    if (!is_usable_folder_name(place.name)) {
      *reason = MEMBER_NAME_UNUSABLE;
      return NOT_PAIRED;
    }
    return pair_with_text(scan, texts, std::string(place.folder) + "/" + place.name + ".txt",
                          decision);
  }
  unsigned char header[folder_name_offset + max_name_length];
  int count = disk->read_start(disk->context, path.c_str(), header, (int)sizeof header, error);
  if (count < 0) {
    *reason = FILE_UNREADABLE;
    return NOT_PAIRED;
  }
  char folder[max_name_length + 1];
  recorded_folder(header, count, folder);
  if (pair_folder(folder, reason) != PAIRED) return NOT_PAIRED;
  // Paths here use "/" whatever the platform, as the change list does.
  std::vector<char> text_path(strlen(folder) + path.size() + 8);
  switch (text_path_of(path.c_str(), folder, '/', text_path.data(), (int)text_path.size())) {
    case TEXT_PATH_BUILT: break;
    case TEXT_PATH_NOT_IN_FOLDER: *reason = TEXT_NOT_IN_ITS_FOLDER; return NOT_PAIRED;
    default: *reason = NAME_TOO_LONG_FOR_LIST; return NOT_PAIRED;
  }
  return pair_with_text(scan, texts, text_path.data(), decision);
}

// The program files of the working folder by the pair keys of their texts,
// made when a text first needs them.
struct ProgramsByText {
  bool made = false;
  std::unordered_map<std::string, std::string> paths;
};

// The program file whose text is the found text |text| (the pair key
// |key|), or "" when none is.
static std::string program_of_text(const DiskCalls* disk, const Scan& scan,
                                   const Decisions& decisions, TextsByFold* texts,
                                   ProgramsByText* programs, const std::string& key) {
  if (!programs->made) {
    programs->made = true;
    for (size_t at = 0; at < scan.files.size(); ++at) {
      const FoundFile& file = scan.files[at];
      if (file.side != VARIABLE_SIDE || !is_program(scan, file)) continue;
      FileDecision paired = decisions.files[at];
      LeftOutReason reason;
      int error;
      if (!paired.pair_key.empty() ||
          name_pair(disk, scan, texts, file, &paired, &reason, &error) == PAIRED)
        programs->paths.emplace(paired.pair_key, file.path);
    }
  }
  auto found = programs->paths.find(key);
  return found == programs->paths.end() ? "" : found->second;
}

// True when something that is not a folder bears the name of the folder of
// |text_path|, where kestrin would have to write the text.
static bool file_where_folder_belongs(const DiskCalls* disk, const std::string& text_path) {
  std::string folder = text_path.substr(0, text_path.find('/'));
  FileStatus status;
  return disk->status(disk->context, folder.c_str(), &status) == 0 && !status.is_folder;
}

// True when the found files |a| and |b| are a text and a variable file
// whose contents agree.
static bool sides_agree(const DiskCalls* disk, const Scan& scan, size_t a, size_t b) {
  const FoundFile& first = scan.files[a];
  const FoundFile& second = scan.files[b];
  if (first.side == second.side) return false;
  const FoundFile& text = first.side == TEXT_SIDE ? first : second;
  const FoundFile& variable = first.side == TEXT_SIDE ? second : first;
  return disk->sides_agree(disk->context, text.path.c_str(), file_holding(scan, variable).c_str(),
                           member_of(scan, variable)) == 1;
}

// Leaves found file |at| out for |reason|, naming |others| too; |error| is
// the system's reason, or 0.
static void leave_out(const Scan& scan, Decisions* decisions, size_t at, LeftOutReason reason,
                      std::vector<std::string> others = {}, int error = 0) {
  decisions->files[at].verdict = VERDICT_REFUSED;
  decisions->left_out.push_back(
      LeftOut{scan.files[at].path, reason, std::move(others), error, ContentFault()});
}

// The last looks at a file to be converted, in this order: a text of a
// program never goes back as a text variable; the target must hold what
// was recorded, or be missing (a changed target is a conflict, an untracked
// one is left alone; a target that changed and pairs with another file
// records another folder: converting over it could never give the same
// bytes); the file must be read whole, and be fit to go to its other side,
// and a text one that the conversion takes.
static void look_before_converting(const DiskCalls* disk, const Scan& scan, size_t at,
                                   TextsByFold* texts, ProgramsByText* programs,
                                   Decisions* decisions) {
  std::vector<FileDecision>& files = decisions->files;
  FileDecision* file = &files[at];
  const FoundFile& found = scan.files[at];
  if (found.side == TEXT_SIDE) {
    std::string program = program_of_text(disk, scan, *decisions, texts, programs, file->pair_key);
    if (!program.empty()) return leave_out(scan, decisions, at, TEXT_OF_A_PROGRAM, {program});
  }
  size_t target_at = index_of_path(scan.files, file->target);
  FileStatus status;
  int error = 0;
  std::string problem;
  if (target_at < scan.files.size() && files[target_at].changed) {
    file->verdict = VERDICT_CONFLICT;
    if (files[target_at].verdict == VERDICT_CONVERT) files[target_at].verdict = VERDICT_CONFLICT;
    decisions->conflicts.push_back({found.path, scan.files[target_at].path});
  } else if (target_at == scan.files.size() &&
             disk->status(disk->context, file->target.c_str(), &status) == 0) {
    leave_out(scan, decisions, at, TARGET_NOT_KEPT);
  } else if (found.side == VARIABLE_SIDE && file_where_folder_belongs(disk, file->target)) {
    // Kestrin would stop at it and drop the rest of the list.
    leave_out(scan, decisions, at, FILE_WHERE_FOLDER_BELONGS);
  } else if (ensure_hash(disk, scan, decisions, at, &error) != 0) {
    leave_out(scan, decisions, at, FILE_UNREADABLE, {}, error);
  } else if (file->faulty) {
    leave_out(scan, decisions, at, file->fault.reason,
              found.side == VARIABLE_SIDE ? std::vector<std::string>{file->target}
                                          : std::vector<std::string>{});
    decisions->left_out.back().content = file->fault;
  } else if (found.side == TEXT_SIDE &&
             disk->text_refused(disk->context, found.path.c_str(), &problem)) {
    leave_out(scan, decisions, at, TEXT_REFUSED);
    decisions->left_out.back().content.reason = TEXT_REFUSED;
    decisions->left_out.back().content.problem = problem;
  }
}

void decide(const DiskCalls* disk, const Record& recorded, const Scan& scan, Decisions* decisions) {
  decisions->run_started = disk->now(disk->context);
  decisions->files.assign(scan.files.size(), FileDecision());
  decisions->conflicts.clear();
  decisions->left_out.clear();
  decisions->pairs_in_step = 0;
  compare_with_record(disk, recorded, scan, decisions);
  std::vector<FileDecision>& files = decisions->files;
  TextsByFold texts;
  ProgramsByText programs;

  std::vector<size_t> pending;
  for (size_t at = 0; at < scan.files.size(); ++at) {
    if (!files[at].changed) continue;
    LeftOutReason reason;
    int error = 0;
    if (name_pair(disk, scan, &texts, scan.files[at], &files[at], &reason, &error) != PAIRED) {
      leave_out(scan, decisions, at, reason, {}, reason == FILE_UNREADABLE ? error : 0);
      continue;
    }
    files[at].verdict = VERDICT_CONVERT;
    pending.push_back(at);
  }
  // By pair key, then by path.
  std::sort(pending.begin(), pending.end(), [&](size_t a, size_t b) {
    int by_key = files[a].pair_key.compare(files[b].pair_key);
    return by_key != 0 ? by_key < 0 : scan.files[a].path < scan.files[b].path;
  });

  for (size_t first = 0; first < pending.size();) {
    size_t count = 1;
    while (first + count < pending.size() &&
           files[pending[first]].pair_key == files[pending[first + count]].pair_key)
      ++count;
    if (count > 1) {
      // Both sides changed: in step when they agree, else a conflict, as are
      // two variable files that write one text.
      Verdict verdict = count == 2 && sides_agree(disk, scan, pending[first], pending[first + 1])
                            ? VERDICT_IN_STEP
                            : VERDICT_CONFLICT;
      std::vector<std::string> paths;
      for (size_t at = first; at < first + count; ++at) {
        files[pending[at]].verdict = verdict;
        paths.push_back(scan.files[pending[at]].path);
      }
      if (verdict == VERDICT_IN_STEP)
        ++decisions->pairs_in_step;
      else
        decisions->conflicts.push_back(paths);
    }
    first += count;
  }

  for (size_t at : pending) {
    if (files[at].verdict == VERDICT_CONVERT)
      look_before_converting(disk, scan, at, &texts, &programs, decisions);
  }
}

// |state| as the record keeps it: a time too recent to be trusted unknown.
static FileState as_recorded(FileState state, long long run_started) {
  if (state.modified > run_started - time_grain) state.modified = time_unknown;
  return state;
}

// The state of found file |at| as the record keeps it. Returns false when
// its content cannot be read.
static bool found_state(const DiskCalls* disk, const Scan& scan, Decisions* decisions, size_t at,
                        FileState* state) {
  if (ensure_hash(disk, scan, decisions, at) != 0) return false;
  const FoundFile& file = scan.files[at];
  *state = as_recorded(FileState{file.path, file.size, file.modified, decisions->files[at].hash},
                       decisions->run_started);
  return true;
}

std::vector<FileState> conversion_entries(const DiskCalls* disk, const Scan& scan,
                                          Decisions* decisions, const Conversion& conversion) {
  std::vector<FileState> entries{as_recorded(conversion.target, decisions->run_started)};
  FileState source;
  if (conversion.source_in_step && found_state(disk, scan, decisions, conversion.file, &source))
    entries.push_back(source);
  return entries;
}

void build_next_record(const DiskCalls* disk, const Record& recorded, const Scan& scan,
                       Decisions* decisions, const std::vector<Conversion>& conversions,
                       Record* next) {
  std::vector<bool> converted(scan.files.size(), false);
  for (const Conversion& conversion : conversions)
    converted[conversion.file] = conversion.source_in_step;
  next->files.clear();
  for (size_t at = 0; at < scan.files.size(); ++at) {
    const FileDecision& decision = decisions->files[at];
    bool in_step = !decision.changed || decision.verdict == VERDICT_IN_STEP || converted[at];
    FileState state;
    if (in_step && found_state(disk, scan, decisions, at, &state)) {
      next->files.push_back(state);
    } else if (decision.recorded) {
      next->files.push_back(recorded.files[decision.recorded_at]);
    }
  }
  // Found files come sorted, and so does what the record kept of them: the
  // targets are looked up among those, and the others merged in.
  auto found_end = next->files.begin() + (long)next->files.size();
  std::vector<FileState> written;
  for (const Conversion& conversion : conversions) {
    FileState state = as_recorded(conversion.target, decisions->run_started);
    auto place = std::lower_bound(
        next->files.begin(), found_end, state.path,
        [](const FileState& entry, const std::string& wanted) { return entry.path < wanted; });
    if (place != found_end && place->path == state.path)
      *place = state;
    else
      written.push_back(state);
  }
  if (written.empty()) return;
  auto by_path = [](const FileState& a, const FileState& b) { return a.path < b.path; };
  std::sort(written.begin(), written.end(), by_path);
  size_t kept = next->files.size();
  next->files.insert(next->files.end(), written.begin(), written.end());
  std::inplace_merge(next->files.begin(), next->files.begin() + (long)kept, next->files.end(),
                     by_path);
}
