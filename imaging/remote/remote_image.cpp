/*
 * Turns the peer's image and cursor packets into pictures in a renderer. Pushed packets pass
 * through two ordered streams, which call back into deliver, generation_done and accept_reset;
 * slices decode on a pool, and the frame step waits for them, marks the changed blocks, commits
 * the frame and hands its viewport to the presenter. present_lock_ keeps frame steps, resizes and
 * changes of renderer apart, and running slices must be finished before anything they decode into
 * changes. When the image backlog is dropped, packets are held off until the peer restarts its
 * stream.
 */
#include "imaging/remote/remote_image.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "base/error/exception.h"
#include "imaging/png/png_image.h"
#include "imaging/remote/screenshot.h"
#include "platform/clock_source.h"

namespace imaging {

inline constexpr std::int32_t thumbnail_width = 420;
inline constexpr std::int32_t thumbnail_height = 300;

view_scale_mode_t view_mode_from_setting(std::int64_t value) {
  switch (value) {
    case 0:
      return scale_unscaled;
    case 1:
      return scale_shrink;
    case 2:
      return scale_fit;
    case 3:
      return scale_stretch;
    default:
      // An unknown setting, such as 7, shrinks as 1 does.
      return scale_shrink;
  }
}

remote_image_t::remote_image_t(base::event_dispatcher_t* dispatcher, i_remote_image_host_t* host,
                               i_slice_decoder_t* decoder, renderer_maker_t make_renderer,
                               bool fullscreen, bool present_inline, std::uint32_t decode_threads)
    : log_("remote_image"),
      host_(host),
      decoder_(decoder),
      make_renderer_(std::move(make_renderer)),
      image_stream_(dispatcher, &image_wake_, this),
      cursor_stream_(dispatcher, &cursor_wake_, this),
      cursor_cache_([this](const cursor_ref_t& shape) { show_cursor_shape(shape); }),
      present_inline_(present_inline),
      fullscreen_(fullscreen),
      decode_pool_(decode_threads) {
  // When a push passes these bounds the stream calls backlog_dropped, and the push functions then
  // bring the stream back in step.
  image_stream_.set_backlog_limit(max_image_backlog_items, max_image_backlog_bytes);
  cursor_stream_.set_backlog_limit(max_cursor_backlog_items, 0);
}

remote_image_t::~remote_image_t() {
  // Presenter, streams and pool must be at rest before the renderer they draw into is detached.
  stop();
  set_renderer({});
}

std::uint64_t remote_image_t::now_ms() { return platform::monotonic_us() / 1000; }

void remote_image_t::start() {
  log_.info("starting");
  // The first switch after start is never held back.
  last_switch_ms_ = last_mouse_ms_ = last_focus_ms_ = 0;
  // Lets the host hear of the first picture once after each start.
  first_shown_ = false;
  stopping_ = false;
  {
    std::lock_guard<std::mutex> guard(presenter_mutex_);
    credit_ = true;
    presenter_quit_ = false;
  }
  // Inline presenting happens on the frame step's own thread and needs no presenter. The joinable
  // test keeps a second start from assigning over a running thread, which would end the program.
  if (!present_inline_ && !presenter_.joinable()) {
    presenter_ = std::thread([this] { presenter_loop(); });
  }
  // The streams start last, as a frame may be delivered at once and needs the credit and the
  // presenter set up above.
  image_stream_.start();
  cursor_stream_.start();
}

void remote_image_t::stop() {
  // A repeated stop returns here unless a presenter thread is still to be joined.
  if (stopping_.exchange(true) && !presenter_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(presenter_mutex_);
    presenter_quit_ = true;
    credit_ = true;  // a frame step waiting for it goes on
  }
  // Wakes both the presenter and a frame step blocked in queue_present; without this the join, or
  // stopping the streams after it, could wait for ever.
  presenter_wake_.notify_all();
  if (presenter_.joinable()) presenter_.join();
  cursor_stream_.stop();
  image_stream_.stop();
  // Waits last, as the stopped streams hand the pool no further slices.
  decode_pool_.wait_idle();
  log_.info("stopped");
}

void remote_image_t::set_image_backlog_limit(std::uint32_t items, std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> guard(resync_lock_);
    // Kept here too, because hold_for_restart uses the same number to decide when to ask the peer
    // again.
    image_limit_items_ = items;
  }
  image_stream_.set_backlog_limit(items, bytes);
}

