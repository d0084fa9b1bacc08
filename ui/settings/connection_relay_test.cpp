// The Connection page on the settings files of a running per-user service
// registered at the loopback test relay: a proxy with a login entered on
// the page carries the service's next relay link, its password reaching
// the proxy from the service's secret store and appearing in no settings
// file.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ipc/ipc_role.h"
#include "config/builtin/builtin_defaults.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"
#include "net/proxy_test_util.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "service/handler/relay_service_test_util.h"
#include "ui/settings/connection_page.h"
#include "ui/settings/page_table.h"
#include "ui/widgets/qt_app_test_util.h"

namespace app::test {
namespace {

base::upid_t self() { return base::upid_t(base::current_pid()); }

class connection_relay_test : public relay_service_test_t {};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(connection_relay_test, a_proxy_login_entered_on_the_page_carries_the_relay_link) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  // The proxy asks for the login, then passes the tunnel to the relay.
  tqnet::test::scripted_http_proxy_t proxy(
      {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\n"
        "Content-Length: 0\r\n\r\n"},
       {"HTTP/1.1 200 Connection established\r\n\r\n"}});
  proxy.forward_to(static_cast<std::uint16_t>(relay.port("r1")));
  // The tunnel method first; without a proxy only the direct one works.
  extra_settings_ = "tq.tqnet.conn_methods=connect:" + std::to_string(relay.port("r1")) +
                    ";direct:" + std::to_string(relay.port("r1")) + "\n";
  const std::unique_ptr<service_process_t> service = registered_service(relay);
  EXPECT_EQ(proxy.connections(), 0);

  // The frontend's view of the service's settings files.
  const config::builtin_text_t defaults = config::config_builtin_defaults();
  config::config_provider_t store;
  store.add_layer(config::config_location_defaults,
                  std::make_unique<config::config_text_layer_t>(defaults.resource()));
  const std::filesystem::path conf = root_ / "etc/korvane/system.conf";
  store.add_layer(config::config_location_system, std::make_unique<config::config_file_layer_t>(
                                                      base::string_t(conf.c_str()), false));

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    ASSERT_TRUE(introduce(link));

    ui::testing::table_texts_t texts;
    ui::settings_context_t context;
    context.provider = &store;
    context.texts = &texts;
    context.global_service = [] { return false; };
    // As the frontend does: the service reads the file again, then links anew.
    context.reconnect_relay = [&] {
      link.writer().send(service_packet_07_t(config::config_location_system));
      link.writer().send(service_packet_16_t(0));
    };
    context.send_proxy_password = [&](const std::string& password) {
      proxy_password_packet_t packet;
      packet.password = password.c_str();
      return result_is_success(link.writer().send(packet));
    };
    const ui::page_row_t* row = nullptr;
    for (const ui::page_row_t& r : ui::settings_page_rows())
      if (!r.group && std::string(r.id) == "tq.settings.connection") row = &r;
    ASSERT_NE(row, nullptr);
    ui::connection_page_t page(context, *row);
    page.load();
    // The login before the server, so that the first link to the proxy
    // carries it.
    page.proxy_mode().button(2)->click();
    page.use_auth()->click();
    page.password()->setText(QStringLiteral("pr0xy-Secret"));
    page.user()->setText(QStringLiteral("proxyuser"));
    emit page.user()->editingFinished();
    EXPECT_TRUE(service->log_shows("Proxy password from")) << service->log();
    page.proxy_address()->setText(QStringLiteral("127.0.0.1"));
    page.proxy_port()->setText(QString::number(proxy.port()));
    emit page.proxy_port()->editingFinished();
    // The next link goes through the proxy with the page's login. The link
    // stays up meanwhile: a service without its client ends, and searches
    // the relay with its normal, long timeouts.
    bool asked = false;
    for (int i = 0; i < 1500 && !asked; ++i) {
      for (const std::string& request : proxy.requests())
        if (request.rfind("CONNECT ", 0) == 0) asked = true;
      if (!asked) ::usleep(20000);
    }
    ASSERT_TRUE(asked) << service->log();
    for (int i = 0; i < 1500 && proxy.requests().size() < 2; ++i) ::usleep(20000);
    ASSERT_EQ(proxy.requests().size(), 2u) << service->log();
    const std::string request = proxy.requests().back();
    // Basic base64("proxyuser:pr0xy-Secret").
    EXPECT_NE(request.find("Proxy-Authorization: Basic cHJveHl1c2VyOnByMHh5LVNlY3JldA=="),
              std::string::npos)
        << request;
    // The relay took the tunnelled link.
    bool again = false;
    for (int i = 0; i < 1500 && !again; ++i) {
      // The relay link's own line, once at the start and once through the proxy.
      const std::string log = service->log();
      const std::string line = "main_relay_conn - registered as";
      const std::size_t first = log.find(line);
      again = first != std::string::npos && log.find(line, first + 1) != std::string::npos;
      if (!again) ::usleep(20000);
    }
    EXPECT_TRUE(again) << service->log();
    link.socket().close();
  });

  // No settings file holds the password, in either form.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "etc")) {
    if (!entry.is_regular_file()) continue;
    const std::string text = read_all(entry.path());
    EXPECT_EQ(text.find("pr0xy-Secret"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("70723078792d536563726574"), std::string::npos) << entry.path();
  }
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

}  // namespace
}  // namespace app::test
