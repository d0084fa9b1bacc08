#pragma once
// For tests of the outgoing session's parts: a provider with the built-in
// defaults and a "user.conf" of its own, a sink that writes every sent
// packet as a line of text, and a remote image and display panel that
// note what they are told.

#include <memory>
#include <string>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "channels/capabilities/capability_set.h"
#include "config/builtin/builtin_defaults.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/input_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "session/outgoing/input_sequences.h"
#include "session/outgoing/session_facts.h"
#include "session/outgoing/session_view.h"

namespace app::test {

class settings_provider_t {
 public:
  settings_provider_t() : provider(std::make_unique<config::config_provider_t>()) {
    config::config_batch_t batch(*provider);
    provider->add_layer(config::config_location_defaults,
                        std::make_unique<config::config_text_layer_t>(defaults_.resource()));
    provider->add_layer(
        config::config_location_user,
        std::make_unique<config::config_file_layer_t>(base::string_t(user_conf().c_str()), false));
  }
  ~settings_provider_t() {
    provider.reset();
    config_test::forget_file_mutex(user_conf());
  }
  std::string user_conf() const { return dir_.path() + "/user.conf"; }
  // The text at "user.conf"'s location, "<none>" when it has none.
  std::string user_value(const char* key) {
    base::string_t value;
    if (!provider->get_at(config::config_location_user, key, value)) return "<none>";
    return std::string(value.c_str(), value.length());
  }
  void set_user(const char* key, const char* value) {
    provider->set(config::config_location_user, key, value);
  }

 private:
  config_test::temp_dir_t dir_;
  config::builtin_text_t defaults_ = config::config_builtin_defaults();

 public:
  std::unique_ptr<config::config_provider_t> provider;
};

// Every packet as one line: "opt 7=0", "ptr 3 10,20 b0 w0", "rel 4 b0 5,-6",
// "key 2 k58 f8", "leg 2 d1 c65 m0", "txt 2 ab", "sas 0", "wb+ 5,6",
// "wb- 5,6 1", "tool 11", "act 15", "rst 0", "vpn 0 <start> <server>
// <client> <mask>", "bw 1 2"; other packets by their id.
class packet_lines_t : public i_packet_sink_t {
 public:
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t) override {
    lines.push_back(line_of(packet));
    queues.push_back(queue);
  }
  packet_statistics_t statistics() const override { return {}; }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(lines);
    queues.clear();
    return out;
  }

  std::vector<std::string> lines;
  std::vector<std::uint8_t> queues;

 private:
  static std::string text(const base::string_t& s) { return std::string(s.c_str(), s.length()); }
  static std::string line_of(const tqnet::packet_t& p) {
    using std::to_string;
    if (auto* o = dynamic_cast<const session_option_packet_t*>(&p)) {
      return "opt " + to_string(o->option) + "=" + to_string(o->value);
    }
    if (auto* m = dynamic_cast<const pointer_packet_t*>(&p)) {
      if (m->relative) {
        return "rel " + to_string(m->channel) + " b" + to_string(m->buttons) + " " +
               to_string(m->dx) + "," + to_string(m->dy);
      }
      return "ptr " + to_string(m->channel) + " " + to_string(m->x) + "," + to_string(m->y) + " b" +
             to_string(m->buttons) + " w" + to_string(m->wheel);
    }
    if (auto* k = dynamic_cast<const key_event_packet_t*>(&p)) {
      return "key " + to_string(k->channel) + " k" + to_string(k->event.key) + " f" +
             to_string(k->event.flags) + " c" + to_string(k->event.character);
    }
    if (auto* k = dynamic_cast<const key_packet_t*>(&p)) {
      return "leg " + to_string(k->channel) + " d" + to_string(k->direction) + " c" +
             to_string(k->key_code) + " m" + to_string(k->modifiers);
    }
    if (auto* t = dynamic_cast<const text_input_packet_t*>(&p)) {
      return "txt " + to_string(t->channel) + " " + text(t->text);
    }
    if (auto* s = dynamic_cast<const session_packet_0f_t*>(&p))
      return "sas " + to_string(s->channel);
    if (auto* w = dynamic_cast<const whiteboard_stroke_start_packet_t*>(&p)) {
      return "wb+ " + to_string(w->x) + "," + to_string(w->y) + " c" +
             to_string(w->settings_word());
    }
    if (auto* w = dynamic_cast<const whiteboard_stroke_end_packet_t*>(&p)) {
      return "wb- " + to_string(w->x) + "," + to_string(w->y) + " " + to_string(w->flag);
    }
    if (auto* w = dynamic_cast<const whiteboard_tool_packet_t*>(&p)) {
      return "tool " + to_string(w->tool);
    }
    if (auto* a = dynamic_cast<const session_action_packet_t*>(&p)) {
      std::string line = "act " + to_string(a->kind);
      if (a->kind == 3) line += " f" + to_string(a->flags);
      if (!a->text_a.empty() || !a->text_b.empty())
        line += " " + text(a->text_a) + "/" + text(a->text_b);
      if (!a->text.empty()) line += " " + text(a->text);
      return line;
    }
    if (auto* r = dynamic_cast<const session_packet_1e_t*>(&p)) return "rst " + to_string(r->kind);
    if (auto* v = dynamic_cast<const vpn_address_packet_t*>(&p)) {
      return "vpn " + to_string(v->kind) + " " + text(v->start_address.to_string()) + " " +
             text(v->server_address.to_string()) + " " + text(v->client_address.to_string()) + " " +
             text(v->netmask.to_string());
    }
    if (auto* t = dynamic_cast<const terminal_user_packet_t*>(&p)) {
      return "users " + to_string(t->kind) + " " + to_string(t->value) + " " +
             text(t->current_user.qualified_name()) + " " + text(t->text);
    }
    if (auto* b = dynamic_cast<const session_packet_5a_t*>(&p)) {
      return "bw " + to_string(b->enable_bandwidth_limit) + " " + to_string(b->limit_after);
    }
    return "id " + to_string(p.id());
  }
};

