#include "session/outgoing/frontend/file_manager_console.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "filetransfer/delete_job.h"
#include "filetransfer/receive_job.h"

namespace app {

namespace {

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = line.find(' ', at);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) words.emplace_back(line.substr(at, stop - at));
    at = stop;
  }
  return words;
}

bool to_number(const std::string& word, std::uint32_t& value) {
  if (word.empty()) return false;
  const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
  return failure == std::errc() && end == word.data() + word.size();
}

base::string_t text_of(const std::string& word) {
  return base::string_t(base::string_t::utf8, word.data(), static_cast<std::int64_t>(word.size()));
}

name_list_t names_of(const std::vector<std::string>& words, std::size_t first) {
  name_list_t names = make_name_list();
  for (std::size_t i = first; i < words.size(); ++i) names->push_back(text_of(words[i]));
  return names;
}

struct shape_t {
  const char* name;
  file_manager_command_t::kind_t kind;
  std::size_t least;  // words after the name
  std::size_t most;
  const char* usage;
};

constexpr std::size_t any = 1u << 16;
constexpr shape_t shapes[] = {
    {"list", file_manager_command_t::list, 0, 0, "list"},
    {"cd", file_manager_command_t::cd, 1, 1, "cd <path>"},
    {"mkdir", file_manager_command_t::mkdir, 1, 1, "mkdir <name>"},
    {"rename", file_manager_command_t::rename, 2, 2, "rename <old> <new>"},
    {"get", file_manager_command_t::get, 2, any, "get <folder> <name>..."},
    {"put", file_manager_command_t::put, 2, any, "put <folder> <name>..."},
    {"delete", file_manager_command_t::remove, 1, any, "delete <name>..."},
    {"decide", file_manager_command_t::decide, 2, 4,
     "decide <job> <file> skip|replace [all] or decide <job> keep|delete [all]"},
    {"cancel", file_manager_command_t::cancel, 1, 1, "cancel <job>"},
};

bool parse_decision(file_manager_command_t& command) {
  std::vector<std::string>& w = command.words;
  if (!to_number(w[0], command.job)) return false;
  std::size_t next = 1;
  if (w[1] == "keep" || w[1] == "delete") {
    command.delete_decision = true;
    command.decision = w[1] == "keep" ? delete_job_t::decision_keep : delete_job_t::decision_delete;
    next = 2;
  } else {
    if (w.size() < 3 || !to_number(w[1], command.file)) return false;
    if (w[2] == "skip") {
      command.decision = receive_job_t::decision_skip;
    } else if (w[2] == "replace") {
      command.decision = receive_job_t::decision_replace;
    } else {
      return false;
    }
    next = 3;
  }
  if (next == w.size()) return true;
  command.for_all = w[next] == "all";
  return command.for_all && next + 1 == w.size();
}

const char* kind_name(std::uint32_t kind) {
  switch (kind) {
    case file_op_t::kind_receive:
      return "receive";
    case file_op_t::kind_send:
      return "send";
    case file_op_t::kind_delete:
      return "delete";
    default:
      return "none";
  }
}

std::string shown_name(const file_info_t* entry) {
  if (entry == nullptr) return "-";
  return entry->name.c_str();
}

}  // namespace

std::optional<file_manager_command_t> parse_file_manager_command(std::string_view line,
                                                                 std::string& error) {
  error.clear();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> words = words_of(line);
  if (words.empty()) return std::nullopt;
  for (const shape_t& shape : shapes) {
    if (words[0] != shape.name) continue;
    file_manager_command_t command;
    command.kind = shape.kind;
    command.words.assign(words.begin() + 1, words.end());
    const std::size_t count = command.words.size();
    bool ok = count >= shape.least && count <= shape.most;
    if (ok && shape.kind == file_manager_command_t::decide) ok = parse_decision(command);
    if (ok && shape.kind == file_manager_command_t::cancel) {
      ok = to_number(command.words[0], command.job);
    }
    if (!ok) {
      error = std::string("usage: ") + shape.usage;
      return std::nullopt;
    }
    return command;
  }
  return std::nullopt;
}

file_manager_console_t::file_manager_console_t(std::shared_ptr<file_manager_feature_t> feature,
                                               print_t print)
    : feature_(std::move(feature)), print_(std::move(print)) {
  feature_->remote().add_listener(this);
  feature_->local().add_listener(this);
}

file_manager_console_t::~file_manager_console_t() {
  // Nothing of the endpoints reaches this object once it goes.
  feature_->remote().cancel_requests(this);
  feature_->remote().remove_listener(this);
  feature_->local().remove_listener(this);
}

