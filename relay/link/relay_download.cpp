#include "relay/link/relay_download.h"

#include <algorithm>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/packets/relay_replies.h"
#include "net/packets/relay_requests.h"

namespace tqnet {

namespace {

constexpr std::uint8_t kind_info = 1;
constexpr std::uint8_t kind_open = 2;
constexpr std::uint8_t kind_chunk = 3;
constexpr std::uint8_t kind_close = 4;

result_t code(std::uint32_t value) { return result_t::from_result_code(value); }

const update_reply_t* as_update_reply(const packet_ref_t& packet) {
  if (!packet || packet->id() != 0x20) return nullptr;
  return static_cast<const update_reply_t*>(packet.get());
}

}  // namespace

void download_listener_t::on_progress(std::int64_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                      bool) {}

relay_download_t::relay_download_t(packet_conn_t* connection)
    : logger_("relay_download"),
      connection_(connection),
      digest_(base::digest_t::algorithm_sha256) {}

relay_download_t::~relay_download_t() = default;

std::uint64_t relay_download_t::now_ms() const {
  fiber::scheduler_t* scheduler = fiber::current_scheduler();
  return scheduler ? scheduler->now_ms() : 0;
}

std::uint32_t relay_download_t::received_u32() const {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(received_bytes_, 0xFFFFFFFFu));
}

result_t relay_download_t::send(std::uint8_t kind, std::uint32_t first, const base::string_t& name,
                                std::uint32_t second, std::uint32_t timeout_ms,
                                packet_ref_t& reply) {
  base::auto_acquire_t<update_request_t> request(new update_request_t(kind, first, name, second));
  return connection_->send_request_and_wait(request, reply, base::auto_blob_t(), timeout_ms);
}

result_t relay_download_t::download(const base::string_t& name, bool open_flag) {
  packet_ref_t reply;
  result_t result = send(kind_info, 0, name, 0, request_timeout_ms, reply);
  if (!result_is_success(result)) return result;
  const update_reply_t* info = as_update_reply(reply);
  if (!info || info->kind != kind_info) {
    logger_.error("download of %s: the information reply is not one", name.c_str());
    return code(result_protocol_error);
  }
  expected_digest_ = info->blob;
  total_size_ = info->values[1];
  chunk_size_ = info->values[2];
  if (chunk_size_ == 0) {
    logger_.error("download of %s: chunk size 0", name.c_str());
    return code(result_invalid_state);
  }
  // In 64 bits: near 4 GiB the 32-bit sum would wrap to a tiny count and
  // end the transfer early.
  // The total travels as a u32, so it stays below 4 GiB.
  const std::uint64_t count = (std::uint64_t{total_size_} + chunk_size_ - 1) / chunk_size_;

  result = send(kind_open, open_flag ? 1 : 0, name, 0, open_flag ? 0 : request_timeout_ms, reply);
  if (!result_is_success(result)) return result;
  const update_reply_t* opened = as_update_reply(reply);
  if (!opened || opened->kind != kind_open) {
    logger_.error("download of %s: the open reply is not one", name.c_str());
    return code(result_protocol_error);
  }
  handle_ = opened->values[1];

  outstanding_.clear();
  received_.clear();
  next_index_ = 0;
  consumed_ = 0;
  chunk_count_ = count;
  received_bytes_ = 0;
  digest_.reset();
  transfer_start_ms_ = rate_start_ms_ = activity_ms_ = now_ms();
  bytes_at_sample_ = 0;
  rate_ = 0;
  fill_window();

  const result_t outcome = wait_for_chunks();

  const result_t closed = send(kind_close, handle_, base::string_t(), 0, request_timeout_ms, reply);
  if (!result_is_success(closed))
    logger_.error("download of %s: close failed: %s", name.c_str(),
                  result_to_string(closed).c_str());
  return outcome;
}

void relay_download_t::fill_window() {
  while (next_index_ - consumed_ < window && next_index_ < chunk_count_) {
    base::auto_acquire_t<update_request_t> request(new update_request_t(
        kind_chunk, handle_, base::string_t(), static_cast<std::uint32_t>(next_index_)));
    const std::uint32_t id = connection_->post_request(request);
    bool replaced = false;
    for (outstanding_t& entry : outstanding_) {
      if (entry.request_id == id) {
        entry.index = next_index_;
        replaced = true;
        break;
      }
    }
    if (!replaced) outstanding_.push_back(outstanding_t{id, next_index_});
    ++next_index_;
  }
}

