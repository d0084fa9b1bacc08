#include "pluginhost/register.h"

#include "pluginhost/cache.h"
#include "pluginhost/chat.h"
#include "pluginhost/config_service.h"
#include "pluginhost/dialog.h"
#include "pluginhost/localization.h"
#include "pluginhost/meeting.h"
#include "pluginhost/menu.h"
#include "pluginhost/navigation.h"
#include "pluginhost/notification.h"
#include "pluginhost/plugin.h"
#include "pluginhost/user_info.h"
#include "pluginhost/value.h"
#include "pluginhost/version_service.h"

namespace spine {

namespace {

quiver::static_class_entry_t<value_holder_t> holder_entry;
quiver::static_class_entry_t<derived_value_holder_t> derived_holder_entry;

using unit = quiver::unit_t<quiver::kits_t<plugin_kit>, quiver::holders_t<>>;
// After the value class, in this order.
using notification_unit = quiver::unit_t<
    quiver::kits_t<notification_provider_kit, notification_subscriber_kit, notification_service_kit,
                   navigation_target_kit, simple_navigation_service_kit,
                   navigation_service_listener_kit, navigation_service_kit>,
    quiver::holders_t<>>;
// After the derived value class.
using service_unit = quiver::unit_t<
    quiver::kits_t<menu_entry_kit, menu_service_kit, dialog_kit, dialog_service_kit,
                   config_service_kit, remote_desk_service_kit, version_service_kit,
                   meeting_callback_kit, meeting_kit, meeting_service_callback_kit,
                   meeting_service_kit, cache_kit, cache_service_kit, chat_widget_kit,
                   chat_service_kit, chat_service_callback_kit, user_info_service_kit,
                   user_info_service_callback_kit, localization_provider_kit,
                   localization_service_kit, toast_service_kit>,
    quiver::holders_t<>>;

// A value declared as `id`, whatever its class, is kept by `entry` too.
void register_holder(quiver::i_object_factory_t& classes,
                     quiver::i_class_by_iid_registry_t& holders, const quiver::guid_t& id,
                     quiver::i_class_factory_t* entry) {
  classes.register_class(id, entry);
  holders.register_class(id, entry);
}

// Registers when this unit is linked in.
[[maybe_unused]] const bool registered_at_start = (init_ids(), true);

}  // namespace

void register_factories(quiver::i_factory_registry_t& registry, quiver::i_object_factory_t& classes,
                        quiver::i_class_by_iid_registry_t& holders) {
  unit::register_with(registry, holders);
  register_holder(classes, holders, i_value_t::interface_id, &holder_entry);
  notification_unit::register_with(registry, holders);
  register_holder(classes, holders, i_derived_value_t::interface_id, &derived_holder_entry);
  service_unit::register_with(registry, holders);
}

void register_factories() {
  register_factories(*quiver::get_factory_registry(), *quiver::get_descriptor_registry(),
                     *quiver::get_descriptor_registry_by_iid());
}

std::size_t factory_count() {
  return unit::factory_count + notification_unit::factory_count + service_unit::factory_count +
         2 * holder_count();
}

void init_ids() { register_factories(); }

}  // namespace spine
