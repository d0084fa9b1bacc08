#pragma once
// One direction of a link between processes of different users: a ring
// over a sealed segment of the mailbox's size, with a 12-byte header
// {closed flag, bytes the reader took, bytes the writer put} and 1 MiB of
// data; both counts run on modulo 2^32. Each side writes only its own
// count and keeps it privately too: the other side's is read once per
// call and checked (at most the capacity apart), so a peer that scribbles
// over the segment breaks its own link, never this process. No lock: each
// side moves its own count after its bytes, then reads the other's again
// (both in one order for both processes), so a writer never sleeps on a
// full ring whose reader, freeing room, missed that it was full.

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
  // The writer: appends what fits, also room freed while it copies; fewer
  // than `length` bytes taken means the ring was full after them. False
  // when the reader's count is broken.
  bool append(const void* bytes, std::uint32_t length, std::uint32_t& taken);
  // The writer: the bytes not yet taken; false as append.
  bool used(std::uint32_t& out) const;
  void set_closed();
  // The reader: takes up to `length` bytes of the `held` the ring held;
  // `wake_writer` when the writer may have found it full and waits for
  // room. False when the writer's count is broken.
  bool take(void* out, std::uint32_t length, std::uint32_t& taken, std::uint32_t& held,
            bool& wake_writer);
  bool closed() const;

 private:
  std::uint32_t peer_count(std::uint32_t offset) const;
  void publish(std::uint32_t offset, std::uint32_t value);
  // Copies `length` bytes that fit behind the writer's count and moves it.
  void put(const std::uint8_t* from, std::uint32_t length);

  std::uint8_t* bytes_ = nullptr;
  std::uint32_t own_ = 0;
};

}  // namespace app
