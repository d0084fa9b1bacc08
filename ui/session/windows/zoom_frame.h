#pragma once
// The frame a session window zooms to: the remote screen at 1:1 under the
// window's toolbar, halved once when that would not fit the screen (unless
// the picture is stretched to the window anyway), or the window's first
// size for any other content. The top left corner stays.

#include <QRect>
#include <QSize>

namespace ui {

struct zoom_inputs_t {
  // The window's area without the desktop's decorations, and what those
  // decorations add to it.
  QRect geometry;
  QSize decorations;
  // What the window adds around the remote view (toolbar, borders).
  QSize chrome;
  // The screen's available area; empty when the window is on none.
  QRect available;
  // The remote screen shows, with a picture of this size in pixels (empty:
  // no picture yet).
  bool remote_shown = false;
  QSize content;
  bool stretched = false;
  // The size the window was made with.
  QSize default_size;
};

// The window's area (without decorations) when zoomed.
QRect zoom_frame(const zoom_inputs_t& in);

}  // namespace ui
