#include "ui/files/panel_sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/main_queue.h"

namespace ui {
namespace {

// Writes down every event it is handed, as one line each.
class recording_panel_t final : public i_fm_panel_events_t {
 public:
  bool bound() const override { return is_bound; }
  void file_list_did_receive(const app::entry_list_t& list, std::int32_t result) override {
    lines.push_back("list " + std::to_string(list ? list->size() : 0) + " " +
                    std::to_string(result));
  }
  void folder_did_change(const QString& path, std::int32_t result) override {
    lines.push_back("folder " + path.toStdString() + " " + std::to_string(result));
  }
  void current_dir_did_change(const QString& path) override {
    lines.push_back("current " + path.toStdString());
  }
  void did_create_dir(std::int32_t result) override {
    lines.push_back("created " + std::to_string(result));
  }
  void did_rename(std::int32_t result) override {
    lines.push_back("renamed " + std::to_string(result));
  }
  void dir_content_did_change(const app::entry_list_t& added, const app::entry_list_t& removed,
                              const app::entry_list_t& modified) override {
    lines.push_back("content " + std::to_string(added->size()) + " " +
                    std::to_string(removed->size()) + " " + std::to_string(modified->size()));
  }
  void file_did_progress(std::uint32_t event, const app::file_op_ref_t& record) override {
    lines.push_back("progress " + std::to_string(event) + " " + std::to_string(record->done_bytes));
  }
  void operation_did_prepare(const app::entry_list_t& list, std::int32_t result) override {
    lines.push_back("prepared " + std::to_string(list->size()) + " " + std::to_string(result));
  }

  bool is_bound = true;
  std::vector<std::string> lines;
};

app::entry_list_t entries(std::size_t count) {
  app::entry_list_t list = app::make_entry_list();
  for (std::size_t i = 0; i < count; ++i) list->push_back(app::file_info_t());
  return list;
}

app::file_op_ref_t record(std::uint64_t done) {
  app::file_op_ref_t op(new app::file_op_t(app::file_op_t::kind_send));
  op->done_bytes = done;
  return op;
}

struct event_case_t {
  const char* name;
  std::function<void(fm_panel_sink_t&)> tell;
  std::string heard;
};

TEST(panel_sink, hands_each_event_to_the_panel_when_the_queue_runs_with_its_values) {
  const std::vector<event_case_t> cases = {
      {"list", [](fm_panel_sink_t& s) { s.on_list(0, entries(2)); }, "list 2 0"},
      {"folder", [](fm_panel_sink_t& s) { s.on_dir_changed(5, "/home/ä"); }, "folder /home/ä 5"},
      {"current", [](fm_panel_sink_t& s) { s.on_current_dir("/tmp"); }, "current /tmp"},
      {"created", [](fm_panel_sink_t& s) { s.on_dir_created(3); }, "created 3"},
      {"renamed", [](fm_panel_sink_t& s) { s.on_renamed(-1); }, "renamed -1"},
      {"content",
       [](fm_panel_sink_t& s) { s.on_dir_content_changed(entries(1), entries(2), entries(3)); },
       "content 1 2 3"},
      {"progress", [](fm_panel_sink_t& s) { s.on_file_op_event(4, record(77)); }, "progress 4 77"},
      {"prepared", [](fm_panel_sink_t& s) { s.on_prepared(0, entries(4)); }, "prepared 4 0"},
  };
  for (const event_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    platform::main_queue_t queue;
    recording_panel_t panel;
    fm_panel_sink_t sink(&panel, queue);
    c.tell(sink);
    // Posted, never run on the caller's thread.
    EXPECT_TRUE(panel.lines.empty());
    EXPECT_EQ(queue.run_pending(), 1u);
    EXPECT_EQ(panel.lines, std::vector<std::string>{c.heard});
  }
}

TEST(panel_sink, hands_on_a_copy_of_the_record_as_it_was_when_told) {
  platform::main_queue_t queue;
  recording_panel_t panel;
  fm_panel_sink_t sink(&panel, queue);
  const app::file_op_ref_t op = record(10);
  sink.on_file_op_event(2, op);
  op->done_bytes = 99;
  queue.run_pending();
  EXPECT_EQ(panel.lines, std::vector<std::string>{"progress 2 10"});
  // A missing record is not handed on at all.
  sink.on_file_op_event(2, app::file_op_ref_t());
  EXPECT_EQ(queue.run_pending(), 0u);
}

TEST(panel_sink, reaches_the_panel_no_more_once_detached_or_unbound) {
  struct stop_case_t {
    const char* name;
    std::function<void(fm_panel_sink_t&, recording_panel_t&)> stop;
  };
  const std::vector<stop_case_t> cases = {
      {"detached", [](fm_panel_sink_t& s, recording_panel_t&) { s.detach(); }},
      {"unbound", [](fm_panel_sink_t&, recording_panel_t& p) { p.is_bound = false; }},
  };
  for (const stop_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    platform::main_queue_t queue;
    recording_panel_t panel;
    fm_panel_sink_t sink(&panel, queue);
    // One event already on the queue, one told afterwards.
    sink.on_renamed(1);
    c.stop(sink, panel);
    sink.on_dir_created(2);
    queue.run_pending();
    EXPECT_TRUE(panel.lines.empty());
  }
}

}  // namespace
}  // namespace ui
