// Writing the change list, running kestrin and checking its work; see
// apply.h.
#include "apply.h"

#include "platform.h"

const char change_list_name[] = "files.lst";
const char kestrin_name[] = "kestrin";

std::string change_list_text(const Scan& scan, const Decisions& decisions) {
  std::string text;
  for (FileSide side : {TEXT_SIDE, VARIABLE_SIDE}) {
    for (size_t at = 0; at < scan.files.size(); ++at) {
      if (decisions.files[at].verdict != VERDICT_CONVERT || scan.files[at].side != side) continue;
      text += side == TEXT_SIDE ? 't' : 's';
      text += scan.files[at].path;
      text += '\n';
    }
  }
  return text;
}

KestrinSearch find_kestrin(std::string* path) {
  std::string file_name = std::string(kestrin_name) + program_suffix;
  std::vector<char> found(4096);
  if (running_program_folder(found.data(), (int)found.size()) == 0) {
    std::string beside = std::string(found.data()) + "/" + file_name;
    if (is_program(beside.c_str())) {
      *path = beside;
      return KESTRIN_FOUND;
    }
  }
  if (find_on_path(file_name.c_str(), found.data(), (int)found.size()) != 0) return KESTRIN_MISSING;
  *path = found.data();
  return KESTRIN_FOUND;
}

enum TakeState { STATE_TAKEN, STATE_MISSING };

// Takes the whole state of |path| now. Returns a TakeState.
static TakeState take_state(const DiskCalls* disk, const std::string& path, FileState* state) {
  FileStatus status;
  if (disk->status(disk->context, path.c_str(), &status) != 0 || status.is_folder)
    return STATE_MISSING;
  state->path = path;
  state->size = status.size;
  state->modified = status.modified;
  if (disk->content_hash(disk->context, path.c_str(), &state->hash) != 0) return STATE_MISSING;
  return STATE_TAKEN;
}

void note_listed_files(const DiskCalls* disk, const Scan& scan, Decisions* decisions,
                       std::vector<ListedFile>* listed) {
  listed->clear();
  for (size_t at = 0; at < scan.files.size(); ++at) {
    if (decisions->files[at].verdict != VERDICT_CONVERT) continue;
    ensure_hash(disk, scan, decisions, at);
    ListedFile file{at, false, FileState{"", 0, 0, 0}};
    file.target_existed =
        take_state(disk, decisions->files[at].target, &file.target_before) == STATE_TAKEN;
    listed->push_back(file);
  }
}

ListWrite write_change_list(const std::string& text) {
  return write_whole_file(change_list_name, text.data(), (long)text.size()) == 0
             ? CHANGE_LIST_WRITTEN
             : CHANGE_LIST_NOT_WRITTEN;
}

KestrinRun run_kestrin(const std::string& path, bool quiet) {
  int status = quiet ? run_and_wait_without_output(path.c_str()) : run_and_wait(path.c_str());
  if (status >= 0) return KESTRIN_RAN;
  // Kestrin empties the list when it ends; one that never ran leaves it.
  write_whole_file(change_list_name, "", 0);
  return KESTRIN_NOT_RUN;
}

void note_conversions(const DiskCalls* disk, const Scan& scan, Decisions* decisions,
                      const std::vector<ListedFile>& listed, std::vector<Conversion>* converted,
                      std::vector<std::string>* not_converted) {
  converted->clear();
  not_converted->clear();
  for (const ListedFile& file : listed) {
    const FileState& before = file.target_before;
    FileState after;
    bool written = take_state(disk, decisions->files[file.file].target, &after) == STATE_TAKEN &&
                   (!file.target_existed || after.size != before.size ||
                    after.modified != before.modified || after.hash != before.hash);
    if (written && ensure_hash(disk, scan, decisions, file.file) == 0)
      converted->push_back(Conversion{file.file, after});
    else
      not_converted->push_back(scan.files[file.file].path);
  }
}
