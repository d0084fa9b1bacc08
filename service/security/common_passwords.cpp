#include "service/security/common_passwords.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "base/logging/logger.h"
#include "platform/executable.h"

namespace app {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

common_passwords_t::common_passwords_t(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.remove_suffix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
      line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.size() > max_word_bytes) continue;
    words_.push_back(lowered(line));
  }
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
}

common_passwords_t common_passwords_t::read(const std::string& path) {
  base::logger_t logger("password_strength");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    logger.warning("No list of common passwords at %s: only the rating decides", path.c_str());
    return {};
  }
  std::string text;
  text.resize(max_file_bytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > max_file_bytes) {
    logger.error("The list of common passwords at %s is too large: not read", path.c_str());
    return {};
  }
  return common_passwords_t(text);
}

std::string common_passwords_t::shipped_path() {
  const std::string executable = platform::executable_path();
  const std::size_t slash = executable.rfind('/');
  return (slash == std::string::npos ? std::string() : executable.substr(0, slash + 1)) + file_name;
}

bool common_passwords_t::contains(const base::string_t& password) const {
  // A copy of a secret: wiped before it goes.
  base::string_t lower = password;
  lower.to_lower();
  const std::string_view text(lower.c_str(), lower.length());
  const auto found = std::lower_bound(
      words_.begin(), words_.end(), text,
      [](const std::string& word, std::string_view wanted) { return word < wanted; });
  const bool listed = found != words_.end() && *found == text;
  lower.wipe();
  return listed;
}

}  // namespace app
