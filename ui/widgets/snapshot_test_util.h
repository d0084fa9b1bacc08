#pragma once
// Pictures of windows for a person to look at: with KORVANE_UI_SNAPSHOTS
// naming a folder, a picture is written there as NAME.png
// (scripts/ui_snapshots.sh); without it the picture is still taken and
// checked, only not written. Each picture's window is walked too
// (window_walk_test_util.h).

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "ui/widgets/window_walk_test_util.h"

namespace ui::testing {

inline void keep_snapshot(const QWidget& widget, const char* name) {
  const QImage picture = const_cast<QWidget&>(widget).grab().toImage();
  ASSERT_FALSE(picture.isNull()) << name;
  EXPECT_EQ(picture.size(), widget.size() * widget.devicePixelRatioF()) << name;
  expect_window_walk(widget, name);
  const QString folder = qEnvironmentVariable("KORVANE_UI_SNAPSHOTS");
  if (folder.isEmpty()) return;
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = QDir(folder).filePath(QString::fromUtf8(name) + QStringLiteral(".png"));
  EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

}  // namespace ui::testing
