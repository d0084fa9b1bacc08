#pragma once
// The state holder of a session that must not change the local system (a
// session without the desktop): every change is dropped, no display
// resolution is set. Nothing is ever applied, so its destructor has
// nothing to put back.

#include "app/system/state_holder.h"

namespace app {

class null_state_holder_t final : public state_holder_t {
 public:
  void set(std::uint32_t, bool) override {}
  void set_and_apply(std::uint32_t, bool) override {}
  void restore(std::uint32_t) override {}
  void apply() override {}
  void restore_all() override {}
  bool set_display_resolution(const base::string_t&, const base::extent_t&) override {
    return false;
  }
  void restore_display_resolution(const base::string_t&) override {}
};

}  // namespace app