class remote_image_t : public i_remote_image_t {
 public:
  std::uint32_t cursor_option() override { return cursor; }
  void set_cursor_option(std::uint32_t option) override { cursor = option; }
  bool follow_cursor() override { return follow; }
  void set_follow_cursor(bool on) override { follow = on; }
  bool move_size_helper() override { return helper; }
  void set_move_size_helper(bool on) override { helper = on; }
  std::uint32_t view_mode() override { return mode; }
  void set_view_mode(std::uint32_t m) override { mode = m; }
  bool follow_focus() override { return focus_following; }
  void set_follow_focus(bool on) override { focus_following = on; }
  void set_night_mode(bool on) override { night = on; }
  void set_monitor_switch_timeouts(const monitor_switch_timeouts_t& t) override {
    timeouts.push_back(t);
  }
  bool has_focus() override { return focus; }
  void refresh_cursor() override { ++refreshes; }
  void select_display(std::uint32_t d) override { requested = d; }
  std::uint32_t display() override { return shown; }
  std::uint32_t requested_display() override { return requested; }
  std::int32_t current_viewport_index() override { return static_cast<std::int32_t>(shown); }
  bool rebuild_renderer(bool flag) override {
    if (flag == renderer) return false;
    renderer = flag;
    return true;
  }
  bool renderer_flag() override { return renderer; }
  void request_screenshot() override { ++screenshots; }
  void set_viewport_flag(bool on) override { viewport = on; }
  bool viewport_flag() override { return viewport; }

  std::uint32_t cursor = 2;
  bool follow = false;
  bool helper = false;
  std::uint32_t mode = 0;
  bool focus_following = false;
  bool night = false;
  bool focus = true;
  int refreshes = 0;
  std::uint32_t shown = 0;
  std::uint32_t requested = 0;
  bool renderer = false;
  int screenshots = 0;
  bool viewport = false;
  // Every time-out setting in turn.
  std::vector<monitor_switch_timeouts_t> timeouts;
};

