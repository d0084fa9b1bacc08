#pragma once
// Account requests of a role process's account client (0x64) and the
// account adapter's answers (0x65). Unlike the other packets of the role
// link both write and check their revision byte (0).

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/records/record_io.h"
#include "protocol/records/string_map.h"
#include "protocol/session/field_helpers.h"

namespace account {

// The form of a new account. Holds a password: wiped when destroyed.
struct account_form_t {
  base::string_t email;
  base::string_t password;
  base::string_t first_name;
  base::string_t surname;

  ~account_form_t() { password.wipe(); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(email).str(password).str(first_name).str(surname);
  }
};

// A further login step offered to the user. The fourth text stays in
// memory only.
struct login_entry_t {
  std::uint8_t type = 0;
  base::string_t first_text;
  base::string_t second_text;
  base::string_t third_text;
  base::string_t fourth_text;
  base::auto_blob_t first_buffer;
  base::auto_blob_t second_buffer;

  template <class io_t>
  void fields(io_t& io) {
    io.u8(type);
    if (type == 1) io.str(second_text).str(third_text);
    if (type == 2) io.str(first_text);
    if (type == 3) io.buf(first_buffer).buf(second_buffer);
  }
};

}  // namespace account

namespace app {

// 0x64: a request to the account adapter. The texts of the login, register
// and reset-password kinds hold passwords: all texts are wiped when the
// packet is destroyed.
class account_request_packet_t : public tqnet::fields_packet_t<account_request_packet_t, 0x6400> {
 public:
  enum kind_t : std::uint8_t {
    kind_text_value = 1,
    kind_one_text = 2,
    kind_login = 3,
    kind_logout = 4,
    kind_register = 5,
    kind_cancel = 7,
    kind_reset_password = 8,
    kind_buffer_texts = 10,
    kind_refresh_token = 12,
    kind_text = 13,
  };
  // Register flags with which the account form travels.
  static constexpr std::uint64_t form_flags = 0x3c;

  explicit account_request_packet_t(std::uint8_t kind = 0) : kind(kind) {}
  explicit account_request_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }
  ~account_request_packet_t() override;

  template <class io_t>
  void fields(io_t& io);

  std::uint8_t kind = 0;
  std::uint32_t value = 0;
  // The account token: never logged.
  base::auto_blob_t token;
  // Texts in the order of the kind's fields (up to five).
  base::string_t texts[5];
  bool option = false;
  std::uint64_t flags = 0;         // kind 5
  std::uint64_t value64 = 0;       // kind 1
  base::string_t text;             // kind 5, after the flags
  account::account_form_t form;    // kind 5 with a form flag
  std::uint32_t second_value = 0;  // kind 5
  string_map_t text_map;           // kind 5
  base::auto_blob_t buffer;        // kind 10
};

using account_request_ref_t = base::auto_acquire_t<account_request_packet_t>;

// 0x65: the account adapter's answer, with the request it answers when it
// keeps one.
class account_packet_65_t : public tqnet::fields_packet_t<account_packet_65_t, 0x6500> {
 public:
  static constexpr std::uint32_t text_count = 7;

  explicit account_packet_65_t(std::uint8_t kind = 0) : kind(kind) {}
  explicit account_packet_65_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // The refresh falls due after 80 % of the token's lifetime.
  std::uint64_t refresh_after_ms() const { return std::uint64_t{lifetime} * 800; }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u8(kind);
    // The result as one u64: category high, code low.
    if constexpr (io_t::reading) {
      std::uint64_t packed = 0;
      io.u64(packed);
      result = result_t::from_category_code(static_cast<std::int32_t>(packed >> 32),
                                            static_cast<std::uint32_t>(packed));
    } else {
      std::uint64_t packed =
          (std::uint64_t{static_cast<std::uint32_t>(result.category)} << 32) | result.code;
      io.u64(packed);
    }
    io.u32(value).u64(account_id);
    for (base::string_t& t : texts) io.str(t);
    io.list32(entries);
    std::uint8_t has_request = request ? 1 : 0;
    io.u8(has_request);
    if (has_request) {
      if constexpr (io_t::reading) {
        if (!io.ok()) return;
        request = account_request_ref_t(new account_request_packet_t(io.reader()));
      } else {
        request->write_fields(io.writer());
      }
    }
    io.u8(state).buf(token).u32(lifetime).u8(flag).list32(bytes);
    io.list32(texts_a, str_item).list32(texts_b, str_item);
  }

  std::uint8_t kind = 0;
  result_t result;
  std::uint32_t value = 0;
  std::uint64_t account_id = 0;
  base::string_t texts[text_count];
  std::vector<account::login_entry_t> entries;
  account_request_ref_t request;
  std::uint8_t state = 0;
  // The account token: never logged.
  base::auto_blob_t token;
  std::uint32_t lifetime = 0;  // seconds
  std::uint8_t flag = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<base::string_t> texts_a;
  std::vector<base::string_t> texts_b;
};

template <class io_t>
void account_request_packet_t::fields(io_t& io) {
  io.revision(*this).u8(kind).u32(value).buf(token);
  switch (kind) {
    case kind_text_value:
      // The writer always adds the u64. Read it too (when there): inside an
      // answer more fields follow, which an unread u64 would shift.
      io.str(texts[0]);
      if (io.more()) io.u64(value64);
      break;
    case kind_one_text:
    case kind_text:
      io.str(texts[0]);
      break;
    case kind_login:
      for (base::string_t& t : texts) io.str(t);
      break;
    case kind_register:
      io.str(texts[0]).str(texts[1]).str(texts[2]).str(texts[3]);
      io.boolean(option).u64(flags).str(text);
      if (flags & form_flags) io.rec(form);
      io.u32(second_value);
      string_map_fields(io, text_map, duplicate_key_t::keep_last);
      break;
    case kind_reset_password:
      io.str(texts[0]).str(texts[1]);
      break;
    case kind_buffer_texts:
      io.buf(buffer).str(texts[0]).str(texts[1]);
      break;
    default:
      break;
  }
}

}  // namespace app
