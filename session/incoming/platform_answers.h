#pragma once
// Which permissions the backend's application supports, as the incoming
// session's permissions ask (input, clipboard, file manager, lock account,
// whiteboard, VPN).

#include <cstdint>

#include "app/controlled/controlled_side_app.h"

namespace app {

class i_platform_answers_t {
 public:
  virtual ~i_platform_answers_t() = default;
  virtual bool supports(std::uint32_t permission) = 0;
};

// The answers of the controlled-side application object.
class app_platform_answers_t final : public i_platform_answers_t {
 public:
  explicit app_platform_answers_t(controlled_side_app_t* app) : app_(app) {}
  bool supports(std::uint32_t permission) override;

 private:
  controlled_side_app_t* app_;
};

}  // namespace app
