#pragma once
// One direction of a link between processes of different users: a ring
// over a sealed segment of the mailbox's size, with a 12-byte header
// {closed flag, bytes the reader took, bytes the writer put} and 1 MiB of
// data; both counts run on modulo 2^32. Each side writes only its own
// count and keeps it privately too: the other side's is read once per
// call and checked (at most the capacity apart), so a peer that scribbles
// over the segment breaks its own link, never this process. No lock: each
// side moves its own count after its bytes.

#include <cstdint>

namespace app {

class ipc_ring_t {
 public:
  static constexpr std::uint32_t capacity = 1u << 20;
  static constexpr std::uint32_t byte_size = capacity + 12;

  ipc_ring_t() = default;
  // `bytes`: a mapping of byte_size bytes, aligned to 4.
  explicit ipc_ring_t(void* bytes) : bytes_(static_cast<std::uint8_t*>(bytes)) {}

  // Before the segment is handed over.
  void init();
  // The writer: appends what fits; false when the reader's count is broken.
  bool append(const void* bytes, std::uint32_t length, std::uint32_t& taken);
  // The writer: the bytes not yet taken; false as append.
  bool used(std::uint32_t& out) const;
  void set_closed();
  // The reader: takes up to `length` bytes of the `held` the ring held.
  // False when the writer's count is broken.
  bool take(void* out, std::uint32_t length, std::uint32_t& taken, std::uint32_t& held);
  bool closed() const;

 private:
  std::uint32_t peer_count(std::uint32_t offset) const;
  void publish(std::uint32_t offset, std::uint32_t value);

  std::uint8_t* bytes_ = nullptr;
  std::uint32_t own_ = 0;
};

}  // namespace app
