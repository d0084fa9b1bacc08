/*
 * Lets one test process play both ends of a file transfer. A packet the feature sends goes through
 * the sink into the pipe to the host, where it is wrapped in a channel envelope and handled; the
 * host's replies leave through the link, lose their envelope and come back over the other pipe as
 * typed packets for the feature. The link and the sink each guard their pipe pointer with their
 * own mutex, and the feature pointer is read and replaced with atomic shared_ptr calls because a
 * pipe thread uses it too. A session keeps a reference to its world, so the world must outlive it.
 */
#pragma once
// A session of the file manager for tests: this machine's side real, the
// peer's side served by the controlled side's file-manager host in this
// process, the two joined by ordered pipes (one thread each, as between two
// processes); and a session controller that hands out that file manager.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/files/temp_dir_test_util.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "filetransfer/file_manager_feature.h"
#include "filetransfer/file_manager_host.h"
#include "filetransfer/pipe_test_util.h"
#include "platform/home_dir.h"
#include "protocol/records/wire_bytes_test_util.h"
#include "session/outgoing/session_interfaces.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui::testing {

using bytes_t = app::test::bytes_t;

using app::test::pipe_t;

// What the host sends goes, without its envelope, down `to`.
class host_link_t final : public app::i_packet_link_t {
 public:
  void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
    // The cast is unchecked: this link may be given channel envelopes and nothing else. The
    // payload is copied out before the lock is taken, and with `to` null the bytes are dropped
    // silently.
    const auto& envelope = static_cast<const app::channel_envelope_packet_t&>(packet);
    const std::uint8_t* at = envelope.payload.peek(envelope.payload.size());
    const bytes_t bytes(at, at + envelope.payload.size());
    std::lock_guard<std::mutex> hold(mutex);
    if (to != nullptr) to->push(bytes);
  }
  app::packet_statistics_t statistics() const override { return {}; }
  void set_handler(const base::prot::packet_handler_slot_t&) override {}
  void remove_handler(const base::prot::packet_handler_t&) override {}
  std::mutex mutex;
  pipe_t* to = nullptr;
};

class pipe_sink_t final : public app::i_packet_sink_t {
 public:
  void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
    // The push happens under the lock, so once the destructor has set `to` to null under the same
    // lock, no sender can still be using the pipe.
    std::lock_guard<std::mutex> hold(mutex);
    if (to != nullptr) to->push(app::test::packet_bytes(packet));
  }
  app::packet_statistics_t statistics() const override { return {}; }
  std::mutex mutex;
  pipe_t* to = nullptr;
};

// Both machines' files in one temporary folder: "here" (this machine's
// home) and "peer" (the folder the peer's side is sent to).
class files_world_t {
 public:
  // `home`: this machine's home when not "here" (a folder that may not exist).
  explicit files_world_t(const std::string& home_dir = {}) {
    std::filesystem::create_directories(here);
    std::filesystem::create_directories(peer);
    std::filesystem::create_directories(temp);
    const std::string home = home_dir.empty() ? here.string() : home_dir;
    // The source is process-wide and ignores its argument, so whichever user is asked about gets
    // this home. Two worlds alive at once would overwrite each other's settings.
    platform::set_home_dir_source([home](const std::string&) { return home; });
    // Not root, so that the home is the own user's (the kernel still checks).
    platform::set_process_identity_override(platform::process_identity_t{1000, 1000});
    provider.add_layer(7, std::make_unique<config_test::memory_layer_t>());
    // Set before the host and the feature are constructed, since both are handed this provider.
    provider.set(7, "tq.features.file_manager", "true");
    // The callback loads `served` each time it is called, so a test can flip the flag in the
    // middle of a session.
    host = std::make_unique<app::file_manager_host_t>(
        &link, &provider, [this](std::int32_t) { return served.load(); });
    to_host = std::make_unique<pipe_t>([this](const bytes_t& bytes) {
      app::channel_envelope_packet_t envelope;
      envelope.payload.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      envelope.channel_id = 1;
      // Held while the host handles the packet. The destructor resets the host under the same
      // mutex, and the null check drops bytes that arrive when there is no host.
      std::lock_guard<std::mutex> hold(host_mutex_);
      if (host) host->handle_ipc_packet(envelope);
    });
    to_here = std::make_unique<pipe_t>([this](const bytes_t& bytes) {
      base::auto_acquire_t<tqnet::packet_t> packet;
      // The first byte chooses the packet class: 0x28 is read as file_transfer_packet_28_t, any
      // other value as file_transfer_packet_29_t. The bytes must not be empty, as the first one is
      // read without a size check.
      if (bytes[0] == 0x28) {
        packet = base::auto_acquire_t<tqnet::packet_t>(
            app::test::read_packet_as<app::file_transfer_packet_28_t>(bytes).get());
      } else {
        packet = base::auto_acquire_t<tqnet::packet_t>(
            app::test::read_packet_as<app::file_transfer_packet_29_t>(bytes).get());
      }
      // The local shared_ptr keeps the feature alive through deliver, even if another thread
      // replaces or clears the member meanwhile.
      std::shared_ptr<app::file_manager_feature_t> held = std::atomic_load(&feature);
      if (held && packet) held->deliver(packet);
    });
    {
      // Both ends are connected before the feature is created, so whatever it sends first already
      // has a pipe to go into.
      std::lock_guard<std::mutex> hold(link.mutex);
      link.to = to_here.get();
    }
    {
      std::lock_guard<std::mutex> hold(sink.mutex);
      sink.to = to_host.get();
    }
    std::atomic_store(&feature, std::make_shared<app::file_manager_feature_t>(&sink, &provider));
  }
  ~files_world_t() {
    {
      // Teardown runs from the senders inwards: first neither side can push any more, then the
      // pipes go, then the host and the feature. The pipe callbacks use those last two, so they
      // must not be released while the callbacks still count on them.
      std::lock_guard<std::mutex> hold(sink.mutex);
      sink.to = nullptr;
    }
    {
      std::lock_guard<std::mutex> hold(link.mutex);
      link.to = nullptr;
    }
    to_host.reset();
    to_here.reset();
    {
      std::lock_guard<std::mutex> hold(host_mutex_);
      host.reset();
    }
    std::shared_ptr<app::file_manager_feature_t> gone;
    std::atomic_store(&feature, gone);
    // The overrides outlive this object unless undone, and would leak this world's home and
    // identity into the next test.
    platform::set_home_dir_source(nullptr);
    platform::set_process_identity_override(std::nullopt);
  }

