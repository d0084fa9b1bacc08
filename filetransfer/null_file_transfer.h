#pragma once
// An endpoint that does nothing and answers nothing: the base of sources
// and peers that tests and fuzz targets script by overriding a few calls.

#include <cstdint>
#include <vector>

#include "base/error/io_result.h"
#include "filetransfer/file_transfer.h"

namespace app {

class null_file_transfer_t : public file_transfer_t {
 public:
  void add_listener(file_op_listener_t*) override {}
  void remove_listener(file_op_listener_t*) override {}
  std::vector<file_op_ref_t> snapshot() override { return {}; }
  bool decide_receive(std::uint32_t, std::uint32_t, std::uint32_t, bool) override { return false; }
  bool decide_delete(std::uint32_t, std::uint32_t, bool) override { return false; }
  bool cancel_job(std::uint32_t) override { return false; }
  void stop() override {}
  void cancel_requests(file_list_listener_t*) override {}
  void cancel_client_requests(file_transfer_client_t*) override {}
  void report_current_dir(file_list_listener_t*) override {}
  void change_dir(file_list_listener_t*, const base::string_t&) override {}
  void go_to(file_list_listener_t*, std::uint32_t) override {}
  void list(file_list_listener_t*, const base::string_t&) override {}
  void create_dir(file_list_listener_t*, const base::string_t&) override {}
  void rename(file_list_listener_t*, const base::string_t&, const base::string_t&) override {}
  void prepare(file_transfer_client_t*, const name_list_t&) override {}
  void watch(dir_content_listener_t*) override {}
  void unwatch() override {}
  void receive(file_transfer_t*, const name_list_t&) override {}
  std::uint32_t receive_into(file_transfer_t*, const name_list_t&, const base::string_t&) override {
    return 0;
  }
  void delete_files(const name_list_t&) override {}
  void read_block(std::uint32_t, std::uint32_t, std::uint32_t, file_transfer_client_t*) override {}
  void close_file(std::uint32_t) override {}
  std::int32_t delete_file(std::uint32_t, file_transfer_client_t*) override {
    return base::io_invalid_handle;
  }
  void report_files(std::uint32_t, const file_progress_list_t&) override {}
  std::uint32_t endpoint_kind() override { return endpoint_remote; }
  void set_selection_dir(const base::string_t&, const name_list_t&) override {}
};

}  // namespace app
