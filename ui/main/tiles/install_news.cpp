/*
 * Decides which mode and version the install status tile shows; the first matching rule wins, from
 * the installed package through permission to install to a known newer version.
 */
#include "ui/main/tiles/install_news.h"

#include "app/platform/helper_tool_client.h"

namespace ui {

QString own_version_text() {
  using helper_t = app::helper_tool_client_t;
  return QStringLiteral("%1.%2.%3")
      .arg(helper_t::own_major)
      .arg(helper_t::own_minor)
      .arg(helper_t::own_patch);
}

install_news_t install_status_of(app::helper_tool_client_t& helper, const install_facts_t& facts) {
  using helper_t = app::helper_tool_client_t;
  const QString own = own_version_text();
  // One package-database query: the fetch runs on the main thread.
  const bool files = helper.is_installed(true);
  // Stays empty without the files, so a database entry alone does not count as installed.
  const std::string installed = files ? std::string(helper.helper_version().c_str()) : "";
  if (!installed.empty() && !facts.installed_instance) {
    std::uint32_t major = 0, minor = 0, patch = 0;
    const bool readable = app::parse_package_version(installed, major, minor, patch);
    // Only the major number makes a package older: for an own 9.0.0, 8.4.1-1 is older and 9.1.0 is
    // not.
    if (!readable || major < helper_t::own_major)
      return {install_tile_mode_t::older_installed, own};
    const bool same = major == helper_t::own_major && minor == helper_t::own_minor &&
                      patch == helper_t::own_patch;
    if (!helper.runs_from_applications() && !same)
      return {install_tile_mode_t::newer_installed, own};
    return {install_tile_mode_t::same_installed, own};
  }
  if (!facts.installed_instance && facts.install_allowed)
    return {install_tile_mode_t::not_installed, own};
  if (!facts.newer_version.isEmpty())
    return {install_tile_mode_t::download_available, facts.newer_version};
  // The default value means up to date, with no version text.
  return {};
}

}  // namespace ui
