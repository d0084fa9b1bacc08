/*
 * Answers who is at the console and translates between uids and user names. console_user() asks
 * the installed function if there is one, else parses the seat0 record and follows it to the
 * record of the active session. Only when the seat record cannot be read does the owner of
 * /dev/console count. A name that the session record lacks comes from the password database. The
 * installed function is the one piece of shared state and is reached under a lock.
 */
#include "platform/console_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <mutex>
#include <vector>

#include "platform/paths.h"
#include "platform/small_file.h"

namespace platform {

namespace {

std::mutex source_lock;
console_user_source_t source;

// The KEY=VALUE lines of a small state file; no value when it cannot be read.
std::optional<std::map<std::string, std::string>> read_key_values(const std::string& path) {
  // logind's records are a few hundred bytes; anything past 64 KiB is not one.
  const std::optional<std::string> contents = read_small_file(path, 64 * 1024, false);
  if (!contents) return std::nullopt;
  const std::string& text = *contents;
  std::map<std::string, std::string> values;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    // A last line without a newline still counts; begin then passes the end of the text and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    // The first '=' splits the line, so "A=b=c" gives A the value "b=c". A key that occurs twice
    // keeps its last value.
    if (eq == std::string::npos || eq == 0) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Takes the whole text or nothing: "1000" gives 1000, while "", "-1", "12x" and "4294967296" give
// no value.
std::optional<std::uint32_t> parse_uid(const std::string& text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Session ids are short names such as "2" or "c1"; anything else is not used
// to form a path.
bool is_session_id(const std::string& id) {
  // With '/' and '.' refused, an id can only name an entry directly inside the sessions directory.
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<console_user_t> from_logind(const std::map<std::string, std::string>& seat) {
  std::map<std::string, std::string> session;
  // The session record is optional: without it the seat's ACTIVE_UID can still give an answer,
  // with login_screen left false.
  const auto active = seat.find("ACTIVE");
  if (active != seat.end() && is_session_id(active->second)) {
    if (auto values = read_key_values(system_path("/run/systemd/sessions/" + active->second)))
      session = std::move(*values);
  }
  std::optional<std::uint32_t> uid;
  // The seat's own uid comes first; the session's is used when that one is absent or does not
  // parse.
  if (const auto it = seat.find("ACTIVE_UID"); it != seat.end()) uid = parse_uid(it->second);
  if (!uid) {
    if (const auto it = session.find("UID"); it != session.end()) uid = parse_uid(it->second);
  }
  if (!uid) return std::nullopt;
  console_user_t user;
  user.uid = *uid;
  if (const auto it = session.find("USER"); it != session.end()) user.name = it->second;
  if (user.name.empty()) user.name = user_name_of_uid(user.uid);
  if (const auto it = session.find("CLASS"); it != session.end())
    user.login_screen = it->second == "greeter";
  return user;
}

console_user_t for_uid(std::uint32_t uid) {
  console_user_t user;
  user.uid = uid;
  user.name = user_name_of_uid(uid);
  return user;
}

std::vector<char> password_buffer() {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit. Its value is only a hint for the first attempt,
  // so the callers grow the buffer on ERANGE.
  return std::vector<char>(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
}

}  // namespace

std::optional<console_user_t> console_user() {
  console_user_source_t installed;
  {
    // The function is copied under the lock and called after its release, so it may itself call
    // set_console_user_source without a deadlock.
    std::lock_guard<std::mutex> guard(source_lock);
    installed = source;
  }
  if (installed) return installed();
  // A readable seat record settles the answer, even when that answer is nobody.
  if (const auto seat = read_key_values(system_path("/run/systemd/seats/seat0")))
    return from_logind(*seat);
  struct stat st {};
  if (::stat(system_path("/dev/console").c_str(), &st) == 0 && st.st_uid != 0)
    return for_uid(static_cast<std::uint32_t>(st.st_uid));
  return std::nullopt;
}

std::string user_name_of_uid(std::uint32_t uid) {
  std::vector<char> buffer = password_buffer();
  // Doubling is bounded: starting from 16384 bytes, the eighth and last attempt uses 2 MiB.
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc =
        ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) return {};
    // pw_name points into buffer, so the returned string copies it before the buffer is freed.
    return found->pw_name;
  }
  return {};
}

std::optional<std::uint32_t> uid_of_user_name(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::vector<char> buffer = password_buffer();
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A name without an entry is reported as rc 0 with a null found, so both are checked.
    if (rc != 0 || found == nullptr) return std::nullopt;
    return static_cast<std::uint32_t>(found->pw_uid);
  }
  return std::nullopt;
}

void set_console_user_source(console_user_source_t new_source) {
  std::lock_guard<std::mutex> guard(source_lock);
  source = std::move(new_source);
}

}  // namespace platform
