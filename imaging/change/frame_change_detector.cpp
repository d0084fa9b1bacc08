#include "imaging/change/frame_change_detector.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "imaging/change/tile_compare.h"
#include "platform/cpu_topology.h"

namespace imaging {

namespace {

using guard_t = std::unique_lock<base::mutex_t>;

// Hashing a whole 1080p frame still gains from a sixth helper (0.71 ms a
// pass with three, 0.46 ms with six); beyond that the encoders want the
// other processors for the same frame. The helpers run only during a pass.
constexpr std::uint32_t max_band_helpers = 6;
// A pass that hashes fewer than one tile in this many runs on the caller
// alone: comparing pixels costs about a memcpy of the frame, and a helper
// preempted on a busy machine holds its band (a fully changed 1080p frame
// took 0.28 ms alone, 0.6 ms with six helpers at a load of 30).
constexpr std::size_t tiles_per_hash_to_share = 8;

std::optional<std::uint32_t> usable_processors() {
  const std::optional<std::uint32_t> allowed = platform::allowed_processor_count();
  return allowed ? allowed : platform::logical_processor_count();
}

std::uint32_t dim(std::int32_t v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v); }

}  // namespace

frame_history_t::frame_history_t(const image_header_t& header_, std::uint32_t max_slots_)
    : header(header_),
      activity(dim(header_.width), dim(header_.height), true),
      max_slots(max_slots_) {}

frame_slot_t* frame_history_t::acquire_slot() {
  for (frame_slot_t& slot : slots) {
    if (slot.is_free()) return &slot;
  }
  if (max_slots != 0 && slots.size() >= max_slots) return nullptr;
  return &slots.emplace_back(dim(header.width), dim(header.height));
}

void frame_history_t::link(frame_slot_t*& field, frame_slot_t* to) {
  if (field == to) return;
  if (field != nullptr) --field->link_count;
  field = to;
  if (to != nullptr) ++to->link_count;
}

frame_change_detector_t::frame_change_detector_t(const base::string_t& name,
                                                 moved_region_detector_t* moved,
                                                 std::uint32_t max_slots)
    : log_("frame change detector"),
      max_slots_(max_slots),
      name_(name),
      moved_(moved),
      feed_(std::make_shared<frame_feed_t>()),
      bands_(band_helpers_for(usable_processors(), max_band_helpers)) {}

frame_change_detector_t::~frame_change_detector_t() = default;

void frame_change_detector_t::reset_motion_hint() {
  if (moved_ != nullptr) moved_->reset_hint();
}

void frame_change_detector_t::forget_previous_frame() { previous_.reset(); }

std::shared_ptr<frame_reader_t> frame_change_detector_t::create_reader() {
  const guard_t lock(feed_->lock);
  return std::make_shared<frame_reader_t>(feed_, name_, region_, context_);
}

void frame_change_detector_t::roll_activity(double interval_ms) {
  const guard_t lock(feed_->lock);
  if (feed_->history) feed_->history->activity.roll(interval_ms);
}

bool frame_change_detector_t::process(const frame_ref_t& frame, frame_ref_t& previous,
                                      tile_map_t* dirty) {
  guard_t lock(feed_->lock);
  previous.reset();
  if (!frame) return false;
  const frame_image_t taken(frame);
  const image_t& image = taken.image();
  if (!image.has_pixels()) return false;
  // Tile hashes and block search read 4-byte pixels; anything else would pass as unchanged.
  if (image.pixel_bytes() != 4) {
    log_.error("frame of \"%s\" in pixel format %d is not checked for changes", name_.c_str(),
               image.format());
    return false;
  }
  const image_header_t& header = image.header();
  std::shared_ptr<frame_history_t>& history = feed_->history;
  if (!history || history->header.width != header.width ||
      history->header.height != header.height || history->header.format != header.format) {
    history = std::make_shared<frame_history_t>(header, max_slots_);
    changed_ = tile_map_t(dim(header.width), dim(header.height));
    scratch_ = tile_map_t(dim(header.width), dim(header.height));
    moved_scratch_ = tile_map_t(dim(header.width), dim(header.height));
    synced_ = tile_map_t(dim(header.width), dim(header.height));
    stale_ = tile_map_t(dim(header.width), dim(header.height));
    to_hash_ = tile_map_t(dim(header.width), dim(header.height));
    from_before_ = tile_map_t(dim(header.width), dim(header.height));
    differ_ = tile_map_t(dim(header.width), dim(header.height));
    previous_.reset();
  }
  frame_slot_t* slot = history->acquire_slot();
  if (slot == nullptr) {
    log_.warning("no free history slot for a frame of \"%s\"; the frame is dropped", name_.c_str());
    return false;
  }
  // The slot is free and the maps are ours: hash without holding the feed.
  lock.unlock();
  const tile_map_t* looked_at = dirty != nullptr && dirty->same_grid(changed_) ? dirty : nullptr;
  if (previous_) {
    if (looked_at != nullptr && !looked_at->any() && !stale_.any()) {
      // Nothing reported: nothing looked at, nothing changed.
      changed_.clear();
      synced_.clear();
    } else {
      find_changes(image, looked_at);
    }
    if (moved_ != nullptr) {
      motion_ = moved_->detect(previous_, image, changed_);
      const motion_statistics_t statistics = moved_->statistics();
      lock.lock();
      feed_->statistics = statistics;
      lock.unlock();
    } else {
      motion_ = {};
    }
  } else {
    motion_ = {};
    changed_.set_all();
    reference_.compute(image);
    synced_.set_all();
    stale_.clear();
  }
  if (dirty != nullptr) dirty->assign(changed_);
  previous = std::exchange(slot->frame, frame);
  slot->changed.clear();
  slot->moved.clear();
  slot->motion = {};
  lock.lock();
  frame_history_t::link(slot->next, nullptr);
  propagate(slot, image, lock);
  history->activity.accumulate(changed_);
  ++slot->link_count;
  if (history->current != nullptr) --history->current->link_count;
  history->current = slot;
  previous_ = frame;
  return true;
}