void remote_image_t::push_image_packet(const image_packet_ref_t& packet) {
  // While a restart is awaited, hold_for_restart takes the packet and nothing reaches the stream.
  if (!packet || hold_for_restart(packet)) return;
  image_stream_.push(base::sequenced_item_ref_t(packet), true);
  // The flag was set inside the push, under the stream's lock. It is acted on here, after the push
  // has returned, so the host is called without that lock.
  if (image_dropped_.exchange(false)) await_restart();
}

void remote_image_t::await_restart() {
  {
    std::lock_guard<std::mutex> guard(resync_lock_);
    awaiting_restart_ = true;
    dropped_while_awaiting_ = 0;
    held_sizes_.clear();
  }
  log_.warning(
      "the image stream's backlog passed its bound and was dropped; asking for a new "
      "picture");
  // Asked after resync_lock_ is released, so the host's call doesn't run under it.
  host_->request_refresh();
}

// Returns true when the packet has been dealt with here, held, dropped or used as the restart, and
// false when the caller should push it as usual.
bool remote_image_t::hold_for_restart(const image_packet_ref_t& packet) {
  const bool restart = packet->kind == image_packet_t::kind_t::stream_control &&
                       (packet->control_flags & stream_restart) != 0;
  // Filled under the lock and pushed after it is released.
  std::map<std::uint8_t, image_packet_ref_t> sizes;
  bool ask = false;
  {
    std::lock_guard<std::mutex> guard(resync_lock_);
    if (!awaiting_restart_) return false;
    if (restart) {
      awaiting_restart_ = false;
      sizes.swap(held_sizes_);
    } else {
      if (packet->kind == image_packet_t::kind_t::image_size) {
        // Only the latest size of each viewport is kept; other packets are dropped. The new
        // picture may depend on a size that arrived before the restart packet did.
        held_sizes_[packet->viewport] = packet;
      }
      // A request the peer missed or could not follow yet is made again.
      if (++dropped_while_awaiting_ >= image_limit_items_) {
        dropped_while_awaiting_ = 0;
        ask = true;
      }
    }
  }
  if (!restart) {
    if (ask) host_->request_refresh();
    return true;
  }
  log_.info("the peer's new picture starts at frame %u", packet->frame);
  // The numbering goes on from the peer's restart, whatever was expected.
  resync_reset_ = true;
  // resync_reset_ is set before this call because accept_reset reads it, and with it takes the
  // restart even when there is no renderer.
  image_stream_.reset_to(base::sequenced_item_ref_t(packet), true);
  for (const auto& [viewport, size] : sizes) {
    // Only a size of the new picture: one sent after the restart.
    const auto ahead = static_cast<std::uint8_t>(size->frame - packet->frame);
    // Frame numbers wrap at 256, so the distance is taken in eight bits. After a restart at 250, a
    // size of frame 3 is 9 ahead and is pushed; one of frame 249 is 255 ahead, which means older,
    // and is dropped.
    if (ahead != 0 && ahead < 128) image_stream_.push(base::sequenced_item_ref_t(size), true);
  }
  return true;
}

void remote_image_t::push_cursor_packet(const image_packet_ref_t& packet) {
  if (!packet) return;
  // After a drop the cursor stream takes up its numbering at the next packet that arrives; unlike
  // the image stream it asks the peer for nothing.
  if (cursor_resync_.exchange(false)) {
    cursor_stream_.reset_to(base::sequenced_item_ref_t(packet), false);
    return;
  }
  cursor_stream_.push(base::sequenced_item_ref_t(packet), false);
  if (cursor_dropped_.exchange(false)) {
    log_.warning("the cursor stream's backlog passed its bound and was dropped");
    cursor_resync_ = true;
  }
}

void remote_image_t::restart_streams() {
  {
    // Both streams start over at 0: no restart of the peer's is awaited.
    std::lock_guard<std::mutex> guard(resync_lock_);
    awaiting_restart_ = false;
    held_sizes_.clear();
  }
  // A resync still pending would move the cursor stream to the next packet's number instead of 0.
  cursor_resync_ = false;
  image_stream_.reset(0);
  cursor_stream_.reset(0);
}

screen_renderer_ref_t remote_image_t::renderer() const {
  // The caller gets its own copy of the reference and works on that renderer even if set_renderer
  // puts another in place meanwhile.
  base::auto_lock_t guard(renderer_lock_);
  return renderer_;
}

void remote_image_t::set_renderer(const screen_renderer_ref_t& renderer) {
  {
    base::auto_lock_t guard(renderer_lock_);
    renderer_ = renderer;
  }
  // An empty reference tells the host that there is no renderer. The call is made outside
  // renderer_lock_, so the host may ask for the renderer from it.
  host_->attach_renderer(renderer);
}

