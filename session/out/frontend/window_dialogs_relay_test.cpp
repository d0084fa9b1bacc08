// The real frontend's session window against two real services and the
// test relay, on an X server of the test's own, with no password given
// beforehand: the password dialog shows in the window, keys typed through
// XTest answer it, a wrong password comes back as the refusal, the right
// one starts the session, and the peer going away shows the end dialog.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/client/role_process_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

// A client of the test's server acting as the person at the keyboard.
class typist_t {
 public:
  explicit typist_t(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~typist_t() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  typist_t(const typist_t&) = delete;
  typist_t& operator=(const typist_t&) = delete;

  bool open() const { return display_ != nullptr; }

  // The mapped top-level window of process `pid`, 0 when there is none.
  Window window_of(pid_t pid) {
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
    if (pid_atom == None) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
      return 0;
    }
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable || attributes.width < 100) {
        continue;
      }
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &left, &data) == Success &&
          data != nullptr) {
        if (items == 1 && format == 32 &&
            static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
          found = children[i];
        }
        XFree(data);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Gives the window the keyboard, as a window manager would.
  void focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  // Types `text` (letters, digits, punctuation of the US layout), then Return.
  void type_line(const std::string& text) {
    for (char c : text)
      press(XStringToKeysym(std::string(1, c).c_str()) != NoSymbol
                ? XStringToKeysym(std::string(1, c).c_str())
                : static_cast<KeySym>(static_cast<unsigned char>(c)));
    press(XK_Return);
  }

 private:
  void press(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0) return;
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != symbol;
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XSync(display_, False);
    // One key at a time, as a person types: Qt reads each before the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }

  Display* display_;
};

class window_dialogs_relay_test : public test::relay_pair_test_t {};

TEST_F(window_dialogs_relay_test, password_refusal_session_and_end_show_in_the_window) {
  platform::test::xvfb_server_t server("800x600x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  test::prepare_process_root(root_);
  test::role_process_t frontend(root_.string(), prefix_.c_str(),
                                {"--frontend", std::to_string(peer_id_)}, -1,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  const std::string password_shown =
      "Session dialog shown: TQSessionPasswordDialogsView \"tq.dlg.passwd.title\"";
  ASSERT_TRUE(log_counts(*caller_, password_shown, 1, 30000)) << caller_->log();

  typist_t typist(server.display());
  ASSERT_TRUE(typist.open());
  Window window = 0;
  for (int i = 0; i < 500 && window == 0; ++i) {
    window = typist.window_of(frontend.pid());
    if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(window, 0u) << caller_->log();
  typist.focus(window);
  // Qt takes the focus before the first key.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  typist.type_line("wrong-password");
  EXPECT_TRUE(log_counts(*caller_, "The password was refused: asked again", 1, 30000))
      << caller_->log();
  EXPECT_TRUE(log_counts(*caller_, password_shown, 2, 5000)) << caller_->log();
  EXPECT_TRUE(log_counts(*peer_, "The password answer proves no profile", 1, 5000)) << peer_->log();

  typist.type_line(vector_.password);
  ASSERT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 30000))
      << caller_->log();
  EXPECT_EQ(caller_->log().find(vector_.password), std::string::npos);

  // The peer goes: the window shows how the session ended.
  peer_->terminate();
  EXPECT_EQ(peer_->wait_exit(10000), 0) << peer_->log();
  peer_.reset();
  EXPECT_TRUE(caller_->log_shows("Session end dialog for ", 30000)) << caller_->log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1) << caller_->log();
}

}  // namespace
}  // namespace app
