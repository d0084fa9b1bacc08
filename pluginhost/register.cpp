#include "pluginhost/register.h"

#include "pluginhost/notification.h"
#include "pluginhost/plugin.h"
#include "pluginhost/value.h"

namespace spine {

namespace {

quiver::static_class_entry_t<value_holder_t> holder_entry;

using unit = quiver::unit_t<quiver::kits_t<plugin_kit>, quiver::holders_t<>>;
// After the value class, in this order.
using notification_unit =
    quiver::unit_t<quiver::kits_t<notification_provider_kit, notification_subscriber_kit,
                                  notification_service_kit>,
                   quiver::holders_t<>>;

// Registers when this unit is linked in.
[[maybe_unused]] const bool registered_at_start = (init_ids(), true);

}  // namespace

void register_factories(quiver::i_factory_registry_t& registry, quiver::i_object_factory_t& classes,
                        quiver::i_class_by_iid_registry_t& holders) {
  unit::register_with(registry, holders);
  classes.register_class(i_value_t::interface_id, &holder_entry);
  // A value declared only as i_value_t, whatever its class, is kept too.
  holders.register_class(i_value_t::interface_id, &holder_entry);
  notification_unit::register_with(registry, holders);
}

void register_factories() {
  register_factories(*quiver::get_factory_registry(), *quiver::get_descriptor_registry(),
                     *quiver::get_descriptor_registry_by_iid());
}

std::size_t factory_count() { return unit::factory_count + 2 + notification_unit::factory_count; }

void init_ids() { register_factories(); }

}  // namespace spine
