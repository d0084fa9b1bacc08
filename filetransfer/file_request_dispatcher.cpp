#include "filetransfer/file_request_dispatcher.h"

#include <mutex>
#include <utility>

#include "filetransfer/record_lists.h"

namespace app {
namespace {

using hold_t = std::lock_guard<base::mutex_t>;

}  // namespace

file_request_dispatcher_t::file_request_dispatcher_t(file_transfer_t* endpoint,
                                                     i_packet_sink_t* sink,
                                                     file_sequence_source_t* sequence)
    : logger_("file_request_dispatcher"), endpoint_(endpoint), sink_(sink), sequence_(sequence) {
  held_.reserve(5);
}

file_request_dispatcher_t::~file_request_dispatcher_t() {
  std::vector<std::unique_ptr<file_request_context_t>> pending;
  {
    hold_t hold(pending_mutex_);
    pending.swap(pending_);
  }
  for (const auto& context : pending) {
    endpoint_->cancel_requests(context.get());
    endpoint_->cancel_client_requests(context.get());
  }
  hold_t hold(hold_mutex_);
  held_.clear();
}

bool file_request_dispatcher_t::dispatch(const file_transfer_packet_28_t& record) {
  const std::uint32_t id = record.request_id;
  switch (record.record_type) {
    case kind_list:
      endpoint_->list(add_context(id), base::string_t());
      return true;
    case kind_change_dir:
      endpoint_->change_dir(add_context(id), record.path);
      return true;
    case kind_current_dir:
      endpoint_->report_current_dir(add_context(id));
      return true;
    case kind_prepare:
      endpoint_->prepare(add_context(id), name_list_of(record.paths));
      return true;
    case kind_create_dir:
      endpoint_->create_dir(add_context(id), record.path);
      return true;
    case kind_rename:
      endpoint_->rename(add_context(id), record.path, record.second_path);
      return true;
    case kind_go_to:
      endpoint_->go_to(add_context(id), record.value5);
      return true;
    case kind_read_block: {
      const held_read_t read{id, record.value3, record.value4, record.flag};
      {
        hold_t hold(hold_mutex_);
        if (hold_) {
          if (held_.size() == held_.capacity()) held_.reserve(held_.capacity() * 2);
          held_.push_back(read);
          return true;
        }
      }
      read_block(read);
      return true;
    }
    case kind_cancel:
      cancel(id);
      return true;
    case kind_close_file:
      endpoint_->close_file(record.value3);
      return true;
    default:
      return false;
  }
}

void file_request_dispatcher_t::set_hold(bool hold) {
  hold_t lock(hold_mutex_);
  hold_ = hold;
  if (hold) return;
  std::vector<held_read_t> held;
  held.swap(held_);
  held_.reserve(5);
  // Served under the mutex so a read arriving now cannot pass them.
  for (const held_read_t& read : held) read_block(read);
}

std::size_t file_request_dispatcher_t::pending_count() const {
  hold_t hold(pending_mutex_);
  return pending_.size();
}

std::size_t file_request_dispatcher_t::held_count() const {
  hold_t hold(hold_mutex_);
  return held_.size();
}

file_request_context_t* file_request_dispatcher_t::add_context(std::uint32_t request_id) {
  auto context = std::make_unique<file_request_context_t>(this, request_id);
  file_request_context_t* raw = context.get();
  hold_t hold(pending_mutex_);
  pending_.push_back(std::move(context));
  return raw;
}

void file_request_dispatcher_t::read_block(const held_read_t& read) {
  endpoint_->read_block(read.file_id, read.length, read.flags, add_context(read.request_id));
}

void file_request_dispatcher_t::cancel(std::uint32_t request_id) {
  std::unique_ptr<file_request_context_t> context;
  {
    hold_t hold(pending_mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if ((*it)->request_id() != request_id) continue;
      logger_.debug("request %u cancelled", request_id);
      context = std::move(*it);
      pending_.erase(it);
      break;
    }
  }
  if (!context) return;
  // Returns once the endpoint no longer holds the context.
  endpoint_->cancel_requests(context.get());
  endpoint_->cancel_client_requests(context.get());
}

void file_request_dispatcher_t::reply(file_request_context_t* context,
                                      file_transfer_packet_28_t& packet) {
  std::unique_ptr<file_request_context_t> owned;
  {
    hold_t hold(pending_mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->get() != context) continue;
      owned = std::move(*it);
      pending_.erase(it);
      break;
    }
  }
  if (!owned) return;
  packet.channel = sequence_->next_sequence();
  sink_->send(packet, reply_queue, default_channel);
}

void file_request_context_t::on_list(std::int32_t result, const entry_list_t& entries) {
  file_transfer_packet_28_t packet(0, file_request_dispatcher_t::kind_list_reply, request_id_);
  packet.value2 = static_cast<std::uint32_t>(result);
  append_entries(entries, packet.entries);
  dispatcher_->reply(this, packet);
}

void file_request_context_t::on_dir_changed(std::int32_t result, const base::string_t& path) {
  file_transfer_packet_28_t packet(0, file_request_dispatcher_t::kind_dir_reply, request_id_);
  packet.value2 = static_cast<std::uint32_t>(result);
  packet.path = path;
  dispatcher_->reply(this, packet);
}

void file_request_context_t::on_current_dir(const base::string_t& path) {
  file_transfer_packet_28_t packet(0, file_request_dispatcher_t::kind_current_dir_reply,
                                   request_id_);
  packet.path = path;
  dispatcher_->reply(this, packet);
}

void file_request_context_t::on_dir_created(std::int32_t result) {
  file_transfer_packet_28_t packet(0, file_request_dispatcher_t::kind_create_dir_reply,
                                   request_id_);
  packet.value2 = static_cast<std::uint32_t>(result);
  dispatcher_->reply(this, packet);
}

void file_request_context_t::on_renamed(std::int32_t result) {
  file_transfer_packet_28_t packet(0, file_request_dispatcher_t::kind_rename_reply, request_id_);
  packet.value2 = static_cast<std::uint32_t>(result);
  dispatcher_->reply(this, packet);
}

void file_request_context_t::on_prepared(std::int32_t result, const entry_list_t& entries) {
  file_transfer_packet_28_t packet(0, file_request_dispatcher_t::kind_prepare_reply, request_id_);
  packet.value2 = static_cast<std::uint32_t>(result);
  append_entries(entries, packet.entries);
  dispatcher_->reply(this, packet);
}

void file_request_context_t::on_block(std::int32_t result, std::uint32_t file_id,
                                      std::uint64_t offset, std::uint32_t flags,
                                      const base::auto_blob_t& data) {
  file_transfer_packet_28_t packet(0, file_request_dispatcher_t::kind_block_reply, request_id_);
  packet.value2 = static_cast<std::uint32_t>(result);
  packet.value3 = file_id;
  packet.size = offset;
  packet.flag = static_cast<std::uint8_t>(flags);
  if (data.size() != 0) packet.data.append(data.data(), data.size());
  dispatcher_->reply(this, packet);
}

}  // namespace app
