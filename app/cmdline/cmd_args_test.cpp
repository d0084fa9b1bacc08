#include "app/cmdline/cmd_args.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

using m = prog_mode_t;

cmd_args_t parse(const std::vector<std::string>& args, support_queue_name_check_t check = nullptr,
                 const char* program = "/opt/korvane/korvane") {
  std::vector<const char*> argv{program};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return cmd_args_t(static_cast<int>(argv.size()), argv.data(), prog_mode_t(m::frontend), check);
}

std::vector<std::string> texts(const std::vector<base::string_t>& list) {
  std::vector<std::string> out;
  for (const base::string_t& item : list) out.emplace_back(item.c_str());
  return out;
}

struct parse_case_t {
  const char* name;
  std::vector<std::string> args;
  int32_t mode;
  std::function<void(const cmd_args_t&)> check;
};

void run_cases(const std::vector<parse_case_t>& cases) {
  for (const parse_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const cmd_args_t args = parse(c.args);
    EXPECT_EQ(args.mode.get(), c.mode);
    if (c.check) c.check(args);
  }
}

TEST(cmd_args_test, options_flags_and_values) {
  run_cases({
      {"no arguments: the default",
       {},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_EQ(a.view_mode, -1);
         EXPECT_FALSE(a.connect_target.is_valid());
       }},
      {"option table", {"--backend"}, m::backend, nullptr},
      {"option table, service", {"--service"}, m::system_service, nullptr},
      {"option table, version", {"--version"}, m::get_version, nullptr},
      {"option table, tray", {"--tray"}, m::control, nullptr},
      {"option table, screen recordings", {"--screen-recordings"}, m::screen_recordings, nullptr},
      {"install becomes frontend", {"--install"}, m::frontend, nullptr},
      {"installer stays", {"--installer"}, m::installer, nullptr},
      {"flags",
       {"--silent", "--fullscreen", "--plain", "--plain-with-toolbar", "--file-transfer",
        "--raw-gdi", "--auto-close", "--volatile", "--with-password", "--diagnostics",
        "--new-install", "--clean", "--show-settings", "--dont-update"},
       m::frontend,
       [](const cmd_args_t& a) {
         for (bool flag : {a.silent, a.fullscreen, a.plain, a.plain_with_toolbar, a.file_transfer,
                           a.raw_gdi, a.auto_close, a.is_volatile, a.with_password, a.diagnostics,
                           a.new_install, a.clean, a.show_settings, a.dont_update}) {
           EXPECT_TRUE(flag);
         }
         EXPECT_FALSE(a.accept_invitation);
         EXPECT_FALSE(a.connect_target.is_valid());
       }},
      {"attach with a number",
       {"--attach", "#1f", "--backend"},
       m::backend,
       [](const cmd_args_t& a) { EXPECT_EQ(a.attach_id, 0x1fu); }},
      {"attach with no number consumes the next unexamined",
       {"--attach", "--backend"},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_EQ(a.attach_id, 0u);
         EXPECT_FALSE(a.connect_target.is_valid());
       }},
      {"attach at the end",
       {"--attach"},
       m::frontend,
       [](const cmd_args_t& a) { EXPECT_EQ(a.attach_id, 0u); }},
      {"a target typed after --frontend is the frontend's",
       {"--frontend", "123456789"},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_TRUE(a.mode_named);
         EXPECT_EQ(a.connect_target.client_id(), 123456789u);
       }},
      {"a target alone names no mode",
       {"123456789"},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_FALSE(a.mode_named);
         EXPECT_EQ(a.connect_target.client_id(), 123456789u);
       }},
      {"connect consumes its target",
       {"--connect", "123456789:abc", "--backend"},
       m::backend,
       [](const cmd_args_t& a) {
         EXPECT_EQ(a.connect_target.client_id(), 123456789u);
         EXPECT_EQ(a.connect_suffix, "abc");
       }},
      {"shm id and welcome session",
       {"--shm-id", "7", "--welcome-session=", "#10"},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_EQ(a.shm_id, 7u);
         EXPECT_EQ(a.welcome_session, 16u);
       }},
      {"titles and language, trimmed",
       {"--session-title", " t ", "--taskbar-title", "\tb\n", "--ui-lang", " de "},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_EQ(a.session_title, "t");
         EXPECT_EQ(a.taskbar_title, "b");
         EXPECT_EQ(a.ui_lang, "de");
       }},
      {"a headless session target with its password on stdin, no connect target",
       {"--frontend", "--headless-connect", " 123456789/np ", "--password-stdin"},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_EQ(a.headless_target, "123456789/np");
         EXPECT_TRUE(a.password_stdin);
         EXPECT_FALSE(a.connect_target.is_valid());
       }},
      {"a title at the end is ignored",
       {"--session-title"},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_TRUE(a.session_title.empty());
         EXPECT_FALSE(a.connect_target.is_valid());
       }},
      {"paths, trimmed",
       {"--global-cfg-path", " /g ", "--user-path", "/u", "--play", " /r/s.rec "},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_EQ(a.global_cfg_path, "/g");
         EXPECT_EQ(a.user_path, "/u");
         EXPECT_EQ(a.session_file, "/r/s.rec");
       }},
      {"generate gpt and playback browser", {"--generate-gpt"}, m::generate_gpt, nullptr},
      {"playback browser", {"--playback-browser"}, m::playback_browser, nullptr},
      {"unblock input: numbers, then one consumed unexamined",
       {"--unblock-input", "12", "-3", "+", "x", "--silent"},
       m::unblock_input,
       [](const cmd_args_t& a) {
         EXPECT_EQ(a.unblock_ids, (std::vector<int32_t>{12, -3, 0}));
         EXPECT_TRUE(a.silent);
       }},
      {"unblock input: the unexamined argument is really skipped",
       {"--unblock-input", "--silent"},
       m::unblock_input,
       [](const cmd_args_t& a) { EXPECT_FALSE(a.silent); }},
      {"free arguments of set-password",
       {"--set-password", "a", "--silent", "b"},
       m::set_password,
       [](const cmd_args_t& a) {
         EXPECT_EQ(texts(a.files), (std::vector<std::string>{"a", "b"}));
         EXPECT_TRUE(a.silent);
         EXPECT_FALSE(a.connect_target.is_valid());
       }},
      {"free arguments before the mode are targets",
       {"host-a", "--proxy", "p"},
       m::proxy_set,
       [](const cmd_args_t& a) {
         EXPECT_EQ(texts(a.files), (std::vector<std::string>{"p"}));
         EXPECT_EQ(a.connect_target.host_text(), "host-a");
       }},
      {"invitation bytes",
       {"--accept-invitation", "0aFF"},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_TRUE(a.accept_invitation);
         EXPECT_EQ(a.invitation.to_hex(), "0aff");
       }},
      {"a later flag replaces the invitation",
       {"--accept-invitation", "0aff", "--silent"},
       m::frontend,
       [](const cmd_args_t& a) {
         EXPECT_TRUE(a.silent);
         EXPECT_FALSE(a.invitation.is_valid());
       }},
      {"hub",
       {"--silent", "--hub", "--backend"},
       m::hub,
       [](const cmd_args_t& a) { EXPECT_FALSE(a.silent); }},
      {"hub beside install is a target", {"--hub", "--install"}, m::frontend, nullptr},
      {"hub beside installer", {"--installer", "--hub"}, m::installer, nullptr},
  });
}

