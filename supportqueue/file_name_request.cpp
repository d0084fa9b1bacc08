#include "supportqueue/file_name_request.h"

#include <string_view>

#include "base/crypto/digest.h"
#include "base/strings/base64.h"
#include "config/builtin/custom_build.h"

namespace app {
namespace {

bool id_character(char c) {
  if (c >= '0' && c <= '9') return true;
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower < 'a' || lower > 'z') return false;
  return std::string_view("aeiou").find(lower) == std::string_view::npos;
}

bool copy_suffix(const std::string& rest) {
  return rest.size() <= 4 && rest.find_first_not_of("0123456789 )(") == std::string::npos;
}

}  // namespace

std::string name_check_code(const std::string& id, const name_check_settings_t& settings) {
  const std::string text = "accept" + id + settings.text;
  const base::auto_blob_t digest =
      base::sha256(text.data(), static_cast<std::uint32_t>(text.size()));
  if (digest.size() != 32) return std::string();
  std::string code = base::base64_encode(digest.data(), digest.size(), false).c_str();
  code.resize(3);
  for (char& c : code) {
    if (c == '+') c = settings.plus;
    if (c == '/') c = settings.slash;
  }
  return code;
}

std::string request_id_in_name(const std::string& name, const name_check_settings_t& settings) {
  if (!settings.usable()) return std::string();
  const std::size_t dash = name.rfind('-');
  if (dash == std::string::npos || dash == 0) return std::string();
  const std::string segment = name.substr(dash + 1);
  if (segment.size() < 3 || segment[0] != 'a') return std::string();
  const std::string code = segment.substr(1, 3);
  const std::string rest = segment.size() > 4 ? segment.substr(4) : std::string();
  std::size_t length = 0;
  while (length < rest.size() && id_character(rest[length])) ++length;
  if (length < 6 || length > 8) return std::string();
  const std::string id = rest.substr(0, length);
  if (code.size() != 3 || name_check_code(id, settings) != code) return std::string();
  if (!copy_suffix(rest.substr(length))) return std::string();
  return id;
}

name_check_settings_t custom_name_check_settings() {
  name_check_settings_t settings;
  const custom_section_t* overrides = custom_settings_block::find("custom_overrides");
  if (overrides == nullptr) return settings;
  const std::string_view text = overrides->text();
  std::size_t start = 0;
  // Later lines win, as in the settings layer.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string value(line.substr(equals + 1));
    if (key == "tq.session_queue.name_check.text") settings.text = value;
    if (key == "tq.session_queue.name_check.plus") settings.plus = value.size() == 1 ? value[0] : 0;
    if (key == "tq.session_queue.name_check.slash")
      settings.slash = value.size() == 1 ? value[0] : 0;
  }
  // Only lower-case letters stand in for the two Base64 symbols.
  if (settings.plus < 'a' || settings.plus > 'z') settings.plus = 0;
  if (settings.slash < 'a' || settings.slash > 'z') settings.slash = 0;
  return settings;
}

void recognise_file_name_request(const base::string_t& program_name,
                                 std::vector<base::string_t>& arguments) {
  const std::string id = request_id_in_name(
      std::string(program_name.c_str(), program_name.length()), custom_name_check_settings());
  if (id.empty()) return;
  arguments.emplace_back("--session-queue");
  arguments.emplace_back("accept");
  arguments.emplace_back(id.c_str());
}

}  // namespace app
