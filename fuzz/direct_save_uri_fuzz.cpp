// The URI a drop target writes back in the X direct-save exchange. A
// parse that passes gives an absolute folder and one name, with nothing
// that leads out of the folder, and the same URI built again from them
// parses to the same place.

#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/clipboard/direct_save.h"

namespace {

std::string escaped(const std::string& path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.') {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > platform::direct_save_uri_limit + 16) return 0;
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  const auto place = platform::parse_direct_save_uri(uri, "host.example");
  if (!place) return 0;
  FUZZ_CHECK(!place->folder.empty() && place->folder.front() == '/');
  FUZZ_CHECK(place->folder == "/" || place->folder.back() != '/');
  FUZZ_CHECK(!place->name.empty() && place->name.size() <= 255);
  FUZZ_CHECK(place->name != "." && place->name != "..");
  FUZZ_CHECK(place->name.find('/') == std::string::npos);
  FUZZ_CHECK(place->name.find('\0') == std::string::npos);
  FUZZ_CHECK(place->folder.find('\0') == std::string::npos);
  FUZZ_CHECK(place->folder.find("/../") == std::string::npos);
  FUZZ_CHECK(place->folder.find("/./") == std::string::npos);
  FUZZ_CHECK(place->folder.find("//") == std::string::npos);
  const std::string path = (place->folder == "/" ? "" : place->folder) + "/" + place->name;
  const std::string again = "file://" + escaped(path);
  if (again.size() > platform::direct_save_uri_limit) return 0;
  const auto back = platform::parse_direct_save_uri(again, "host.example");
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->folder == place->folder && back->name == place->name);
  return 0;
}