void file_manager_console_t::print(const std::string& line) { print_("fm " + line); }

bool file_manager_console_t::run(const file_manager_command_t& command, std::string& error) {
  file_transfer_t& remote = feature_->remote();
  file_transfer_t& local = feature_->local();
  const std::vector<std::string>& w = command.words;
  // The peer's operations show here under their id plus the offset.
  const bool peer_job = command.job >= static_cast<std::uint32_t>(file_op_t::peer_id_offset);
  file_transfer_t& owner = peer_job ? remote : local;
  switch (command.kind) {
    case file_manager_command_t::list:
      remote.list(this, base::string_t());
      return true;
    case file_manager_command_t::cd:
      remote.change_dir(this, text_of(w[0]));
      return true;
    case file_manager_command_t::mkdir:
      remote.create_dir(this, text_of(w[0]));
      return true;
    case file_manager_command_t::rename:
      remote.rename(this, text_of(w[0]), text_of(w[1]));
      return true;
    case file_manager_command_t::get: {
      const std::uint32_t job = local.receive_into(&remote, names_of(w, 1), text_of(w[0]));
      print("get job " + std::to_string(job));
      return true;
    }
    case file_manager_command_t::put: {
      const name_list_t names = names_of(w, 1);
      // The peer's job prepares these names; they are read from that folder.
      local.set_selection_dir(text_of(w[0]), names);
      remote.receive(&local, names);
      print("put sent");
      return true;
    }
    case file_manager_command_t::remove:
      remote.delete_files(names_of(w, 0));
      print("delete sent");
      return true;
    case file_manager_command_t::decide: {
      const bool taken =
          command.delete_decision
              ? owner.decide_delete(command.job, command.decision, command.for_all)
              : owner.decide_receive(command.job, command.file, command.decision, command.for_all);
      // A remote delete decision is sent without knowing the job.
      if (!taken && !(peer_job && command.delete_decision)) {
        error = "no job " + std::to_string(command.job) + " waits for that decision";
        return false;
      }
      return true;
    }
    case file_manager_command_t::cancel:
      if (!owner.cancel_job(command.job)) {
        error = "no job " + std::to_string(command.job);
        return false;
      }
      return true;
  }
  return false;
}

void file_manager_console_t::on_list(std::int32_t result, const entry_list_t& entries) {
  const std::size_t count = entries ? entries->size() : 0;
  print("list " + std::to_string(result) + " " + std::to_string(count));
  if (!entries) return;
  for (const file_info_t& entry : *entries) {
    char line[96];
    std::snprintf(line, sizeof line, "entry %c %" PRIu64 " %" PRIu64 " ",
                  entry.is_directory() ? 'd' : 'f', entry.size, entry.modified);
    print(line + std::string(entry.name.c_str()));
  }
}

void file_manager_console_t::on_dir_changed(std::int32_t result, const base::string_t& path) {
  print("cd " + std::to_string(result) + " " + path.c_str());
}

void file_manager_console_t::on_current_dir(const base::string_t& path) {
  print(std::string("dir ") + path.c_str());
}

void file_manager_console_t::on_dir_created(std::int32_t result) {
  print("mkdir " + std::to_string(result));
}

void file_manager_console_t::on_renamed(std::int32_t result) {
  print("rename " + std::to_string(result));
}

void file_manager_console_t::on_file_op_event(std::uint32_t event, const file_op_ref_t& record) {
  if (!record) return;
  // Only a running operation's progress is thinned: the one that tells of
  // its end (a cancelled job's last) always shows.
  const bool progress = (event == local_file_transfer_t::event_receive_progress ||
                         event == local_file_transfer_t::event_delete_progress) &&
                        record->state() == 2;
  if (progress) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(progress_lock_);
    auto [at, fresh] = last_progress_.try_emplace(record->id(), now);
    if (!fresh && now - at->second < progress_interval) return;
    at->second = now;
  }
  char line[192];
  std::snprintf(
      line, sizeof line,
      "op %d %s event %u state %u bytes %" PRIu64 "/%" PRIu64 " done %u failed %u error %d",
      record->id(), kind_name(record->kind()), event, unsigned{record->state()}, record->done_bytes,
      record->total_bytes, record->done_count, record->failed_count, record->error);
  std::string text = line;
  if (record->state() == file_op_t::state_waiting_decision) {
    // What the user is asked about, and the file id its answer names.
    const file_info_t* current = record->current();
    const std::uint32_t file = current != nullptr ? current->entry_id() : file_info_t::no_id;
    text += " ask " + std::to_string(file) + " " + shown_name(current);
  }
  print(text);
}

}  // namespace app
