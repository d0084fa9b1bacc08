// The settings window of the real frontend on the called machine's desktop
// (an X server of the test's own), reached as a user reaches it: the tray
// icon's menu, its application menu, the settings item. The test is the
// desktop's tray and the user's hands (XTest); the frontend's log says
// what each step showed. With a per-user service a profile made in the
// editor with a password lets the calling machine in with that password,
// the service never restarting; with the system-wide service the
// Permissions page shows locked. The Account page signs in at the test
// relay's account server with a password, with a one-time code and
// through the browser, and out again. Two-factor enrolment on the Access
// page is the user's authenticator app reading the sheet's QR code off the
// screen: the code typed back makes the service keep the secret, and the
// calling machine then needs a valid code beside the password. A SOCKS
// proxy login typed on the Connection page carries the service's relay
// link through dante; the view mode and recordings folder chosen on the
// Display and Recording pages are the next session's.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "net/external_program_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "ui/main/qr_read_test_util.h"
#include "ui/settings/totp_test_util.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace app::test {
namespace {

// A window may go between the listing and the look at it: errors are
// answers here, not the end of the test process.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The tray's thread and the test's share its connection.
Display* open_shared_display(const std::string& name) {
  XInitThreads();
  return XOpenDisplay(name.c_str());
}

// The desktop's notification area as the XEmbed tray protocol has it: it
// owns the tray selection, announces itself, and takes each icon that asks
// to dock into a window of its own at a known place.
class tray_host_t {
 public:
  static constexpr int x = 600, y = 4, size = 24;

  explicit tray_host_t(const std::string& display) : display_(open_shared_display(display)) {
    if (display_ == nullptr) return;
    XSetErrorHandler(ignore_x_errors);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x303030;
    attributes.event_mask = SubstructureNotifyMask;
    const Window root = DefaultRootWindow(display_);
    window_ =
        XCreateWindow(display_, root, x, y, size, size, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display_, root, False, StructureNotifyMask, &manager);
    XSync(display_, False);
    loop_ = std::thread([this] { run(); });
  }
  ~tray_host_t() {
    stop_ = true;
    if (loop_.joinable()) loop_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool docked() const { return icon_ != 0; }
  Window window() const { return window_; }
  // Above the program's windows, as a desktop keeps its panel.
  void raise() {
    XRaiseWindow(display_, window_);
    XSync(display_, False);
  }

 private:
  // The dock requests, until the host goes; each wait is short.
  void run() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.message_type != opcode_ ||
            event.xclient.data.l[1] != 0) {
          continue;
        }
        const Window icon = static_cast<Window>(event.xclient.data.l[2]);
        XReparentWindow(display_, icon, window_, 0, 0);
        XResizeWindow(display_, icon, size, size);
        XMapRaised(display_, icon);
        XSync(display_, False);
        icon_ = icon;
      }
      pollfd entry{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&entry, 1, 50);
    }
  }

  Display* display_;
  Window window_ = 0;
  Atom opcode_ = 0;
  std::atomic<Window> icon_{0};
  std::atomic<bool> stop_{false};
  std::thread loop_;
};

// The user's keyboard and pointer on the test's server.
class desk_hands_t {
 public:
  explicit desk_hands_t(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~desk_hands_t() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }
  void click(int x, int y, unsigned button = 1) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    settle();
  }
  void key(KeySym sym, bool shifted = false) {
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (shifted) XTestFakeKeyEvent(display_, shift, True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, 0);
    settle();
  }
  void keys(KeySym sym, int count, bool shifted = false) {
    for (int i = 0; i < count; ++i) key(sym, shifted);
  }
  // Letters, digits, '-', '.', '@', '/', '_' and ':' as typed.
  void type(const std::string& text) {
    for (const char c : text) {
      if (c == '-') {
        key(XK_minus);
      } else if (c == '.') {
        key(XK_period);
      } else if (c == '@') {
        key(XK_2, true);
      } else if (c == '/') {
        key(XK_slash);
      } else if (c == '_') {
        key(XK_minus, true);
      } else if (c == ':') {
        key(XK_semicolon, true);
      } else {
        const bool upper = c >= 'A' && c <= 'Z';
        key(static_cast<KeySym>(upper ? c - 'A' + 'a' : c), upper);
      }
    }
  }

  // The top-level window titled `title`, waited for within ten seconds; 0
  // when none showed.
  Window window_titled(const std::string& title) {
    Window found = 0;
    within_ten_seconds([&] {
      found = find([&](Window w) {
        char* name = nullptr;
        bool same = false;
        if (XFetchName(display_, w, &name) != 0 && name != nullptr) {
          same = title == name;
          XFree(name);
        }
        return same;
      });
      return found != 0;
    });
    return found;
  }
  // How many pop-up menus show: the program's windows past the window
  // manager (there is none) but for the tray's.
  int menus_shown() {
    int count = 0;
    find([&](Window w) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, w, &attributes) != 0 && attributes.override_redirect &&
          w != ignored_) {
        ++count;
      }
      return false;
    });
    return count;
  }
  void ignore(Window w) { ignored_ = w; }
  // The window that holds the keyboard once it is another than `before`,
  // waited for within ten seconds; 0 when it stayed.
  Window focus_moves_from(Window before) {
    Window focus = 0;
    return within_ten_seconds([&] {
      focus = input_focus();
      return focus != before && focus != None && focus != PointerRoot;
    })
               ? focus
               : 0;
  }
  // Whether `w` holds the keyboard within ten seconds.
  bool focus_reaches(Window w) {
    return within_ten_seconds([&] { return input_focus() == w; });
  }
  bool menus_reach(int count) {
    return within_ten_seconds([&] { return menus_shown() >= count; });
  }
  // A window's place on the screen and its size.
  bool frame(Window w, int& x, int& y, int& width, int& height) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, w, &attributes) == 0) return false;
    Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
    return true;
  }
  // What `w` shows, as the screen has it; null when it cannot be read.
  QImage picture(Window w) {
    int x = 0, y = 0, width = 0, height = 0;
    if (!frame(w, x, y, width, height) || width <= 0 || height <= 0) return QImage();
    XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return QImage();
    QImage copy;
    // The test's server: 24-bit colour in 32-bit pixels.
    if (image->bits_per_pixel == 32) {
      copy = QImage(reinterpret_cast<const uchar*>(image->data), width, height,
                    image->bytes_per_line, QImage::Format_RGB32)
                 .copy();
    }
    XDestroyImage(image);
    return copy;
  }

 private:
  template <class F>
  static bool within_ten_seconds(F done) {
    for (int round = 0; round < 500; ++round) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  Window input_focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }
  // The first viewable top-level window `match` takes.
  template <class F>
  Window find(F match) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
      return 0;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable) {
        continue;
      }
      if (match(children[i])) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  // Each input reaches the server before the next; the program takes its
  // time to answer, which the waits on its log and windows absorb.
  void settle() {
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }

  Display* display_;
  Window ignored_ = 0;
};