void remote_image_t::set_view_mode(view_scale_mode_t mode) {
  // Remembered as well, so that build_renderer can give it to the next renderer.
  view_mode_ = mode;
  if (screen_renderer_ref_t r = renderer()) r->set_scale_mode(mode);
}

void remote_image_t::select_monitor(std::uint32_t index) {
  selected_monitor_ = index;
  if (!host_->is_playback()) host_->send_monitor_choice(index);
  // An index past the viewports is still recorded and sent, but nothing is selected; the monitor
  // list may not have come yet.
  if (screen_renderer_ref_t r = renderer(); r && index < r->viewport_count()) {
    r->select_viewport(static_cast<std::int32_t>(index));
  }
}

void remote_image_t::set_night_mode(bool on) {
  // Keeps a frame step from marking and committing blocks while the whole picture is redrawn in
  // the new mode.
  std::lock_guard<base::mutex_t> guard(present_lock_);
  decoder_->set_night_mode(on);
  if (screen_renderer_ref_t r = renderer()) redraw_all(*r);
}

bool remote_image_t::monitor_flag(std::uint32_t index) {
  std::lock_guard<std::mutex> guard(flags_lock_);
  return monitor_flags_[index];
}

void remote_image_t::set_monitor_flag(std::uint32_t index, bool on) {
  std::lock_guard<std::mutex> guard(flags_lock_);
  monitor_flags_[index] = on;
}

void remote_image_t::deliver(base::sequenced_queue_t* queue,
                             const base::sequenced_item_ref_t& item) {
  // Both streams deliver here and the queue's address tells them apart. An item of another type is
  // ignored.
  auto* packet = dynamic_cast<image_packet_t*>(item.get());
  if (packet == nullptr) return;
  if (queue == &cursor_stream_) {
    deliver_cursor(*packet);
  } else {
    deliver_image(*packet);
  }
}

void remote_image_t::deliver_cursor(image_packet_t& packet) {
  if (packet.kind == image_packet_t::kind_t::stream_control) {
    // A restart empties the shape cache; the other control flags mean nothing to the cursor
    // stream.
    if ((packet.control_flags & stream_restart) != 0) cursor_cache_.clear_cache();
    return;
  }
  if (packet.kind != image_packet_t::kind_t::cursor_shape || !packet.cursor) return;
  cursor_cache_.receive(packet.cursor);
}

void remote_image_t::show_cursor_shape(const cursor_ref_t& shape) {
  std::optional<image_t> picture = shape->picture();
  // A shape that yields no picture leaves the cursor shown before in place.
  if (!picture) return;
  // Kept in cursor_ so that a renderer built later starts with the current shape.
  cursor_ = cursor_picture_ref_t(new cursor_picture_t(*picture, {shape->hot_x(), shape->hot_y()},
                                                      static_cast<std::int32_t>(shape->id()),
                                                      !shape->hidden()));
  if (screen_renderer_ref_t r = renderer()) r->set_cursor_image(cursor_);
}

void remote_image_t::finish_decoding() {
  // The claims belong to slices still decoding, so they may be forgotten only once the pool is
  // idle.
  decode_pool_.wait_idle();
  claims_.clear();
}

void remote_image_t::deliver_image(image_packet_t& packet) {
  // Sizes, monitor lists and controls change what the slices decode into.
  if (packet.kind != image_packet_t::kind_t::tile_slice) finish_decoding();
  if (packet.kind == image_packet_t::kind_t::stream_control) {
    if ((packet.control_flags & stream_restart) != 0) {
      peer_restart_ = true;
      // The peer's numbering goes on past this frame and its new picture
      // starts with the next: the decoder starts again here, the stream
      // keeps what waits.
      accept_reset(&image_stream_);
    }
    // After the restart, which clears the marks.
    control_only_[packet.frame] = true;
    // On is tested after off, so a packet with both flags (2 + 4 = 6) leaves the stream active.
    if ((packet.control_flags & stream_off) != 0) stream_active_ = false;
    if ((packet.control_flags & stream_on) != 0) stream_active_ = true;
    return;
  }
  // Stream controls above are handled even while stopping; pictures, sizes and lists are not.
  if (stopping_) return;
  switch (packet.kind) {
    case image_packet_t::kind_t::tile_slice:
      decode_tiles(image_packet_ref_t(&packet));
      break;
    case image_packet_t::kind_t::image_size:
      apply_image_size(packet);
      break;
    case image_packet_t::kind_t::monitor_list:
      apply_monitor_list(packet);
      break;
    default:
      break;
  }
}

