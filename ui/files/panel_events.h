#pragma once
// What a panel's sink hands on, on the main thread: the file transfer's
// answers and events for one panel. The panel implements it; the sink needs
// nothing else of the panel.

#include <QString>
#include <cstdint>

#include "filetransfer/file_transfer.h"

namespace ui {

class i_fm_panel_events_t {
 public:
  virtual ~i_fm_panel_events_t() = default;
  // False once the panel let go of its file transfer: events are dropped.
  virtual bool bound() const = 0;
  virtual void file_list_did_receive(const app::entry_list_t& list, std::int32_t result) = 0;
  virtual void folder_did_change(const QString& path, std::int32_t result) = 0;
  virtual void current_dir_did_change(const QString& path) = 0;
  virtual void did_create_dir(std::int32_t result) = 0;
  virtual void did_rename(std::int32_t result) = 0;
  virtual void dir_content_did_change(const app::entry_list_t& added,
                                      const app::entry_list_t& removed,
                                      const app::entry_list_t& modified) = 0;
  virtual void file_did_progress(std::uint32_t event, const app::file_op_ref_t& record) = 0;
  virtual void operation_did_prepare(const app::entry_list_t& list, std::int32_t result) = 0;
};

}  // namespace ui
