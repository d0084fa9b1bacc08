#pragma once
// The peer's side of a file-manager session as an endpoint: every call goes
// to the peer as a 0x28 or 0x29 record and its answer comes back by request
// id. The peer's operations are filed here under their id plus the peer
// offset, so they never share an id with this side's own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/logging/logger.h"
#include "base/sync/mutex.h"
#include "filetransfer/file_op.h"
#include "filetransfer/file_sequence.h"
#include "filetransfer/file_transfer.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/transfer_packets.h"

namespace app {

class remote_file_transfer_t final : public file_transfer_t {
 public:
  static constexpr std::uint32_t first_request_id = 1000;
  static constexpr std::uint8_t send_queue = 6;
  // A request the peer leaves unanswered this long fails its caller.
  static constexpr std::chrono::milliseconds answer_timeout{60000};

  // Neither is owned; both outlive the endpoint.
  remote_file_transfer_t(i_packet_sink_t* sink, file_sequence_source_t* sequence,
                         std::chrono::milliseconds timeout = answer_timeout);
  ~remote_file_transfer_t() override;
  remote_file_transfer_t(const remote_file_transfer_t&) = delete;
  remote_file_transfer_t& operator=(const remote_file_transfer_t&) = delete;

  // True for the answer kinds (3, 5, 7, 9, 11, 16, 18), matched or not.
  bool handle_answer(const file_transfer_packet_28_t& packet);
  // Operation reports (0) and folder changes (4); other kinds are ignored.
  void handle_report(const file_transfer_packet_29_t& packet);
  std::size_t pending_count() const;
  // The peer's process that was to answer is gone: every pending request
  // fails now, as if it had run out of time.
  void fail_pending();
  // Told of every selection this side offers the peer to pull (kind 13),
  // before it goes; set before the endpoint is used.
  void set_offer_listener(std::function<void(const name_list_t&)> listener) {
    offer_listener_ = std::move(listener);
  }

  void add_listener(file_op_listener_t* listener) override;
  void remove_listener(file_op_listener_t* listener) override;
  std::vector<file_op_ref_t> snapshot() override;
  bool decide_receive(std::uint32_t job_id, std::uint32_t file_id, std::uint32_t decision,
                      bool for_all) override;
  bool decide_delete(std::uint32_t job_id, std::uint32_t decision, bool for_all) override;
  bool cancel_job(std::uint32_t job_id) override;
  void stop() override;
  void cancel_requests(file_list_listener_t* listener) override;
  void cancel_client_requests(file_transfer_client_t* client) override;

  void report_current_dir(file_list_listener_t* listener) override;
  void change_dir(file_list_listener_t* listener, const base::string_t& path) override;
  void go_to(file_list_listener_t* listener, std::uint32_t place) override;
  void list(file_list_listener_t* listener, const base::string_t& filter) override;
  void create_dir(file_list_listener_t* listener, const base::string_t& name) override;
  void rename(file_list_listener_t* listener, const base::string_t& old_name,
              const base::string_t& new_name) override;
  void prepare(file_transfer_client_t* client, const name_list_t& selection) override;
  void watch(dir_content_listener_t* listener) override;
  void unwatch() override;

  void receive(file_transfer_t* source, const name_list_t& selection) override;
  std::uint32_t receive_into(file_transfer_t* source, const name_list_t& selection,
                             const base::string_t& directory) override;
  void delete_files(const name_list_t& selection) override;
  void read_block(std::uint32_t file_id, std::uint32_t length, std::uint32_t flags,
                  file_transfer_client_t* client) override;
  void close_file(std::uint32_t file_id) override;
  std::int32_t delete_file(std::uint32_t file_id, file_transfer_client_t* client) override;
  void report_files(std::uint32_t event, const file_progress_list_t& items) override;
  std::uint32_t endpoint_kind() override { return endpoint_remote; }
  void set_selection_dir(const base::string_t&, const name_list_t&) override {}

 private:
  using clock_t = std::chrono::steady_clock;
  struct pending_t {
    file_list_listener_t* listener;
    file_transfer_client_t* client;
    std::uint32_t request_id;
    std::uint8_t kind;
    // Block reads: what a failure answer repeats.
    std::uint32_t file_id;
    std::uint32_t flags;
    clock_t::time_point deadline;
  };
  struct known_op_t {
    std::int32_t id;
    std::uint32_t last_event;
  };

  file_transfer_packet_28_t record(std::uint8_t kind);
  void request(file_transfer_packet_28_t& packet, file_list_listener_t* listener,
               file_transfer_client_t* client, std::uint32_t file_id = 0, std::uint32_t flags = 0);
  void send(const tqnet::packet_t& packet);
  void send_command(std::uint8_t kind, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                    bool flag);
  bool is_known(std::uint32_t job_id);
  std::uint32_t command(std::uint8_t kind, const base::string_t& directory,
                        const name_list_t& selection);
  static void answer(const pending_t& entry, const file_transfer_packet_28_t& packet);
  static void fail(const pending_t& entry);
  void expire_loop();

  base::logger_t logger_;
  i_packet_sink_t* sink_;
  file_sequence_source_t* sequence_;
  const std::chrono::milliseconds timeout_;
  std::atomic<std::uint32_t> next_request_id_{first_request_id};
  file_op_list_t operations_;

  mutable base::mutex_t request_lock_;
  std::vector<pending_t> pending_;

  base::mutex_t operations_lock_;
  std::vector<known_op_t> known_;
  dir_content_listener_t* change_listener_ = nullptr;
  std::function<void(const name_list_t&)> offer_listener_;

  std::mutex expire_mutex_;
  std::condition_variable expire_wake_;
  bool ending_ = false;
  std::thread expire_thread_;
};

}  // namespace app