class settings_desktop_test : public relay_pair_test_t {
 protected:
  // The called machine's frontend on the server, its tray icon docked.
  // `calling`: the calling machine's frontend instead.
  void start_frontend(const platform::test::xvfb_server_t& server, const std::string& browser = "",
                      bool calling = false) {
    frontend_ = std::make_unique<role_process_t>(
        calling ? root_.string() : (root_ / "peer").string(),
        calling ? std::string(prefix_.c_str()) : peer_prefix(),
        std::vector<std::string>{"--frontend"}, -1,
        std::vector<std::string>{"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb",
                                 "BROWSER=" + browser});
    ASSERT_TRUE(frontend_->log_shows("Tray icon shown", 30000)) << frontend_->log();
    for (int round = 0; round < 500 && !tray_->docked(); ++round)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(tray_->docked()) << frontend_->log();
  }
  // The tray icon's menu, its application menu, the settings item: the
  // window shows its General page.
  void open_settings_from_tray(desk_hands_t& hands) {
    // The main window takes the keyboard as it opens; only then is the
    // desktop settled.
    const Window main = hands.window_titled("Korvane");
    ASSERT_NE(main, 0u) << frontend_->log();
    ASSERT_TRUE(hands.focus_reaches(main)) << frontend_->log();
    tray_->raise();
    hands.click(tray_host_t::x + tray_host_t::size / 2, tray_host_t::y + tray_host_t::size / 2, 3);
    ASSERT_TRUE(hands.menus_reach(1)) << frontend_->log();
    // The new-connection item, then the application menu, opened: about,
    // then settings.
    hands.keys(XK_Down, 2);
    hands.key(XK_Right);
    ASSERT_TRUE(hands.menus_reach(2)) << frontend_->log();
    hands.key(XK_Down);
    hands.key(XK_Return);
    ASSERT_TRUE(frontend_->log_shows("Settings window shown", 20000)) << frontend_->log();
    settings_ = hands.window_titled("General");
    ASSERT_NE(settings_, 0u) << frontend_->log();
  }
  // The page list takes the keyboard (a click below its rows), where the
  // first row after General starting with the typed letter is Permissions.
  void show_permissions_page(desk_hands_t& hands, const std::string& expected_line) {
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(hands.frame(settings_, x, y, width, height));
    ASSERT_TRUE(hands.focus_reaches(settings_)) << frontend_->log();
    hands.click(x + 60, y + height - 12);
    hands.key(XK_p);
    ASSERT_TRUE(frontend_->log_shows(expected_line, 20000)) << frontend_->log();
    ASSERT_NE(hands.window_titled("Permissions"), 0u) << frontend_->log();
  }
  // The page list takes the keyboard (a click below its rows); `letter`
  // goes to the first row after the selected one that starts with it.
  void show_page(desk_hands_t& hands, KeySym letter, const std::string& id) {
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(hands.frame(settings_, x, y, width, height));
    ASSERT_TRUE(hands.focus_reaches(settings_)) << frontend_->log();
    hands.click(x + 60, y + height - 12);
    const int before = log_occurrences(*frontend_, "Settings page " + id + " shown");
    // Letters typed within the list's search interval (0.4 s) search as
    // one text: the last page's letter is let go first.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    hands.key(letter);
    ASSERT_TRUE(log_counts(*frontend_, "Settings page " + id + " shown", before + 1, 20000))
        << frontend_->log();
  }
  void start_desktop() {
    server_ = std::make_unique<platform::test::xvfb_server_t>("800x600x24");
    if (server_->running()) tray_ = std::make_unique<tray_host_t>(server_->display());
  }
  void TearDown() override {
    if (frontend_) {
      frontend_->signal(SIGTERM);
      EXPECT_NE(frontend_->wait_exit(20000), -1) << frontend_->log();
    }
    relay_pair_test_t::TearDown();
    // The tray goes before its server.
    tray_.reset();
    server_.reset();
  }

