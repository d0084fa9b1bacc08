#include "ui/session/info/system_info_request.h"

#include <string>
#include <utility>

namespace ui {

namespace {

std::string bytes_of(const base::string_t& text) {
  return std::string(text.c_str(), text.length());
}

}  // namespace

remote_system_record_t remote_record_of(const base::system_info_t& record) {
  remote_system_record_t out;
  out.os_description = bytes_of(record.os);
  out.motherboard = bytes_of(record.hardware_model);
  out.comp_name = bytes_of(record.host_name);
  out.user_name = bytes_of(record.user_name);
  out.domain = bytes_of(record.extra_text);
  out.version = bytes_of(record.program_version);
  out.os_bits = record.bitness;
  out.ram_size = record.physical_memory;
  for (const auto& p : record.processors) out.processors.push_back({bytes_of(p.model), p.cores});
  for (const auto& d : record.disks) out.hard_disks.push_back({bytes_of(d.identifier), d.size});
  for (const auto& g : record.graphics_adapters) {
    out.graphic_cards.push_back({bytes_of(g.model), g.video_memory});
  }
  for (const auto& m : record.displays) {
    out.monitors.push_back({bytes_of(m.name), m.width, m.height});
  }
  for (const auto& n : record.interfaces) {
    remote_system_record_t::network_card_t card;
    card.name = bytes_of(n.name);
    card.ip = bytes_of(n.addresses);
    card.mac = bytes_of(n.mac);
    card.mask = bytes_of(n.netmasks);
    card.gate = bytes_of(n.gateways);
    card.dhcp = bytes_of(n.dhcp);
    card.dns = bytes_of(n.dns_servers);
    out.network_cards.push_back(std::move(card));
  }
  return out;
}

system_info_request_t::system_info_request_t(platform::main_queue_t& queue,
                                             std::weak_ptr<receiver_t> receiver)
    : queue_(queue), receiver_(std::move(receiver)) {}

void system_info_request_t::on_system_information(const base::system_info_t& record) {
  system_info_t copy = system_info_t::from_record(remote_record_of(record));
  queue_.post([receiver = receiver_, copy = std::move(copy)] {
    if (const std::shared_ptr<receiver_t> live = receiver.lock()) (*live)(copy);
  });
}

}  // namespace ui
