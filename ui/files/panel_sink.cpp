#include "ui/files/panel_sink.h"

namespace ui {

fm_panel_sink_t::fm_panel_sink_t(i_fm_panel_events_t* panel, platform::main_queue_t& queue)
    : target_(std::make_shared<fm_panel_target_t>()), queue_(queue) {
  target_->panel = panel;
}

void fm_panel_sink_t::detach() {
  std::lock_guard<std::mutex> hold(target_->mutex);
  target_->panel = nullptr;
}

void fm_panel_sink_t::hop(std::function<void(i_fm_panel_events_t&)> work) {
  {
    std::lock_guard<std::mutex> hold(target_->mutex);
    if (target_->panel == nullptr) return;
  }
  queue_.post([target = target_, work = std::move(work)] {
    i_fm_panel_events_t* panel = nullptr;
    {
      std::lock_guard<std::mutex> hold(target->mutex);
      panel = target->panel;
    }
    // The panel detaches on this thread before it goes.
    if (panel != nullptr && panel->bound()) work(*panel);
  });
}

void fm_panel_sink_t::on_list(std::int32_t result, const app::entry_list_t& entries) {
  hop([result, entries](i_fm_panel_events_t& p) { p.file_list_did_receive(entries, result); });
}

void fm_panel_sink_t::on_dir_changed(std::int32_t result, const base::string_t& path) {
  const QString text = QString::fromUtf8(path.c_str());
  hop([result, text](i_fm_panel_events_t& p) { p.folder_did_change(text, result); });
}

void fm_panel_sink_t::on_current_dir(const base::string_t& path) {
  const QString text = QString::fromUtf8(path.c_str());
  hop([text](i_fm_panel_events_t& p) { p.current_dir_did_change(text); });
}

void fm_panel_sink_t::on_dir_created(std::int32_t result) {
  hop([result](i_fm_panel_events_t& p) { p.did_create_dir(result); });
}

void fm_panel_sink_t::on_renamed(std::int32_t result) {
  hop([result](i_fm_panel_events_t& p) { p.did_rename(result); });
}

void fm_panel_sink_t::on_dir_content_changed(const app::entry_list_t& added,
                                             const app::entry_list_t& removed,
                                             const app::entry_list_t& modified) {
  hop([added, removed, modified](i_fm_panel_events_t& p) {
    p.dir_content_did_change(added, removed, modified);
  });
}

void fm_panel_sink_t::on_file_op_event(std::uint32_t event, const app::file_op_ref_t& record) {
  if (!record) return;
  // A copy: the record goes on changing on the core's thread.
  app::file_op_ref_t copy(new app::file_op_t(*record));
  hop([event, copy](i_fm_panel_events_t& p) { p.file_did_progress(event, copy); });
}

void fm_panel_sink_t::on_prepared(std::int32_t result, const app::entry_list_t& entries) {
  hop([result, entries](i_fm_panel_events_t& p) { p.operation_did_prepare(entries, result); });
}

}  // namespace ui
