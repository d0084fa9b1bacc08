#pragma once
// The remote screen view of a session window: the drawing surface the
// image pipeline draws into, from whatever thread it runs on, and the
// place the local pointer is picked up. Drawing goes into a frame in
// memory under the view's lock; present copies it to the shown frame and
// asks the main thread for a repaint without waiting for it, and the
// widget paints the shown frame. The pointer goes to a pointer_input_t in
// backing pixels.

#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QOpenGLWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/main_queue.h"
#include "platform/render/render_surface.h"
#include "ui/session/features/string_compose.h"
#include "ui/session/windows/key_translation.h"
#include "ui/session/windows/pointer_input.h"

namespace ui {

class remote_view_t : public QOpenGLWidget, public platform::i_render_surface_t {
 public:
  // Main thread; the queue carries repaint and cursor requests of other
  // threads to it.
  explicit remote_view_t(platform::main_queue_t& queue, QWidget* parent = nullptr);
  ~remote_view_t() override;

  // Null: the pointer goes nowhere. Not owned.
  void set_pointer_input(pointer_input_t* input) { input_ = input; }
  // Where the keys go (null: nowhere; not owned), and whether the peer runs
  // Windows (AltGr is then no key of its own in character mode).
  void set_key_session(app::i_session_input_t* session) { key_session_ = session; }
  void set_peer_windows(bool on) { peer_windows_ = on; }
  // Main thread, after the view's size changed (null: nothing); not called
  // for a size it already had.
  void set_resize_handler(std::function<void()> handler) { resized_ = std::move(handler); }
  // Main thread, each time a newly presented picture is to be shown (null:
  // nothing).
  void set_present_handler(std::function<void()> handler) { presented_ = std::move(handler); }
  // Main thread: the modifier bits of the keys the view sent down and not
  // up (left control 0x01 ... right option 0x40); those not in `held` are
  // forgotten (their release is sent for them), held ones keep their press
  // so that their own release still goes.
  std::uint32_t take_sent_modifiers(std::uint32_t held);
  // The bits of those X key codes among `held`.
  static std::uint32_t modifier_bits(const std::set<std::uint32_t>& held);

  // Main thread: the pointer came over the view (true) or left it.
  void set_hover_handler(std::function<void(bool)> handler) { hovered_ = std::move(handler); }
  // A key event the keyboard capture took for the view.
  void forward_key(QKeyEvent* event) { key_event(event, event->type() == QEvent::KeyRelease); }
  // Compose mode: the key events go through the compose field first, and
  // what the input method composes there goes to the peer as text.
  void enable_string_compose(std::uint32_t layout);
  void disable_string_compose();
  bool string_compose_on() const { return compose_on_; }
  string_compose_t* string_compose() const { return compose_; }

  // platform::i_render_surface_t, any thread.
  platform::rect_t bounds() override;
  void set_cursor(const platform::cursor_view_t& cursor) override;
  void present() override;
  void set_option(std::uint32_t option) override { option_.store(option); }
  void run_in_context(const std::function<void(platform::i_render_api_t&)>& work) override;

  // The frame last presented (tests and pictures), and how many times the
  // view painted.
  QImage shown_frame() const;
  std::uint64_t paints() const { return paints_.load(); }
  std::uint32_t option() const { return option_.load(); }

 protected:
  void paintGL() override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // Dead keys and compose sequences: the desktop's input method composes
  // them and hands over the text (the keys it took never arrive).
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  void button_event(QMouseEvent* event, bool down);
  void key_event(QKeyEvent* event, bool release);
  view_point_t point_of(const QPointF& logical) const;
  void update_size();

  platform::main_queue_t& queue_;
  pointer_input_t* input_ = nullptr;
  app::i_session_input_t* key_session_ = nullptr;
  bool peer_windows_ = false;
  std::function<void()> resized_;
  std::function<void(bool)> hovered_;
  std::function<void()> presented_;
  // X key codes whose press went to the session: a release goes only after
  // its press (the input method keeps the presses it composes).
  std::set<std::uint32_t> pressed_;
  string_compose_t* compose_ = nullptr;  // a child, made on first use
  bool compose_on_ = false;
  // Requests posted to the main thread check it before touching the view.
  std::shared_ptr<remote_view_t*> alive_;
  std::atomic<std::int32_t> width_{0};
  std::atomic<std::int32_t> height_{0};
  std::atomic<std::uint32_t> option_{0};
  std::atomic<bool> repaint_asked_{false};
  std::atomic<std::uint64_t> paints_{0};
  // The drawing frame and the shown one.
  // Recursive: the image pipeline's renderer presents from inside its
  // drawing work.
  std::recursive_mutex draw_lock_;
  std::unique_ptr<platform::i_resizable_render_surface_t> frame_;  // under draw_lock_
  std::int32_t frame_width_ = 0;                                   // under draw_lock_
  std::int32_t frame_height_ = 0;                                  // under draw_lock_
  mutable std::mutex shown_lock_;
  QImage shown_;  // under shown_lock_
};

}  // namespace ui
