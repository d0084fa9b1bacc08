#pragma once
// The controlling side's copy of the sender's plane cache: 65,536 slots of
// planes, written only when a frame ends, so a frame's tiles all read the
// store as the previous frame left it. One store holds luma planes, the
// other chroma planes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "imaging/encoder/coded_tile.h"

namespace imaging {

inline std::uint32_t plane_bytes(const luma_plane_t&) { return luma_plane_bytes; }
inline std::uint32_t plane_bytes(const chroma_planes_t& planes) { return planes.plane_bytes(); }

template <class plane_t>
class tile_store_t {
 public:
  static constexpr std::uint32_t slot_count = 65536;

  tile_store_t() : logger_("tile_store"), slots_(slot_count) {}

  // Keeps a copy of the plane for the slot until the next commit.
  void add_pending(std::uint32_t slot, const plane_t& plane) {
    std::lock_guard lock(mutex_);
    const std::uint32_t bytes = plane_bytes(plane);
    if (bytes != pending_bytes_) {
      if (pending_bytes_ != 0) resized_ = true;
      pending_bytes_ = bytes;
    }
    pending_.push_back({slot, std::make_unique<plane_t>(plane)});
  }

  // Writes the pending planes into their slots in arrival order; `reset`
  // empties every slot first. A slot beyond the store drops what is still
  // pending; a plane of another size than the one its slot holds is not
  // stored. Either makes it false (the peer's cache and this store differ).
  bool commit_pending(bool reset) {
    std::lock_guard lock(mutex_);
    resized_ = false;
    if (reset) {
      for (auto& slot : slots_) slot.reset();
    }
    bool clean = true;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      entry_t& entry = pending_[i];
      if (entry.slot >= slot_count) {
        logger_.warning("Plane for slot %u beyond the store; %zu pending planes dropped.",
                        entry.slot, pending_.size() - i);
        clean = false;
        break;
      }
      std::unique_ptr<plane_t>& slot = slots_[entry.slot];
      if (slot && plane_bytes(*slot) != plane_bytes(*entry.plane)) {
        logger_.warning("Plane of %u bytes for slot %u, which holds %u.", plane_bytes(*entry.plane),
                        entry.slot, plane_bytes(*slot));
        clean = false;
        continue;
      }
      slot = std::move(entry.plane);
    }
    pending_.clear();
    return clean;
  }

  void clear_store() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    for (auto& slot : slots_) slot.reset();
  }

  // The plane in the slot, or null while it holds none.
  const plane_t* at(std::uint32_t slot) const {
    if (slot >= slot_count) throw base::invalid_argument_exception_t("index");
    std::lock_guard lock(mutex_);
    return slots_[slot].get();
  }
  // Copies the slot's plane; false while the slot holds none.
  bool copy_to(std::uint32_t slot, plane_t& out) const {
    if (slot >= slot_count) throw base::invalid_argument_exception_t("index");
    std::lock_guard lock(mutex_);
    if (!slots_[slot]) return false;
    out = *slots_[slot];
    return true;
  }
  bool resized() const {
    std::lock_guard lock(mutex_);
    return resized_;
  }
  std::size_t pending_count() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }

 private:
  struct entry_t {
    std::uint32_t slot;
    std::unique_ptr<plane_t> plane;
  };

  base::logger_t logger_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<plane_t>> slots_;
  std::vector<entry_t> pending_;
  std::uint32_t pending_bytes_ = 0;
  bool resized_ = false;
};

using luma_store_t = tile_store_t<luma_plane_t>;
using chroma_store_t = tile_store_t<chroma_planes_t>;

}  // namespace imaging
