#pragma once
// The argument record: what the command line asks of this process. Above
// all the program mode (which role the process plays), beside it flags,
// paths, titles, a connect target, a session file and a support-queue
// command. Built once by the entry point; a malformed command line throws
// parse_exception_t and the process ends.

#include <cstdint>
#include <vector>

#include "base/error/exception.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "config/store/prog_mode.h"
#include "net/address/net_address.h"

namespace app {

class parse_exception_t : public base::exception_t {
 public:
  explicit parse_exception_t(const base::string_t& message) : base::exception_t(message) {}
};

// An argument that looks like an option ("-..." ) but is none of ours.
class unknown_option_exception_t : public parse_exception_t {
 public:
  explicit unknown_option_exception_t(const base::string_t& message) : parse_exception_t(message) {}
};

struct session_queue_cmd_t {
  static constexpr int32_t none = 0;
  static constexpr int32_t request_support = 1;
  static constexpr int32_t accept_request = 2;
  static constexpr int32_t connect_request = 3;

  int32_t type = none;
  base::string_t text;
  base::string_t email;
  base::string_t request_id;
};

// The support-queue program-name check: may append "--session-queue",
// "accept" and a request id to `arguments` when `program_name` carries a
// support-queue suffix. The support queue provides it; without it no name
// carries one.
using support_queue_name_check_t = void (*)(const base::string_t& program_name,
                                            std::vector<base::string_t>& arguments);

struct cmd_args_t {
  // argv[0] is the program path; `default_mode` replaces a mode that no
  // argument chose. Throws parse_exception_t.
  cmd_args_t(int argc, const char* const* argv, prog_mode_t default_mode,
             support_queue_name_check_t name_check = nullptr);

  // Which of `arguments` must never reach a log: free arguments of the
  // password, profile and proxy modes and invitation bytes.
  bool is_secret_argument(std::size_t index) const;

  uint32_t attach_id = 0;
  prog_mode_t mode;
  // A mode option ("--frontend", "--service", ...) named the mode.
  bool mode_named = false;
  base::string_t settings_page;
  bool diagnostics = false;
  bool new_install = false;
  bool clean = false;
  bool show_settings = false;
  bool dont_update = false;
  tqnet::net_address_t connect_target;
  base::string_t connect_suffix;  // after the last ":" of the target
  base::string_t global_cfg_path;
  base::string_t user_path;
  base::string_t session_file;
  bool fullscreen = false;
  bool silent = false;
  bool with_password = false;
  bool plain = false;
  bool plain_with_toolbar = false;
  bool file_transfer = false;
  bool raw_gdi = false;
  bool auto_close = false;
  bool is_volatile = false;  // "--volatile"
  bool accept_invitation = false;
  base::auto_blob_t invitation;
  uint32_t shm_id = 0;
  uint32_t welcome_session = 0;
  int32_t view_mode = -1;
  std::vector<int32_t> unblock_ids;
  std::vector<base::string_t> files;
  base::string_t session_title;
  base::string_t taskbar_title;
  base::string_t ui_lang;
  session_queue_cmd_t sq_cmd;
  // "--headless-connect <address>": the frontend opens one session to the
  // address without a user interface and stops when it ends.
  base::string_t headless_target;
  // "--password-stdin": that session's password is the first line on stdin.
  bool password_stdin = false;
  // "--help" or "-h": the usage is printed and nothing else runs.
  bool help = false;
  // "--manual-page" (not in the usage; the build writes korvane.1 with it):
  // the manual page is printed and nothing else runs.
  bool manual_page = false;

  // The arguments after the program path as parsed (the program-name check
  // may have added some).
  std::vector<base::string_t> arguments;

 private:
  friend class cmd_parser_t;
  std::vector<bool> secret_;
};

// The program's file name without directory and extension, as the
// support-queue check sees it: everything up to the last "/" and from the
// last "." is cut, unless that character is the first one.
base::string_t program_name_of(const base::string_t& program_path);

}  // namespace app