  // Creates missing parent folders first, because an ofstream does not; an existing file is
  // overwritten.
  static void put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, just like an empty one. Where the
  // difference matters, a test has to check that the file exists.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Must stay the first member: the three paths below are initialised from it in declaration
  // order, and members are destroyed in reverse, so the folder outlasts the objects declared after
  // it.
  base::test::temp_dir_t dir;
  std::filesystem::path here = std::filesystem::path(dir.path()) / "here";
  std::filesystem::path peer = std::filesystem::path(dir.path()) / "peer";
  std::filesystem::path temp = std::filesystem::path(dir.path()) / "tmp";
  config::config_provider_t provider;
  // Atomic because the test's thread writes it while the host's callback may read it on a pipe
  // thread.
  std::atomic<bool> served{true};
  host_link_t link;
  pipe_sink_t sink;
  std::unique_ptr<app::file_manager_host_t> host;
  std::unique_ptr<pipe_t> to_host, to_here;
  std::shared_ptr<app::file_manager_feature_t> feature;

 private:
  std::mutex host_mutex_;
};

// The permission table, the identities and the file manager have real storage behind them; the
// remaining getters give fixed or empty answers.
class files_session_t final : public app::frontend_controller_t {
 public:
  explicit files_session_t(files_world_t& world) : world_(world) {
    words_.fill(app::permission_state_t(app::permission_allowed));
    remote_.display_name = "Alice";
    remote_.alias = "alice-desk";
    local_.display_name = "Bob";
    local_.alias = "bob-laptop";
  }
  app::user_identity_t remote_identity() override { return remote_; }
  app::user_identity_t local_identity() override { return local_; }
  std::shared_ptr<app::file_manager_feature_t> file_manager() override {
    return std::atomic_load(&world_.feature);
  }
  void add_permission_listener(app::i_permission_listener_t* listener) override {
    // There is room for one listener, so a second add replaces the first. The listener hears the
    // current state at once, while the mutex is held; as std::mutex is not recursive,
    // permission_changed must not call back into this object's permission methods on the same
    // thread.
    std::lock_guard<std::mutex> hold(mutex_);
    listener_ = listener;
    listener->permission_changed(app::permission_file_manager,
                                 words_[app::permission_file_manager]);
  }
  void remove_permission_listener(app::i_permission_listener_t* listener) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // A listener that has already been replaced can still remove itself without cutting off its
    // successor.
    if (listener_ == listener) listener_ = nullptr;
  }
  // From another thread, as the session tells it.
  void set_file_manager_allowed(bool allowed) {
    // The listener is called on a foreign thread, yet the join means it has been told by the time
    // this returns. A listener that waits for the calling thread to do something would therefore
    // block for good.
    std::thread([this, allowed] {
      std::lock_guard<std::mutex> hold(mutex_);
      words_[app::permission_file_manager] =
          app::permission_state_t(allowed ? app::permission_allowed : 0);
      if (listener_) {
        listener_->permission_changed(app::permission_file_manager,
                                      words_[app::permission_file_manager]);
      }
    }).join();
  }
  std::uint32_t state() override { return 2; }
  std::uint32_t connection_type() override { return 0; }
  app::session_peer_info_t peer_information() override { return {}; }
  std::uint64_t session_time_us() override { return 0; }
  bool is_playback() override { return false; }
  std::uint32_t feature_flags() override { return 0; }
  app::permission_state_t permission_state(std::uint32_t i) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // The index is not checked; it must be below permission_count.
    return words_[i];
  }
  std::array<app::permission_state_t, app::permission_count> all_permission_states() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return words_;
  }
  base::string_t recording_path() override { return {}; }
  bool peer_records() override { return false; }
  bool accepted() override { return true; }
  base::string_t peer_display_name() override { return "Alice"; }
  std::uint32_t peer_client_id() override { return 123456789; }
  app::capabilities_t capability_record() override { return {}; }
  bool keyboard_layouts_differ() override { return false; }
  bool running() override { return true; }
  base::string_t further_text() override { return {}; }
  tqnet::connection_flags_t connection_flags() override { return {}; }
  std::uint64_t feature_word() override { return 0; }
  void cancel_clipboard_transfer() override {}
  bool clipboard_transfer_runs() override { return false; }
  void close_and_destroy() override {}
  app::chat_session_t* chat() override { return nullptr; }
  app::session_settings_t* session_settings() override { return nullptr; }
  app::session_actions_t* session_actions() override { return nullptr; }

 private:
  files_world_t& world_;
  std::mutex mutex_;
  app::i_permission_listener_t* listener_ = nullptr;
  std::array<app::permission_state_t, app::permission_count> words_{};
  app::user_identity_t remote_, local_;
};

}  // namespace ui::testing
