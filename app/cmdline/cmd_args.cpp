#include "app/cmdline/cmd_args.h"

#include <array>
#include <cctype>
#include <cstring>

#include "app/cmdline/option_table.h"
#include "base/files/fs.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"

namespace app {

namespace {

using base::string_t;

bool starts_with(const string_t& text, const char* prefix) {
  return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool starts_with_ignoring_case(const string_t& text, const char* prefix) {
  return ::strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool ends_with(const string_t& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  return text.length() >= length && std::strcmp(text.c_str() + text.length() - length, suffix) == 0;
}

// An optional sign and decimal digits; a lone sign reads as 0. Values
// outside 32 bits are not numbers.
bool read_signed_decimal(const char* text, std::size_t length, int32_t& value) {
  if (length == 0) return false;
  std::size_t position = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') position = 1;
  int64_t magnitude = 0;
  for (; position < length; ++position) {
    if (!std::isdigit(static_cast<unsigned char>(text[position]))) return false;
    magnitude = magnitude * 10 + (text[position] - '0');
    if (magnitude > int64_t{1} << 31) return false;
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT32_MAX) return false;
  value = static_cast<int32_t>(signed_value);
  return true;
}

struct flag_option_t {
  const char* text;
  bool cmd_args_t::*flag;
};

constexpr std::array<flag_option_t, 15> flag_options = {{
    {"--diagnostics", &cmd_args_t::diagnostics},
    {"--new-install", &cmd_args_t::new_install},
    {"--clean", &cmd_args_t::clean},
    {"--show-settings", &cmd_args_t::show_settings},
    {"--dont-update", &cmd_args_t::dont_update},
    {"--fullscreen", &cmd_args_t::fullscreen},
    {"--silent", &cmd_args_t::silent},
    {"--with-password", &cmd_args_t::with_password},
    {"--plain", &cmd_args_t::plain},
    {"--plain-with-toolbar", &cmd_args_t::plain_with_toolbar},
    {"--file-transfer", &cmd_args_t::file_transfer},
    {"--raw-gdi", &cmd_args_t::raw_gdi},
    {"--auto-close", &cmd_args_t::auto_close},
    {"--volatile", &cmd_args_t::is_volatile},
    {"--accept-invitation", &cmd_args_t::accept_invitation},
}};

// Modes whose free arguments are data of the request (passwords, profile
// names, proxy settings) rather than a connect target.
bool takes_free_arguments(int32_t mode) {
  return mode == prog_mode_t::set_password || mode == prog_mode_t::remove_password ||
         mode == prog_mode_t::add_profile || mode == prog_mode_t::remove_profile ||
         mode == prog_mode_t::proxy_set;
}

constexpr const char* conflicting_modes = "Conflicting program modes specified.";

}  // namespace

// Walks the argument list once; each rule may consume arguments after the
// current one by moving `next_`.
class cmd_parser_t {
 public:
  explicit cmd_parser_t(cmd_args_t& args) : args_(args), list_(args.arguments) {}

  void run() {
    for (std::size_t index = 0; index < list_.size(); index = next_) {
      next_ = index + 1;
      parse_one(index);
    }
  }

 private:
  [[noreturn]] static void fail(const char* message) { throw parse_exception_t(message); }

  bool has_next() const { return next_ < list_.size(); }
  const string_t& take_next() { return list_[next_++]; }

  void set_mode(int32_t mode) {
    if (args_.mode.is_set()) fail(conflicting_modes);
    args_.mode.set(mode);
    args_.mode_named = true;
  }

  uint32_t take_number(const char* error) {
    uint32_t value = 0;
    if (!has_next() || !base::try_string_to_uint32(list_[next_], value)) fail(error);
    ++next_;
    return value;
  }

  void parse_one(std::size_t index) {
    const string_t& arg = list_[index];
    if (arg == "--attach") {
      if (has_next()) {
        uint32_t id = 0;
        const bool numeric = base::try_string_to_uint32(take_next(), id);
        if (numeric) {
          args_.attach_id = id;
          return;
        }
      }
      general(index);
    } else if (arg == "--connect") {
      if (has_next()) {
        parse_connect_target(take_next());
      } else {
        general(index);
      }
    } else if (starts_with(arg, "--shm-id")) {
      args_.shm_id = take_number("Invalid SHM ID.");
      general(index);
    } else if (starts_with(arg, "--welcome-session")) {
      args_.welcome_session = take_number("Invalid welcome session.");
      general(index);
    } else if (starts_with(arg, "--settings")) {
      set_mode(prog_mode_t::settings);
      args_.settings_page = settings_page_of(arg);
    } else if (starts_with(arg, "--admin-settings")) {
      set_mode(prog_mode_t::admin_settings);
      args_.settings_page = settings_page_of(arg);
    } else if (arg == "--unblock-input") {
      set_mode(prog_mode_t::unblock_input);
      while (has_next()) {
        const string_t& candidate = take_next();
        int32_t id = 0;
        if (!read_signed_decimal(candidate.c_str(), candidate.length(), id)) break;
        args_.unblock_ids.push_back(id);
      }
      general(index);
    } else if (arg == "--generate-gpt") {
      set_mode(prog_mode_t::generate_gpt);
    } else if (arg == "--session-title") {
      if (has_next()) args_.session_title = base::trimmed(take_next());
    } else if (arg == "--taskbar-title") {
      if (has_next()) args_.taskbar_title = base::trimmed(take_next());
    } else if (arg == "--playback-browser") {
      set_mode(prog_mode_t::playback_browser);
    } else if (arg == "--headless-connect") {
      if (!has_next()) fail("Missing parameter: address to connect to.");
      args_.headless_target = base::trimmed(take_next());
    } else if (arg == "--password-stdin") {
      args_.password_stdin = true;
    } else if (arg == "--ui-lang") {
      if (has_next()) args_.ui_lang = base::trimmed(take_next());
    } else if (arg == "--session-queue") {
      parse_session_queue();
    } else if (ends_with(arg, ".korvane") && list_.size() == 1) {
      args_.mode.set(prog_mode_t::frontend);
      if (base::file_exists(arg)) {
        args_.session_file = arg;
      } else {
        general(index);
      }
    } else if (const int32_t mode = mode_of_option(arg.c_str()); mode != 0) {
      set_mode(mode);
    } else if (arg == "--help" || arg == "-h") {
      args_.help = true;
    } else if (arg == "--manual-page") {
      args_.manual_page = true;
    } else {
      if (is_unknown_option(arg)) throw unknown_option_exception_t("Unknown option: " + arg);
      general(index);
    }
  }

  // An option the rules above and `general` do not read; free arguments
  // and invitation bytes may begin with "-" as they like.
  bool is_unknown_option(const string_t& arg) const {
    if (!starts_with(arg, "-") || arg == "-") return false;
    if (takes_free_arguments(args_.mode.get()) || args_.accept_invitation) return false;
    for (const flag_option_t& option : flag_options) {
      if (arg == option.text) return false;
    }
    static const char* const read_by_general[] = {"--global-cfg-path", "--user-path", "--play",
                                                  "--hub"};
    for (const char* known : read_by_general) {
      if (arg == known) return false;
    }
    return !starts_with(arg, "--view-mode=");
  }

  // One part: no page; three parts: the last two joined; else the second.
  static string_t settings_page_of(const string_t& arg) {
    base::data::array_t<string_t> parts;
    base::split(arg, ':', false, parts);
    if (parts.size() <= 1) return string_t();
    if (parts.size() == 3) return parts[1] + ":" + parts[2];
    return parts[1];
  }

  void parse_session_queue() {
    if (args_.mode.is_set()) fail(conflicting_modes);
    if (!has_next()) fail("Wrong number of arguments");
    const string_t& command = take_next();
    session_queue_cmd_t& sq = args_.sq_cmd;
    if (command == "accept" || command == "connect") {
      args_.mode.set(prog_mode_t::session_queue);
      sq.type = command == "accept" ? session_queue_cmd_t::accept_request
                                    : session_queue_cmd_t::connect_request;
      if (!has_next()) fail("Missing request ID argument");
      sq.request_id = take_next();
    } else if (command == "request-support") {
      args_.mode.set(prog_mode_t::session_queue);
      sq.type = session_queue_cmd_t::request_support;
      if (has_next()) sq.text = take_next();
      if (has_next()) sq.email = take_next();
    } else {
      fail("Unknown argument");
    }
  }

  string_t take_path(const char* error) {
    if (!has_next()) fail(error);
    return base::trimmed(take_next());
  }

  void general(std::size_t index) {
    const string_t& arg = list_[index];
    bool is_flag = false;
    for (const flag_option_t& option : flag_options) {
      if (arg == option.text) {
        args_.*option.flag = true;
        is_flag = true;
        break;
      }
    }
    if (starts_with(arg, "--view-mode=")) {
      const char* digit = arg.c_str() + std::strlen("--view-mode=");
      int32_t value = 0;
      if (*digit == '\0' || !read_signed_decimal(digit, 1, value)) {
        fail("Invalid view mode specified.");
      }
      args_.view_mode = value;
    } else if (arg == "--global-cfg-path") {
      args_.global_cfg_path = take_path("Invalid global path override specified.");
    } else if (arg == "--user-path") {
      args_.user_path = take_path("Invalid user path override specified.");
    } else if (arg == "--play") {
      args_.session_file = take_path("Missing parameter: Session recording file.");
    } else if (takes_free_arguments(args_.mode.get())) {
      if (!is_flag) {
        args_.files.push_back(arg);
        args_.secret_[index] = true;
      }
    } else if (args_.accept_invitation && arg != "--accept-invitation") {
      args_.invitation = base::auto_blob_t::from_hex(arg);
      args_.secret_[index] = true;
    } else if (!is_flag) {
      parse_connect_target(arg);
    }
  }

  // URL forms: only the text after the last "//" counts; two of them name
  // a support-queue request, which is no peer address (read as one, the
  // entry point would refuse it as a connect target). Any other text is
  // read as an address, with the text after its last ":" kept apart.
  void parse_connect_target(const string_t& target) {
    string_t kept = target;
    const uint32_t slashes = target.rfind("//");
    if (slashes != string_t::npos) kept = target.substr(slashes + 2);

    session_queue_cmd_t& sq = args_.sq_cmd;
    if (starts_with_ignoring_case(kept, "sq-accept/")) {
      args_.mode.set(prog_mode_t::session_queue);
      sq.type = session_queue_cmd_t::accept_request;
      sq.request_id = kept.substr(10);
    } else if (starts_with_ignoring_case(kept, "sq-connect/")) {
      args_.mode.set(prog_mode_t::session_queue);
      sq.type = session_queue_cmd_t::connect_request;
      sq.request_id = kept.substr(11);
    } else {
      parse_address(kept);
    }
  }

  void parse_address(const string_t& kept) {
    string_t address = kept;
    const uint32_t colon = kept.rfind(":");
    if (colon != string_t::npos) {
      args_.connect_suffix = kept.substr(colon + 1);
      address = kept.substr(0, colon);
    }
    args_.connect_target = tqnet::net_address_t::from_text(address);
  }

  cmd_args_t& args_;
  const std::vector<string_t>& list_;
  std::size_t next_ = 0;
};

cmd_args_t::cmd_args_t(int argc, const char* const* argv, prog_mode_t default_mode,
                       support_queue_name_check_t name_check) {
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  if (argc > 0 && name_check != nullptr) {
    const string_t name = program_name_of(argv[0]);
    if (!name.empty()) name_check(name, arguments);
  }
  secret_.assign(arguments.size(), false);

  bool hub = false;
  bool installing = false;
  for (const string_t& arg : arguments) {
    hub = hub || arg == "--hub";
    installing = installing || arg == "--install" || arg == "--installer";
  }
  if (hub && !installing) {
    mode.set(prog_mode_t::hub);
    return;
  }

  cmd_parser_t(*this).run();
  if (mode.get() == prog_mode_t::install) mode.set(prog_mode_t::frontend);
  if (!mode.is_set()) mode = default_mode;
}

bool cmd_args_t::is_secret_argument(std::size_t index) const {
  return index < secret_.size() && secret_[index];
}

string_t program_name_of(const string_t& program_path) {
  string_t name = program_path;
  const uint32_t slash = name.rfind("/");
  if (slash != string_t::npos && slash != 0) name = name.substr(slash + 1);
  const uint32_t dot = name.rfind(".");
  if (dot != string_t::npos && dot != 0) name = name.substr(0, dot);
  return name;
}

}  // namespace app
