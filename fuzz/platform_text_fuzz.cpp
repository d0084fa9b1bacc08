// The texts the platform layer reads from files and the environment: the
// string tables shipped beside the program, os-release, /proc/<pid>/stat
// lines, proxy variables and no_proxy lists, languages from the settings,
// the administrator's policy file, /proc/diskstats and the X server's
// keyboard rules names.
//
// Input: one byte that picks the reader, then the text.

#include <unistd.h>

#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/bundle_strings.h"
#include "platform/input/disk_activity_probe.h"
#include "platform/input/keyboard_layout.h"
#include "platform/managed_prefs.h"
#include "platform/os_release.h"
#include "platform/process_info.h"
#include "platform/proxy_environment.h"

namespace {

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Trimmed of blanks, tabs and CR at both ends.
bool is_trimmed(const std::string& text) {
  return text.empty() || (!is_blank(text.front()) && !is_blank(text.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const uint8_t which = data[0] % 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (which) {
    case 0: {
      platform::strings_table_t table;
      platform::parse_strings_table(text, table);
      break;
    }
    case 1:
      platform::parse_os_release(text);
      break;
    case 2:
      platform::parse_process_stat(text);
      break;
    case 3: {
      std::string scheme;
      std::string host;
      std::uint16_t port = 0;
      if (platform::parse_proxy_url(std::string(text), scheme, host, port)) {
        FUZZ_CHECK(!host.empty());
      }
      // The text up to a NUL as a no_proxy list, the rest as the host.
      const std::string_view::size_type nul = text.find('\0');
      const std::string list(text.substr(0, nul));
      const std::string target(nul == std::string_view::npos ? "" : text.substr(nul + 1));
      platform::no_proxy_matches(list, target);
      break;
    }
    case 4: {
      // The names become file names: only safe characters, "en" last.
      const std::vector<std::string> chain = platform::bundle_language_chain(text);
      FUZZ_CHECK(!chain.empty() && chain.back() == "en");
      for (const std::string& name : chain) {
        FUZZ_CHECK(!name.empty());
        for (char c : name) FUZZ_CHECK(is_name_char(c));
      }
      break;
    }
    case 5: {
      // The file is ours and owner-only, in a directory of our own: it is
      // trusted, and its lines are read.
      const std::string path = fuzz::scratch_directory() + "/managed.conf";
      fuzz::write_file(path, data + 1, size - 1);
      const platform::managed_prefs_t prefs =
          platform::read_managed_prefs_file(path, static_cast<std::uint32_t>(::geteuid()));
      FUZZ_CHECK(prefs.status == platform::managed_prefs_status_t::ok);
      for (const platform::managed_pref_t& pref : prefs.entries) {
        FUZZ_CHECK(!pref.name.empty() && pref.name.front() != '#');
        FUZZ_CHECK(is_trimmed(pref.name) && is_trimmed(pref.value));
        FUZZ_CHECK(pref.name.find('\n') == std::string::npos);
        FUZZ_CHECK(pref.value.find('\n') == std::string::npos);
      }
      break;
    }
    case 6:
      platform::parse_diskstats(text);
      break;
    case 7: {
      // The first byte of the text is the active group.
      if (text.empty()) break;
      const platform::keyboard_layout_t layout =
          platform::parse_xkb_rules_names(text.substr(1), static_cast<signed char>(text[0]));
      FUZZ_CHECK(layout.layout.find(',') == std::string::npos);
      FUZZ_CHECK(layout.variant.find(',') == std::string::npos);
      break;
    }
  }
  return 0;
}
