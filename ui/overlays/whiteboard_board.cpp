#include "ui/overlays/whiteboard_board.h"

#include <algorithm>
#include <cmath>

namespace ui::wb {

board_t::board_t(board_env_t env) : env_(std::move(env)) {}

board_t::~board_t() {
  alive_.reset();
  if (screens_) screens_->close();
}

bool board_t::here(std::function<void()> again) {
  if (!env_.on_main || env_.on_main()) return true;
  std::weak_ptr<int> alive = alive_;
  if (env_.post) {
    env_.post([alive, again = std::move(again)] {
      if (alive.lock()) again();
    });
  }
  return false;
}

board_t::user_t* board_t::find(std::uint32_t user) {
  for (user_t& entry : users_) {
    if (entry.id == user) return &entry;
  }
  return nullptr;
}

bool board_t::is_drawing(std::uint32_t user) {
  std::lock_guard<std::mutex> guard(lock_);
  const user_t* entry = find(user);
  return entry != nullptr && entry->tool != dt_none && entry->tool != dt_pointer;
}

void board_t::stop_drawing(std::uint32_t user) {
  if (!here([this, user] { stop_drawing(user); })) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (user_t* entry = find(user)) entry->tool = dt_none;
}

bool board_t::ensure_screens() {
  if (!env_.available) return false;
  if (!screens_ && env_.make_screens) screens_ = env_.make_screens();
  return screens_ != nullptr;
}

base::point_t board_t::converted(base::point_t at) {
  if (!env_.retina || !env_.retina() || !env_.screens || !env_.mouse) return at;
  const std::optional<base::point_t> mouse = env_.mouse();
  if (!mouse) return at;
  for (const screen_info_t& screen : env_.screens()) {
    if (!screen.frame.contains(*mouse)) continue;
    if (screen.scale != 2.0) return at;
    const float x = static_cast<float>(at.x);
    const float y = static_cast<float>(at.y);
    if (screen.is_main) {
      return {static_cast<std::int32_t>(x * 0.5f), static_cast<std::int32_t>(y * 0.5f)};
    }
    const float origin = static_cast<float>(screen.frame.left);
    return {static_cast<std::int32_t>(x - (x - origin) * 0.5f),
            static_cast<std::int32_t>(y - y * 0.5f)};
  }
  return at;
}

void board_t::begin_shape(std::uint32_t user, std::uint8_t tool, std::uint32_t colour,
                          base::point_t at) {
  if (!here([=, this] { begin_shape(user, tool, colour, at); })) return;
  if (!ensure_screens()) return;
  if (is_drawing(user)) return;  // a press while drawing
  const base::point_t point = converted(at);
  if (tool == dt_erase) {
    std::lock_guard<std::mutex> guard(lock_);
    if (user_t* entry = find(user)) entry->tool = dt_erase;
    return;
  }
  std::unique_ptr<shape_t> shape = make_shape(tool, colour, point);
  if (!shape) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    user_t* entry = find(user);
    if (entry == nullptr) {
      if (users_.size() >= max_users) {
        logger_.warning("A whiteboard press of user %u refused: %u users draw already", user,
                        static_cast<unsigned>(users_.size()));
        return;
      }
      users_.push_back(user_t{user, {}, dt_none});
      entry = &users_.back();
    }
    entry->tool = tool;
    entry->shapes.push_back(std::move(shape));
    if (entry->shapes.size() > max_user_shapes) entry->shapes.erase(entry->shapes.begin());
  }
  if (!reported_) {
    reported_ = true;
    if (env_.report_usage) env_.report_usage();
  }
  logger_.info("User %u starts a whiteboard shape", user);
  redraw();
}

void board_t::continue_shape(std::uint32_t user, base::point_t at) {
  if (!here([=, this] { continue_shape(user, at); })) return;
  if (!screens_) return;
  if (!is_drawing(user)) {
    logger_.warning("A whiteboard move of user %u, who does not draw", user);
    return;
  }
  bool erase = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    user_t* entry = find(user);
    if (entry->tool == dt_erase) {
      erase = true;
    } else if (entry->shapes.empty()) {
      logger_.warning("A whiteboard move of user %u without a shape", user);
      return;
    } else {
      entry->shapes.back()->update(at);
    }
  }
  if (erase) {
    erase_at(user, at);
    return;
  }
  redraw();
}

