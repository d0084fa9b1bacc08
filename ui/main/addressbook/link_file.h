#pragma once
// Link files (".korvaneid"): a small XML property list whose dictionary
// holds the peer's client id under "id" and the session type under "type"
// ("deskrt"); opening one asks for a session to that peer. The file name is
// the peer's display name made one safe path component; the file is made
// exclusively in the folder (the next free name when taken), never through
// a link, and every failure is reported.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

class address_data_t;

inline constexpr const char* link_file_extension = "korvaneid";
inline constexpr std::size_t link_file_limit = 64 * 1024;
// Characters of the name before the extension.
inline constexpr qsizetype link_name_limit = 100;

// An XML property list of one dictionary of strings, in the given order.
std::string plist_text(const std::vector<std::pair<std::string, std::string>>& strings);
// The string (and integer, as text) values of the top dictionary of such a
// list; nullopt for anything else (other value kinds, nesting, more than
// link_file_limit bytes, broken markup).
std::optional<std::vector<std::pair<std::string, std::string>>> parse_plist(std::string_view bytes);

struct link_file_t {
  std::uint32_t client_id = 0;
  std::string type;      // "deskrt", "files" or "tunnel"
  int session_type = 0;  // 125, 10 or 200
};

// A link file's contents: a client id other than 0 and a known type.
std::optional<link_file_t> parse_link_file(std::string_view bytes);
std::string link_file_text(std::uint32_t client_id);

// The file name for a peer shown as `display_name`: cut before the first
// "@", ":" made ".", "/" and NUL made "_", no leading ".", at most
// link_name_limit characters, the client id when nothing is left; then the
// extension.
QString link_file_name(const QString& display_name, std::uint32_t client_id);

struct link_file_result_t {
  bool ok = false;
  QString file_name;  // the last path component written
  QString path;
  QString error;
};

// Writes the link file into `folder`.
link_file_result_t create_link_file(const QString& folder, const QString& display_name,
                                    std::uint32_t client_id);
link_file_result_t create_link_file(const QString& folder, const address_data_t& item);

}  // namespace ui
