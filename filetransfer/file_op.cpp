#include "filetransfer/file_op.h"

#include <algorithm>
#include <mutex>

#include "base/logging/logger.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "filetransfer/entries.h"

namespace app {

namespace {

std::unique_ptr<file_info_t> copy_of(const std::unique_ptr<file_info_t>& entry) {
  return entry ? std::make_unique<file_info_t>(*entry) : nullptr;
}

bool trimmed_at_start(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '"'; }
bool trimmed_at_end(char c) { return trimmed_at_start(c) || c == '/' || c == '\\'; }

}  // namespace

file_op_t::file_op_t(std::uint32_t kind) : kind_(kind) {}

file_op_t::file_op_t(const file_op_t& other)
    : base::acquirable_t(),
      total_bytes(other.total_bytes),
      done_bytes(other.done_bytes),
      files(other.files),
      folders(other.folders),
      done_count(other.done_count),
      failed_count(other.failed_count),
      error(other.error),
      id_(other.id_),
      kind_(other.kind_),
      state_(other.state_),
      elapsed_ms_(other.elapsed_ms_),
      current_(copy_of(other.current_)),
      target_(copy_of(other.target_)),
      first_(copy_of(other.first_)),
      last_(copy_of(other.last_)),
      clock_(other.clock_),
      path_text_(other.path_text_),
      local_only_(other.local_only_) {}

void file_op_t::set_state(std::uint8_t state) {
  state_ = state;
  if (state != state_waiting_decision) {
    current_.reset();
    target_.reset();
  }
}

void file_op_t::set_current(const file_info_t& entry) {
  current_ = std::make_unique<file_info_t>(entry);
  state_ = state_waiting_decision;
}

void file_op_t::set_current_and_target(const file_info_t& entry, const base::string_t& local_path) {
  current_ = std::make_unique<file_info_t>(entry);
  auto target = std::make_unique<file_info_t>(local_path);
  if (fill_from_path(*target, local_path) != 0) *target = file_info_t(local_path);
  target_ = std::move(target);
  state_ = state_waiting_decision;
}

void file_op_t::set_path_text(const base::string_t& text) {
  const char* data = text.c_str();
  std::uint32_t begin = 0;
  std::uint32_t end = text.length();
  while (begin < end && trimmed_at_start(data[begin])) ++begin;
  while (end > begin && trimmed_at_end(data[end - 1])) --end;
  path_text_ = text.substr(begin, end - begin);
  path_text_.replace_char('\\', '/');
}

void file_op_t::stamp_elapsed() {
  const std::int64_t now = clock_.position();
  elapsed_ms_ = now <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(now, UINT32_MAX));
}

bool file_op_t::progress_due() {
  const std::int64_t now = clock_.position();
  if (now - static_cast<std::int64_t>(elapsed_ms_) < progress_interval_ms) return false;
  stamp_elapsed();
  return true;
}

double file_op_t::fraction_done() const {
  switch (kind_) {
    case kind_receive:
    case kind_send:
      return total_bytes == 0 ? 1.0
                              : static_cast<double>(done_bytes) / static_cast<double>(total_bytes);
    case kind_delete: {
      const std::uint64_t all = static_cast<std::uint64_t>(files) + folders;
      return all == 0 ? 1.0 : static_cast<double>(done_count) / static_cast<double>(all);
    }
    default:
      return 0.0;
  }
}

file_op_t::rate_t file_op_t::rate() const {
  const double seconds = elapsed_ms_ / 1000.0;
  return {seconds == 0.0 ? 0.0 : static_cast<double>(done_bytes) / seconds, seconds};
}

