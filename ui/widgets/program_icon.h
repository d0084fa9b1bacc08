#pragma once
// The program's icon, drawn in the shapes of resources/packaging/korvane.svg
// (the icon the desktop entry installs), since Qt reads no SVG here: a
// blue rounded square with a white screen on a stand and a rising line.

#include <QImage>

namespace ui {

// `side` x `side` pixels, transparent around the rounded square.
QImage program_icon(int side = 64);

}  // namespace ui
