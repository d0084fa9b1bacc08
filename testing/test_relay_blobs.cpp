// Chunked blob transfer from the test relay: information (kind 1), open
// (kind 2, a handle), chunks by handle and index (kind 3), close (kind 4).
// Chunk replies may be held and sent in reverse order, to show that the
// client puts them back in order.

#include <openssl/sha.h>

#include "testing/test_relay.h"
#include "testing/test_relay_link.h"

namespace testing {

namespace {

constexpr std::uint8_t code_not_found = 23;
// How long a chunk waits for the rest of its batch: requests sent together
// must all arrive within it on a loaded machine too.
constexpr auto hold_limit = std::chrono::milliseconds(1000);

}  // namespace

struct test_relay_t::held_chunk_t {
  std::shared_ptr<link_t> link;
  bytes_t payload;
  std::chrono::steady_clock::time_point since;
};

void test_relay_t::add_blob(const blob_spec_t& blob) {
  std::lock_guard<std::mutex> lock(mutex_);
  blob_spec_t stored = blob;
  if (stored.digest.empty()) {
    stored.digest.resize(SHA256_DIGEST_LENGTH);
    SHA256(stored.content.data(), stored.content.size(), stored.digest.data());
  }
  blobs_[stored.name] = stored;
}

void test_relay_t::on_blob_request(link_t& from, const parsed_frame_t& frame) {
  // {type, revision, u32 id, u8 kind; 1/2: u32, str name; 3: u32 handle,
  // u32 index; 4: u32 handle}
  wire_reader_t r(frame.packet, 2);
  const std::uint32_t id = r.u32();
  const std::uint32_t kind = r.u8();
  auto answer = [&](std::uint8_t code, const bytes_t& fields) {
    from.queue(tagged(0, reply_packet(0x20, 0, id, code, fields)));
  };
  if (kind == 1 || kind == 2) {
    r.u32();
    const std::string name = r.str();
    const auto blob = blobs_.find(name);
    if (!r.ok() || blob == blobs_.end()) return answer(code_not_found, bytes_t());
    wire_writer_t w;
    w.u8(kind);
    if (kind == 1) {
      w.u32(0)
          .u32(static_cast<std::uint32_t>(blob->second.content.size()))
          .u32(blob->second.chunk_size)
          .buf(blob->second.digest);
    } else {
      const std::uint32_t handle = next_blob_handle_++;
      blob_handles_[handle] = name;
      w.u32(0).u32(handle);
    }
    return answer(1, w.take());
  }
  const std::uint32_t handle = r.u32();
  const auto named = blob_handles_.find(handle);
  if (!r.ok() || named == blob_handles_.end()) return answer(code_not_found, bytes_t());
  if (kind == 4) {
    blob_handles_.erase(named);
    return answer(1, wire_writer_t().u8(4).take());
  }
  const std::uint32_t index = r.u32();
  const blob_spec_t& blob = blobs_[named->second];
  const std::uint64_t start = std::uint64_t{index} * blob.chunk_size;
  if (kind != 3 || !r.ok() || blob.chunk_size == 0 || start >= blob.content.size() ||
      static_cast<int>(index) == blob.fail_chunk)
    return answer(code_not_found, bytes_t());
  if (static_cast<int>(index) == blob.stall_chunk) return;
  const std::uint64_t end = std::min<std::uint64_t>(start + blob.chunk_size, blob.content.size());
  const bytes_t chunk(blob.content.begin() + static_cast<long>(start),
                      blob.content.begin() + static_cast<long>(end));
  const bytes_t payload =
      tagged(0, reply_packet(0x20, 0, id, 1, wire_writer_t().u8(3).buf(chunk).take()));
  if (blob.reorder_batch <= 1) return from.queue(payload);
  auto held = std::make_shared<held_chunk_t>();
  held->link = find_link(from.id);
  held->payload = payload;
  held->since = std::chrono::steady_clock::now();
  held_chunks_.push_back(held);
  std::size_t on_link = 0;
  for (const auto& h : held_chunks_) on_link += h->link.get() == &from;
  if (on_link >= blob.reorder_batch) release_held_chunks(true);
}

void test_relay_t::release_held_chunks(bool all) {
  if (held_chunks_.empty()) return;
  if (!all && std::chrono::steady_clock::now() - held_chunks_.front()->since < hold_limit) return;
  for (auto it = held_chunks_.rbegin(); it != held_chunks_.rend(); ++it)
    if ((*it)->link->alive) (*it)->link->queue((*it)->payload);
  held_chunks_.clear();
}

}  // namespace testing
