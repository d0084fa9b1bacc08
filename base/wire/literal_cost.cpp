#include "base/wire/literal_cost.h"

#include <algorithm>
#include <cstring>

namespace base {

void literal_cost_t::add(const std::uint8_t* data, std::size_t n) {
  counted_ += n;
  while (n > 0) {
    const std::size_t take = std::min<std::size_t>(n, block_bytes - run_);
    std::size_t i = 0;
    for (; i + 8 <= take; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, data + i, 8);
      ++counts_[0][w & 0xFF];
      ++counts_[1][(w >> 8) & 0xFF];
      ++counts_[2][(w >> 16) & 0xFF];
      ++counts_[3][(w >> 24) & 0xFF];
      ++counts_[0][(w >> 32) & 0xFF];
      ++counts_[1][(w >> 40) & 0xFF];
      ++counts_[2][(w >> 48) & 0xFF];
      ++counts_[3][w >> 56];
    }
    for (; i < take; ++i) ++counts_[0][data[i]];
    run_ += static_cast<std::uint32_t>(take);
    data += take;
    n -= take;
    if (run_ == block_bytes) {
      closed_ += run_bytes();
      run_ = 0;
      for (auto& table : counts_) table.fill(0);
    }
  }
}

double literal_cost_t::bytes() const { return closed_ + (run_ > 0 ? run_bytes() : 0.0); }

void literal_cost_t::clear() {
  for (auto& table : counts_) table.fill(0);
  run_ = 0;
  closed_ = 0;
  counted_ = 0;
}

double literal_cost_t::run_bytes() const {
  // The counts of the run's byte values and of the block's end code.
  std::array<std::uint32_t, 257> leaves;
  std::uint32_t k = 0;
  double fixed_bits = 7;
  for (std::uint32_t v = 0; v < 256; ++v) {
    const std::uint32_t c = counts_[0][v] + counts_[1][v] + counts_[2][v] + counts_[3][v];
    if (c == 0) continue;
    leaves[k++] = c;
    fixed_bits += c * (v < 144 ? 8.0 : 9.0);
  }
  leaves[k++] = 1;
  std::sort(leaves.begin(), leaves.begin() + k);
  // Huffman's code in bits is the sum of the weights it merges; merged
  // weights come in rising order, so two queues replace a heap. zlib's
  // 15-bit limit on code lengths is left out.
  std::array<std::uint32_t, 256> merged;
  std::uint32_t leaf = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  const auto take = [&] {
    if (first == last || (leaf < k && leaves[leaf] <= merged[first])) return leaves[leaf++];
    return merged[first++];
  };
  double dynamic_bits = 0;
  while ((k - leaf) + (last - first) > 1) {
    const std::uint32_t weight = take() + take();
    dynamic_bits += weight;
    merged[last++] = weight;
  }
  // A dynamic block's code lengths take a few bits a symbol used.
  const double dynamic = dynamic_bits / 8 + 10 + k * 3.0 / 8;
  const double fixed = fixed_bits / 8 + 1;
  const double stored = run_ + 5;
  return std::min({dynamic, fixed, stored});
}

}  // namespace base
