#include "app/system/state_holder.h"

#include "base/system/displays.h"

namespace app {

namespace {

class inert_switch_t final : public i_system_switch_t {
 public:
  bool read() override { return false; }
  void write(bool) override {}
};

}  // namespace

std::unique_ptr<i_system_switch_t> platform_system_switch(std::uint32_t) {
  return std::make_unique<inert_switch_t>();
}

state_holder_t::state_holder_t() : state_holder_t(switches_t()) {}

state_holder_t::state_holder_t(switches_t switches) : logger_("state_holder") {
  for (std::uint32_t i = 0; i < switch_count; ++i) {
    entry_t& entry = entries_[i];
    entry.accessor = switches[i] ? std::move(switches[i]) : platform_system_switch(i);
    entry.initial = entry.accessor->read();
    entry.wanted = entry.accessor->read();
  }
}

state_holder_t::~state_holder_t() {
  displays_.reset();
  for (std::uint32_t i = switch_count; i-- > 0;) {
    entry_t& entry = entries_[i];
    if (entry.touched) entry.accessor->write(entry.initial);
  }
}

void state_holder_t::set(std::uint32_t index, bool value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (index < switch_count) entries_[index].wanted = value;
}

void state_holder_t::set_and_apply(std::uint32_t index, bool value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  set(index, value);
  apply();
}

void state_holder_t::restore(std::uint32_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (index < switch_count) entries_[index].wanted = entries_[index].initial;
}

void state_holder_t::apply() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (entry_t& entry : entries_) {
    entry.touched = true;
    entry.accessor->write(entry.wanted);
  }
}

void state_holder_t::restore_all() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (entry_t& entry : entries_) entry.wanted = entry.initial;
}

bool state_holder_t::set_display_resolution(const base::string_t& name,
                                            const base::extent_t& size) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!displays_) displays_ = std::make_unique<base::display_list_t>();
  base::display_t* display = displays_->find(name);
  if (display == nullptr) {
    logger_.error("No display named \"%s\" to change the resolution of", name.c_str());
    return false;
  }
  return display->set_display_mode(size);
}

void state_holder_t::restore_display_resolution(const base::string_t& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!displays_) {
    logger_.error("No resolution was changed, none to restore for \"%s\"", name.c_str());
    return;
  }
  base::display_t* display = displays_->find(name);
  if (display == nullptr) {
    logger_.error("No display named \"%s\" to restore the resolution of", name.c_str());
    return;
  }
  display->restore_display_mode();
}

bool state_holder_t::wanted(std::uint32_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return index < switch_count && entries_[index].wanted;
}

bool state_holder_t::initial(std::uint32_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return index < switch_count && entries_[index].initial;
}

bool state_holder_t::touched(std::uint32_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return index < switch_count && entries_[index].touched;
}

}  // namespace app
