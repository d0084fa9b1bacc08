#include "imaging/encoder/encoder_settings.h"

namespace imaging {

void encoder_settings_store_t::set_suspended(bool suspended) {
  update([suspended](encoder_settings_t& s) { s.suspended = suspended; });
}

void encoder_settings_store_t::select_display(const std::string& name) {
  std::lock_guard lock(mutex_);
  settings_.selection = display_selection_t::by_name;
  settings_.display_name = name;
}

void encoder_settings_store_t::select_display_area(const std::string& name,
                                                   const display_area_t& area) {
  std::lock_guard lock(mutex_);
  settings_.selection = display_selection_t::by_name_and_area;
  settings_.display_name = name;
  settings_.area = area;
}

void encoder_settings_store_t::select_display_id(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  settings_.selection = display_selection_t::by_id;
  settings_.display_id = id;
}

void encoder_settings_store_t::set_quality(const image_quality_t& quality, bool raise_to_full) {
  std::lock_guard lock(mutex_);
  if (quality.subsampling() != settings_.quality.subsampling())
    settings_.subsampling_changed = true;
  settings_.quality = quality;
  if (raise_to_full && settings_.change_type < 3) {
    settings_.change_type = 2;
  } else if (settings_.change_type < 2) {
    settings_.change_type = 1;
  }
}

void encoder_settings_store_t::set_deflate_level(std::uint32_t level) {
  std::lock_guard lock(mutex_);
  settings_.deflate_level = level;
  settings_.deflate_level_changed = true;
}

void encoder_settings_store_t::set_vp8_quality(std::uint32_t quality) {
  std::lock_guard lock(mutex_);
  settings_.vp8_quality = quality;
  settings_.vp8_quality_changed = true;
}

void encoder_settings_store_t::set_lossy_detection(bool on) {
  update([on](encoder_settings_t& s) { s.lossy_detection = on; });
}

void encoder_settings_store_t::set_move_hints(bool on) {
  update([on](encoder_settings_t& s) { s.move_hints = on; });
}

void encoder_settings_store_t::set_grayscale(bool on) {
  update([on](encoder_settings_t& s) { s.grayscale = on; });
}

void encoder_settings_store_t::set_all_lossy(bool on) {
  update([on](encoder_settings_t& s) { s.all_lossy = on; });
}

void encoder_settings_store_t::resend_all() {
  std::lock_guard lock(mutex_);
  settings_.change_type = 2;
}

encoder_settings_t encoder_settings_store_t::snapshot() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

encoder_settings_t encoder_settings_store_t::take_frame_snapshot() {
  std::lock_guard lock(mutex_);
  encoder_settings_t taken = settings_;
  settings_.change_type = 0;
  settings_.deflate_level_changed = false;
  settings_.vp8_quality_changed = false;
  return taken;
}

encoder_settings_t encoder_settings_store_t::take_reconfigure_snapshot() {
  std::lock_guard lock(mutex_);
  encoder_settings_t taken = settings_;
  settings_.subsampling_changed = false;
  return taken;
}

}  // namespace imaging