TEST(cmd_args_test, view_mode_reads_one_character) {
  const struct {
    const char* arg;
    int32_t view_mode;
  } cases[] = {{"--view-mode=2", 2},
               {"--view-mode=23", 2},
               {"--view-mode=-", 0},
               {"--view-mode=+9", 0},
               {"--view-mode=0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const cmd_args_t args = parse({c.arg});
    EXPECT_EQ(args.view_mode, c.view_mode);
    EXPECT_FALSE(args.connect_target.is_valid());
  }
}

TEST(cmd_args_test, settings_pages) {
  const struct {
    const char* arg;
    int32_t mode;
    const char* page;
  } cases[] = {
      {"--settings", m::settings, ""},
      {"--settings:", m::settings, ""},
      {"--settings:a", m::settings, "a"},
      {"--settings:a:b", m::settings, "a:b"},
      {"--settings:a:b:c", m::settings, "a"},
      {"--settings::a::b", m::settings, "a:b"},
      {"--settingsX:p", m::settings, "p"},
      {"--admin-settings:x", m::admin_settings, "x"},
      {"--admin-settings", m::admin_settings, ""},
      {"--conn-settings", m::conn_settings, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const cmd_args_t args = parse({c.arg});
    EXPECT_EQ(args.mode.get(), c.mode);
    EXPECT_EQ(args.settings_page, c.page);
  }
}

TEST(cmd_args_test, mode_conflicts_and_the_forms_that_skip_the_test) {
  const std::vector<std::vector<std::string>> conflicts = {
      {"--frontend", "--backend"},
      {"--frontend", "--frontend"},
      {"--backend", "--settings"},
      {"--backend", "--admin-settings:x"},
      {"--backend", "--unblock-input"},
      {"--backend", "--generate-gpt"},
      {"--backend", "--playback-browser"},
      {"--backend", "--session-queue", "accept", "1"},
      {"korvane://sq-accept/1", "--backend"},
  };
  for (const auto& args : conflicts) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    try {
      parse(args);
      ADD_FAILURE() << "no conflict";
    } catch (const parse_exception_t& e) {
      EXPECT_STREQ(e.what(), "Conflicting program modes specified.");
    }
  }
  // URL forms set the mode without the test.
  EXPECT_EQ(parse({"--backend", "korvane://sq-connect/77"}).mode.get(), m::session_queue);
}

TEST(cmd_args_test, unknown_options_are_refused_and_ours_pass) {
  // Options are whole arguments: "--backend2" is no "--backend".
  for (const char* arg : {"--bogus", "-x", "--help-me", "--backend2"}) {
    SCOPED_TRACE(arg);
    try {
      parse({"--frontend", arg});
      ADD_FAILURE() << "accepted";
    } catch (const unknown_option_exception_t& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unknown option: ") + arg);
    }
  }
  // Options of other rules, flags and the help request are no unknown ones;
  // the free arguments of a password request may look like options.
  const std::vector<std::vector<std::string>> known = {
      {"--shm-id", "5"},
      {"--welcome-session", "2"},
      {"--unblock-input", "3"},
      {"--attach", "x"},
      {"--view-mode=2"},
      {"--play", "f"},
      {"--user-path", "/u"},
      {"--global-cfg-path", "/g"},
      {"--silent", "--volatile"},
      {"--hub", "--install"},
      {"--set-password", "-secret"},
      {"--accept-invitation", "-0a"},
      {"--connect", "1234"},
      {"--session-title", "-t"},
      {"-"},
  };
  for (const auto& args : known) {
    SCOPED_TRACE(args[0]);
    EXPECT_NO_THROW(parse(args));
  }
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"-h", "--frontend"}).help);
  EXPECT_FALSE(parse({"--frontend"}).help);
}

