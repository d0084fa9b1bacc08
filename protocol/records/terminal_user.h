#pragma once
// A user session entry as the session protocol and the terminal-user dialog
// exchange it: a user, an optional domain, and two values carried as they
// are.

#include <cstdint>

#include "base/strings/string.h"

namespace app {

class terminal_user_t {
 public:
  // The dialog passes 1 when the console session is picked instead of a
  // named user.
  explicit terminal_user_t(std::uint32_t console_flag = 0) : console_flag_(console_flag) {}

  // "domain\user" or "domain/user"; a text without a separator, or with one
  // only at its start, has no domain.
  void set_qualified_name(const base::string_t& text);
  // "domain/user", or the user alone when either part is empty.
  base::string_t qualified_name() const;

  const base::string_t& user() const { return user_; }
  const base::string_t& domain() const { return domain_; }
  const base::string_t& third_text() const { return third_text_; }
  std::uint32_t number() const { return number_; }
  std::uint32_t console_flag() const { return console_flag_; }
  void set_user(const base::string_t& user) { user_ = user; }
  void set_domain(const base::string_t& domain) { domain_ = domain; }
  void set_third_text(const base::string_t& text) { third_text_ = text; }
  void set_number(std::uint32_t number) { number_ = number; }
  void set_console_flag(std::uint32_t flag) { console_flag_ = flag; }

  // By domain, then user, then the third text.
  friend bool operator<(const terminal_user_t& a, const terminal_user_t& b);

 private:
  base::string_t user_;
  base::string_t domain_;
  base::string_t third_text_;
  std::uint32_t number_ = 0xFFFFFFFFu;
  std::uint32_t console_flag_ = 0;
};

}  // namespace app
