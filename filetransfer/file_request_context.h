#pragma once
// One request of the peer that the local endpoint is serving: the endpoint
// answers through it, and its one answer goes back as the reply record.

#include <cstdint>

#include "filetransfer/file_transfer.h"

namespace app {

class file_request_dispatcher_t;

class file_request_context_t final : public file_list_listener_t, public file_transfer_client_t {
 public:
  file_request_context_t(file_request_dispatcher_t* dispatcher, std::uint32_t request_id)
      : dispatcher_(dispatcher), request_id_(request_id) {}

  std::uint32_t request_id() const { return request_id_; }

  // Each sends its reply and ends the context (it must not be used after).
  void on_list(std::int32_t result, const entry_list_t& entries) override;
  void on_dir_changed(std::int32_t result, const base::string_t& path) override;
  void on_current_dir(const base::string_t& path) override;
  void on_dir_created(std::int32_t result) override;
  void on_renamed(std::int32_t result) override;
  void on_prepared(std::int32_t result, const entry_list_t& entries) override;
  void on_block(std::int32_t result, std::uint32_t file_id, std::uint64_t offset,
                std::uint32_t flags, const base::auto_blob_t& data) override;
  void on_deleted(std::int32_t, std::uint32_t) override {}

 private:
  file_request_dispatcher_t* dispatcher_;
  std::uint32_t request_id_;
};

}  // namespace app
