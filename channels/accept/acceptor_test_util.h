#pragma once
// An accept-window listener for tests that records every call by name.

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "channels/accept/session_acceptor.h"

namespace app::test {

// Records the calls by name.
class recording_acceptor_listener_t : public i_session_acceptor_listener_t {
 public:
  void on_switch_sides_allowed(session_acceptor_t&, bool a) override {
    add("switch " + std::to_string(a));
  }
  void on_connection_type(session_acceptor_t&, std::uint32_t t) override {
    add("type " + std::to_string(t));
  }
  void on_end_result(session_acceptor_t&, const result_t& r) override {
    add("end " + std::to_string(r.category) + "/" + std::to_string(r.code));
  }
  void on_state_changed(session_acceptor_t& a) override {
    add("state " + std::to_string(a.state()) + "/" + std::to_string(a.sub_state()));
  }
  void on_encryption_texts(session_acceptor_t&) override { add("encryption"); }
  void on_chat_activity(session_acceptor_t&, bool received) override {
    add("chat " + std::to_string(received));
  }
  void on_object_handed_over(session_acceptor_t&,
                             base::auto_acquire_t<base::acquirable_t> object) override {
    add("object " + std::to_string(object ? object->ref_count() : 0));
  }
  void pass_through_1(session_acceptor_t&, std::uint32_t v) override {
    add("p1 " + std::to_string(v));
  }
  void on_granted_by_credential(session_acceptor_t&) override { add("granted"); }
  void pass_through_3(session_acceptor_t&, std::uint32_t v) override {
    add("p3 " + std::to_string(v));
  }
  void pass_through_4(session_acceptor_t&, std::uint32_t v) override {
    add("p4 " + std::to_string(v));
  }
  std::uint32_t query_value(session_acceptor_t&) override { return 42; }
  std::vector<std::uint64_t> pending_items(session_acceptor_t&) override { return {5, 6}; }
  void tick(session_acceptor_t&) override { add("tick"); }
  void on_peer_value(session_acceptor_t&, std::uint8_t v) override {
    add("peer " + std::to_string(v));
  }
  void on_files_available(i_acceptor_session_t* s, std::uint8_t shown, std::uint64_t key) override {
    add("files " + std::to_string(s != nullptr) + " " + std::to_string(shown) + " " +
        std::to_string(key));
  }
  void on_file_progress(std::uint64_t key, std::uint64_t done, std::uint64_t total) override {
    add("progress " + std::to_string(key) + " " + std::to_string(done) + "/" +
        std::to_string(total));
  }
  void on_profiles(session_acceptor_t&, const std::vector<base::string_t>& p) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      profile_names.clear();
      for (const base::string_t& name : p) profile_names.emplace_back(name.c_str());
    }
    add("profiles " + std::to_string(p.size()));
  }
  void on_selected_profile(session_acceptor_t&, const base::string_t& p) override {
    add(std::string("selected ") + p.c_str());
  }

  // The last list of profile names (under `mutex`).
  std::vector<std::string> last_profile_names() {
    std::lock_guard<std::mutex> lock(mutex);
    return profile_names;
  }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(calls, {});
  }
  // Whether that call was recorded (and not taken since).
  bool has(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

 private:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::string> profile_names;
};

}  // namespace app::test
