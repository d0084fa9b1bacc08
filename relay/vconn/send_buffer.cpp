#include "relay/vconn/send_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/var32.h"
#include "fiber/scheduler.h"

namespace tqnet {

namespace {

constexpr std::uint32_t entry_header = 5;  // u32 length, tag byte
constexpr std::uint32_t window_ms = 1000;

void put_u32_le(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32_le(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

void append_varint32(base::byte_buffer_t& out, std::uint32_t value) {
  std::uint8_t bytes[5];
  std::uint32_t n = 0;
  do {
    std::uint8_t b = value & 0x7F;
    value >>= 7;
    if (value) b |= 0x80;
    bytes[n++] = b;
  } while (value);
  out.append(bytes, n);
}

void append_to_chain(fiber::msg_ref_t& head, fiber::msg_ref_t& tail, const fiber::msg_ref_t& msg) {
  if (!head) {
    head = msg;
  } else {
    tail->next = msg;
  }
  tail = msg;
}

}  // namespace

send_buffer_t::send_buffer_t(packet_endpoint_t* endpoint, bool attach_now)
    : logger_("send_buffer"),
      endpoint_(endpoint),
      scheduler_(fiber::current_scheduler()),
      rate_timer_(true) {
  if (attach_now) attach();
  frame_budget_ = 4096;
  block_limit_ = 8192;
  endpoint_->set_send_limit(block_limit_);
  level_ = 0;
  logger_.info("send buffer: block limit %u, frame budget %u", block_limit_, frame_budget_);
  window_start_ms_ = now_ms();
}

send_buffer_t::~send_buffer_t() {
  try {
    drain();
  } catch (const base::exception_t& e) {
    // A destructor must not throw; the endpoint refused a frame.
    logger_.error("send buffer not drained: %s", e.what());
  }
  detach();
}

std::uint64_t send_buffer_t::now_ms() const { return scheduler_ ? scheduler_->now_ms() : 0; }

void send_buffer_t::attach() {
  detach();
  fiber::fiber_t* fiber = fiber::current();
  if (!fiber) logger_.explode("send buffer attached outside a fiber");
  owner_ = fiber::fiber_ref_t(fiber);
  fiber->add_filter(this);
}

void send_buffer_t::detach() {
  if (!owner_) return;
  owner_->remove_filter(this);
  owner_ = fiber::fiber_ref_t();
}

// --- queuing -------------------------------------------------------------

bool send_buffer_t::check_push(std::uint32_t queue, std::uint8_t tag, std::uint64_t length) {
  if (queue >= queue_count || tag > max_tag) {
    logger_.error("entry refused: queue %u, tag %u", queue, unsigned{tag});
    return false;
  }
  if (length > max_entry_bytes) {
    logger_.error("entry of %llu bytes refused (queue %u)", static_cast<unsigned long long>(length),
                  queue);
    return false;
  }
  return true;
}

bool send_buffer_t::push_packet(const packet_t& packet, std::uint32_t queue, std::uint8_t tag) {
  if (!check_push(queue, tag, 0)) return false;
  base::byte_buffer_t& entries = queues_[queue].entries;
  const std::uint32_t start = entries.size();
  std::uint8_t* header = entries.prepare(entry_header);
  put_u32_le(header, 0);
  header[4] = tag;
  entries.commit(entry_header);
  base::prot::data_writer_be_t writer(entries);
  registry_.write_packet(packet, writer);
  const std::uint32_t length = entries.size() - start - entry_header;
  if (!check_push(queue, tag, length)) {
    entries.resize(start);
    return false;
  }
  put_u32_le(entries.peek(0) + start, length);
  after_push(queue, tag);
  return true;
}

bool send_buffer_t::push_blob(const void* bytes, std::uint32_t length, std::uint32_t queue,
                              std::uint8_t tag) {
  if (!check_push(queue, tag, length)) return false;
  base::byte_buffer_t& entries = queues_[queue].entries;
  std::uint8_t* header = entries.prepare(entry_header);
  put_u32_le(header, length);
  header[4] = tag;
  entries.commit(entry_header);
  if (length) entries.append(bytes, length);
  after_push(queue, tag);
  return true;
}

void send_buffer_t::after_push(std::uint32_t queue, std::uint8_t tag) {
  ++queues_[queue].tag_counts[tag];
  endpoint_->request_send_notification();
  update_open_queues();
}

bool send_buffer_t::any_queued() const {
  for (const send_queue_t& q : queues_)
    if (!q.entries.empty()) return true;
  return false;
}

// --- levels and thresholds ------------------------------------------------

void send_buffer_t::set_level(std::uint32_t level) {
  const std::uint32_t n = std::min(level, level_count - 1);
  block_limit_ = (n + 1) * 8192;
  frame_budget_ = std::min(std::max(block_limit_ / 3, 4096u), 0xD000u);
  if (blocking_) {
    lower_threshold_ = static_cast<std::uint32_t>(block_limit_ / 12.0 * 8);
    upper_threshold_ = static_cast<std::uint32_t>(block_limit_ / 12.0 * 16);
  }
  endpoint_->set_send_limit(block_limit_);
  level_ = n;
  logger_.info("send buffer level %u: block limit %u, frame budget %u", n, block_limit_,
               frame_budget_);
}

void send_buffer_t::apply_block_limit() {
  blocking_ = true;
  set_level(level_);
}

void send_buffer_t::set_mode(std::uint8_t mode, double factor) {
  mode_ = mode;
  mode_factor_ = factor;
  logger_.info("send buffer mode %u, factor %.2f", unsigned{mode}, factor);
}

std::uint32_t send_buffer_t::set_fixed_level(std::int32_t level) {
  if (level < 0) {
    fixed_level_ = false;
    std::fill(std::begin(best_throughput_), std::end(best_throughput_), 0.0);
    last_throughput_ = 0;
    full_passes_ = -1;
    return level_;
  }
  const std::uint32_t before = level_;
  fixed_level_ = true;
  set_level(static_cast<std::uint32_t>(level));
  return before;
}

void send_buffer_t::post_open_queues(std::uint32_t open) {
  if (owner_) fiber::post(owner_.get(), fiber::msg_ref_t(new block_limit_msg_t(this, open)));
}

void send_buffer_t::update_open_queues() {
  std::uint32_t open = queue_count;
  if (blocking_ && lower_threshold_ != 0 && upper_threshold_ != 0) {
    std::uint64_t backlog = endpoint_->pending_bytes();
    std::uint32_t below_lower = 0;
    std::uint32_t below_upper = 0;
    for (const send_queue_t& q : queues_) {
      backlog += q.entries.size();
      if (backlog <= lower_threshold_) ++below_lower;
      if (backlog <= upper_threshold_) ++below_upper;
    }
    open = std::max(below_lower, std::min(open_queues_, below_upper));
  }
  if (open == open_queues_) return;
  open_queues_ = open;
  if (!paused_) post_open_queues(open);
}

// --- building frames -----------------------------------------------------

std::uint32_t send_buffer_t::take_section(std::uint32_t queue, std::uint32_t budget) {
  send_queue_t& q = queues_[queue];
  base::byte_buffer_t& entries = q.entries;
  if (entries.empty() || budget == 0) return 0;
  section_.clear();
  std::uint32_t taken = 0;
  std::uint32_t offset = 0;  // bytes of `entries` read so far
  const std::uint32_t size = entries.size();
  const std::uint8_t* data = entries.peek(0);

  if (q.continuation) {
    const std::uint32_t n = std::min(q.continuation, budget);
    section_.append(data, n);
    offset += n;
    q.continuation -= n;
    budget -= n;
    taken += n;
  }
  while (budget > 0 && q.continuation == 0 && offset < size) {
    const std::uint32_t length = get_u32_le(data + offset);
    const std::uint8_t tag = data[offset + 4];
    offset += entry_header;
    std::uint32_t& count = q.tag_counts[tag];
    --count;
    if (tag != 0 && count > 0) {
      offset += length;  // a newer entry of this tag waits behind it
      continue;
    }
    append_varint32(section_, length);
    const std::uint32_t n = std::min(length, budget);
    section_.append(data + offset, n);
    offset += n;
    q.continuation = length - n;
    budget -= n;
    taken += n;
  }
  entries.consume(offset);
  if (section_.empty()) return 0;
  const std::uint8_t number = static_cast<std::uint8_t>(queue);
  frame_.append(&number, 1);
  append_varint32(frame_, section_.size());
  section_.append_to(frame_);
  return taken;
}

std::uint32_t send_buffer_t::fill_frame() {
  std::uint32_t taken = 0;
  for (std::uint32_t q = 0; q < queue_count && taken < frame_budget_; ++q)
    taken += take_section(q, frame_budget_ - taken);
  return taken;
}

void send_buffer_t::write_frame() {
  endpoint_->write_framed_packet(frame_.peek(0), frame_.size());
  frame_.clear();
}

void send_buffer_t::send_pass() {
  if (rate_limited_ && now_ms() - window_start_ms_ > window_ms) {
    update_rate_window(0);
    if ((window_bytes_ + static_cast<double>(frame_budget_)) / 1024.0 > rate_limit_) return;
  }
  if (rate_limited_) update_rate_window(frame_budget_);
  fill_frame();
  std::uint32_t written = 0;
  if (!frame_.empty()) {
    written = frame_.size();
    write_frame();
    update_open_queues();
  }
  if (any_queued()) endpoint_->request_send_notification();
  probe(written);
}

void send_buffer_t::probe(std::uint32_t frame_size) {
  if (frame_size < 0.9 * frame_budget_) {
    full_passes_ = -1;
    return;
  }
  if (full_passes_ < 0) {
    probe_start_ms_ = now_ms();
    full_passes_ = 0;
    return;
  }
  const std::int32_t before = full_passes_++;
  if (before < 19) return;
  // A clock that has not moved counts as one millisecond, so the figure
  // stays finite and later levels can still compare against it.
  const std::uint64_t elapsed = std::max<std::uint64_t>(now_ms() - probe_start_ms_, 1);
  const double throughput =
      static_cast<double>(full_passes_) * frame_budget_ / static_cast<double>(elapsed);
  last_throughput_ = throughput;
  best_throughput_[level_] = std::max(best_throughput_[level_], throughput);
  if (fixed_level_) return;
  std::uint32_t next = level_;
  if (level_ == 0) {
    next = 1;
  } else if (level_ < level_count - 1 && (best_throughput_[level_ - 1] <= 0 ||
                                          throughput / best_throughput_[level_ - 1] >= 1.025)) {
    // No figure for the level below (cleared by set_fixed_level(-1)): like
    // level 0, nothing to beat, so the level rises and measures again.
    next = level_ + 1;
  }
  if (next != level_) {
    set_level(next);
    full_passes_ = -1;
  }
}

void send_buffer_t::drain() {
  while (any_queued()) {
    const std::uint32_t before = frame_.size();
    fill_frame();
    if (frame_.size() == before) {
      logger_.warning("drain made no progress; queued bytes stay");
      return;
    }
    write_frame();
  }
}

// --- rate limit ----------------------------------------------------------

void send_buffer_t::set_rate_limit(double kib_per_second) {
  window_start_ms_ = now_ms();
  window_.clear();
  window_bytes_ = 0;
  rate_ = 0;
  rate_limited_ = kib_per_second >= 10.0;
  rate_limit_ = kib_per_second;
  rate_timer_.start(rate_tick_ms);
}

void send_buffer_t::update_rate_window(std::uint32_t bytes) {
  if (!rate_limited_) return;
  const std::uint64_t elapsed = now_ms() - window_start_ms_;
  const std::uint32_t now = static_cast<std::uint32_t>(elapsed);
  while (!window_.empty() && now - window_.front().time_ms >= window_ms + 1) {
    window_bytes_ -= window_.front().bytes;
    window_.pop_front();
  }
  if (bytes > 0) {
    window_.push_back(window_record_t{now, bytes});
    window_bytes_ += bytes;
  }
  rate_ = elapsed > window_ms ? window_bytes_ / 1024.0 : 0.0;
}

void send_buffer_t::rate_tick() {
  if (!rate_limited_) return;
  update_rate_window(0);
  if (paused_ || rate_ < rate_limit_) {
    // Only a pause is lifted: re-announcing an unchanged count every tick
    // would also reach producers before apply_block_limit.
    if (paused_ && rate_ < 0.8 * rate_limit_) {
      update_open_queues();  // stores the count, posts nothing while paused
      paused_ = false;
      post_open_queues(open_queues_);
    }
    // A pass the window held back asked for nothing: queued bytes would
    // wait for ever without this, paused or not.
    if (any_queued()) endpoint_->request_send_notification();
  } else {
    paused_ = true;
    const std::uint32_t before = open_queues_;
    open_queues_ = 0;
    if (before != 0) post_open_queues(0);
  }
  rate_timer_.start(rate_tick_ms);
}

// --- receiving -----------------------------------------------------------

void send_buffer_t::add_packet_type(std::uint8_t id, const base::prot::packet_factory_t& decoder,
                                    packet_msg_factory_t factory, bool raw_copy) {
  if (!registry_.has_factory(id)) registry_.add_factory(id, decoder);
  factories_[id].factory = factory;
  factories_[id].raw_copy = raw_copy;
}

void send_buffer_t::remove_packet_type(std::uint8_t id) {
  if (registry_.has_factory(id)) registry_.remove_factory(id);
  factories_[id] = receive_factory_t{};
}

void send_buffer_t::refuse_input(const char* what, result_code_t code) {
  logger_.error("%s: received %s; closing the link", endpoint_->text().c_str(), what);
  receive_broken_ = true;
  input_.clear();
  for (base::byte_buffer_t& stream : receive_streams_) stream.clear();
  endpoint_->set_receiving(false);
  endpoint_->on_close();
  endpoint_->post_closed(result_t::from_result_code(code));
}

send_buffer_t::piece_t send_buffer_t::next_piece(const std::uint8_t* data, std::uint32_t available,
                                                 std::uint32_t bound, const char* what,
                                                 std::uint32_t& length, std::uint32_t& header) {
  const base::var32_status_t status = base::decode_var32(data, available, length, header);
  if (status == base::var32_status_t::too_long) {
    refuse_input(base::string_t::format("a bad %s length", what).c_str(), result_protocol_error);
    return piece_refused;
  }
  if (status == base::var32_status_t::incomplete) return piece_incomplete;
  if (length > bound) {
    refuse_input(base::string_t::format("an oversized %s", what).c_str(), result_limit_exceeded);
    return piece_refused;
  }
  return available - header < length ? piece_incomplete : piece_complete;
}

bool send_buffer_t::split_sections() {
  std::uint32_t offset = 0;
  const std::uint32_t size = input_.size();
  const std::uint8_t* data = input_.peek(0);
  while (offset < size) {
    const std::uint8_t queue = data[offset];
    if (queue >= queue_count) {
      refuse_input("a section of queue 11 or above", result_protocol_error);
      return false;
    }
    std::uint32_t length = 0;
    std::uint32_t header = 0;
    const piece_t piece = next_piece(data + offset + 1, size - offset - 1, max_section_bytes,
                                     "section", length, header);
    if (piece == piece_refused) return false;
    if (piece == piece_incomplete) break;
    receive_streams_[queue].append(data + offset + 1 + header, length);
    offset += 1 + header + length;
  }
  input_.consume(offset);
  return true;
}

bool send_buffer_t::decode_entries(fiber::msg_ref_t& head, fiber::msg_ref_t& tail) {
  for (std::uint32_t q = 0; q < queue_count; ++q) {
    base::byte_buffer_t& stream = receive_streams_[q];
    std::uint32_t offset = 0;
    const std::uint32_t size = stream.size();
    const std::uint8_t* data = stream.peek(0);
    while (offset < size) {
      std::uint32_t length = 0;
      std::uint32_t header = 0;
      const piece_t piece =
          next_piece(data + offset, size - offset, max_entry_bytes, "entry", length, header);
      if (piece == piece_refused) return false;
      if (piece == piece_incomplete) break;
      const std::uint8_t* entry = data + offset + header;
      base::auto_blob_t bytes(entry, length);
      const std::uint8_t queue = static_cast<std::uint8_t>(q);
      const receive_factory_t& factory = length ? factories_[entry[0]] : receive_factory_t{};
      fiber::msg_ref_t decoded;
      if (factory.factory) {
        packet_ref_t packet;
        try {
          base::prot::data_reader_be_t reader(entry, length);
          packet = registry_.read_packet(reader);
        } catch (const base::exception_t& e) {
          logger_.warning("entry of packet id %u not decoded: %s", unsigned{entry[0]}, e.what());
        }
        if (packet) decoded = factory.factory(this, packet, 0, queue);
      }
      if (decoded) {
        append_to_chain(head, tail, decoded);
        if (factory.raw_copy)
          append_to_chain(head, tail, fiber::msg_ref_t(new blob_msg_t(this, bytes, 0, queue)));
      } else {
        append_to_chain(head, tail, fiber::msg_ref_t(new blob_msg_t(this, bytes, 0, queue)));
      }
      offset += header + length;
    }
    stream.consume(offset);
  }
  return true;
}

fiber::msg_ref_t send_buffer_t::receive(const base::auto_blob_t& data) {
  if (receive_broken_) return fiber::msg_ref_t();
  if (data.size()) input_.append(data.data(), data.size());
  fiber::msg_ref_t head;
  fiber::msg_ref_t tail;
  if (split_sections()) decode_entries(head, tail);
  return head;
}

// --- the filter ----------------------------------------------------------

fiber::msg_ref_t send_buffer_t::filter(const fiber::msg_ref_t& msg) {
  if (auto* data = endpoint_event<packet_endpoint_t::data_msg_t>(endpoint_, msg))
    return receive(data->data);
  if (endpoint_event<packet_endpoint_t::send_ntf_msg_t>(endpoint_, msg)) {
    send_pass();
    return fiber::msg_ref_t();
  }
  if (fiber::msg_match<fiber::retry_timer_t::expired_t>(&rate_timer_, msg)) {
    rate_tick();
    return fiber::msg_ref_t();
  }
  return msg;
}

}  // namespace tqnet
