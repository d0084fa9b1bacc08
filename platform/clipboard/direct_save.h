#pragma once
// The X direct-save exchange ("XdndDirectSave0") from the drag's source
// side: the source names the file on its drag window, the drop target
// writes back the URI where it wants it saved, and the source answers "S"
// once it has taken the place on, "E" when it refuses it. The URI comes
// from another program: it is parsed strictly before any path is built.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The atom that names the property, the drag type and the selection target.
inline constexpr const char* direct_save_type = "XdndDirectSave0";
// Longer URIs are refused unread.
inline constexpr std::size_t direct_save_uri_limit = 4096;

struct direct_save_place_t {
  std::string folder;  // absolute, without a trailing "/" (only "/" itself)
  std::string name;    // one component
};

// The folder and file name of a target's "file://<host>/<path>" URI: the
// host empty, "localhost" or `own_host` (case ignored); printable bytes
// only, valid percent escapes, no escaped "/" or NUL, no query or fragment,
// an absolute path without empty, "." or ".." components, a last
// component of at most 255 bytes. Anything else is refused.
std::optional<direct_save_place_t> parse_direct_save_uri(std::string_view uri,
                                                         std::string_view own_host);

// The source's side on the X server, over a connection of its own.
class direct_save_source_t {
 public:
  virtual ~direct_save_source_t() = default;
  // Writes `name` on the window that now owns the drag selection (the
  // running drag's source window); false when no drag runs.
  virtual bool offer(std::string_view name) = 0;
  // The property as the target left it (at most the URI limit), empty when
  // it is gone, too long or not 8-bit text.
  virtual std::optional<std::string> answer() = 0;
  // Takes the property away again.
  virtual void withdraw() = 0;
};

// Null when no X server answers in DISPLAY.
std::unique_ptr<direct_save_source_t> make_x11_direct_save_source();

}  // namespace platform
