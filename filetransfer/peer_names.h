#pragma once
// Names of the file-manager records as this side takes them from its peer.
// They travel as they are: "\" is an ordinary character of a Linux name. Only
// a peer whose system separates with "\" has its "\" read as "/"; the new
// name of a rename is taken as it came even then.

#include <cstdint>

#include "protocol/peer/transfer_packets.h"

namespace app {

// Whether the system of a peer with this operating-system code separates
// its paths with "\".
bool separates_with_backslash(std::uint16_t os_code);

// Every name of the record with "/" for "\"; the record's bytes and other
// fields stay as they are.
void read_backslash_names(file_transfer_packet_28_t& record);
void read_backslash_names(file_transfer_packet_29_t& record);
// Either record kind; any other packet stays as it is.
void read_backslash_names(tqnet::packet_t& packet);

}  // namespace app
