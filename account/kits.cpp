/*
 * Registers the account unit's factories and holders, once during static initialisation and again
 * whenever asked.
 */
#include "account/kits.h"

namespace account {

void register_interfaces() { account_unit::register_all(); }

std::size_t interface_factory_count() { return account_unit::factory_count; }

namespace {
// The comma expression runs the registration for its effect and leaves true as the value.
[[maybe_unused]] const bool registered_at_start = (register_interfaces(), true);
}  // namespace

}  // namespace account
