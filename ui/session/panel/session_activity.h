#pragma once
// Keeps the desktop awake while session windows exist: each panel holds one
// token, the first token asks the backend to hold the desktop awake and the
// last one released lets it go. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>

namespace ui {

class i_keep_awake_backend_t {
 public:
  virtual ~i_keep_awake_backend_t() = default;
  // `display` keeps the screen on, else only the machine; false when the
  // desktop refused (the next first token tries again).
  virtual bool hold(bool display) = 0;
  virtual void release() = 0;
};

class session_activity_t {
 public:
  class token_t {
   public:
    explicit token_t(session_activity_t& owner) : owner_(owner) {}
    ~token_t() { owner_.end(); }
    token_t(const token_t&) = delete;
    token_t& operator=(const token_t&) = delete;

   private:
    session_activity_t& owner_;
  };

  // Neither is owned; `backend` null holds nothing. `display` is read at
  // each first token ("tq.ui.cfg_no_display_sleep").
  session_activity_t(i_keep_awake_backend_t* backend, std::function<bool()> display = nullptr)
      : backend_(backend), display_(std::move(display)) {}

  std::unique_ptr<token_t> begin();
  std::size_t count() const { return count_; }
  bool held() const { return held_; }

 private:
  void end();

  i_keep_awake_backend_t* backend_;
  std::function<bool()> display_;
  std::size_t count_ = 0;
  bool held_ = false;
};

}  // namespace ui
