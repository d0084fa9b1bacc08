#include "service/control/control_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/ipc/ipc_test_util.h"

namespace app {
namespace {

// A pipe holding `text`, its write end closed unless `keep_open`.
class input_pipe_t {
 public:
  explicit input_pipe_t(const std::string& text, bool keep_open = false) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (!keep_open) close_writer();
  }
  ~input_pipe_t() {
    ::close(fds_[0]);
    close_writer();
  }
  input_pipe_t(const input_pipe_t&) = delete;
  input_pipe_t& operator=(const input_pipe_t&) = delete;
  int reader() const { return fds_[0]; }

 private:
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST(password_input, one_line_without_its_line_end_and_the_white_space_around_it) {
  const std::string longest(password_input_t::max_bytes - 1, 'x');
  const struct {
    const char* what;
    std::string input;
    bool ok;
    std::string password;
  } cases[] = {
      {"line end", "Secret-1\n", true, "Secret-1"},
      {"network line end", "Secret-1\r\n", true, "Secret-1"},
      {"no line end keeps the last character", "Secret-1", true, "Secret-1"},
      {"white space around it goes", "  Secret 1 \t\n", true, "Secret 1"},
      {"only white space", " \t \n", false, ""},
      {"a lone carriage return goes", "Secret-1\r", true, "Secret-1"},
      {"only the first line", "first\nsecond\n", true, "first"},
      {"longest line", longest + "\n", true, longest},
      {"longest without line end", longest + "y", true, longest + "y"},
      {"too long", longest + "yz", false, ""},
      {"a NUL byte", std::string("Sec\0ret-1\n", 10), false, ""},
      {"empty", "", false, ""},
      {"only a line end", "\n", false, ""},
      {"only a network line end", "\r\n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input_pipe_t pipe(c.input);
    password_input_t input;
    EXPECT_EQ(input.read(pipe.reader(), 2000), c.ok) << input.failure();
    EXPECT_EQ(std::string(input.text().c_str()), c.password);
  }
}

TEST(password_input, gives_up_on_a_writer_that_never_ends_the_line_and_on_a_closed_input) {
  input_pipe_t pipe("no line end yet", true);
  password_input_t input;
  EXPECT_FALSE(input.read(pipe.reader(), 200));
  EXPECT_STREQ(input.failure(), "no line end in time");
  EXPECT_TRUE(input.text().empty());

  EXPECT_FALSE(input.read(-1, 200));
  EXPECT_STREQ(input.failure(), "standard input cannot be read");
}

class control_client_test : public test::ipc_test_t {};

TEST_F(control_client_test,
       without_a_service_every_command_says_so_and_a_weak_password_is_refused_first) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    control_client_t client({prefix_, 0, out});
    EXPECT_EQ(client.print_id(), control_no_service);
    EXPECT_EQ(client.print_status(), control_no_service);
  }
  const struct {
    const char* input;
    int status;
  } passwords[] = {
      {"", control_no_input},
      {"password\n", control_weak_password},
      {"Zq8#vL2!mW5$kR9p\n", control_no_service},
  };
  for (const auto& c : passwords) {
    SCOPED_TRACE(c.input);
    input_pipe_t pipe(c.input);
    control_client_t client({prefix_, pipe.reader(), out});
    EXPECT_EQ(client.set_password("_unattended_access"), c.status);
  }
  std::rewind(out);
  char printed[64] = {};
  const std::size_t got = std::fread(printed, 1, sizeof printed - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(printed, got), "SERVICE_NOT_RUNNINGSERVICE_NOT_RUNNING");
}

}  // namespace
}  // namespace app
