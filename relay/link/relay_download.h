#pragma once
// Fetches one named blob from the relay over the main relay connection in
// numbered chunks (blob-transfer request 0x1f, kinds 1 to 4): information,
// open, up to ten chunk requests ahead of the next chunk to consume, close.
// Chunks may arrive in any order; the listener and the SHA-256 check see
// them in index order. Runs on the calling fiber; unrelated messages are
// set aside and posted back in order. Time comes from the fiber's scheduler
// clock.

#include <cstdint>

#include "base/containers/list.h"
#include "base/crypto/digest.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "fiber/msg.h"
#include "relay/vconn/packet_conn.h"

namespace tqnet {

class download_listener_t {
 public:
  virtual ~download_listener_t() = default;
  // Once per chunk, in index order.
  virtual void on_data(const base::auto_blob_t& bytes) = 0;
  virtual void on_progress(std::int64_t elapsed_ms, std::uint32_t total_size,
                           std::uint32_t received_bytes, std::uint32_t rate, bool finished);
};

class relay_download_t {
 public:
  static constexpr std::uint32_t window = 10;
  static constexpr std::uint32_t request_timeout_ms = 57500;
  static constexpr std::uint32_t tick_ms = 1000;
  static constexpr std::uint32_t inactivity_ms = 30000;
  static constexpr std::uint32_t rate_sample_ms = 250;

  // The connection must outlive the object.
  explicit relay_download_t(packet_conn_t* connection);
  ~relay_download_t();
  relay_download_t(const relay_download_t&) = delete;
  relay_download_t& operator=(const relay_download_t&) = delete;

  void set_listener(download_listener_t* listener) { listener_ = listener; }
  // With `open_flag` the open request waits without a time-out.
  result_t download(const base::string_t& name, bool open_flag);

  std::uint64_t chunk_count() const { return chunk_count_; }
  std::uint32_t outstanding_count() const { return outstanding_.count(); }

 private:
  struct outstanding_t {
    std::uint32_t request_id;
    std::uint64_t index;
  };
  struct received_t {
    std::uint64_t index;
    base::auto_blob_t bytes;
  };

  result_t send(std::uint8_t kind, std::uint32_t first, const base::string_t& name,
                std::uint32_t second, std::uint32_t timeout_ms, packet_ref_t& reply);
  void fill_window();
  result_t wait_for_chunks();
  result_t on_chunk_reply(const packet_conn_t::request_success_msg_t& reply);
  void consume_chunks();
  result_t finish();
  std::uint64_t now_ms() const;
  std::uint32_t received_u32() const;

  base::logger_t logger_;
  download_listener_t* listener_ = nullptr;
  packet_conn_t* connection_;
  base::digest_t digest_;
  base::auto_blob_t expected_digest_;
  std::uint64_t transfer_start_ms_ = 0;
  std::uint64_t rate_start_ms_ = 0;
  std::uint64_t activity_ms_ = 0;
  std::uint64_t bytes_at_sample_ = 0;
  std::uint32_t rate_ = 0;
  std::uint32_t total_size_ = 0;
  std::uint32_t chunk_size_ = 0;
  std::uint32_t handle_ = 0;
  base::data::list_t<outstanding_t> outstanding_;
  base::data::list_t<received_t> received_;
  std::uint64_t next_index_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t chunk_count_ = 0;
  std::uint64_t received_bytes_ = 0;
};

}  // namespace tqnet
