#include "filetransfer/clipboard_file_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error/io_result.h"
#include "base/logging/log_file.h"
#include "base/wire/data_writer.h"
#include "config/locations/data_locations_paths.h"
#include "filetransfer/progress_item.h"
#include "filetransfer/relative_path.h"
#include "protocol/peer/transfer_packets.h"

namespace app {
namespace {

// Two pastes within one millisecond still get folders of their own.
constexpr int max_name_tries = 100;

std::string last_component(const base::string_t& path) {
  const std::string text(path.c_str());
  const std::size_t at = text.find_last_of('/');
  return at == std::string::npos ? text : text.substr(at + 1);
}

}  // namespace

clipboard_file_receiver_t::clipboard_file_receiver_t(i_packet_sink_t& out,
                                                     std::uint64_t transfer_id,
                                                     std::string incoming,
                                                     open_folder_t open_folder)
    : out_(out),
      transfer_id_(transfer_id),
      incoming_(std::move(incoming)),
      open_folder_(std::move(open_folder)) {
  log_.info("Clipboard offer %016llx of the peer", static_cast<unsigned long long>(transfer_id_));
}

clipboard_file_receiver_t::~clipboard_file_receiver_t() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  finish_current();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

void clipboard_file_receiver_t::activate() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (transfer_id_ == 0 || !name_.empty()) {
    log_.error("Clipboard receiver activated twice or without an id");
    return;
  }
  name_ = base::local_timestamp(0).c_str();
}

void clipboard_file_receiver_t::paste() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  switch (state_) {
    case state_t::announced:
      state_ = state_t::list_asked;
      out_.send(session_packet_17_b_t(2, transfer_id_), answer_priority, default_channel);
      return;
    case state_t::list_asked:
      return;
    default:
      if (!destination_.empty() && open_folder_) open_folder_(destination_);
      return;
  }
}

void clipboard_file_receiver_t::set_list(const base::auto_acquire_t<clip_file_list_t>& list) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (state_ != state_t::list_asked || !list) {
    log_.warning("A file list for offer %016llx not asked for",
                 static_cast<unsigned long long>(transfer_id_));
    return;
  }
  list_ = list;
  total_ = 0;
  for (const clip_file_entry_t& entry : list_->value()) {
    if ((entry.flags & clip_file_entry_t::flag_directory) == 0) total_ += entry.size;
  }
  state_ = state_t::receiving;
  if (!make_destination()) {
    end_transfer("no folder for the paste");
    return;
  }
  next_file();
}

bool clipboard_file_receiver_t::make_destination() {
  if (name_.empty()) name_ = base::local_timestamp(0).c_str();
  if (!make_dir_recursive(base::string_t(incoming_.c_str()))) {
    log_.error("Cannot make the incoming folder \"%s\"", incoming_.c_str());
    return false;
  }
  for (int attempt = 0; attempt < max_name_tries; ++attempt) {
    const std::string path = incoming_ + "/" + name_ +
                             (attempt == 0 ? std::string() : " " + std::to_string(attempt + 1));
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      log_.error("Cannot make \"%s\": %s", path.c_str(), strerrorname_np(errno));
      return false;
    }
    folder_fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd_ < 0) {
      log_.error("Cannot open \"%s\": %s", path.c_str(), strerrorname_np(errno));
      return false;
    }
    destination_ = path;
    return true;
  }
  log_.error("No fresh folder for the paste under \"%s\"", incoming_.c_str());
  return false;
}

