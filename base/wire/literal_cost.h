#pragma once
// What deflate's literal (Huffman-only) coding would make of bytes, told
// from their byte counts alone: cheap enough to run over every byte a
// stream codes, so a stream under the search for repeats can tell whether
// the search earns its time on exactly the bytes it searched.

#include <array>
#include <cstddef>
#include <cstdint>

namespace base {

class literal_cost_t {
 public:
  void add(const std::uint8_t* data, std::size_t n);
  // Estimated output bytes for everything added since the last clear.
  double bytes() const;
  std::uint64_t counted() const { return counted_; }
  void clear();

  // zlib ends a literal-only block every 16 K symbols, each with its own
  // code: the bytes are judged in runs of this length.
  static constexpr std::uint32_t block_bytes = 16 * 1024;

 private:
  // The run's cheapest of a dynamic, the fixed and a stored block.
  double run_bytes() const;

  // Four tables so neighbouring equal bytes do not wait on each other's
  // increments (16-bit counts measured slower).
  std::array<std::array<std::uint32_t, 256>, 4> counts_{};
  std::uint32_t run_ = 0;
  double closed_ = 0;
  std::uint64_t counted_ = 0;
};

}  // namespace base
