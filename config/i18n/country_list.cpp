#include "config/i18n/country_list.h"

#include <algorithm>

namespace app {

namespace {

// Andorra belongs between American Samoa and Angola.
constexpr const char* codes[country_count] = {
    "AF", "AX", "AL", "DZ", "AS", "AD", "AO", "AI", "AQ", "AG", "AR", "AM", "AW", "AU", "AT", "AZ",
    "BS", "BH", "BD", "BB", "BY", "BE", "BZ", "BJ", "BM", "BT", "BO", "BA", "BW", "BV", "BR", "IO",
    "VG", "BN", "BG", "BF", "BI", "KH", "CM", "CA", "CV", "BQ", "KY", "CF", "TD", "CL", "CN", "CX",
    "CC", "CO", "KM", "CG", "CD", "CK", "CR", "CI", "HR", "CU", "CW", "CY", "CZ", "DK", "DJ", "DM",
    "DO", "EC", "EG", "SV", "GQ", "ER", "EE", "ET", "FK", "FO", "FJ", "FI", "FR", "GF", "PF", "TF",
    "GA", "GM", "GE", "DE", "GH", "GI", "GR", "GL", "GD", "GP", "GU", "GT", "GG", "GN", "GW", "GY",
    "HT", "HM", "HN", "HK", "HU", "IS", "IN", "ID", "IR", "IQ", "IE", "IM", "IL", "IT", "JM", "JP",
    "JE", "JO", "KZ", "KE", "KI", "KW", "KG", "LA", "LV", "LB", "LS", "LR", "LY", "LI", "LT", "LU",
    "MO", "MK", "MG", "MW", "MY", "MV", "ML", "MT", "MH", "MQ", "MR", "MU", "YT", "MX", "FM", "MD",
    "MC", "MN", "ME", "MS", "MA", "MZ", "MM", "NA", "NR", "NP", "NL", "NC", "NZ", "NI", "NE", "NG",
    "NU", "NF", "MP", "KP", "NO", "OM", "PK", "PW", "PS", "PA", "PG", "PY", "PE", "PH", "PN", "PL",
    "PT", "PR", "QA", "RE", "RO", "RU", "RW", "WS", "SM", "ST", "SA", "SN", "RS", "SC", "SL", "SG",
    "SX", "SK", "SI", "SB", "SO", "ZA", "GS", "KR", "SS", "ES", "LK", "BL", "SH", "KN", "LC", "MF",
    "PM", "VC", "SD", "SR", "SJ", "SZ", "SE", "CH", "SY", "TW", "TJ", "TZ", "TH", "TL", "TG", "TK",
    "TO", "TT", "TN", "TR", "TM", "TC", "TV", "UM", "VI", "UG", "UA", "AE", "GB", "US", "UY", "UZ",
    "VU", "VA", "VE", "VN", "WF", "EH", "YE", "ZM", "ZW",
};

constexpr uint32_t initial_capacity = 5;

}  // namespace

const char* const* builtin_country_codes() { return codes; }

country_list_t build_country_list(i_ui_texts_t& texts) {
  country_list_t list;
  list.set_capacity(initial_capacity);
  for (const char* code : codes) {
    // Plain ASCII lowering: a locale's rules (Turkish "I") must not change the key.
    char key[] = "tq.country.xx";
    key[sizeof(key) - 3] = static_cast<char>(code[0] - 'A' + 'a');
    key[sizeof(key) - 2] = static_cast<char>(code[1] - 'A' + 'a');
    list.append(country_t{code, texts.translate(key)});
  }
  // English keeps the built-in order.
  if (texts.language().find("en") != 0) {
    std::sort(list.begin(), list.end(),
              [](const country_t& a, const country_t& b) { return a.name.compare(b.name, 1) < 0; });
  }
  return list;
}

}  // namespace app