void remote_image_t::decode_tiles(const image_packet_ref_t& packet) {
  {
    std::lock_guard<base::mutex_t> guard(tile_lock_);
    // Recorded before the renderer is looked at, so the frame step knows of the slice even when it
    // can't be decoded.
    received_tiles_.push_back(packet);
  }
  screen_renderer_ref_t r = renderer();
  if (!r || packet->viewport >= r->viewport_count()) return;
  // A refused claim means the slice can't run beside those already decoding. It waits for them,
  // and finish_decoding empties the claims, so the second claim starts from none.
  if (packet->slice && !claims_.claim(*packet->slice)) {
    finish_decoding();
    claims_.claim(*packet->slice);
  }
  // The task holds its own references to the renderer and the packet, so a change of renderer
  // meanwhile doesn't pull them away.
  decode_pool_.run([this, r, packet] { decode_slice(*r, *packet); });
}

void remote_image_t::decode_slice(screen_renderer_t& r, image_packet_t& packet) {
  try {
    image_t plane0 = r.lock_viewport_image(0, packet.viewport);
    image_t plane1 = r.lock_viewport_image(1, packet.viewport);
    // An empty tile list makes the frame step mark nothing for a slice that failed.
    if (!decoder_->decode_slice(packet, plane1, plane0)) packet.tiles.clear();
  } catch (const base::exception_t& error) {
    // A slice for a viewport not yet set up is dropped; the frame asks for a refresh.
    log_.warning("slice for viewport %u dropped: %s", packet.viewport, error.what());
    packet.tiles.clear();
  }
}

void remote_image_t::generation_done(base::sequenced_queue_t* queue, std::uint8_t generation) {
  if (queue != &image_stream_) return;
  // A frame with a stream control in it takes no frame step. The mark is cleared at once, as the
  // same frame number comes round again after 256 frames.
  if (control_only_[generation]) {
    control_only_[generation] = false;
    return;
  }
  frame_step();
}

void remote_image_t::frame_step() {
  // The pool's tasks fill in the tile lists read below, so they must be done first.
  finish_decoding();
  if (stopping_) return;
  std::lock_guard<base::mutex_t> guard(present_lock_);
  screen_renderer_ref_t r = renderer();
  std::vector<image_packet_ref_t> tiles;
  {
    std::lock_guard<base::mutex_t> tiles_guard(tile_lock_);
    // Takes the whole list in one step and leaves an empty one for the next frame.
    tiles.swap(received_tiles_);
  }
  if (tiles.empty() || !r) return;
  const std::uint32_t count = r->viewport_count();
  for (const image_packet_ref_t& packet : tiles) {
    const std::uint32_t v = packet->viewport;
    if (v >= count) {
      log_.warning("tiles for viewport %u of %u skipped", v, count);
      continue;
    }
    for (const tile_cells_t& tile : packet->tiles) {
      for (std::uint32_t b = 0; b < 16; ++b) {
        if ((tile.changed & (1u << b)) == 0) continue;
        // A tile is 4 x 4 blocks. For column 3, row 2 and bit 6 the block is x = 4 x 3 + 6 % 4 =
        // 14 and y = 4 x 2 + 6 / 4 = 9.
        r->mark_block_dirty(v, 4u * tile.column + b % 4, 4u * tile.row + b / 4);
      }
    }
  }
  // One viewport is committed and presented in each step, that of the last slice received.
  const std::uint32_t v = tiles.back()->viewport;
  // Committed first, so the present shows this frame.
  if (v < count) r->commit_frame(v);
  if (v < count) queue_present(v);
  // end_frame stands first in the test so that it runs whether or not a refresh was already asked
  // for. One request is enough: refresh_asked_ stays set until accept_reset clears it.
  if (!decoder_->end_frame() && !refresh_asked_) {
    log_.warning("a frame did not decode; asking for a refresh");
    refresh_asked_ = true;
    host_->request_refresh();
  }
}

void remote_image_t::queue_present(std::uint32_t viewport) {
  if (present_inline_) {
    present(viewport);
    return;
  }
  std::unique_lock<std::mutex> lock(presenter_mutex_);
  // There is a single credit, so a frame step waits here until the presenter has drawn the frame
  // before. That bounds the queue and slows decoding down to the speed of drawing.
  presenter_wake_.wait(lock, [&] { return credit_ || presenter_quit_; });
  if (presenter_quit_) return;
  credit_ = false;
  presents_.push_back(viewport);
  presenter_wake_.notify_all();
}