  std::unique_ptr<platform::test::xvfb_server_t> server_;
  std::unique_ptr<tray_host_t> tray_;
  std::unique_ptr<role_process_t> frontend_;
  Window settings_ = 0;
};

TEST_F(settings_desktop_test, a_profile_given_a_password_in_the_editor_lets_a_peer_in_at_once) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  if (!server_->running()) GTEST_SKIP() << server_->problem();
  const platform::test::xvfb_server_t& server = *server_;
  ASSERT_NO_FATAL_FAILURE(start_both());
  const pid_t service_pid = peer_->pid();
  ASSERT_NO_FATAL_FAILURE(start_frontend(server));
  desk_hands_t hands(server.display());
  ASSERT_TRUE(hands.open());
  hands.ignore(tray_->window());
  ASSERT_NO_FATAL_FAILURE(open_settings_from_tray(hands));
  // A per-user service locks nothing.
  ASSERT_NO_FATAL_FAILURE(show_permissions_page(hands, "Settings page tq.settings.perms shown\n"));
  // The page's button to the editor (the last in the window's focus
  // chain); the editor takes the keyboard.
  hands.key(XK_Tab, true);
  hands.key(XK_space);
  ASSERT_TRUE(frontend_->log_shows("Permission profiles editor shown", 20000)) << frontend_->log();
  const Window editor = hands.focus_moves_from(settings_);
  ASSERT_NE(editor, 0u) << frontend_->log();
  // From the profile list to the add button: a new profile, its offered
  // name taken as it is.
  hands.key(XK_Tab);
  hands.key(XK_space);
  ASSERT_TRUE(frontend_->log_shows("Permission profile MyProfile 1 added", 20000))
      << frontend_->log();
  ASSERT_TRUE(frontend_->log_shows("The new profile's name is open for editing", 20000))
      << frontend_->log();
  hands.key(XK_Return);
  // Past the add and remove buttons and the on switch to the password's
  // box; the sheet takes the keyboard. The password, Return, its
  // confirmation, Return.
  hands.keys(XK_Tab, 4);
  hands.key(XK_space);
  ASSERT_TRUE(frontend_->log_shows("Password sheet shown", 20000)) << frontend_->log();
  ASSERT_NE(hands.focus_moves_from(editor), 0u) << frontend_->log();
  const std::string password = "Qz7-Relay-Orbit-92";
  hands.type(password);
  hands.key(XK_Return);
  hands.type(password);
  const int reloads = log_occurrences(*peer_, "Settings reloaded (location 13)");
  hands.key(XK_Return);
  ASSERT_TRUE(frontend_->log_shows("A permission profile's password was set", 20000))
      << frontend_->log();

  // The frontend told the service its settings changed; the same service
  // process lets the calling machine in with the new password.
  EXPECT_TRUE(log_counts(*peer_, "Settings reloaded (location 13)", reloads + 1, 20000))
      << peer_->log();
  EXPECT_TRUE(peer_lets_in([&](relay_frontend_t& frontend) {
    return frontend.log_on_with_password(password);
  })) << peer_->log();
  EXPECT_EQ(peer_->pid(), service_pid);
  EXPECT_EQ(::kill(service_pid, 0), 0);
  EXPECT_EQ(log_occurrences(*peer_, "main_relay_conn - registered as"), 1) << peer_->log();
}

TEST_F(settings_desktop_test, under_the_system_wide_service_the_permissions_page_shows_locked) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  if (!server_->running()) GTEST_SKIP() << server_->problem();
  const platform::test::xvfb_server_t& server = *server_;
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  peer_ = start_peer(*relay_, "--service");
  ASSERT_NO_FATAL_FAILURE(start_frontend(server));
  desk_hands_t hands(server.display());
  ASSERT_TRUE(hands.open());
  hands.ignore(tray_->window());
  ASSERT_NO_FATAL_FAILURE(open_settings_from_tray(hands));
  // No helper is installed here: the page stays locked, its unlock item
  // shown but disabled.
  ASSERT_NO_FATAL_FAILURE(
      show_permissions_page(hands, "Settings page tq.settings.perms shown locked"));
}

