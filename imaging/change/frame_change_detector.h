#pragma once
// Change detection of one captured monitor. Each frame is compared with the
// previous one by tile hashes (only the dirty tiles when the display stream
// reports them), the moved-region detector is asked whether the content
// moved, and the changes are propagated into a history of recent frames.
// Readers (encoders) each hold the last frame they consumed and receive, for
// the newest frame, every tile changed since their own frame, the tiles that
// can be copied from it at an offset, and that offset; a slow reader never
// loses changes. Also known as the frame source.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "base/strings/geometry.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "imaging/change/band_workers.h"
#include "imaging/change/captured_frame.h"
#include "imaging/change/moved_region.h"
#include "imaging/change/moved_tiles.h"
#include "imaging/change/tile_hashes.h"
#include "imaging/tiles/tile_activity.h"
#include "imaging/tiles/tile_map.h"

namespace imaging {

struct frame_slot_t {
  frame_slot_t(std::uint32_t width, std::uint32_t height)
      : changed(width, height), moved(width, height) {}
  bool is_free() const { return reader_count == 0 && link_count == 0; }

  std::uint32_t reader_count = 0;
  // Slots whose `next` is this one, plus one while it is the newest.
  std::uint32_t link_count = 0;
  // Every tile changed between this slot's frame and the newest propagated to it.
  tile_map_t changed;
  // Tiles of the newest frame equal to this slot's frame displaced by `motion`.
  tile_map_t moved;
  base::point_t motion;
  frame_slot_t* next = nullptr;
  frame_ref_t frame;
};

// The frames of one size and format. Slots live in a list (stable addresses)
// and are reused in list order, never destroyed before the history.
struct frame_history_t {
  frame_history_t(const image_header_t& header, std::uint32_t max_slots);
  frame_history_t(const frame_history_t&) = delete;
  frame_history_t& operator=(const frame_history_t&) = delete;

  // The first free slot, else a new one unless the limit is reached.
  frame_slot_t* acquire_slot();
  // Points `field` at `to`, moving one link count from the old target.
  static void link(frame_slot_t*& field, frame_slot_t* to);

  image_header_t header;
  tile_activity_t activity;
  std::list<frame_slot_t> slots;
  frame_slot_t* current = nullptr;
  std::uint32_t max_slots;
};

struct frame_feed_t {
  base::mutex_t lock;
  std::shared_ptr<frame_history_t> history;
  motion_statistics_t statistics;
};

class frame_reader_t;

class frame_change_detector_t {
 public:
  // `moved` may be null; it is not owned. `max_slots` 0 means no limit.
  frame_change_detector_t(const base::string_t& name, moved_region_detector_t* moved,
                          std::uint32_t max_slots = 0);
  virtual ~frame_change_detector_t();
  frame_change_detector_t(const frame_change_detector_t&) = delete;
  frame_change_detector_t& operator=(const frame_change_detector_t&) = delete;

  virtual bool is_active() const { return true; }
  virtual void reset_motion_hint();
  // Records a frame; false when it has no pixels or no slot is free. `dirty`
  // (optional) limits hashing to its tiles and is set to the tiles that
  // really changed. `previous` receives the frame the reused slot held.
  virtual bool process(const frame_ref_t& frame, frame_ref_t& previous,
                       tile_map_t* dirty = nullptr);
  // The next frame is then treated as a first frame.
  virtual void forget_previous_frame();

  std::shared_ptr<frame_reader_t> create_reader();
  void roll_activity(double interval_ms);

  base::point_t motion() const { return motion_; }
  const tile_map_t& changed() const { return changed_; }

 private:
  void propagate(frame_slot_t* slot, const image_t& image, std::unique_lock<base::mutex_t>& lock);
  void find_changes(const image_t& image, const tile_map_t* looked_at);
  void find_band_changes(const image_t& before, const image_t& now, bool comparable,
                         const std::uint8_t* look, std::uint32_t first, std::uint32_t end);

  base::logger_t log_;
  std::uint32_t max_slots_;
  base::string_t name_;
  base::rect_t region_;
  void* context_ = nullptr;
  moved_region_detector_t* moved_;
  base::point_t motion_;
  tile_map_t changed_;
  tile_map_t scratch_;
  tile_map_t moved_scratch_;
  std::shared_ptr<frame_feed_t> feed_;
  frame_ref_t previous_;
  // The hashes of each tile as last looked at. `synced_` marks the tiles
  // looked at in the previous frame's pass: their reference is that frame's
  // pixels, so they are compared by pixels and never hashed. `stale_` marks
  // those whose hash was not taken (they differed): a pass that leaves one
  // out hashes it from the previous frame then. A tile a dirty map left out
  // may have changed unreported: it is hashed when next looked at, so the
  // change still shows. A stale tile of a frame handed in again (its old
  // pixels may have been written over) counts as changed.
  tile_hashes_t reference_;
  tile_hashes_t next_hashes_;
  tile_map_t synced_;
  tile_map_t stale_;
  tile_map_t to_hash_;
  tile_map_t from_before_;
  tile_map_t differ_;
  // Hash tile rows of one frame in parallel.
  band_workers_t bands_;
};

class frame_reader_t {
 public:
  explicit frame_reader_t(std::shared_ptr<frame_feed_t> feed, const base::string_t& name,
                          const base::rect_t& region, void* context);
  virtual ~frame_reader_t();
  frame_reader_t(const frame_reader_t&) = delete;
  frame_reader_t& operator=(const frame_reader_t&) = delete;

  // The current frame's picture; only while attached.
  image_t image();
  void release_image();
  const base::string_t& name() const { return name_; }
  const base::rect_t& region() const { return region_; }
  void* context() const { return context_; }
  bool is_attached() const;
  // Moves to the newest frame; true when there is one to consume.
  bool update();
  const tile_map_t& changed_tiles() const { return changed_; }
  // Meaningful only while motion() is not (0, 0).
  const tile_map_t& moved_tiles() const { return moved_; }
  base::point_t motion() const { return motion_; }
  motion_statistics_t statistics() const { return statistics_; }
  bool copy_activity(tile_activity_t& out);

 private:
  void attach();
  void leave_slot();

  frame_slot_t* slot_ = nullptr;
  base::logger_t log_;
  base::string_t name_;
  base::rect_t region_;
  void* context_;
  std::shared_ptr<frame_feed_t> feed_;
  std::shared_ptr<frame_history_t> history_;
  tile_map_t changed_;
  tile_map_t moved_;
  base::point_t motion_;
  motion_statistics_t statistics_;
};

// The name the capture side knows it by.
using frame_source_t = frame_change_detector_t;

}  // namespace imaging