void remote_image_t::presenter_loop() {
  std::unique_lock<std::mutex> lock(presenter_mutex_);
  while (true) {
    presenter_wake_.wait(lock, [&] { return presenter_quit_ || !presents_.empty(); });
    // Quitting goes before waiting presents, which are then dropped.
    if (presenter_quit_) break;
    const std::uint32_t v = presents_.front();
    presents_.pop_front();
    // Drawing runs unlocked, so stop can set its flags meanwhile. The credit comes back only when
    // the drawing is done.
    lock.unlock();
    present(v);
    lock.lock();
    credit_ = true;
    presenter_wake_.notify_all();
  }
  presents_.clear();
}

// Must not take present_lock_: a frame step may hold it while it waits for the credit that is
// returned only after this call, and both threads would wait for ever.
void remote_image_t::present(std::uint32_t viewport) {
  screen_renderer_ref_t r = renderer();
  if (!r) return;
  try {
    if (cursor_settings_pending_.exchange(false)) r->set_live(remote_cursor_live());
    // If drawing throws, the requests tested below keep their flags and are served by a later
    // present. Each exchange clears its flag as it reads it, so a request is served once.
    r->draw_viewport(viewport);
    if (redraw_wanted_.exchange(false)) redraw_all(*r);
    if (screenshot_wanted_.exchange(false)) take_screenshot(*r);
    if (select_marked_.exchange(false)) window_->select_marked_monitor();
    if (!first_shown_.exchange(true)) host_->first_image_shown();
  } catch (const base::exception_t& error) {
    log_.error("present of viewport %u: %s", viewport, error.what());
  }
}

void remote_image_t::redraw_all(screen_renderer_t& r) {
  for (std::uint32_t i = 0; i < r.viewport_count(); ++i) {
    // Caught for each viewport, so one that can't be locked doesn't keep the others from being
    // redrawn.
    try {
      image_t plane = r.lock_viewport_image(1, i);
      decoder_->redraw(plane);
      // Counts a partly filled last block too: a height of 1080 gives rows 0 to 67, as 67 x 16 =
      // 1072 is still below 1080.
      for (std::uint32_t by = 0; by * 16 < static_cast<std::uint32_t>(plane.height()); ++by) {
        for (std::uint32_t bx = 0; bx * 16 < static_cast<std::uint32_t>(plane.width()); ++bx) {
          r.mark_block_dirty(i, bx, by);
        }
      }
      r.commit_frame(i);
    } catch (const base::exception_t& error) {
      log_.error("redraw of viewport %u: %s", i, error.what());
    }
  }
}

// Gives a new renderer the state kept here: view mode, input condition, monitor scales and cursor.
// Picture sizes are not among it; setup_viewport sets those. The result is empty when the maker
// gives no renderer.
screen_renderer_ref_t remote_image_t::build_renderer(bool fullscreen, std::uint32_t count) {
  screen_renderer_ref_t r = make_renderer_(fullscreen);
  if (!r) return r;
  r->set_viewport_count(count);
  r->set_scale_mode(view_mode_);
  if (!input_allowed_) r->set_cursor_condition(cursor_bit_session, false);
  // Bounded by both numbers, as the monitor list and the viewport count need not agree.
  for (std::uint32_t i = 0; i < monitors_.size() && i < count; ++i) {
    // The scales are in millionths: 1500000 becomes 1.5.
    r->set_viewport_scale(i, static_cast<float>(monitors_[i].scale_x * 0.000001),
                          static_cast<float>(monitors_[i].scale_y * 0.000001));
  }
  if (cursor_) r->set_cursor_image(cursor_);
  return r;
}

void remote_image_t::apply_monitor_list(const image_packet_t& packet) {
  // Each monitor is a viewport with a picture of its own: a peer names few.
  if (packet.monitors.size() > max_monitors) {
    log_.warning("a list of %zu monitors refused (at most %u)", packet.monitors.size(),
                 max_monitors);
    return;
  }
  log_.info("%zu monitors", packet.monitors.size());
  std::lock_guard<base::mutex_t> guard(present_lock_);
  monitors_ = packet.monitors;
  failed_ = false;
  // Set by accept_reset unless the restart was the peer's own, so such a restart doesn't add the
  // window's entries a second time.
  if (!host_->is_playback() && announce_monitors_.exchange(false)) {
    window_->show_content_state(content_state_remote_screen, 0, 0);
    for (std::uint32_t i = 0; i < monitors_.size(); ++i) {
      window_->add_monitor_entry(i, std::string());
      if (monitors_[i].flag != 0) window_->mark_monitor(i);
    }
    // The marked monitor is selected by the next present, once the new renderer has drawn.
    select_marked_ = true;
  }
  // The old renderer is detached before the new one is made.
  set_renderer({});
  set_renderer(build_renderer(fullscreen_, static_cast<std::uint32_t>(monitors_.size())));
}

