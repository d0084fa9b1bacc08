#include "filetransfer/peer_names.h"

#include "base/system/system_info.h"

namespace app {
namespace {

void slashes(base::string_t& name) { name.replace_char('\\', '/'); }

void slashes(file_info_list_t& entries) {
  for (file_info_t& entry : entries) slashes(entry.name);
}

}  // namespace

bool separates_with_backslash(std::uint16_t os_code) { return os_code == base::os_windows; }

void read_backslash_names(file_transfer_packet_28_t& record) {
  slashes(record.path);
  for (base::string_t& name : record.paths) slashes(name);
  slashes(record.entries);
  // second_path, a rename's new name, is the user's text, taken as typed.
}

void read_backslash_names(file_transfer_packet_29_t& record) {
  for (file_info_list_t& list : record.lists) slashes(list);
}

void read_backslash_names(tqnet::packet_t& packet) {
  if (packet.id() == 0x28) {
    read_backslash_names(static_cast<file_transfer_packet_28_t&>(packet));
  } else if (packet.id() == 0x29) {
    read_backslash_names(static_cast<file_transfer_packet_29_t&>(packet));
  }
}

}  // namespace app