TEST_F(settings_desktop_test, the_account_page_signs_in_by_password_code_and_browser_and_out) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  if (!server_->running()) GTEST_SKIP() << server_->problem();
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  ::testing::account_server_t& accounts = relay_->accounts();
  ::testing::account_server_t::account_t ann;
  ann.name = "ann@example.org";
  ann.password = "Ann-Pw-42";
  accounts.add_account(ann);
  ::testing::account_server_t::account_t bob = ann;
  bob.name = "bob@example.org";
  bob.second_factor = true;
  bob.second_factor_code = "482913";
  accounts.add_account(bob);
  ::testing::account_server_t::account_t cem = ann;
  cem.name = "cem@acme.org";
  accounts.add_account(cem);
  accounts.add_organisation({"acme", 23, "idp"});
  peer_ = start_peer(*relay_);
  // The desktop's browser: it notes the address it was asked to open.
  const std::filesystem::path opened = root_ / "opened.txt";
  const std::filesystem::path browser = root_ / "browser.sh";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s' \"$1\" > " << opened.string() << "\n";
  ::chmod(browser.c_str(), 0700);
  ASSERT_NO_FATAL_FAILURE(start_frontend(*server_, browser.string()));
  desk_hands_t hands(server_->display());
  ASSERT_TRUE(hands.open());
  hands.ignore(tray_->window());
  ASSERT_NO_FATAL_FAILURE(open_settings_from_tray(hands));
  // The page list takes the keyboard; below its first heading is the
  // Account page, whose e-mail field then takes the keyboard.
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(hands.frame(settings_, x, y, width, height));
  ASSERT_TRUE(hands.focus_reaches(settings_)) << frontend_->log();
  hands.click(x + 60, y + height - 12);
  hands.key(XK_Home);
  hands.key(XK_Down);
  ASSERT_TRUE(frontend_->log_shows("Settings page tq.settings.account shown", 20000))
      << frontend_->log();
  const auto shown = [&](const std::string& view) { return "Account view " + view + " shown"; };
  // Whether `view` shows once more than before `step`.
  const auto step_shows = [&](const std::string& view, const auto& step) {
    const int before = log_occurrences(*frontend_, shown(view));
    step();
    return log_counts(*frontend_, shown(view), before + 1, 20000);
  };
  ASSERT_TRUE(frontend_->log_shows(shown("sign-in"), 20000)) << frontend_->log();
  // What the field holds (the last user) is replaced by what is typed.
  const auto sign_in = [&](const ::testing::account_server_t::account_t& account) {
    hands.key(XK_Home);
    hands.key(XK_End, true);
    hands.type(account.name);
    hands.key(XK_Tab);
    hands.type(account.password);
    hands.key(XK_Return);
  };
  const auto sign_out = [&] {
    const ::testing::bytes_t token = accounts.last_token();
    EXPECT_TRUE(accounts.token_valid(token));
    ASSERT_TRUE(step_shows("sign-in", [&] { hands.key(XK_space); })) << frontend_->log();
    for (int i = 0; i < 500 && accounts.token_valid(token); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(accounts.token_valid(token));
  };

  // A password alone; the signed-in view's sign-out button has the keyboard.
  ASSERT_TRUE(step_shows("signed-in", [&] { sign_in(ann); })) << frontend_->log();
  ASSERT_NO_FATAL_FAILURE(sign_out());

  // A password and then the one-time code.
  ASSERT_TRUE(step_shows("one-time code", [&] { sign_in(bob); })) << frontend_->log();
  ASSERT_TRUE(step_shows("signed-in", [&] {
    hands.type(bob.second_factor_code);
    hands.key(XK_Return);
  })) << frontend_->log();
  ASSERT_NO_FATAL_FAILURE(sign_out());

  // The organisation's provider in the browser: the sign-in address is
  // opened with a state value, and the link back with it ends the wait.
  // Past the password and the forgotten-password link (sign-in is off
  // without a password) to the organisation's button.
  ASSERT_TRUE(step_shows("organisation", [&] {
    hands.keys(XK_Tab, 3);
    hands.key(XK_space);
  })) << frontend_->log();
  hands.type("acme");
  hands.key(XK_Return);
  std::string address;
  for (int i = 0; i < 1000 && address.empty(); ++i) {
    std::ifstream in(opened);
    std::getline(in, address);
    if (address.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(address.rfind("https://sign-in.invalid/acme", 0), 0u) << address << frontend_->log();
  const std::size_t state = address.find("state=");
  ASSERT_NE(state, std::string::npos) << address;
  std::vector<::testing::account_server_t::held_t> held;
  for (int i = 0; i < 500 && held.empty(); ++i) {
    held = accounts.held();
    if (held.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(held.size(), 1u);
  // The desktop hands the program's link to a second start, which passes
  // it on; then the provider's sign-in completes at the server.
  role_process_t handler((root_ / "peer").string(), peer_prefix(),
                         {"--frontend", "korvane://account/signed-in?" + address.substr(state)}, -1,
                         {"DISPLAY=" + server_->display(), "QT_QPA_PLATFORM=xcb"});
  EXPECT_EQ(handler.wait_exit(30000), 0) << handler.log();
  ASSERT_TRUE(frontend_->log_shows("The web login's link came back", 20000)) << frontend_->log();
  ASSERT_TRUE(step_shows("signed-in", [&] {
    EXPECT_TRUE(accounts.complete_sign_in(held[0].key, cem.name));
  })) << frontend_->log();
  ASSERT_NO_FATAL_FAILURE(sign_out());
  for (const std::string& text : {frontend_->log(), peer_->log()})
    EXPECT_EQ(text.find(ann.password), std::string::npos);
}

// Where the settings require a login, the program itself opens the account
// sheet as it starts: Escape there ends the program, and a sign-in in it
// closes the sheet and goes on to the address book.
TEST_F(settings_desktop_test, a_required_login_asks_in_its_own_sheet_and_escape_ends_the_program) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  if (!server_->running()) GTEST_SKIP() << server_->problem();
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  ::testing::account_server_t::account_t ann;
  ann.name = "ann@example.org";
  ann.password = "Ann-Pw-42";
  relay_->accounts().add_account(ann);
  peer_ = start_peer(*relay_, "--local-service", "tq.account.login_mode=1\n");
  desk_hands_t hands(server_->display());
  ASSERT_TRUE(hands.open());
  const std::string sheet_shown = "Account window shown";
  const std::string signed_in_shown = "Account view signed-in shown";

  ASSERT_NO_FATAL_FAILURE(start_frontend(*server_));
  hands.ignore(tray_->window());
  ASSERT_TRUE(frontend_->log_shows(sheet_shown, 30000)) << frontend_->log();
  Window sheet = hands.window_titled("Account");
  ASSERT_NE(sheet, 0u) << frontend_->log();
  ASSERT_TRUE(hands.focus_reaches(sheet)) << frontend_->log();
  ASSERT_TRUE(frontend_->log_shows("Account view sign-in shown", 20000)) << frontend_->log();
  hands.key(XK_Escape);
  EXPECT_TRUE(frontend_->log_shows("The required login is given up: the program ends", 20000))
      << frontend_->log();
  EXPECT_EQ(frontend_->wait_exit(30000), 0) << frontend_->log();
  frontend_.reset();

  // Started again: the same sheet, and a sign-in there.
  const int sheets = log_occurrences(*peer_, sheet_shown);
  const int signed_in = log_occurrences(*peer_, signed_in_shown);
  frontend_ = std::make_unique<role_process_t>(
      (root_ / "peer").string(), peer_prefix(), std::vector<std::string>{"--frontend"}, -1,
      std::vector<std::string>{"DISPLAY=" + server_->display(), "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(log_counts(*frontend_, sheet_shown, sheets + 1, 30000)) << frontend_->log();
  sheet = hands.window_titled("Account");
  ASSERT_NE(sheet, 0u) << frontend_->log();
  ASSERT_TRUE(hands.focus_reaches(sheet)) << frontend_->log();
  // The e-mail field takes the keyboard a moment after its view shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  hands.key(XK_Home);
  hands.key(XK_End, true);
  hands.type(ann.name);
  hands.key(XK_Tab);
  hands.type(ann.password);
  hands.key(XK_Return);
  ASSERT_TRUE(log_counts(*frontend_, signed_in_shown, signed_in + 1, 20000)) << frontend_->log();
  EXPECT_TRUE(frontend_->log_shows("Signed in: the address book is asked for", 20000))
      << frontend_->log();
  // The sheet has closed (the wait for it runs out), the program goes on.
  EXPECT_EQ(hands.window_titled("Account"), 0u) << frontend_->log();
  EXPECT_EQ(frontend_->wait_exit(0), -1) << frontend_->log();
  EXPECT_EQ(log_occurrences(*frontend_, "The required login is given up"), 1);
  EXPECT_EQ(frontend_->log().find(ann.password), std::string::npos);
}

// The Access page's two-factor switch opens the enrolment sheet; the test,
// as the user's authenticator app, reads the sheet's QR code off the
// screen and types back the code it computes. The service keeps the
// secret, and the calling machine then gets in only with a valid code
// beside the password; switched off again, the password alone does.
TEST_F(settings_desktop_test,
       a_secret_enrolled_on_the_access_page_makes_the_peer_ask_for_its_code) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  if (!server_->running()) GTEST_SKIP() << server_->problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  ASSERT_NO_FATAL_FAILURE(start_frontend(*server_));
  desk_hands_t hands(server_->display());
  ASSERT_TRUE(hands.open());
  hands.ignore(tray_->window());
  ASSERT_NO_FATAL_FAILURE(open_settings_from_tray(hands));
  // The Access page is the row above Permissions (a search of one letter
  // away, whatever the pace of the keys).
  ASSERT_NO_FATAL_FAILURE(show_permissions_page(hands, "Settings page tq.settings.perms shown\n"));
  hands.key(XK_Up);
  ASSERT_TRUE(frontend_->log_shows("Settings page tq.settings.sec shown\n", 20000))
      << frontend_->log();
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(hands.frame(settings_, x, y, width, height));
  // Back from the list past the discovery switches, the automatic
  // disconnection and the access list's button to the two-factor switch
  // (its token options are off until a secret is stored).
  for (int i = 0; i < 5; ++i) hands.key(XK_Tab, true);
  hands.key(XK_space);
  ASSERT_TRUE(frontend_->log_shows("Two-factor enrolment sheet shown", 20000)) << frontend_->log();
  const Window sheet = hands.focus_moves_from(settings_);
  ASSERT_NE(sheet, 0u) << frontend_->log();

  // The app scans the code on the screen.
  std::string uri;
  for (int round = 0; round < 250 && uri.empty(); ++round) {
    for (const std::string& text : ui::testing::read_qr_codes(hands.picture(sheet)))
      if (text.rfind("otpauth://totp/", 0) == 0) uri = text;
    if (uri.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  ASSERT_FALSE(uri.empty()) << frontend_->log();
  EXPECT_EQ(uri.rfind("otpauth://totp/Korvane:", 0), 0u) << uri;
  const std::size_t at = uri.find("secret=");
  ASSERT_NE(at, std::string::npos) << uri;
  const std::string secret = uri.substr(at + 7, uri.find('&', at) - at - 7);
  const std::vector<uint8_t> key = ui::testing::from_base32(QString::fromStdString(secret));
  ASSERT_EQ(key.size(), 15u) << uri;
  const auto now_ms = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  };
  // The code field has the keyboard; Return is the enable button.
  hands.type(ui::testing::totp(key, now_ms()));
  hands.key(XK_Return);
  ASSERT_TRUE(frontend_->log_shows("The service stored the two-factor key", 20000))
      << frontend_->log();

  // The service keeps it owner-only, as the secret the QR code carried.
  static const char hex[] = "0123456789abcdef";
  std::string key_hex;
  for (const uint8_t byte : key) key_hex += {hex[byte >> 4], hex[byte & 15]};
  const std::filesystem::path secrets = root_ / "peer/etc/korvane/service.conf";
  const auto stored = [&] {
    std::ifstream in(secrets);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("tq.tqnet.two_factor_key=" + key_hex) != std::string::npos;
  };
  EXPECT_TRUE(stored());
  struct stat info {};
  ASSERT_EQ(::stat(secrets.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(frontend_->log().find(secret), std::string::npos);
  EXPECT_EQ(peer_->log().find(key_hex), std::string::npos);

  // A code no step near now gives.
  std::string wrong = "000000";
  for (char digit = '0'; digit <= '9'; ++digit) {
    wrong.assign(6, digit);
    bool near = false;
    for (int step = -3; step <= 3; ++step)
      near = near || ui::testing::totp(key, now_ms() + step * 30000) == wrong;
    if (!near) break;
  }
  bool asked = false, asked_again = false;
  EXPECT_TRUE(peer_lets_in([&](relay_frontend_t& frontend) {
    if (!frontend.answer_with_password(vector_.password)) return false;
    // The password alone lets no one in: the code is asked for.
    asked = frontend.further_step_asked();
    if (!asked) return false;
    // A wrong code is refused, and the code asked for again.
    frontend.link.writer().send(session_packet_51_t(base::string_t(wrong.c_str())));
    asked_again = frontend.further_step_asked();
    if (!asked_again) return false;
    const std::string code = ui::testing::totp(key, now_ms());
    frontend.link.writer().send(session_packet_51_t(base::string_t(code.c_str())));
    return static_cast<bool>(
        frontend.link.next<session_packet_01_t>(relay_frontend_t::step_wait_ms));
  })) << peer_->log();
  EXPECT_TRUE(asked) << peer_->log();
  EXPECT_TRUE(asked_again) << peer_->log();
  EXPECT_TRUE(log_counts(*peer_, "Wrong two-factor code", 1, 20000)) << peer_->log();

  // Switched off, the service drops the secret and the password alone lets
  // in. The desktop has no window manager to give the settings window the
  // keyboard back when the sheet goes: the list takes it by a click, and
  // back from there the token options now count too.
  hands.click(x + 60, y + height - 12);
  ASSERT_TRUE(hands.focus_reaches(settings_)) << frontend_->log();
  for (int i = 0; i < 7; ++i) hands.key(XK_Tab, true);
  hands.key(XK_space);
  for (int round = 0; round < 500 && stored(); ++round)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(stored());
  EXPECT_TRUE(peer_lets_in([&](relay_frontend_t& frontend) {
    return frontend.log_on_with_password(vector_.password);
  })) << peer_->log();
}

// The files below `root` but `skipped` that hold `text`.
std::vector<std::string> files_holding(const std::filesystem::path& root, const std::string& text,
                                       const std::filesystem::path& skipped = {}) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (error) break;
    if (!skipped.empty() && entry->path() == skipped) {
      entry.disable_recursion_pending();
      continue;
    }
    if (!entry->is_regular_file(error)) continue;
    std::ifstream in(entry->path(), std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (held.find(text) != std::string::npos) found.push_back(entry->path().string());
  }
  return found;
}

// Whether within `ms` some file named `name` below `root` but `skipped`
// holds the line `line`.
bool some_file_holds_line(const std::filesystem::path& root, const std::string& name,
                          const std::string& line, const std::filesystem::path& skipped, int ms) {
  for (int waited = 0; waited <= ms; waited += 50) {
    for (const std::string& path : files_holding(root, line + "\n", skipped))
      if (std::filesystem::path(path).filename() == name) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A SOCKS 5 server that asks for a user and password (dante), on loopback;
// its log says which user each tunnel was opened for.
class dante_t {
 public:
  static constexpr const char* user = "socksuser";
  static constexpr const char* password = "socks-pass";

  // False, saying why, when it cannot run here.
  bool start(std::string& why) {
    const std::string path = tqnet::test::find_program({"/usr/sbin/danted"});
    if (path.empty()) {
      why = "dante-server is not installed (scripts/deps.sh installs it)";
      return false;
    }
    port_ = tqnet::test::free_loopback_port();
    // Dante checks the login against the system's user database: the
    // test's own passwd and shadow are bound over them in the server's
    // mount namespace (the shadow entry is the hash of `password`).
    std::ifstream system_passwd("/etc/passwd");
    std::string passwd((std::istreambuf_iterator<char>(system_passwd)),
                       std::istreambuf_iterator<char>());
    passwd += std::string(user) + ":x:4242:4242::/nonexistent:/usr/sbin/nologin\n";
    const std::string shadow =
        std::string(user) +
        ":$6$korvanets$z8nCcpGrklVisYvAKDyNxQkwxL68W0yPcXHrHrpIpEEUyMWRPOJdEsnt4lCCEnEf3LGwgldLh"
        "xhtGwI112NoO/:19000:0:99999:7:::\n";
    const std::string config =
        "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port_) +
        "\nexternal: 127.0.0.1\nsocksmethod: username\n"
        "clientmethod: none\nuser.privileged: root\n"
        "user.unprivileged: nobody\n"
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
        "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n"
        "  log: connect\n}\n";
    log_ = dir_.reserve("danted.log");
    program_ = std::make_unique<tqnet::test::external_program_t>(
        path,
        std::vector<std::string>{"-f", dir_.write("danted.conf", config), "-p",
                                 dir_.reserve("danted.pid"), "-N", "1"},
        log_,
        std::vector<tqnet::test::external_program_t::bind_t>{
            {dir_.write("passwd", passwd, 0644), "/etc/passwd"},
            {dir_.write("shadow", shadow), "/etc/shadow"}});
    if (!program_->wait_for_port(port_)) {
      why = "dante did not start: " + log();
      return false;
    }
    return true;
  }
  std::uint16_t port() const { return port_; }
  std::string log() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  tqnet::test::temp_dir_t dir_;
  std::string log_;
  std::uint16_t port_ = 0;
  std::unique_ptr<tqnet::test::external_program_t> program_;
};

// The Connection page of the real frontend, by keyboard: a given SOCKS
// proxy (the administrator's choice of kind) with a login. The service's
// next relay link goes through dante with that user; the password reached
// the service's secret store and no other file of the machine.
TEST_F(settings_desktop_test, a_proxy_login_set_on_the_connection_page_carries_the_relay_link) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  if (!server_->running()) GTEST_SKIP() << server_->problem();
  // Dante is installed wherever the checks run; only its login check
  // needs root.
  ASSERT_FALSE(tqnet::test::find_program({"/usr/sbin/danted"}).empty())
      << "dante-server is not installed (scripts/deps.sh installs it)";
  if (::geteuid() != 0) GTEST_SKIP() << "dante's login check needs a mount namespace (root)";
  dante_t dante;
  std::string why;
  ASSERT_TRUE(dante.start(why)) << why;
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  // The SOCKS method first; until a proxy is given only the direct one works.
  const std::string relay_port = std::to_string(relay_->port("r1"));
  peer_ = start_peer(*relay_, "--local-service",
                     "tq.tqnet.conn_methods=socks:" + relay_port + ";direct:" + relay_port +
                         "\ntq.tqnet.proxy.type=1\n");
  ASSERT_TRUE(peer_->log_shows("registered as", 20000)) << peer_->log();
  ASSERT_NO_FATAL_FAILURE(start_frontend(*server_));
  desk_hands_t hands(server_->display());
  ASSERT_TRUE(hands.open());
  hands.ignore(tray_->window());
  ASSERT_NO_FATAL_FAILURE(open_settings_from_tray(hands));
  ASSERT_NO_FATAL_FAILURE(show_page(hands, XK_c, "tq.settings.connection"));
  // Into the page past its scroll area: direct connections, the local
  // port, the proxy modes (never, as the file says); down twice to the
  // given server.
  hands.keys(XK_Tab, 4);
  hands.keys(XK_Down, 2);
  // Past the empty address and port to the login's switch, on; the user,
  // the password, and back from it (the login goes to the service).
  hands.keys(XK_Tab, 3);
  hands.key(XK_space);
  hands.key(XK_Tab);
  hands.type(dante_t::user);
  hands.key(XK_Tab);
  hands.type(dante_t::password);
  hands.key(XK_Tab, true);
  ASSERT_TRUE(peer_->log_shows("Proxy password from", 20000)) << frontend_->log() << peer_->log();
  // Back to the address and port; the port's field left, the link goes anew.
  hands.keys(XK_Tab, 3, true);
  hands.type("127.0.0.1");
  hands.key(XK_Tab);
  hands.type(std::to_string(dante.port()));
  hands.key(XK_Tab);

  // The relay link through the proxy, registered on it; dante let the
  // tunnel through for that user.
  const std::string through_proxy = "connected to 127.0.0.1 with socks_proxy_" + relay_port;
  std::size_t connected = std::string::npos;
  for (int i = 0; i < 1500 && connected == std::string::npos; ++i) {
    connected = peer_->log().find(through_proxy);
    if (connected == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(connected, std::string::npos) << peer_->log();
  bool registered = false;
  for (int i = 0; i < 1000 && !registered; ++i) {
    registered = peer_->log().find("registered as", connected) != std::string::npos;
    if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(registered) << peer_->log();
  bool let_through = false;
  for (int i = 0; i < 1000 && !let_through; ++i) {
    let_through =
        dante.log().find(std::string("username%") + dante_t::user + "@") != std::string::npos;
    if (!let_through) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(let_through) << dante.log() << peer_->log();
  // The password, plain or as hexadecimal text, is in no file but the
  // service's secret store.
  const std::filesystem::path machine = root_ / "peer";
  const std::filesystem::path keychain = machine / "var/lib/korvane/keychain";
  EXPECT_FALSE(files_holding(keychain, dante_t::password).empty());
  for (const std::string& form :
       {std::string(dante_t::password), std::string("736f636b732d70617373")}) {
    const std::vector<std::string> holding = files_holding(machine, form, keychain);
    EXPECT_TRUE(holding.empty()) << form << " in " << holding.front();
  }
}

// The calling machine's frontend, by keyboard: stretch on the Display
// page; on the Recording page, its own sessions recorded, into a folder
// chosen in the folder dialog. The next session (the frontend started
// anew for it) starts stretched, and its recording lands in that folder.
TEST_F(settings_desktop_test, the_view_mode_and_recordings_folder_set_are_the_next_sessions) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  if (!server_->running()) GTEST_SKIP() << server_->problem();
  // The called machine lets its sessions be recorded, and its backend
  // shows the same desktop, so that frames (which a recording starts
  // with) flow.
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  peer_ = start_peer(*relay_, "--local-service",
                     "tq.security.permission_profiles._unattended_access.permissions."
                     "record_session=1\n",
                     {"DISPLAY=" + server_->display()});
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0) peer_id_ = client.id;
  ASSERT_NE(peer_id_, 0u);
  caller_ = start_caller(*relay_);
  const std::filesystem::path folder = root_ / "recordings_chosen";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  ASSERT_NO_FATAL_FAILURE(start_frontend(*server_, "", true));
  desk_hands_t hands(server_->display());
  ASSERT_TRUE(hands.open());
  hands.ignore(tray_->window());
  ASSERT_NO_FATAL_FAILURE(open_settings_from_tray(hands));
  const std::filesystem::path other_machine = root_ / "peer";

  ASSERT_NO_FATAL_FAILURE(show_page(hands, XK_d, "tq.settings.video"));
  // Into the page past its scroll area: the quality, the cursor, the two
  // following switches, the view modes (at the first); down to stretch.
  hands.keys(XK_Tab, 6);
  hands.keys(XK_Down, 2);
  hands.key(XK_space);
  ASSERT_TRUE(some_file_holds_line(root_, "user.conf", "tq.image.viewmode=2", other_machine, 20000))
      << frontend_->log();

  ASSERT_NO_FATAL_FAILURE(show_page(hands, XK_r, "tq.settings.recording"));
  // The outgoing sessions' switch on; down from the default folder to the
  // chosen one, whose dialog takes the keyboard.
  hands.keys(XK_Tab, 3);
  hands.key(XK_space);
  ASSERT_TRUE(some_file_holds_line(root_, "user.conf", "tq.recording.auto_start.outgoing=1",
                                   other_machine, 20000))
      << frontend_->log();
  hands.key(XK_Tab);
  hands.key(XK_Down);
  ASSERT_NE(hands.focus_moves_from(settings_), 0u) << frontend_->log();
  // The dialog's name field takes the keyboard a moment after it shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  hands.type(folder.string());
  hands.key(XK_Return);
  ASSERT_TRUE(some_file_holds_line(root_, "user.conf", "tq.recording.path=" + folder.string(),
                                   other_machine, 20000))
      << frontend_->log();
  frontend_->signal(SIGTERM);
  ASSERT_NE(frontend_->wait_exit(20000), -1) << frontend_->log();

  // The next session, in a window of the frontend started for it.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string typed = vector_.password + "\n";
  ASSERT_EQ(::write(pipe_fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ::close(pipe_fds[1]);
  frontend_ = std::make_unique<role_process_t>(
      root_.string(), prefix_.c_str(),
      std::vector<std::string>{"--frontend", std::to_string(peer_id_), "--password-stdin"},
      pipe_fds[0],
      std::vector<std::string>{"DISPLAY=" + server_->display(), "QT_QPA_PLATFORM=xcb"});
  ::close(pipe_fds[0]);
  // Stretched: the setting's 2, the picture's mode 1.
  EXPECT_TRUE(frontend_->log_shows("starts in view mode 1 (setting 2)", 40000))
      << frontend_->log() << caller_->log();
  bool recorded = false;
  for (int i = 0; i < 1000 && !recorded; ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      recorded = recorded || entry.path().extension() == ".korvane";
    if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(recorded) << caller_->log() << peer_->log();
}

}  // namespace
}  // namespace app::test