void board_t::erase_at(std::uint32_t user, base::point_t at) {
  if (!here([=, this] { erase_at(user, at); })) return;
  if (!screens_) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    user_t* entry = find(user);
    if (entry == nullptr) return;
    for (auto it = entry->shapes.rbegin(); it != entry->shapes.rend(); ++it) {
      if ((*it)->hit_test(at)) {
        entry->shapes.erase(std::next(it).base());
        break;
      }
    }
  }
  redraw();
}

void board_t::end_shape(std::uint32_t user, base::point_t at) {
  if (!here([=, this] { end_shape(user, at); })) return;
  if (!screens_) return;
  stop_drawing(user);
  // With its point count, so a trace shows whether a stroke's moves came.
  std::size_t points = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const user_t* entry = find(user);
    if (entry != nullptr && !entry->shapes.empty()) points = entry->shapes.back()->point_count();
  }
  logger_.info("User %u ends a whiteboard shape of %u points", user, static_cast<unsigned>(points));
}

void board_t::undo_last(std::uint32_t user) {
  if (!here([=, this] { undo_last(user); })) return;
  if (!screens_) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    user_t* entry = find(user);
    if (entry == nullptr) return;
    if (!entry->shapes.empty()) entry->shapes.pop_back();
    entry->tool = dt_none;
  }
  logger_.info("User %u takes back a whiteboard shape", user);
  redraw();
}

void board_t::clear_user(std::uint32_t user) {
  if (!here([=, this] { clear_user(user); })) return;
  if (!screens_) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    user_t* entry = find(user);
    if (entry == nullptr) return;
    entry->shapes.clear();
  }
  redraw();
}

void board_t::redraw() {
  if (!ensure_screens()) return;
  const std::uint64_t now = env_.now_us ? env_.now_us() : 0;
  if (!drawn_once_ || now - last_redraw_us_ >= redraw_interval_us) {
    redraw_now();
    return;
  }
  if (trailing_ || !env_.post_after) return;
  trailing_ = true;
  std::weak_ptr<int> alive = alive_;
  env_.post_after(redraw_interval_us - (now - last_redraw_us_), [this, alive] {
    if (!alive.lock()) return;
    trailing_ = false;
    redraw();
  });
}

void board_t::draw_all(i_canvas_t& canvas) {
  for (const user_t& entry : users_) {
    for (const std::unique_ptr<shape_t>& shape : entry.shapes) shape->draw(canvas);
  }
}

void board_t::redraw_now() {
  screens_->clear();
  draw_all(*screens_);
  screens_->show();
  last_redraw_us_ = env_.now_us ? env_.now_us() : 0;
  drawn_once_ = true;
  ++redraws_;
}

void board_t::start() {
  if (!here([this] { start(); })) return;
  ensure_screens();
}

void board_t::stop() {
  if (!here([this] { stop(); })) return;
  if (screens_) screens_->close();
  screens_.reset();
}

void board_t::screens_changed() {
  if (!here([this] { screens_changed(); })) return;
  if (!env_.available) return;
  if (screens_) screens_->close();
  screens_.reset();
  if (!ensure_screens()) return;
  std::weak_ptr<int> alive = alive_;
  auto again = [this, alive] {
    if (!alive.lock() || !screens_) return;
    drawn_once_ = false;  // drawn now, whatever the interval says
    redraw();
  };
  if (env_.post_after) {
    env_.post_after(rebuild_delay_us, again);
  } else {
    again();
  }
}

std::size_t board_t::shape_count(std::uint32_t user) {
  std::lock_guard<std::mutex> guard(lock_);
  const user_t* entry = find(user);
  return entry == nullptr ? 0 : entry->shapes.size();
}

std::size_t board_t::user_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return users_.size();
}

}  // namespace ui::wb