// `changed_` of the tiles looked at, `reference_` brought up to date where
// a hash is needed, `synced_` the tiles looked at and `stale_` those of
// them left unhashed. One banded pass: each band compares its tile rows
// with the previous frame and hashes what the comparison cannot decide
// while the bytes are still in the cache.
void frame_change_detector_t::find_changes(const image_t& image, const tile_map_t* looked_at) {
  const frame_image_t previous(previous_);
  const image_t& before = previous.image();
  const bool comparable = comparable_frames(before, image);
  const std::uint8_t* look = looked_at != nullptr ? looked_at->flags() : nullptr;
  // The tiles the pass will hash, at most.
  std::size_t to_hash = 0;
  const std::size_t tiles = scratch_.tile_count();
  if (comparable) {
    // scratch_: the looked-at tiles in step with the previous frame.
    std::uint8_t* in_step = scratch_.flags();
    const std::uint8_t* synced = synced_.flags();
    const std::uint8_t* stale = stale_.flags();
    for (std::size_t i = 0; i < tiles; ++i) {
      const bool looked = look == nullptr || look[i] != 0;
      in_step[i] = looked && synced[i] != 0 ? 1 : 0;
      to_hash += looked ? (synced[i] == 0 ? 1 : 0) : (stale[i] != 0 ? 1 : 0);
    }
  } else {
    to_hash = tiles;
  }
  // The grid of the frame before last is reused for this frame's hashes.
  next_hashes_ = reference_;
  const std::uint32_t rows = to_hash_.rows();
  const auto band_rows = [&](std::uint32_t band, std::uint32_t bands) {
    find_band_changes(before, image, comparable, look, rows * band / bands,
                      rows * (band + 1) / bands);
  };
  if (to_hash * tiles_per_hash_to_share < tiles) {
    band_rows(0, 1);
  } else {
    const std::uint32_t bands = std::min(rows, 4 * bands_.threads());
    bands_.run(bands, [&](std::uint32_t band) { band_rows(band, bands); });
  }
  reference_.swap(next_hashes_);
  if (looked_at != nullptr) {
    synced_.copy_from(*looked_at);
  } else {
    synced_.set_all();
  }
}

// Rows [first, end) of the pass. A looked-at tile in step with the previous
// frame is decided by its pixels (and left unhashed when they differ); any
// other looked-at tile is hashed and compared with its reference. A stale
// tile left out is hashed from the previous frame, whose pixels it was.
void frame_change_detector_t::find_band_changes(const image_t& before, const image_t& now,
                                                bool comparable, const std::uint8_t* look,
                                                std::uint32_t first, std::uint32_t end) {
  const std::uint32_t columns = to_hash_.columns();
  if (comparable) compare_tile_rows(differ_, before, now, &scratch_, first, end);
  const bool before_readable = before.has_pixels();
  for (std::uint32_t r = first; r < end; ++r) {
    std::uint8_t* hash = to_hash_.row(r);
    std::uint8_t* hash_before = from_before_.row(r);
    std::uint8_t* changed = changed_.row(r);
    std::uint8_t* stale = stale_.row(r);
    const std::uint8_t* synced = synced_.row(r);
    const std::uint8_t* differ = comparable ? differ_.row(r) : nullptr;
    for (std::uint32_t c = 0; c < columns; ++c) {
      const bool looked = look == nullptr || look[std::size_t{r} * columns + c] != 0;
      hash[c] = 0;
      hash_before[c] = 0;
      changed[c] = 0;
      if (!looked) {
        // Kept stale (and so shown changed when next looked at) only when
        // the previous frame cannot be read.
        if (stale[c] != 0 && before_readable) {
          hash_before[c] = 1;
          stale[c] = 0;
        }
      } else if (comparable && synced[c] != 0) {
        if (differ[c] != 0) {
          changed[c] = 1;
          stale[c] = 1;
        }
      } else {
        hash[c] = 1;
      }
    }
  }
  if (!next_hashes_.update_rows(now, to_hash_, first, end) ||
      (before_readable && !next_hashes_.update_rows(before, from_before_, first, end))) {
    log_.explode("hash grid of %ux%u for a frame of %dx%d", next_hashes_.width(),
                 next_hashes_.height(), now.width(), now.height());
  }
  const std::uint32_t* old_hashes = reference_.hashes();
  const std::uint32_t* new_hashes = next_hashes_.hashes();
  for (std::uint32_t r = first; r < end; ++r) {
    const std::uint8_t* hash = to_hash_.row(r);
    std::uint8_t* changed = changed_.row(r);
    std::uint8_t* stale = stale_.row(r);
    for (std::uint32_t c = 0; c < columns; ++c) {
      if (hash[c] == 0) continue;
      const std::size_t i = std::size_t{r} * columns + c;
      changed[c] = stale[c] != 0 || old_hashes[i] != new_hashes[i] ? 1 : 0;
      stale[c] = 0;
    }
  }
}