result_t relay_download_t::wait_for_chunks() {
  fiber::timer_t timer;
  timer.start(tick_ms);
  auto is_outstanding = [this](std::uint32_t id) {
    for (const outstanding_t& entry : outstanding_)
      if (entry.request_id == id) return true;
    return false;
  };
  if (consumed_ == chunk_count_) return finish();
  // Ends with a failure in `result`, or with every chunk consumed.
  result_t result = code(result_success);
  const fiber::wait_end_t end = fiber::wait_for([&](const fiber::msg_ref_t& msg) {
    fiber::step_t step = fiber::step_t::set_aside;
    if (auto* error = fiber::msg_match<packet_conn_t::request_error_msg_t>(connection_, msg)) {
      activity_ms_ = now_ms();
      if (is_outstanding(error->id)) {
        logger_.error("chunk request %u failed: %s", error->id,
                      result_to_string(error->result).c_str());
        result = error->result;
        return fiber::step_t::done;
      }
    } else if (auto* success =
                   fiber::msg_match<packet_conn_t::request_success_msg_t>(connection_, msg)) {
      activity_ms_ = now_ms();
      if (is_outstanding(success->id)) {
        result = on_chunk_reply(*success);
        if (!result_is_success(result)) return fiber::step_t::done;
        step = fiber::step_t::handled;
      }
    } else if (fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) {
      if (now_ms() - activity_ms_ >= inactivity_ms) {
        logger_.error("download: nothing from the relay for %u ms", inactivity_ms);
        result = code(result_timeout);
        return fiber::step_t::done;
      }
      timer.start(tick_ms);
      step = fiber::step_t::handled;  // our own tick is not set aside
    }
    // Only a chunk reply moves the count; every other message is set aside.
    if (step == fiber::step_t::handled && consumed_ == chunk_count_) return fiber::step_t::done;
    return step;
  });
  if (end == fiber::wait_end_t::quit) return code(result_quit);
  if (!result_is_success(result)) return result;
  return finish();
}

result_t relay_download_t::on_chunk_reply(const packet_conn_t::request_success_msg_t& reply) {
  const update_reply_t* chunk = as_update_reply(reply.reply);
  if (!chunk) {
    logger_.error("chunk reply of type %d", reply.reply ? int{reply.reply->id()} : -1);
    return code(result_invalid_state);
  }
  std::uint64_t index = 0;
  bool found = false;
  for (auto it = outstanding_.begin(); it != outstanding_.end(); ++it) {
    if (it->request_id == reply.id) {
      index = it->index;
      outstanding_.erase(it);
      found = true;
      break;
    }
  }
  if (!found) {
    logger_.error("chunk reply for request %u that is not outstanding", reply.id);
    return code(result_invalid_state);
  }
  if (!result_is_success(reply.result)) {
    logger_.error("chunk %llu refused: %s", static_cast<unsigned long long>(index),
                  result_to_string(reply.result).c_str());
    return reply.result;
  }
  bool replaced = false;
  for (received_t& entry : received_) {
    if (entry.index == index) {
      entry.bytes = chunk->blob;
      replaced = true;
      break;
    }
  }
  if (!replaced) received_.push_back(received_t{index, chunk->blob});
  consume_chunks();
  return code(result_success);
}

void relay_download_t::consume_chunks() {
  for (bool progress = true; progress;) {
    progress = false;
    for (auto it = received_.begin(); it != received_.end(); ++it) {
      if (it->index != consumed_) continue;
      const base::auto_blob_t bytes = it->bytes;
      received_.erase(it);
      received_bytes_ += bytes.size();
      if (bytes.size()) digest_.update(bytes.data(), bytes.size());
      if (listener_) listener_->on_data(bytes);
      const std::uint64_t now = now_ms();
      if (now - rate_start_ms_ > rate_sample_ms) {
        rate_ = static_cast<std::uint32_t>((received_bytes_ - bytes_at_sample_) /
                                           (now - rate_start_ms_));
        bytes_at_sample_ = received_bytes_;
        rate_start_ms_ = now;
      }
      ++consumed_;
      if (listener_)
        listener_->on_progress(static_cast<std::int64_t>(now - transfer_start_ms_), total_size_,
                               received_u32(), rate_, false);
      progress = true;
      break;
    }
  }
  fill_window();
}

result_t relay_download_t::finish() {
  const base::auto_blob_t digest = digest_.final();
  if (digest != expected_digest_) {
    logger_.error("download: digest mismatch");
    return code(result_hash_mismatch);
  }
  if (listener_)
    listener_->on_progress(static_cast<std::int64_t>(now_ms() - transfer_start_ms_), total_size_,
                           received_u32(), rate_, true);
  return code(result_success);
}

}  // namespace tqnet