void remote_image_t::apply_image_size(const image_packet_t& packet) {
  const base::extent_t size = packet.size;
  // A peer's size is checked before anything of that size is made.
  if (size.width() <= 0 || size.height() <= 0 || size.width() > max_picture_side ||
      size.height() > max_picture_side) {
    log_.warning("picture size %ix%i refused", size.width(), size.height());
    return;
  }
  std::lock_guard<base::mutex_t> guard(present_lock_);
  screen_renderer_ref_t r = renderer();
  // All viewports together stay within the bound, this one at its new size.
  std::int64_t pixels = std::int64_t{size.width()} * size.height();
  for (std::uint32_t i = 0; r && i < r->viewport_count(); ++i) {
    // The viewport being resized counts with its new size only. Two viewports of 1920 x 1080 come
    // to 4,147,200 pixels.
    if (i == packet.viewport) continue;
    const base::extent_t other = r->viewport_size(i);
    pixels += std::int64_t{other.width()} * other.height();
  }
  if (pixels > viewport_pixel_limit_) {
    log_.warning("picture size %ix%i of viewport %u refused: %lld pixels in all viewports",
                 size.width(), size.height(), packet.viewport, static_cast<long long>(pixels));
    return;
  }
  // The decoder is resized even when the viewport already has this size or doesn't exist yet.
  decoder_->resize(packet.size.width(), packet.size.height());
  if (r && packet.viewport < r->viewport_count() &&
      !(r->viewport_size(packet.viewport) == packet.size)) {
    log_.info("viewport %u: %ix%i", packet.viewport, packet.size.width(), packet.size.height());
    setup_viewport(packet.viewport, packet.size);
  }
  window_->image_size_changed();
}

// Expects the caller to hold present_lock_, as it replaces the renderer. Each failed try builds a
// new renderer with the same number of viewports; the loop also ends when none can be built.
bool remote_image_t::setup_viewport(std::uint32_t viewport, base::extent_t size) {
  screen_renderer_ref_t r = renderer();
  for (int attempt = 0; attempt < viewport_setup_tries && r; ++attempt) {
    if (r->set_viewport_size(viewport, size)) return true;
    log_.warning("viewport %u not set up; a new renderer tries again", viewport);
    const std::uint32_t count = r->viewport_count();
    set_renderer({});
    r = build_renderer(fullscreen_, count);
    set_renderer(r);
  }
  // Never retried for ever: the view stays without a picture.
  log_.error("viewport %u could not be set up", viewport);
  // Stays set until the next monitor list is accepted.
  failed_ = true;
  set_renderer({});
  return false;
}

bool remote_image_t::set_fullscreen(bool want) {
  // One switch at a time: a request made while another is pending is refused.
  if (switch_pending_ || want == fullscreen_) return false;
  switch_pending_ = true;
  requested_fullscreen_ = want;
  // The switch itself happens in accept_reset, which this reset leads to, so the wanted mode must
  // be recorded before it.
  image_stream_.reset(0);
  return true;
}

// Returns whether the stream is to start over. Besides answering the streams' resets, it is called
// by deliver_image for the peer's restart, and it also carries out a pending fullscreen switch.
bool remote_image_t::accept_reset(base::sequenced_queue_t* queue) {
  if (queue == &cursor_stream_) {
    cursor_cache_.clear_cache();
    return true;
  }
  finish_decoding();
  // The restart after a dropped backlog takes place in any case.
  const bool resync = resync_reset_.exchange(false);
  screen_renderer_ref_t r = renderer();
  if (!r && !resync) {
    log_.warning("image stream restart without a renderer");
    return false;
  }
  std::lock_guard<base::mutex_t> guard(present_lock_);
  if (switch_pending_ && r) {
    log_.info("rebuilding the renderer for the %s view",
              requested_fullscreen_ ? "fullscreen" : "standard");
    const std::uint32_t count = r->viewport_count();
    const std::int32_t v = r->current_viewport();
    // Without a selected viewport the size stays empty, and the setup below is skipped.
    const base::extent_t size =
        v >= 0 && static_cast<std::uint32_t>(v) < count ? r->viewport_size(v) : base::extent_t{};
    set_renderer({});
    fullscreen_ = requested_fullscreen_;
    switch_pending_ = false;
    set_renderer(build_renderer(fullscreen_, count));
    if (v >= 0 && size.width() > 0) setup_viewport(static_cast<std::uint32_t>(v), size);
    // Draws the decoder's present picture into the new renderer, so the view needn't wait for the
    // peer to send it again.
    if (screen_renderer_ref_t rebuilt = renderer()) redraw_all(*rebuilt);
    if (!resync) return false;  // the stream goes on
  }
  log_.info("image stream restarts");
  decoder_->reset_decoder();
  {
    std::lock_guard<base::mutex_t> tiles_guard(tile_lock_);
    // Slices of the old picture must not be marked in the new one.
    received_tiles_.clear();
  }
  redraw_wanted_ = false;
  // Only a restart that didn't come from the peer has the monitors announced again; deliver_image
  // sets peer_restart_ just before it calls here.
  announce_monitors_ = !peer_restart_;
  peer_restart_ = false;
  std::fill(std::begin(control_only_), std::end(control_only_), false);
  refresh_asked_ = false;
  return true;
}

