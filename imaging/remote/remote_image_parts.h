#pragma once
// What the remote image needs of its neighbours: the decoder of tile
// slices, the session that owns it (refresh requests, the backlog, the
// view and its monitor choice) and the renderer factory.

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/image/image.h"
#include "imaging/remote/image_packet.h"
#include "imaging/render/screen_renderer.h"

namespace imaging {

class i_slice_decoder_t {
 public:
  virtual ~i_slice_decoder_t() = default;
  // Draws the packet's slice into plane 1, moved blocks from plane 0; fills
  // the packet's tiles. False when the slice was dropped.
  virtual bool decode_slice(image_packet_t& packet, image_t& plane1, image_t& plane0) = 0;
  // False when a slice of the frame failed (the picture needs a refresh).
  virtual bool end_frame() = 0;
  virtual void resize(std::int32_t width, std::int32_t height) = 0;
  virtual void reset_decoder() = 0;
  // Every tile it knows, into a rebuilt viewport's plane.
  virtual void redraw(image_t& plane) = 0;
  virtual void set_night_mode(bool) {}
};

class i_remote_image_host_t {
 public:
  virtual ~i_remote_image_host_t() = default;
  virtual bool is_playback() const = 0;
  // The image stream has a backlog (true) or caught up (false).
  virtual void report_backlog(bool congested) = 0;
  // Ask the peer for a whole new picture.
  virtual void request_refresh() = 0;
  // The view shows this renderer now (or none).
  virtual void attach_renderer(const screen_renderer_ref_t& renderer) = 0;
  // Which monitor the view shows; false without a view. -5..-2 are views
  // other than one monitor.
  virtual bool shown_monitor(std::int32_t& index) = 0;
  virtual void show_monitor(std::uint32_t index) = 0;
  // Tell the peer which monitor the user chose (packet 0x09); never in a playback.
  virtual void send_monitor_choice(std::uint32_t) {}
  // The session's input permission is allowed and enabled.
  virtual bool input_permitted() const { return true; }
  // Where screenshots go; empty when there is no such directory.
  virtual std::string screenshot_directory() = 0;
  // The first picture since the start is shown; called on the thread that
  // presented it, with the image's locks held: post, never call back.
  virtual void first_image_shown() {}
};

// Builds a renderer for the presentation (fullscreen or not); null when it
// cannot.
using renderer_maker_t = std::function<screen_renderer_ref_t(bool fullscreen)>;

}  // namespace imaging
