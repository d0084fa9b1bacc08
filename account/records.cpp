/*
 * Turns the account records into versioned streams and back. Each writer announces its number of
 * fields and emits them in a fixed order; the matching reader walks the same order and stops where
 * the announced count ends. A new field therefore has to go at the end, with the number raised on
 * both sides, because a change of order would put values into the wrong fields. Fields past the
 * count keep what they held before the read.
 */
#include "account/records.h"

#include "rpc/kit/wire.h"
#include "rpc/streams/versioned.h"

namespace account {

void login_result_t::write(quiver::i_stream_writer_t& out) const {
  quiver::write_versioned(out, 4, [&] {
    out.write_blob(token);
    out.write_string(account_name);
    out.write_string(first_name);
    out.write_string(surname);
  });
}

void login_result_t::read(quiver::i_stream_reader_t& in) {
  quiver::read_versioned(in, 4, [&](std::uint32_t count) {
    in.read_blob(token);
    if (count >= 2) in.read_string(account_name);
    if (count >= 3) in.read_string(first_name);
    if (count >= 4) in.read_string(surname);
  });
}

void login_info_t::write(quiver::i_stream_writer_t& out) const {
  quiver::write_versioned(out, 4, [&] {
    out.write_u8(state);
    out.write_string(account_name);
    out.write_string(first_name);
    out.write_string(surname);
  });
}

void login_info_t::read(quiver::i_stream_reader_t& in) {
  quiver::read_versioned(in, 4, [&](std::uint32_t count) {
    state = in.read_u8();
    if (count >= 2) in.read_string(account_name);
    if (count >= 3) in.read_string(first_name);
    if (count >= 4) in.read_string(surname);
  });
}

void write_account_info(const account_info_t& info, quiver::i_stream_writer_t& out) {
  quiver::write_versioned(out, 10, [&] {
    out.write_u8(info.state);
    out.write_u64(info.flags);
    out.write_string(info.account_name);
    out.write_string(info.first_name);
    out.write_string(info.surname);
    out.write_blob(info.token);
    out.write_string(info.organization);
    out.write_string(info.reserved_text);
    out.write_string(info.detail_text);
    quiver::wire_for<std::vector<base::string_t>>::write(out, info.detail_list);
  });
}

void read_account_info(account_info_t& info, quiver::i_stream_reader_t& in) {
  quiver::read_versioned(in, 10, [&](std::uint32_t count) {
    info.state = in.read_u8();
    if (count < 2) return;
    info.flags = in.read_u64();
    base::string_t* texts[] = {&info.account_name, &info.first_name, &info.surname};
    // Field k goes to texts[k - 3], so field 3 is the account name. With a count of 4, the account
    // name and first name are read, and the return at k = 5 leaves the surname and all later
    // fields untouched.
    for (std::uint32_t k = 3; k <= 5; ++k) {
      if (count < k) return;
      in.read_string(*texts[k - 3]);
    }
    if (count < 6) return;
    in.read_blob(info.token);
    base::string_t* more[] = {&info.organization, &info.reserved_text, &info.detail_text};
    for (std::uint32_t k = 7; k <= 9; ++k) {
      if (count < k) return;
      in.read_string(*more[k - 7]);
    }
    if (count >= 10) quiver::wire_for<std::vector<base::string_t>>::read(in, info.detail_list);
  });
}

}  // namespace account
