#include "config/network/connection_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files/fd_io.h"
#include "base/files/fs.h"
#include "base/logging/logger.h"
#include "base/strings/format_helpers.h"
#include "config/locations/data_locations.h"
#include "config/locations/data_locations_open.h"

namespace app::connection_trace {

namespace {

constexpr const char* file_name = "connection_trace.txt";
constexpr uint32_t peer_width = 20;

base::logger_t& logger() {
  static base::logger_t instance("connection_trace");
  return instance;
}

// UTF-8 characters: every byte that does not continue a sequence.
uint32_t character_count(const base::string_t& text) {
  uint32_t count = 0;
  for (const char* p = text.c_str(); *p != '\0'; ++p) {
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

base::string_t kind_text(uint32_t kind, bool incoming) {
  switch (kind) {
    case kind_token:
      return "Token              ";
    case kind_password:
      return "Passwd             ";
    case kind_user:
      return "User               ";
    case kind_user_switch:
      return "UserSwitch         ";
    case kind_restored:
      return "Restored           ";
    case kind_rejected:
      return "REJECTED           ";
    case kind_invitation:
      return incoming ? "Invitation Received" : "Invitation Sent    ";
    case kind_invitation_rejected:
      return "Invitation REJECTED";
    case kind_invitation_canceled:
      return "Invitation Canceled";
    default:
      return "?";
  }
}

base::string_t printable_peer(const base::string_t& peer) {
  base::string_t result;
  const auto* p = reinterpret_cast<const unsigned char*>(peer.c_str());
  const auto* const end = p + peer.length();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x20 || c == 0x7F) {
      result += "?";
      ++p;
    } else if (c == 0xC2 && p + 1 < end && p[1] >= 0x80 && p[1] <= 0x9F) {
      // The C1 controls in their UTF-8 form.
      result += "?";
      p += 2;
    } else {
      const auto* run = p;
      while (p < end && *p >= 0x20 && *p != 0x7F && *p != 0xC2) ++p;
      if (p == run) ++p;  // a 0xC2 that starts a printable character
      result += base::string_t(base::string_t::native, run, p - run);
    }
  }
  return result;
}

base::string_t format_line(const base::string_t& time_text, const base::string_t& peer,
                           int32_t number, uint32_t kind, bool incoming) {
  // Padded here by characters, as a wide "%20s" would, but independent of
  // the process locale, which could make a wide format fail on the text.
  base::string_t padded;
  const base::string_t shown = printable_peer(peer);
  for (uint32_t n = character_count(shown); n < peer_width; ++n) padded += " ";
  padded += shown;
  return base::string_t::format("%s    %s    %s    %s    %i\r\n",
                                incoming ? "Incoming" : "Outgoing", time_text.c_str(),
                                kind_text(kind, incoming).c_str(), padded.c_str(), number);
}

void append(const bool& in_system_dir, const base::string_t& peer, int32_t number, uint32_t kind,
            bool incoming) {
  const base::string_t line =
      format_line(base::local_datetime_text(), peer, number, kind, incoming);
  const base::string_t path = in_system_dir ? data_locations::system_data_path(file_name)
                                            : data_locations::user_data_path(file_name);
  if (path.empty()) {
    logger().error("No data directory for %s", file_name);
    return;
  }
  const int fd = open_data_file(path, O_RDWR | O_CREAT | O_APPEND, 0644);
  if (fd < 0) {
    logger().error("Cannot open %s (errno %d)", path.c_str(), errno);
    return;
  }
  {
    base::flock_guard_t lock(fd);
    if (lock.result() != 0) logger().error("Cannot lock %s (errno %d)", path.c_str(), lock.error());
    if (::lseek(fd, 0, SEEK_END) < 0 || !base::write_all(fd, line.c_str(), line.length())) {
      logger().error("Cannot write %s (errno %d)", path.c_str(), errno);
    }
  }
  ::close(fd);
}

}  // namespace app::connection_trace
