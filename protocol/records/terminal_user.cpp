#include "protocol/records/terminal_user.h"

namespace app {

void terminal_user_t::set_qualified_name(const base::string_t& text) {
  base::string_t unified = text;
  unified.replace_char('\\', '/');
  // The last separator splits; one at the very start leaves no domain.
  const std::uint32_t slash = unified.rfind("/");
  if (slash != base::string_t::npos && slash > 0) {
    domain_ = text.substr(0, slash);
  } else {
    domain_ = base::string_t();
  }
  user_ = slash == base::string_t::npos ? text : text.substr(slash + 1);
}

base::string_t terminal_user_t::qualified_name() const {
  if (domain_.empty() || user_.empty()) return user_;
  base::string_t result = domain_ + "/" + user_;
  result.replace_char('\\', '/');
  return result;
}

bool operator<(const terminal_user_t& a, const terminal_user_t& b) {
  if (a.domain_ != b.domain_) return a.domain_ < b.domain_;
  if (a.user_ != b.user_) return a.user_ < b.user_;
  return a.third_text_ < b.third_text_;
}

}  // namespace app