void remote_image_t::backlog_dropped(base::sequenced_queue_t* queue) {
  // Under the stream's lock: the push that passed the bound goes on.
  if (queue == &image_stream_) {
    image_dropped_ = true;
  } else {
    cursor_dropped_ = true;
  }
}

void remote_image_t::backlog_changed() {
  const std::uint32_t n = image_stream_.backlog();
  // Two thresholds keep the report from flickering: 11 waiting items report congestion, 5 change
  // nothing, and only 1 or 0 report its end.
  if (!congested_ && n > 10) {
    congested_ = true;
    host_->report_backlog(true);
  } else if (congested_ && n <= 1) {
    congested_ = false;
    host_->report_backlog(false);
  }
}

void remote_image_t::take_screenshot(screen_renderer_t& r) {
  const std::int32_t v = r.current_viewport();
  if (v < 0) return;
  std::string error;
  const std::string path =
      write_screenshot(host_->screenshot_directory(),
                       r.copy_viewport_image(0, static_cast<std::uint32_t>(v)), &error);
  // The window hears of failure as well as success; an empty path means failure and error says
  // why.
  window_->screenshot_written(path, error);
  if (path.empty()) {
    log_.error("screenshot not written: %s", error.c_str());
    return;
  }
  log_.info("screenshot %s", path.c_str());
  // last_screenshot reads the path under the same lock, possibly from another thread.
  std::lock_guard<std::mutex> guard(screenshot_lock_);
  last_screenshot_ = path;
}

std::string remote_image_t::last_screenshot() const {
  std::lock_guard<std::mutex> guard(screenshot_lock_);
  return last_screenshot_;
}

bool remote_image_t::remote_cursor_live() const {
  // The renderer draws the remote cursor where it last heard of the
  // pointer: before the peer names a place that would be the picture's
  // corner, over what the peer's screen shows there.
  return show_cursor_option_ != 0 && cursor_placed_;
}

void remote_image_t::set_show_remote_cursor_option(std::uint32_t option) {
  show_cursor_option_ = option;
  if (screen_renderer_ref_t r = renderer()) {
    r->set_live(remote_cursor_live());
  } else {
    // With no renderer to tell, the next present that finds one applies the option.
    cursor_settings_pending_ = true;
  }
}

void remote_image_t::set_input_allowed(bool on) {
  // Remembered for the next renderer, which build_renderer tells only when input is not allowed.
  input_allowed_ = on;
  if (screen_renderer_ref_t r = renderer()) r->set_cursor_condition(cursor_bit_session, on);
}

void remote_image_t::on_local_input() {
  screen_renderer_ref_t r = renderer();
  // With option 2, local input takes the remote cursor off; on_cursor_position brings it back when
  // a position with state 0 arrives.
  if (r && show_cursor_option_ == 2 && r->is_live() && host_->input_permitted()) {
    r->set_live(false);
  }
}

bool remote_image_t::write_thumbnail(const std::string& path) {
  screen_renderer_ref_t r = renderer();
  if (!r || r->current_viewport() < 0) return false;
  try {
    const image_t plane =
        r->copy_viewport_image(0, static_cast<std::uint32_t>(r->current_viewport()));
    // Always 420 x 300, whatever the picture's proportions, and a file already at the path is
    // replaced.
    write_png(stretched(plane, thumbnail_width, thumbnail_height), path);
    log_.info("thumbnail %s", path.c_str());
    return true;
  } catch (const base::exception_t& error) {
    log_.error("thumbnail %s not written: %s", path.c_str(), error.what());
    return false;
  }
}

void remote_image_t::set_monitor_switch_timeouts(std::uint64_t switch_ms, std::uint64_t mouse_ms,
                                                 std::uint64_t focus_ms) {
  switch_timeout_ms_ = switch_ms;
  mouse_timeout_ms_ = mouse_ms;
  focus_timeout_ms_ = focus_ms;
  // Only a watch that runs starts again: one that never ran stays so, and
  // the first switch after the session's start comes at once.
  const std::uint64_t now = now_ms();
  for (std::atomic<std::uint64_t>* watch : {&last_switch_ms_, &last_mouse_ms_, &last_focus_ms_}) {
    if (watch->load() != 0) watch->store(now);
  }
}

