#pragma once
// The user interface of an outgoing session without a window: it logs each
// call, keeps it as a line for tests, and answers as a user who accepts the
// defaults: a password or two-factor code given beforehand is entered when
// asked for, once.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/logging/logger.h"
#include "session/outgoing/session_interfaces.h"
#include "session/outgoing/session_ui.h"

namespace app {

class headless_ui_t final : public i_session_ui_t, public i_permission_listener_t {
 public:
  headless_ui_t();

  // The session the answers go to; not owned.
  void attach(panel_listener_t* session);
  void set_password(const base::string_t& password);
  void set_two_factor_code(const base::string_t& code);

  std::vector<std::string> calls() const;
  bool called(const std::string& line) const;

  void show_dialog(std::uint32_t kind, const result_t& result) override;
  void ask_password(std::uint8_t flags, std::uint32_t value) override;
  void ask_two_factor_code() override;
  void show_error(std::uint32_t code, std::uint32_t value) override;
  void set_session_id(std::uint32_t session_id) override;
  void set_client_id(std::uint32_t client_id) override;
  void content_view(std::uint32_t packet_id) override;
  void text_composition(std::int32_t layout) override;
  void recording_indicator(bool on) override;
  void terminal_user_dialog(std::uint32_t kind, std::uint32_t error_type,
                            const std::vector<terminal_user_t>& users,
                            const terminal_user_t& current) override;
  void playback_progress(std::uint32_t field, std::uint64_t value) override;
  void session_status() override;
  void peer_info_changed() override;
  void session_closed() override;
  void remote_restart_dialog(const base::string_t& address, bool credentials) override;
  void remote_restart_acknowledged(bool ok) override;
  void channel_lists(const std::vector<std::int32_t>& first,
                     const std::vector<std::int32_t>& second) override;
  i_permission_listener_t* permission_listener() override { return this; }
  // A panel for the session's settings and input, set before the session
  // starts; none by default.
  void set_display_panel(i_display_panel_t* panel) { panel_ = panel; }
  i_display_panel_t* display_panel() override { return panel_; }
  void permission_changed(std::uint32_t permission, permission_state_t state) override;

 private:
  void note(const std::string& line);

  base::logger_t logger_;
  mutable std::mutex lock_;
  panel_listener_t* session_ = nullptr;
  i_display_panel_t* panel_ = nullptr;
  std::optional<base::string_t> password_;
  std::optional<base::string_t> code_;
  std::vector<std::string> calls_;
};

}  // namespace app