void frame_change_detector_t::propagate(frame_slot_t* slot, const image_t& image, guard_t& lock) {
  const std::shared_ptr<frame_history_t> history = feed_->history;
  for (int pass = 0; pass < 2; ++pass) {
    for (frame_slot_t& x : history->slots) {
      if (x.reader_count == 0 || x.next == slot || &x == slot) continue;
      const base::point_t total = moved_ != nullptr ? motion_ + x.motion : base::point_t{};
      const bool has_motion = total.x != 0 || total.y != 0;
      scratch_.copy_from(x.changed);
      lock.unlock();
      scratch_.merge_from(changed_);
      if (has_motion) {
        const frame_image_t old(x.frame);
        moved_scratch_.copy_from(scratch_);
        // A frame whose pixels cannot be read offers nothing to copy.
        if (!mark_moved_tiles(moved_scratch_, old.image(), image, total)) moved_scratch_.clear();
        lock.lock();
        x.changed.copy_from(scratch_);
        x.motion = total;
        x.moved.copy_from(moved_scratch_);
      } else {
        lock.lock();
        x.changed.copy_from(scratch_);
        x.motion = {};
      }
      frame_history_t::link(x.next, slot);
    }
  }
}

frame_reader_t::frame_reader_t(std::shared_ptr<frame_feed_t> feed, const base::string_t& name,
                               const base::rect_t& region, void* context)
    : log_("frame reader"),
      name_(name),
      region_(region),
      context_(context),
      feed_(std::move(feed)) {
  const guard_t lock(feed_->lock);
  attach();
}

frame_reader_t::~frame_reader_t() {
  const guard_t lock(feed_->lock);
  leave_slot();
}

void frame_reader_t::leave_slot() {
  if (slot_ != nullptr) --slot_->reader_count;
  slot_ = nullptr;
}

image_t frame_reader_t::image() {
  if (slot_ == nullptr || !slot_->frame) return {};
  return slot_->frame->image();
}

void frame_reader_t::release_image() {
  if (slot_ != nullptr && slot_->frame) slot_->frame->release_image();
}

bool frame_reader_t::is_attached() const { return history_ && slot_ != nullptr; }

void frame_reader_t::attach() {
  if (history_ && history_ == feed_->history) {
    if (slot_ != nullptr) return;
    log_.warning("reader of \"%s\" had no frame; it takes the newest", name_.c_str());
    slot_ = history_->current;
    if (slot_ != nullptr) ++slot_->reader_count;
    return;
  }
  leave_slot();
  history_ = feed_->history;
  if (!history_) return;
  slot_ = history_->current;
  if (slot_ != nullptr) ++slot_->reader_count;
  changed_ = tile_map_t(dim(history_->header.width), dim(history_->header.height));
  changed_.set_all();
  moved_ = tile_map_t(dim(history_->header.width), dim(history_->header.height));
  motion_ = {};
}

bool frame_reader_t::update() {
  const guard_t lock(feed_->lock);
  if (!is_attached()) {
    attach();
    return is_attached();
  }
  attach();
  statistics_ = feed_->statistics;
  frame_slot_t* x = slot_;
  if (x == nullptr || x->next == nullptr) return false;
  changed_.assign(x->changed);
  moved_.assign(x->moved);
  motion_ = x->motion;
  frame_slot_t* next = x->next;
  leave_slot();
  slot_ = next;
  ++slot_->reader_count;
  return is_attached();
}

bool frame_reader_t::copy_activity(tile_activity_t& out) {
  const guard_t lock(feed_->lock);
  if (!feed_->history) return false;
  out.assign(feed_->history->activity);
  return true;
}

}  // namespace imaging