void clipboard_file_receiver_t::next_file() {
  if (state_ != state_t::receiving) return;
  const base::data::array_t<clip_file_entry_t>& entries = list_->value();
  while (next_index_ < entries.size()) {
    const std::uint32_t index = next_index_++;
    const clip_file_entry_t& entry = entries[index];
    if ((entry.flags & clip_file_entry_t::flag_directory) != 0) {
      int parent_fd = -1;
      std::string leaf;
      if (open_parent_at(folder_fd_, entry.path, parent_fd, leaf) != base::io_ok) {
        log_.error("Folder name \"%s\" of the peer refused", entry.path.c_str());
        end_transfer("a folder could not be made");
        return;
      }
      const bool made = ::mkdirat(parent_fd, leaf.c_str(), 0700) == 0 || errno == EEXIST;
      const int made_errno = errno;
      ::close(parent_fd);
      if (!made) {
        log_.error("Cannot make folder \"%s\": %s", entry.path.c_str(),
                   strerrorname_np(made_errno));
        end_transfer("a folder could not be made");
        return;
      }
      continue;
    }
    const std::uint32_t sink = next_sink_++;
    std::int32_t error = base::io_ok;
    current_ = clipboard_file_sink_t::create(
        folder_fd_, entry.path, entry.size,
        [this, sink](std::uint32_t block) {
          clipboard_file_data_packet_t ack(clipboard_file_data_packet_t::kind_value, transfer_id_,
                                           sink);
          ack.number = block;
          out_.send(ack, answer_priority, default_channel);
        },
        error);
    if (!current_) {
      log_.error("File \"%s\" of the peer cannot be made (%d)", entry.path.c_str(), error);
      end_transfer("a file could not be made");
      return;
    }
    current_sink_ = sink;
    current_index_ = index;
    clipboard_file_entry_packet_t request(transfer_id_, index, sink);
    base::prot::data_writer_be_t writer(request.item);
    file_progress_item_t(last_component(entry.path).c_str(), entry.size, 0).write(writer);
    out_.send(request, answer_priority, default_channel);
    return;
  }
  state_ = state_t::complete;
  log_.info("Every file of offer %016llx arrived in \"%s\"",
            static_cast<unsigned long long>(transfer_id_), destination_.c_str());
  if (open_folder_) open_folder_(destination_);
}

void clipboard_file_receiver_t::finish_current() {
  if (!current_) return;
  current_.reset();
  clipboard_file_data_packet_t done(clipboard_file_data_packet_t::kind_entry, transfer_id_,
                                    current_sink_);
  if (list_ && current_index_ < list_->value().size()) {
    const clip_file_entry_t& entry = list_->value()[current_index_];
    base::prot::data_writer_be_t writer(done.item);
    file_progress_item_t(last_component(entry.path).c_str(), entry.size, 0).write(writer);
  }
  out_.send(done, answer_priority, default_channel);
}

void clipboard_file_receiver_t::end_transfer(const char* why) {
  log_.error("Clipboard offer %016llx ends: %s", static_cast<unsigned long long>(transfer_id_),
             why);
  // The source stops the file it sends.
  finish_current();
  state_ = state_t::stopped;
}

std::uint32_t clipboard_file_receiver_t::data(std::uint32_t sink, std::uint32_t block,
                                              const base::byte_buffer_t& bytes) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::uint32_t size = bytes.size();
  if (!current_ || sink != current_sink_ || state_ != state_t::receiving) {
    log_.error("A block of %u bytes for file %u, which is not being fetched", size, sink);
    return percent();
  }
  const std::uint8_t* data = size == 0 ? nullptr : bytes.peek(size);
  const clipboard_file_sink_t::state_t state = current_->take(block, data, size);
  if (state == clipboard_file_sink_t::state_t::failed) {
    end_transfer("a block outside the window or the size, or a failed write");
    return percent();
  }
  received_ += size;
  if (state == clipboard_file_sink_t::state_t::complete) {
    finish_current();
    next_file();
  }
  return percent();
}

void clipboard_file_receiver_t::end_request(std::uint32_t sink) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!current_ || sink != current_sink_) return;
  log_.warning("The peer could not send file %u; what came of it stays", sink);
  // Reported by the source: nothing to tell it back.
  current_.reset();
  state_ = state_t::stopped;
}

void clipboard_file_receiver_t::stop() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (state_ == state_t::complete || state_ == state_t::stopped) return;
  log_.info("Clipboard offer %016llx stopped", static_cast<unsigned long long>(transfer_id_));
  finish_current();
  state_ = state_t::stopped;
}

std::uint32_t clipboard_file_receiver_t::percent() const {
  if (total_ == 0) return 100;
  const std::uint64_t done = received_ >= total_ ? total_ : received_;
  return static_cast<std::uint32_t>(done * 100 / total_);
}

clipboard_file_receiver_t::state_t clipboard_file_receiver_t::state() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return state_;
}

std::string clipboard_file_receiver_t::destination() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return destination_;
}

}  // namespace app