class display_panel_t : public i_display_panel_t {
 public:
  void check_string_compose(std::int32_t) override { notes.push_back("compose"); }
  void set_key_suppression(bool on) override { notes.push_back(on ? "suppress" : "unsuppress"); }
  void show_keyboard(bool on) override { shown = on; }
  bool keyboard_shown() override { return shown; }
  void local_layout_changed(std::int32_t layout) override {
    notes.push_back("layout " + std::to_string(layout));
  }
  std::uint32_t keyboard_layout(std::int32_t layout) override {
    notes.push_back("keyboard layout " + std::to_string(layout));
    return keyboard_mode;
  }
  void relative_mouse_prompt(int kind) override {
    notes.push_back("prompt " + std::to_string(kind));
  }
  void relative_input_started() override { notes.push_back("relative started"); }
  void relative_input_ended() override { notes.push_back("relative ended"); }
  bool move_pointer(std::int32_t x, std::int32_t y) override {
    notes.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    return false;
  }
  bool show_cursor(bool on) override {
    notes.push_back(on ? "show" : "hide");
    return false;
  }
  bool confine_cursor(bool on) override {
    notes.push_back(on ? "confine" : "free");
    return false;
  }
  void capture_notice(int) override { notes.push_back("captured"); }
  void whiteboard_tool_changed(std::uint8_t tool) override {
    notes.push_back("tool " + std::to_string(tool));
  }
  bool current_viewport(viewport_geometry_t& geometry) override {
    geometry = viewport;
    return true;
  }
  bool active_content(std::int32_t& kind, std::int32_t& view) override {
    if (!content_answers) return false;
    kind = content_kind;
    view = content_view;
    return true;
  }
  bool view_size(std::uint32_t& width, std::uint32_t& height) override {
    width = 1280;
    height = 800;
    return true;
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(notes);
    return out;
  }

  bool shown = false;
  viewport_geometry_t viewport;
  bool content_answers = false;
  std::int32_t content_kind = 11;
  std::int32_t content_view = 0;
  // The panel's answer to the start's layout.
  std::uint32_t keyboard_mode = 0;
  std::vector<std::string> notes;
};

class usage_events_t : public i_usage_events_t {
 public:
  void report(std::uint8_t a, std::uint8_t b, const char* name, const base::string_t& text,
              bool once) override {
    const std::string line = std::to_string(a) + "," + std::to_string(b) + " " + name + " " +
                             std::string(text.c_str(), text.length());
    if (once) {
      for (const std::string& seen : once_seen) {
        if (seen == std::to_string(a) + std::to_string(b) + name) return;
      }
      once_seen.push_back(std::to_string(a) + std::to_string(b) + name);
    }
    lines.push_back(line);
  }
  std::vector<std::string> lines;
  std::vector<std::string> once_seen;
};

// A capability word of the named bits.
inline std::uint64_t capabilities_of(std::initializer_list<const char*> names) {
  std::uint64_t bits = 0;
  for (const char* name : names) bits |= 1ull << capability_index(name);
  return bits;
}

// A running session with a remote image and a panel, whose packets and
// usage events are kept as lines.
struct session_parts_t {
  session_parts_t() {
    facts.state = session_facts_t::state_running;
    view.image = &image;
    view.panel = &panel;
  }
  void allow(permission_t permission, bool enabled = false) {
    permission_state_t word;
    word.set_allowed(true);
    if (enabled) word.enable();
    permissions.set(permission, word);
  }

  settings_provider_t settings;
  session_facts_t facts;
  session_permissions_t permissions;
  packet_lines_t peer;
  packet_lines_t service;
  session_sender_t sender{&peer, &service, facts};
  remote_image_t image;
  display_panel_t panel;
  session_view_t view;
  usage_events_t usage;
  input_sequences_t sequences;
};

}  // namespace app::test