void remote_image_t::on_cursor_position(std::int32_t x, std::int32_t y, std::uint8_t state) {
  screen_renderer_ref_t r = renderer();
  if (!r) return;
  const std::uint32_t option = show_cursor_option_;
  // Option 1 follows each position; option 2 only those with state 0.
  if (option == 1 || (option == 2 && state == 0)) {
    cursor_placed_ = true;
    if (!r->is_live()) r->set_live(true);
    r->set_pointer_position({x, y});
  }
  // While the peer's own user moves its pointer (state 0) the view's pointer
  // is the local one; the condition is set only when it changes, as each
  // change re-applies the view's pointer on the main thread.
  const bool idle = state != 0;
  if (((r->cursor_bits() & cursor_bit_remote) != 0) != idle) {
    r->set_cursor_condition(cursor_bit_remote, idle);
  }
  std::int32_t shown = 0;
  // A shown monitor from -5 to -2 rules out following; -1 and real monitor indexes pass.
  if (follow_cursor_ && host_->shown_monitor(shown) && (shown < -5 || shown > -2)) {
    follow_cursor({x, y});
  }
}

void remote_image_t::follow_cursor(base::point_t point) {
  screen_renderer_ref_t r = renderer();
  if (!follow_cursor_ || !r) return;
  const std::uint64_t now = now_ms();
  // 0 means that no switch has happened yet, so nothing holds this one back. With a timeout of
  // 1000 ms, a switch 400 ms ago does.
  if (last_switch_ms_ != 0 && now - last_switch_ms_ < switch_timeout_ms_) return;
  if (follow_focus_ && last_focus_ms_ != 0 && now - last_focus_ms_ < focus_timeout_ms_) return;
  const std::int32_t current = r->current_viewport();
  // A list shorter than the viewports names no monitor to leave.
  if (current < 0 || static_cast<std::size_t>(current) >= monitors_.size()) return;
  const monitor_record_t& m = monitors_[static_cast<std::size_t>(current)];
  // The point counts from the current monitor's corner and the rectangles from the desktop's. With
  // the current monitor's left edge at 1920, x = -5 becomes 1915, on the monitor to its left.
  const base::point_t q{point.x + m.rect.left, point.y + m.rect.top};
  if (m.rect.contains(q)) return;
  for (std::size_t i = 0; i < monitors_.size(); ++i) {
    // The first monitor that contains the point wins; a point in none of them changes nothing.
    if (!monitors_[i].rect.contains(q)) continue;
    log_.info("following the cursor to monitor %zu", i);
    show_monitor(*r, static_cast<std::uint32_t>(i));
    // The mouse time holds back focus_changed, so the focus doesn't at once undo a switch made for
    // the cursor.
    last_switch_ms_ = last_mouse_ms_ = now;
    return;
  }
}

void remote_image_t::show_monitor(screen_renderer_t& r, std::uint32_t monitor) {
  host_->show_monitor(monitor);
  // As the user's own choice would: the peer streams only the monitor
  // chosen, and the other viewports hold no picture.
  selected_monitor_ = monitor;
  if (!host_->is_playback()) host_->send_monitor_choice(monitor);
  // The host and the peer are told even when the renderer has no such viewport yet.
  if (monitor < r.viewport_count()) r.select_viewport(static_cast<std::int32_t>(monitor));
}

void remote_image_t::focus_changed(std::uint32_t monitor) {
  screen_renderer_ref_t r = renderer();
  std::int32_t shown = 0;
  if (!follow_focus_ || !r || !host_->shown_monitor(shown) || (shown >= -5 && shown <= -2)) return;
  const std::uint64_t now = now_ms();
  // The switch timeout is shared with follow_cursor, while the mouse timeout counts only if the
  // cursor is followed too.
  if (last_switch_ms_ != 0 && now - last_switch_ms_ < switch_timeout_ms_) return;
  if (follow_cursor_ && last_mouse_ms_ != 0 && now - last_mouse_ms_ < mouse_timeout_ms_) return;
  // Nothing to do when the monitor is already shown, and an index past the list names none.
  if (shown == static_cast<std::int32_t>(monitor) || monitor >= monitors_.size()) return;
  log_.info("following the focus to monitor %u", monitor);
  show_monitor(*r, monitor);
  // The focus time in turn holds back follow_cursor.
  last_switch_ms_ = last_focus_ms_ = now;
}

}  // namespace imaging