TEST(cmd_args_test, url_forms) {
  const struct {
    const char* arg;
    int32_t mode;
    int32_t sq_type;
    const char* request_id;
    const char* host;
    const char* suffix;
  } cases[] = {
      {"korvane://host-a", m::frontend, 0, "", "host-a", ""},
      {"a//b//Host-B:x:1234", m::frontend, 0, "", "", "1234"},
      {"KORVANE://SQ-ACCEPT/AbC", m::session_queue, 2, "AbC", "", ""},
      {"korvane://sq-connect/r9", m::session_queue, 3, "r9", "", ""},
      {"sq-accept/x1", m::session_queue, 2, "x1", "", ""},
      {"x://y//sq-connect/", m::session_queue, 3, "", "", ""},
      {"korvane://sq-accept", m::frontend, 0, "", "sq-accept", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const cmd_args_t args = parse({c.arg});
    EXPECT_EQ(args.mode.get(), c.mode);
    EXPECT_EQ(args.sq_cmd.type, c.sq_type);
    EXPECT_EQ(args.sq_cmd.request_id, c.request_id);
    EXPECT_EQ(args.connect_suffix, c.suffix);
    // A support-queue form names a request, not a peer.
    if (c.sq_type != 0) {
      EXPECT_FALSE(args.connect_target.is_valid());
    }
    if (*c.host != '\0') {
      EXPECT_EQ(args.connect_target.host_text(), c.host);
    }
  }
  const cmd_args_t id = parse({"korvane://987654321"});
  EXPECT_EQ(id.connect_target.client_id(), 987654321u);
  const cmd_args_t with_port = parse({"korvane://host-b:x:1234"});
  EXPECT_EQ(with_port.connect_suffix, "1234");
  EXPECT_FALSE(with_port.connect_target.is_valid());  // "host-b:x" is no address
}

TEST(cmd_args_test, session_queue_commands) {
  const cmd_args_t accept = parse({"--session-queue", "accept", "R1"});
  EXPECT_EQ(accept.mode.get(), m::session_queue);
  EXPECT_EQ(accept.sq_cmd.type, session_queue_cmd_t::accept_request);
  EXPECT_EQ(accept.sq_cmd.request_id, "R1");

  const cmd_args_t connect = parse({"--session-queue", "connect", " r2 ", "--silent"});
  EXPECT_EQ(connect.sq_cmd.type, session_queue_cmd_t::connect_request);
  EXPECT_EQ(connect.sq_cmd.request_id, " r2 ");
  EXPECT_TRUE(connect.silent);

  const cmd_args_t request = parse({"--session-queue", "request-support", "help", "a@b.c"});
  EXPECT_EQ(request.sq_cmd.type, session_queue_cmd_t::request_support);
  EXPECT_EQ(request.sq_cmd.text, "help");
  EXPECT_EQ(request.sq_cmd.email, "a@b.c");

  const cmd_args_t bare = parse({"--session-queue", "request-support"});
  EXPECT_EQ(bare.mode.get(), m::session_queue);
  EXPECT_TRUE(bare.sq_cmd.text.empty());
  EXPECT_TRUE(bare.sq_cmd.email.empty());
}

TEST(cmd_args_test, every_error_text) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--gui", "--loader"}, "Conflicting program modes specified."},
      {{"--shm-id"}, "Invalid SHM ID."},
      {{"--shm-id", "x"}, "Invalid SHM ID."},
      {{"--welcome-session", "-1"}, "Invalid welcome session."},
      {{"--view-mode="}, "Invalid view mode specified."},
      {{"--view-mode=x"}, "Invalid view mode specified."},
      {{"--global-cfg-path"}, "Invalid global path override specified."},
      {{"--user-path"}, "Invalid user path override specified."},
      {{"--play"}, "Missing parameter: Session recording file."},
      {{"--frontend", "--headless-connect"}, "Missing parameter: address to connect to."},
      {{"--session-queue"}, "Wrong number of arguments"},
      {{"--session-queue", "accept"}, "Missing request ID argument"},
      {{"--session-queue", "connect"}, "Missing request ID argument"},
      {{"--session-queue", "reject", "1"}, "Unknown argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    try {
      parse(c.args);
      ADD_FAILURE() << "parsed";
    } catch (const parse_exception_t& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(cmd_args_test, lone_session_file) {
  base::test::temp_dir_t dir;
  const std::string file = dir / "s.korvane";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);

  const cmd_args_t existing = parse({file});
  EXPECT_EQ(existing.mode.get(), m::frontend);
  EXPECT_EQ(existing.session_file, file.c_str());
  EXPECT_FALSE(existing.connect_target.is_valid());

  // Missing: still mode 6, and the name is read as a host name.
  const cmd_args_t missing = parse({"x.korvane"});
  EXPECT_EQ(missing.mode.get(), m::frontend);
  EXPECT_TRUE(missing.session_file.empty());
  EXPECT_EQ(missing.connect_target.host_text(), "x.korvane");

  // A directory is not a session file.
  const cmd_args_t directory = parse({dir / "d.korvane"});
  EXPECT_TRUE(directory.session_file.empty());

  // Beside other arguments the rule does not apply, nor skips the mode test.
  const cmd_args_t beside = parse({file, "--silent"});
  EXPECT_TRUE(beside.session_file.empty());
  EXPECT_EQ(beside.mode.get(), m::frontend);
  EXPECT_EQ(parse({"--backend", file}).mode.get(), m::backend);
}

void add_accept(const base::string_t& name, std::vector<base::string_t>& arguments) {
  if (name == "korvane-a123XYZ789") {
    arguments.emplace_back("--session-queue");
    arguments.emplace_back("accept");
    arguments.emplace_back("XYZ789");
  }
}

TEST(cmd_args_test, program_name_check) {
  const struct {
    const char* path;
    const char* name;
  } names[] = {
      {"/opt/k/korvane-a123XYZ789.app", "korvane-a123XYZ789"},
      {"korvane", "korvane"},
      {"/korvane", "/korvane"},
      {"dir/.hidden", ".hidden"},
      {"a.b.c", "a.b"},
      {"", ""},
  };
  for (const auto& n : names) EXPECT_EQ(program_name_of(n.path), n.name) << n.path;

  const cmd_args_t args = parse({}, add_accept, "/opt/k/korvane-a123XYZ789.bin");
  EXPECT_EQ(args.mode.get(), m::session_queue);
  EXPECT_EQ(args.sq_cmd.request_id, "XYZ789");
  EXPECT_EQ(args.arguments.size(), 3u);
  EXPECT_EQ(parse({}, add_accept, "/opt/k/korvane").mode.get(), m::frontend);
}

TEST(cmd_args_test, secrets_are_marked) {
  const cmd_args_t password = parse({"--set-password", "hunter2", "--silent"});
  EXPECT_FALSE(password.is_secret_argument(0));
  EXPECT_TRUE(password.is_secret_argument(1));
  EXPECT_FALSE(password.is_secret_argument(2));
  EXPECT_FALSE(password.is_secret_argument(3));

  const cmd_args_t invitation = parse({"--accept-invitation", "00ff", "host-a"});
  EXPECT_TRUE(invitation.is_secret_argument(1));
  EXPECT_TRUE(invitation.is_secret_argument(2));
  EXPECT_FALSE(parse({"host-a"}).is_secret_argument(0));
}

}  // namespace
}  // namespace app
