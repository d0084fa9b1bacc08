#pragma once
// The core side of one panel: the file transfer's listeners. They run on
// the core's threads (the local side's worker, the session's packet
// handling, or the caller for answers given at once), copy what they are
// told and hop to the panel on the main thread; once the panel let go of
// the sink nothing more reaches it.

#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

#include "filetransfer/file_transfer.h"

namespace ui {

class fm_panel_t;

class fm_panel_sink_t final : public app::file_list_listener_t,
                              public app::dir_content_listener_t,
                              public app::file_op_listener_t,
                              public app::file_transfer_client_t {
 public:
  explicit fm_panel_sink_t(fm_panel_t* panel);
  // After this no event is queued for the panel (queued ones are dropped
  // with the panel by Qt).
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
  void hop(std::function<void(fm_panel_t&)> work);

  std::mutex mutex_;
  fm_panel_t* panel_;
};

}  // namespace ui
