/*
 * Checks how tunnel rules and startup scripts get from stored settings text into objects and back.
 * The rule tests parse single texts or change a rule through its setters, without any settings.
 * The rule set and script tests first put raw text under the expected keys of an in-memory user
 * layer, then build the object from that provider, and after a save compare the raw text again.
 * Tables hold one stored text per case next to the outcome it must give, and each settings case
 * starts from an empty store.
 */
#include "netservices/tunnel/tcp_tunnel_rules.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/error/exception.h"
#include "base/strings/base64.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "netservices/tunnel/startup_script_settings.h"

namespace app {
namespace {

// Every instance has its own memory layer, so keys put by one case cannot leak into the next;
// cases in a loop therefore build a new one per round.
struct user_settings_t {
  user_settings_t() {
    provider.add_layer(config::config_location_user,
                       std::make_unique<config_test::memory_layer_t>());
  }
  void put(const char* key, const char* value) {
    provider.set(config::config_location_user, key, value);
  }
  // Reads the user location itself. A missing key is a non-fatal failure that names the key, so
  // the test goes on and compares whatever text holds.
  base::string_t value(const char* key) {
    base::string_t text;
    EXPECT_TRUE(provider.get_at(config::config_location_user, key, text)) << key;
    return text;
  }
  config::config_provider_t provider;
};

// The same peer's forward rules can live under its numeric id or under its alias. The first part
// of the key is equal for both, which is why an alias spelled "77" would name the id's key.
constexpr const char* fwd_id_key = "tq.session.tcp_tunneling.fwd.local.77";
constexpr const char* fwd_alias_key = "tq.session.tcp_tunneling.fwd.local.pal@example.org";

TEST(tcp_tunnel_rule, stored_texts) {
  struct case_t {
    const char* text;
    bool listen_ok;
    std::uint16_t listen_port;
    bool dest_ok;  // dest_port_ok and host_ok together
    const char* host;
    std::uint16_t dest_port;
    // A destination accepted without a port, or with port 0, reads back as "0"; a destination that
    // was refused leaves this text empty.
    const char* dest_text;
  };
  // The two halves around the @ fail separately. "70000@web:80" loses just its listening port, as
  // 70000 is above 65535, while "22@host:70000" keeps 22 and falls back to localhost with port 0.
  // A leading # means hexadecimal: 1F90 is 4096 + 3840 + 144 = 8080. Blanks around the host are
  // dropped, and so is what follows a second @.
  const case_t cases[] = {
      {"8080@web:80", true, 8080, true, "web", 80, "80"},
      {"#1F90@ web.lan :80", true, 8080, true, "web.lan", 80, "80"},
      {"0@web:80", false, 0, true, "web", 80, "80"},
      {"70000@web:80", false, 0, true, "web", 80, "80"},
      {"22@host", true, 22, true, "host", 0, "0"},
      {"22@host:0", true, 22, true, "host", 0, "0"},
      {"22@", true, 22, false, "localhost", 0, ""},
      {"22", true, 22, false, "localhost", 0, ""},
      {"22@host:80:81", true, 22, false, "localhost", 0, ""},
      {"22@host:70000", true, 22, false, "localhost", 0, ""},
      {"22@under_score:80", true, 22, false, "localhost", 0, ""},
      {"22@-bad:80", true, 22, false, "localhost", 0, ""},
      {"x@web:80@ignored", false, 0, true, "web", 80, "80"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    const tcp_tunnel_rule_t rule = tcp_tunnel_rule_t::parse(1, c.text);
    EXPECT_EQ(rule.kind(), 1);
    EXPECT_EQ(rule.listen_port_ok(), c.listen_ok);
    EXPECT_EQ(rule.listen_port(), c.listen_port);
    EXPECT_EQ(rule.dest_port_ok(), c.dest_ok);
    EXPECT_EQ(rule.host_ok(), c.dest_ok);
    EXPECT_EQ(rule.host(), base::string_t(c.host));
    EXPECT_EQ(rule.dest_port(), c.dest_port);
    EXPECT_EQ(rule.dest_port_text(), base::string_t(c.dest_text));
    // A destination port of 0 from storage does not spoil the rule: "22@host" has dest_ok set and
    // dest_port 0, and is_valid() must still hold.
    EXPECT_EQ(rule.is_valid(), c.listen_ok && c.dest_ok);
  }
}

TEST(tcp_tunnel_rule, editor_setters_and_log_line) {
  // A new rule already has the host localhost but neither port, so it counts as blank although its
  // host is fine.
  tcp_tunnel_rule_t rule = tcp_tunnel_rule_t::new_rule(1);
  EXPECT_TRUE(rule.host_ok());
  EXPECT_TRUE(rule.is_blank());
  // The log line starts with four flag places. With just the default host they read "--h-", and
  // "-fht" once both ports are set. The last word comes from the kind: 0 global, 1 cid, 2 alias,
  // and unknown for a kind such as 9.
  EXPECT_EQ(rule.log_text(), base::string_t("--h-  -> localhost: cid"));
  rule.set_listen_port_text("8080");
  rule.set_dest_port_text("80");
  EXPECT_TRUE(rule.is_valid());
  EXPECT_EQ(rule.log_text(), base::string_t("-fht 8080 -> localhost:80 cid"));
  rule.set_host("under_score");  // the editor takes what the stored form refuses
  EXPECT_TRUE(rule.host_ok());
  // The setter is looser than parse() but still has limits: an underscore passes, a blank inside
  // the name does not.
  rule.set_host("bad host");
  EXPECT_FALSE(rule.host_ok());
  // Clearing the field brings the default host back, so the rule recovers from the refused name
  // before it.
  rule.set_host("");
  EXPECT_EQ(rule.host(), base::string_t("localhost"));
  EXPECT_TRUE(rule.host_ok());
  // Typed through the setter, 0 is refused as a destination port, although parse() takes it from
  // "22@host:0".
  rule.set_dest_port_text("0");
  EXPECT_FALSE(rule.dest_port_ok());
  rule.set_listen_port_text("99999");
  EXPECT_FALSE(rule.listen_port_ok());
  EXPECT_EQ(rule.listen_port(), 8080);  // kept: the text was out of range
  EXPECT_EQ(tcp_tunnel_rule_t::parse(2, "1@h:2").log_text(), base::string_t("-fht 1 -> h:2 alias"));
  EXPECT_EQ(tcp_tunnel_rule_t::parse(0, "1@h:2").log_text(),
            base::string_t("-fht 1 -> h:2 global"));
  // The listening text is shown as it was given, even when it is no number, so the log tells which
  // stored piece was bad.
  EXPECT_EQ(tcp_tunnel_rule_t::parse(9, "x").log_text(),
            base::string_t("---- x -> localhost: unknown"));
}

TEST(tcp_tunnel_rules, loads_alias_then_id_key_skipping_empty_pieces) {
  user_settings_t settings;
  // The alias key gives rule 0 and the id key rules 1 and 2. The commas leave empty pieces in both
  // texts, and none of these becomes a rule.
  settings.put(fwd_alias_key, "1@a:10,");
  settings.put(fwd_id_key, ",,2@b:20,3@c:30,");
  tcp_tunnel_rules_t rules(settings.provider, 0, 77, "pal@example.org");
  // Fatal on purpose: the checks below index the rules and make no sense with another count.
  ASSERT_EQ(rules.rule_count(), 3u);
  EXPECT_EQ(rules.rule(0).kind(), tcp_tunnel_rule_t::kind_alias);
  EXPECT_EQ(rules.rule(0).host(), base::string_t("a"));
  EXPECT_EQ(rules.rule(1).kind(), tcp_tunnel_rule_t::kind_client_id);
  EXPECT_EQ(rules.rule(2).listen_port(), 3);
  EXPECT_FALSE(rules.has_errors());
  EXPECT_EQ(rules.alias_key(), base::string_t(fwd_alias_key));
  EXPECT_EQ(rules.id_key(), base::string_t(fwd_id_key));
  // Indexes run from 0 to 2 here, so 3, the count itself, is the first one that must throw, for
  // reading and for erasing alike.
  EXPECT_THROW(rules.rule(3), base::invalid_argument_exception_t);
  EXPECT_THROW(rules.erase_rule(3), base::invalid_argument_exception_t);

  // Backward keys are their own; no alias means no alias key.
  settings.put("tq.session.tcp_tunneling.bwd.local.77", "9@z:90,");
  tcp_tunnel_rules_t backward(settings.provider, 1, 77, "");
  EXPECT_TRUE(backward.alias_key().empty());
  ASSERT_EQ(backward.rule_count(), 1u);
  EXPECT_EQ(backward.rule(0).host(), base::string_t("z"));
  // With id 0 and no alias there is nobody to load rules for, and the rules stored for 77 must not
  // show up.
  tcp_tunnel_rules_t nobody(settings.provider, 0, 0, "");
  EXPECT_EQ(nobody.rule_count(), 0u);
}

TEST(tcp_tunnel_rules, an_alias_spelling_the_id_is_the_id) {
  user_settings_t settings;
  settings.put(fwd_id_key, "1@a:10,");
  // Alias "77" and id 77 would give the same key twice. Loading both would turn the one stored
  // rule into two, so the alias key has to stay empty.
  tcp_tunnel_rules_t rules(settings.provider, 0, 77, "77");
  EXPECT_TRUE(rules.alias_key().empty());
  ASSERT_EQ(rules.rule_count(), 1u);
  EXPECT_FALSE(rules.has_errors());
  // Saving must leave the rule in place too: were the alias rules, of which there are none,
  // written under the same key, they could replace the id's rule. The fresh load below would then
  // find nothing.
  rules.save(settings.provider);
  EXPECT_EQ(tcp_tunnel_rules_t(settings.provider, 0, 77, "77").rule_count(), 1u);
}

TEST(tcp_tunnel_rules, validation_flags) {
  struct case_t {
    const char* stored;
    bool errors, incomplete, duplicates;
    const char* conflicts;  // one letter per rule
  };
  // A clash is the same listening port with different destinations. An exact repeat such as
  // "1@a:1,1@a:1," is accepted, but another host, another destination port or just another letter
  // case ("a" and "A") marks both rules. Listening port 0 makes a rule incomplete, not a
  // duplicate. In each row errors is set when either of the other two flags is.
  const case_t cases[] = {
      {"1@a:1,2@b:2,", false, false, false, "--"},
      {"1@a:1,1@a:1,", false, false, false, "--"},
      {"1@a:1,1@b:1,", true, false, true, "cc"},
      {"1@a:1,1@a:2,", true, false, true, "cc"},
      {"1@a:1,1@A:1,", true, false, true, "cc"},
      {"1@a:1,0@b:1,", true, true, false, "--"},
      {"1@a:1,1@b:1,1@c:1,", true, false, true, "ccc"},
      // the last clashes with the first, which is then out of the
      // comparison, so the middle rule stays clear
      {"1@a:1,1@b:1,1@b:1,", true, false, true, "c-c"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.stored);
    user_settings_t settings;
    settings.put(fwd_id_key, c.stored);
    tcp_tunnel_rules_t rules(settings.provider, 0, 77, "");
    EXPECT_EQ(rules.has_errors(), c.errors);
    EXPECT_EQ(rules.has_incomplete(), c.incomplete);
    EXPECT_EQ(rules.has_duplicates(), c.duplicates);
    // One letter per rule in load order, so the comparison checks the number of rules along with
    // their marks; a repeated rule keeps its own place.
    std::string conflicts;
    for (const auto& rule : rules.rules()) conflicts += rule.conflict() ? 'c' : '-';
    EXPECT_EQ(conflicts, c.conflicts);
  }
}

TEST(tcp_tunnel_rules, edits_revalidate_and_blank_rules_are_fine) {
  user_settings_t settings;
  settings.put(fwd_id_key, "1@a:1,1@b:1,");
  tcp_tunnel_rules_t rules(settings.provider, 0, 77, "");
  EXPECT_TRUE(rules.has_duplicates());
  // The clash had marked both rules. Taking one away must clear the mark on the one that stays, so
  // the marks have to be worked out again after an erase.
  rules.erase_rule(1);
  EXPECT_FALSE(rules.has_errors());
  EXPECT_FALSE(rules.rule(0).conflict());
  // A blank rule is what the editor shows before anything is typed, and it must not count as an
  // error or as incomplete.
  rules.append_rule(tcp_tunnel_rule_t::new_rule(1));
  EXPECT_FALSE(rules.has_errors());
  // One port without the other is the state between blank and valid, and this one is reported as
  // incomplete.
  tcp_tunnel_rule_t half = tcp_tunnel_rule_t::new_rule(1);
  half.set_listen_port_text("5");
  rules.append_rule(half);
  EXPECT_TRUE(rules.has_incomplete());
}

TEST(tcp_tunnel_rules, save_writes_each_kind_to_its_key) {
  user_settings_t settings;
  settings.put(fwd_alias_key, "1@a:10,");
  // The underscore makes the second destination unreadable, but its listening port 5 is kept, so
  // the rule is loaded and written again in a changed form.
  settings.put(fwd_id_key, "2@b:20,5@bad_host:1,");
  tcp_tunnel_rules_t rules(settings.provider, 0, 77, "pal@example.org");
  rules.append_rule(tcp_tunnel_rule_t::new_rule(1));  // blank: not written
  rules.save(settings.provider);
  EXPECT_EQ(settings.value(fwd_alias_key), base::string_t("1@a:10,"));
  // The unparsable destination comes back as localhost without a port.
  EXPECT_EQ(settings.value(fwd_id_key), base::string_t("2@b:20,5@localhost:,"));

  // The editor's replacement: every rule of kind 2 clears the id key.
  rules.erase_rule(2);
  // The rules were alias 1, id 2, id 5 and the blank one. Erasing index 2 and then index 1 works
  // from the back, so the first erase does not shift the second target; the alias rule and the
  // blank one stay.
  rules.erase_rule(1);
  tcp_tunnel_rule_t added = tcp_tunnel_rule_t::new_rule(2);
  added.set_listen_port_text("7");
  added.set_dest_port_text("70");
  rules.append_rule(added);
  rules.save(settings.provider);
  // No host was set on the added rule, so it is saved with the default localhost, after the alias
  // rule that was there before.
  EXPECT_EQ(settings.value(fwd_alias_key), base::string_t("1@a:10,7@localhost:70,"));
  EXPECT_EQ(settings.value(fwd_id_key), base::string_t(""));
}

TEST(tcp_tunnel_rules, map_takes_valid_rules_only) {
  user_settings_t settings;
  // Of the three pieces the second has no usable listening port and the third repeats the first,
  // which leaves one entry in the map for port 8080.
  settings.put(fwd_id_key, "8080@web:80,0@x:1,8080@web:80,");
  settings.put("tq.session.tcp_tunneling.bwd.local.77", "22@-x:1,");
  const tcp_tunnel_rules_t forward(settings.provider, 0, 77, "");
  const tcp_tunnel_rules_t backward(settings.provider, 1, 77, "");
  const tcp_tunnel_map_t map = make_tcp_tunnel_map(forward, backward);
  EXPECT_EQ(map.forward.size(), 1u);
  EXPECT_EQ(map.forward_destination(8080), (tcp_tunnel_dest_t{"web", 80}));
  EXPECT_TRUE(map.forward_active());
  // Enabled and active are different things: the sole backward rule has a host that is refused, so
  // that direction has nothing to serve, yet its enabled flag below stays true.
  EXPECT_FALSE(map.backward_active());
  EXPECT_TRUE(map.forward_enabled && map.backward_enabled);
}

TEST(startup_script_settings, keys_and_fallbacks) {
  const char* alias_enabled = "tq.session.tcp_tunneling.script.pal.enabled";
  const char* id_enabled = "tq.session.tcp_tunneling.script.77.enabled";
  struct case_t {
    const char* alias_enabled;  // nullptr: missing
    const char* id_enabled;
    bool enabled;
    const char* script;  // which keys the text comes from
  };
  // A readable alias flag picks the alias keys for the text, even when it says no: "0" with "t"
  // still loads the alias script. The script is enabled when either flag says yes, which is why
  // that row expects true. "maybe" is no boolean and counts like a missing key, so the id keys are
  // used.
  const case_t cases[] = {
      {"true", "false", true, "alias"}, {"0", "t", true, "alias"},  {"#1", nullptr, true, "alias"},
      {"maybe", "f", false, "id"},      {nullptr, "1", true, "id"}, {nullptr, nullptr, false, "id"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.alias_enabled ? c.alias_enabled : "-") << " "
                                    << (c.id_enabled ? c.id_enabled : "-"));
    user_settings_t settings;
    if (c.alias_enabled) settings.put(alias_enabled, c.alias_enabled);
    if (c.id_enabled) settings.put(id_enabled, c.id_enabled);
    settings.put("tq.session.tcp_tunneling.script.pal.script", "YWxpYXM=");  // "alias"
    settings.put("tq.session.tcp_tunneling.script.pal.in_terminal", "true");
    settings.put("tq.session.tcp_tunneling.script.77.script", "aWQ=");  // "id"
    // Not a boolean, so in_terminal must come out false whenever the id keys are the ones used.
    settings.put("tq.session.tcp_tunneling.script.77.in_terminal", "nonsense");
    const startup_script_config_t script = load_startup_script(settings.provider, 77, "pal");
    EXPECT_EQ(script.enabled, c.enabled);
    EXPECT_EQ(script.script, base::string_t(c.script));
    EXPECT_EQ(script.in_terminal, std::string(c.script) == "alias");
    EXPECT_EQ(script.peer_id, 77u);
    EXPECT_FALSE(script.run_in_service());
  }
}

TEST(startup_script_settings, save_and_load_back) {
  user_settings_t settings;
  startup_script_config_t script;
  script.enabled = true;
  // The character outside ASCII makes the encoding matter: the text is stored as base64 of its
  // UTF-8 bytes and has to come back equal.
  script.script = "echo ü > /tmp/x";
  script.in_terminal = true;
  script.peer_id = 77;
  save_startup_script(settings.provider, script);
  EXPECT_EQ(settings.value("tq.session.tcp_tunneling.script.77.enabled"), base::string_t("true"));
  EXPECT_EQ(settings.value("tq.session.tcp_tunneling.script.77.script"),
            base::base64_encode(script.script, base::string_t::utf8, false));
  const startup_script_config_t back = load_startup_script(settings.provider, 77, "");
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.script, script.script);
  EXPECT_TRUE(back.in_terminal);

  // With an alias set, the save goes to the alias keys and leaves the id keys of the first save
  // untouched.
  script.alias = "pal";
  script.enabled = false;
  save_startup_script(settings.provider, script);
  EXPECT_EQ(settings.value("tq.session.tcp_tunneling.script.pal.enabled"), base::string_t("false"));
  // The alias says no, the id key still says yes.
  EXPECT_TRUE(load_startup_script(settings.provider, 77, "pal").enabled);
}

}  // namespace
}  // namespace app
