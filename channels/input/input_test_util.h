#pragma once
// For the input feature tests: a session whose answers the test sets, and
// packets in their wire form.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "channels/input/input_session.h"

namespace app::test {

class scripted_input_session_t : public i_input_session_t {
 public:
  void record_remote_input() override { ++remote_inputs; }
  bool local_user_idle() override { return idle; }
  bool secure_attention_allowed() override { return sas; }
  bool may_modify_forbidden_windows() override { return forbidden_windows; }
  bool pointer_taken() override { return taken; }
  void intercept_point(const screen_point_t& point) override {
    std::lock_guard<std::mutex> guard(lock);
    intercepted.push_back(point);
  }
  void pointer_moved(const screen_point_t& point) override {
    std::lock_guard<std::mutex> guard(lock);
    moved.push_back(point);
  }
  // Each overlay notes "show" and "move x,y buttons" here.
  std::unique_ptr<i_user_pointer_overlay_t> make_user_pointer_overlay() override {
    struct overlay_t : i_user_pointer_overlay_t {
      explicit overlay_t(scripted_input_session_t* owner) : owner(owner) {}
      void show() override { owner->note("show"); }
      void move(const screen_point_t& p, std::uint32_t buttons) override {
        owner->note("move " + std::to_string(p.x) + "," + std::to_string(p.y) + " " +
                    std::to_string(buttons));
      }
      scripted_input_session_t* owner;
    };
    return std::make_unique<overlay_t>(this);
  }
  void note(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    overlay_log.push_back(line);
  }
  std::optional<screen_point_t> capture_origin() override { return origin; }
  std::optional<std::pair<float, float>> image_scale() override { return scale; }

  std::atomic<int> remote_inputs{0};
  std::atomic<bool> idle{true};
  std::atomic<bool> sas{false};
  std::atomic<bool> forbidden_windows{false};
  std::atomic<bool> taken{false};
  std::optional<screen_point_t> origin;
  std::optional<std::pair<float, float>> scale;
  std::mutex lock;
  std::vector<screen_point_t> intercepted;
  std::vector<screen_point_t> moved;
  std::vector<std::string> overlay_log;
};

// The id byte and fields, as a link hands them on.
inline std::vector<std::uint8_t> wire_bytes(const tqnet::packet_t& packet) {
  base::prot::packet_registry_t registry;
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  registry.write_packet(packet, writer);
  const std::uint8_t* at = buffer.peek(buffer.size());
  return {at, at + buffer.size()};
}

}  // namespace app::test