void file_op_t::write(base::prot::data_writer_t& writer) const {
  std::uint32_t presence = 0;
  if (current_) presence |= has_current;
  if (target_) presence |= has_target;
  if (first_) presence |= has_first;
  if (last_) presence |= has_last;
  writer.write_u32(presence);
  writer.write_u32(static_cast<std::uint32_t>(id_));
  writer.write_u64(total_bytes);
  writer.write_u64(done_bytes);
  writer.write_u32(files);
  writer.write_u32(folders);
  writer.write_u32(done_count);
  writer.write_u32(failed_count);
  writer.write_u32(elapsed_ms_);
  writer.write_u32(static_cast<std::uint32_t>(error));
  writer.write_u8(state_);
  for (const auto* entry : {current_.get(), target_.get(), first_.get(), last_.get()}) {
    if (entry != nullptr) entry->write(writer);
  }
  writer.write_u32(kind_);
}

bool file_op_t::read(base::prot::data_reader_t& reader) {
  std::uint32_t presence = 0;
  std::uint32_t id = 0;
  std::uint32_t error_code = 0;
  std::uint32_t elapsed = 0;
  std::uint8_t state = 0;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint32_t counts[4] = {};
  reader.read_u32(presence);
  reader.read_u32(id);
  reader.read_u64(total);
  reader.read_u64(done);
  for (std::uint32_t& count : counts) reader.read_u32(count);
  reader.read_u32(elapsed);
  reader.read_u32(error_code);
  reader.read_u8(state);
  std::unique_ptr<file_info_t> entries[4];
  const std::uint32_t bits[4] = {has_current, has_target, has_first, has_last};
  for (int i = 0; i < 4 && !reader.failed(); ++i) {
    if ((presence & bits[i]) == 0) continue;
    entries[i] = std::make_unique<file_info_t>();
    entries[i]->read(reader);
    if (has_inner_nul(entries[i]->name)) return false;
  }
  std::uint32_t kind = 0;
  reader.read_u32(kind);
  if (reader.failed()) return false;

  id_ = static_cast<std::int32_t>(id);
  total_bytes = total;
  done_bytes = done;
  files = counts[0];
  folders = counts[1];
  done_count = counts[2];
  failed_count = counts[3];
  elapsed_ms_ = elapsed;
  error = static_cast<std::int32_t>(error_code);
  state_ = state;
  current_ = std::move(entries[0]);
  target_ = std::move(entries[1]);
  first_ = std::move(entries[2]);
  last_ = std::move(entries[3]);
  if (kind == kind_receive)
    kind_ = kind_send;
  else if (kind == kind_send)
    kind_ = kind_receive;
  else if (kind == kind_delete)
    kind_ = kind_delete;
  return true;
}

file_op_list_t::file_op_list_t() : logger_("file_op_list") {}
file_op_list_t::~file_op_list_t() = default;

void file_op_list_t::add_listener(file_op_listener_t* listener) {
  std::lock_guard<base::mutex_t> hold(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(listener);
  logger_.info("operation listener added (%zu)", listeners_.size());
}

void file_op_list_t::remove_listener(file_op_listener_t* listener) {
  std::lock_guard<base::mutex_t> hold(mutex_);
  std::erase(listeners_, listener);
  logger_.info("operation listener removed (%zu left)", listeners_.size());
}

std::vector<file_op_ref_t> file_op_list_t::snapshot() {
  std::lock_guard<base::mutex_t> hold(mutex_);
  return records_;
}

void file_op_list_t::notify(std::uint32_t event, const file_op_ref_t& record) {
  std::lock_guard<base::mutex_t> hold(mutex_);
  // A listener may remove itself or add another from inside its call.
  const std::vector<file_op_listener_t*> listeners = listeners_;
  for (file_op_listener_t* listener : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
      listener->on_file_op_event(event, record);
    }
  }
}

bool file_op_list_t::update(const file_op_ref_t& record) {
  std::lock_guard<base::mutex_t> hold(mutex_);
  bool found = false;
  for (file_op_ref_t& held : records_) {
    if (held->id() == record->id()) {
      held = record;
      found = true;
    }
  }
  if (!found) records_.push_back(record);
  return found;
}

}  // namespace app
