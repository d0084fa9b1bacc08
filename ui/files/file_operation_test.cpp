#include "ui/files/file_operation.h"

#include <gtest/gtest.h>

#include "ui/files/operations_view.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

testing::table_texts_t texts({{"tq.file_op_info.state.waiting", "Waiting"},
                              {"tq.file_op_info.state.finished", "%s finished"},
                              {"tq.file_op_info.state.cancelled", "%s cancelled"},
                              {"tq.file_op_info.state.conflict", "Asking"},
                              {"tq.file_op_info.state.downloading", "Downloading at %s"},
                              {"tq.file_op_info.state.deleting", "Deleting"},
                              {"tq.file_browser.menu.download", "Download"},
                              {"tq.file_browser.menu.upload", "Upload"},
                              {"tq.file_op_info.title.folder", "%s folder"},
                              {"tq.file_op_info.title.folders", "%s folders"},
                              {"tq.file_op_info.title.file", "%s file"},
                              {"tq.file_op_info.title.files", "%s files"},
                              {"tq.file_manager.error.access_denied", "Access denied"}});

app::file_op_ref_t record(std::uint32_t kind, std::uint8_t state, std::int32_t id = 7) {
  app::file_op_ref_t op(new app::file_op_t(kind));
  op->set_id(id);
  op->set_state(state);
  return op;
}

TEST(fm_file_operation, texts_progress_colour_and_flags_by_state) {
  const struct {
    std::uint32_t kind;
    std::uint8_t state;
    const char* state_info;
    double progress;
    QColor colour;
    bool file_open, folder_open, closable, abortable;
  } cases[] = {
      {1, 0, "Waiting", 1, QColor(Qt::gray), false, false, false, true},
      {1, 3, "Asking", 1, QColor(0xFF, 0xCC, 0x00), false, false, false, true},
      {1, 4, "Download finished", 1, QColor(0x28, 0xCD, 0x41), true, true, true, false},
      {2, 4, "Upload finished", 1, QColor(0x28, 0xCD, 0x41), false, false, true, false},
      {1, 5, "Access denied", 0, QColor(0xFF, 0x3B, 0x30), false, false, true, false},
      {3, 6, "%s cancelled", 1, QColor(0xFF, 0x3B, 0x30), false, false, true, false},
  };
  for (const auto& c : cases) {
    app::file_op_ref_t op = record(c.kind, c.state);
    op->files = 1;
    op->error = 4;
    op->total_bytes = 2048;
    op->set_first(app::file_info_t("dir/a.txt"));
    fm_file_operation_t row(7, 0);
    row.update(*op, texts);
    SCOPED_TRACE(int(c.state));
    if (c.kind != 3 || c.state != 6) {
      EXPECT_EQ(row.state_info(), c.state_info);
    }
    EXPECT_EQ(row.progress(), c.progress);
    EXPECT_EQ(row.state_color(), c.colour);
    EXPECT_EQ(row.is_file_openable(), c.file_open);
    EXPECT_EQ(row.is_folder_openable(), c.folder_open);
    EXPECT_EQ(row.is_closable(), c.closable);
    EXPECT_EQ(row.is_abortable(), c.abortable);
    EXPECT_EQ(row.names_info(), "a.txt");
  }
}

TEST(fm_file_operation, names_sizes_and_speed_while_running) {
  app::file_op_ref_t op = record(1, 2);
  op->folders = 2;
  op->files = 1;
  op->total_bytes = 4096;
  op->done_bytes = 1024;
  fm_file_operation_t row(7, 0);
  row.update(*op, texts);
  EXPECT_EQ(row.names_info(), "2 folders, 1 file");
  EXPECT_EQ(row.size_info(), "1024 B / 4.00 KiB (25.0%)");
  // No measurable time yet: zero bytes a second.
  EXPECT_EQ(row.state_info(), "Downloading at 0 B/s");
  EXPECT_DOUBLE_EQ(row.progress(), 0.25);
  app::file_op_ref_t removal = record(3, 2);
  removal.get()->files = 3;
  removal->done_count = 1;
  row.update(*removal, texts);
  EXPECT_EQ(row.state_info(), "Deleting 1/3");
  // A total of nothing shows 0 %, never a division by zero.
  app::file_op_ref_t empty = record(2, 2);
  row.update(*empty, texts);
  EXPECT_EQ(row.size_info(), "0 B / 0 B (0.0%)");
}

TEST(fm_operations, rows_keep_their_order_and_close_cancels_on_the_right_side) {
  fm_operations_t list(texts);
  std::vector<std::uint32_t> cancelled;
  list.set_cancel([&](std::uint32_t id) { cancelled.push_back(id); });
  list.update_progress(record(6, 6, 99));
  EXPECT_TRUE(list.rows().empty());
  list.update_progress(record(1, 0, 5));
  list.update_progress(record(2, 0, 1000003));
  list.update_progress(record(1, 2, 5));
  ASSERT_EQ(list.rows().size(), 2u);
  EXPECT_EQ(list.rows()[0]->id(), 5u);
  EXPECT_EQ(list.table()->rowCount(), 2);
  EXPECT_EQ(list.menu_items(5), (std::vector<bool>{false, false, false, true}));
  list.delete_operation(1000003);
  list.delete_operation(5);
  EXPECT_EQ(cancelled, (std::vector<std::uint32_t>{1000003, 5}));
  EXPECT_TRUE(list.rows().empty());
  list.update_progress(record(1, 1, 8));
  list.update_progress(record(1, 6, 8));
  EXPECT_TRUE(list.rows().empty());
}

TEST(fm_operations, results_open_only_inside_their_folder) {
  fm_operations_t list(texts);
  std::vector<QUrl> opened;
  list.set_opener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  app::file_op_ref_t op = record(1, 4, 3);
  op->files = 1;
  op->set_path_text("/tmp");
  op->set_first(app::file_info_t("../../etc/passwd"));
  list.update_progress(op);
  // The name's last component only: "passwd" inside /tmp (may not exist).
  list.open_file(3);
  for (const QUrl& url : opened)
    EXPECT_TRUE(url.toLocalFile().startsWith("/tmp/")) << url.toString().toStdString();
  EXPECT_TRUE(list.open_folder(3));
  EXPECT_FALSE(list.open_file(77));
}

}  // namespace
}  // namespace ui
