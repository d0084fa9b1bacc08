#pragma once
// The core side of one panel: the file transfer's listeners. They run on
// the core's threads (the local side's worker, the session's packet
// handling, or the caller for answers given at once), copy what they are
// told and post it to the panel on the main queue; once the panel let go of
// the sink nothing more reaches it.

#include <functional>
#include <memory>
#include <mutex>

#include "filetransfer/file_transfer.h"
#include "platform/main_queue.h"
#include "ui/files/panel_events.h"

namespace ui {

// A panel as posted work finds it: null once the panel let go.
struct fm_panel_target_t {
  std::mutex mutex;
  i_fm_panel_events_t* panel = nullptr;
};

class fm_panel_sink_t final : public app::file_list_listener_t,
                              public app::dir_content_listener_t,
                              public app::file_op_listener_t,
                              public app::file_transfer_client_t {
 public:
  fm_panel_sink_t(i_fm_panel_events_t* panel, platform::main_queue_t& queue);
  // After this no posted work reaches the panel.
  void detach();

  void on_list(std::int32_t result, const app::entry_list_t& entries) override;
  void on_dir_changed(std::int32_t result, const base::string_t& path) override;
  void on_current_dir(const base::string_t& path) override;
  void on_dir_created(std::int32_t result) override;
  void on_renamed(std::int32_t result) override;
  void on_dir_content_changed(const app::entry_list_t& added, const app::entry_list_t& removed,
                              const app::entry_list_t& modified) override;
  void on_file_op_event(std::uint32_t event, const app::file_op_ref_t& record) override;
  void on_prepared(std::int32_t result, const app::entry_list_t& entries) override;
  void on_block(std::int32_t, std::uint32_t, std::uint64_t, std::uint32_t,
                const base::auto_blob_t&) override {}
  void on_deleted(std::int32_t, std::uint32_t) override {}

 private:
  void hop(std::function<void(i_fm_panel_events_t&)> work);

  std::shared_ptr<fm_panel_target_t> target_;
  platform::main_queue_t& queue_;
};

}  // namespace ui
