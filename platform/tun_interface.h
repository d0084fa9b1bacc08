#pragma once
// The Linux TUN clone device in place of a utun interface. The device keeps
// its 4-byte packet information header (flags, protocol) before every
// packet, so reads and writes carry a 4-byte header as utun's do; only the
// header's value differs. Addresses are set with the "ip" tool, run with an
// argument vector (no shell).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The header word for an IP packet of that family (the protocol number in
// the low 16 bits, as a big-endian u32 on the wire).
std::uint32_t tun_family_word(bool ipv6);

// Opens a new TUN interface (non-blocking, close-on-exec); its name goes to
// `name`. -1 with errno set on failure.
int open_tun(std::string& name);

// Runs `argv[0]` with those arguments, standard error into `error_text`;
// gives the exit status (-1 when it cannot be run).
int run_tool(const std::vector<std::string>& argv, std::string& error_text);

// "ip address add <local> peer <peer>/<prefix> dev <name>".
int configure_tun(const std::string& name, const std::string& local, const std::string& peer,
                  unsigned prefix_length, std::string& error_text);
// "ip link set dev <name> up".
int set_tun_up(const std::string& name, std::string& error_text);

}  // namespace platform
