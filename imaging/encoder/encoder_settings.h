#pragma once
// The picture settings the session gives the encoder, written by the
// owner's threads and read by the frame step as snapshots. Change type: 0
// incremental, 1 every changed tile resent whole, 2 every tile resent whole.

#include <cstdint>
#include <mutex>
#include <string>

#include "imaging/coding/image_quality.h"

namespace imaging {

struct display_area_t {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const display_area_t&, const display_area_t&) = default;
};

enum class display_selection_t : std::uint32_t { by_name = 0, by_name_and_area = 1, by_id = 2 };

struct encoder_settings_t {
  encoder_settings_t() { quality.set_level(7, subsampling_420); }

  bool suspended = true;
  std::string display_name;
  std::uint32_t deflate_level = 0;
  image_quality_t quality;
  std::uint32_t vp8_quality = 15;
  bool lossy_detection = true;
  bool move_hints = true;
  bool grayscale = false;
  std::int32_t change_type = 0;
  bool deflate_level_changed = false;
  bool vp8_quality_changed = false;
  bool subsampling_changed = false;
  bool all_lossy = false;
  display_selection_t selection = display_selection_t::by_name;
  display_area_t area;
  std::uint64_t display_id = 0;
};

class encoder_settings_store_t {
 public:
  void set_suspended(bool suspended);
  void select_display(const std::string& name);
  void select_display_area(const std::string& name, const display_area_t& area);
  void select_display_id(std::uint64_t id);
  // A new subsampling renews caches and slices at the next reconfiguration;
  // every changed tile (or, raised to full, every tile) is resent.
  void set_quality(const image_quality_t& quality, bool raise_to_full);
  void set_deflate_level(std::uint32_t level);
  void set_vp8_quality(std::uint32_t quality);
  void set_lossy_detection(bool on);
  void set_move_hints(bool on);
  void set_grayscale(bool on);
  void set_all_lossy(bool on);
  // Reset, refresh and reconfiguration resend every tile.
  void resend_all();

  encoder_settings_t snapshot() const;
  // The frame step's snapshot: the change type and the two changed flags
  // go back to 0 in the store.
  encoder_settings_t take_frame_snapshot();
  // Reconfiguration's snapshot: the subsampling-changed flag is cleared.
  encoder_settings_t take_reconfigure_snapshot();

 private:
  template <class fn_t>
  void update(fn_t fn) {
    std::lock_guard lock(mutex_);
    fn(settings_);
  }

  mutable std::recursive_mutex mutex_;
  encoder_settings_t settings_;
};

}  // namespace imaging
