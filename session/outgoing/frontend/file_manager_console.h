#pragma once
// The file-manager commands of a frontend without a window, one per line
// on its command input, and the lines it prints for their answers and for
// every operation of either side. Names are single words (no blanks); the
// peer's names are relative to its current folder.
//   list                       the peer's current folder
//   cd <path>                  change the peer's folder
//   mkdir <name>               make a folder on the peer
//   rename <old> <new>         rename an entry on the peer
//   get <folder> <name>...     copy the peer's entries into a folder here
//   put <folder> <name>...     copy entries of a folder here to the peer
//   delete <name>...           delete entries on the peer
//   decide <job> <file> skip|replace [all]   answer a copy's question
//   decide <job> keep|delete [all]           answer a delete's question
//   cancel <job>               end a copy or delete
// Jobs the peer runs (uploads to it, its deletes) show under ids from
// 1000000; a download runs here under its own id.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filetransfer/file_manager_feature.h"

namespace app {

struct file_manager_command_t {
  enum kind_t { list, cd, mkdir, rename, get, put, remove, decide, cancel };
  kind_t kind = list;
  std::vector<std::string> words;
  std::uint32_t job = 0;
  std::uint32_t file = 0;
  std::uint32_t decision = 0;
  bool for_all = false;
  // A delete job's decision (no file id).
  bool delete_decision = false;
};

// None with `error` empty: the line is no file-manager command. None with
// `error` set: it is one, badly formed.
std::optional<file_manager_command_t> parse_file_manager_command(std::string_view line,
                                                                 std::string& error);

class file_manager_console_t final : public file_list_listener_t, public file_op_listener_t {
 public:
  using print_t = std::function<void(const std::string&)>;
  // Progress of one operation is printed at most this often.
  static constexpr std::chrono::milliseconds progress_interval{500};

  file_manager_console_t(std::shared_ptr<file_manager_feature_t> feature, print_t print);
  ~file_manager_console_t() override;
  file_manager_console_t(const file_manager_console_t&) = delete;
  file_manager_console_t& operator=(const file_manager_console_t&) = delete;

  // False with `error` set when the command was not sent.
  bool run(const file_manager_command_t& command, std::string& error);

  void on_list(std::int32_t result, const entry_list_t& entries) override;
  void on_dir_changed(std::int32_t result, const base::string_t& path) override;
  void on_current_dir(const base::string_t& path) override;
  void on_dir_created(std::int32_t result) override;
  void on_renamed(std::int32_t result) override;
  void on_file_op_event(std::uint32_t event, const file_op_ref_t& record) override;

 private:
  void print(const std::string& line);

  std::shared_ptr<file_manager_feature_t> feature_;
  print_t print_;
  std::mutex progress_lock_;
  std::map<std::int32_t, std::chrono::steady_clock::time_point> last_progress_;
};

}  // namespace app
