#include "pluginhost/records.h"

#include "rpc/streams/versioned.h"

namespace spine {

using quiver::i_stream_reader_t;
using quiver::i_stream_writer_t;
using quiver::read_versioned;
using quiver::write_versioned;

void recent_session_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 3, [&] {
    out.write_u64(number);
    out.write_string(text);
    out.write_bool(flag);
  });
}

void recent_session_t::read(i_stream_reader_t& in) {
  read_versioned(in, 3, [&](std::uint32_t count) {
    number = in.read_u64();
    if (count >= 2) in.read_string(text);
    if (count >= 3) flag = in.read_bool();
  });
}

void version_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 3, [&] {
    out.write_u32(major);
    out.write_u32(minor);
    out.write_u32(patch);
  });
}

void version_t::read(i_stream_reader_t& in) {
  read_versioned(in, 3, [&](std::uint32_t count) {
    major = in.read_u32();
    if (count >= 2) minor = in.read_u32();
    if (count >= 3) patch = in.read_u32();
  });
}

void meeting_join_params_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 3, [&] {
    out.write_string(text_1);
    out.write_string(text_2);
    out.write_u32(value);
  });
}

void meeting_join_params_t::read(i_stream_reader_t& in) {
  read_versioned(in, 3, [&](std::uint32_t count) {
    in.read_string(text_1);
    if (count >= 2) in.read_string(text_2);
    if (count >= 3) value = in.read_u32();
  });
}

void meeting_create_params_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 4, [&] {
    out.write_string(text_1);
    out.write_string(text_2);
    out.write_string(text_3);
    out.write_u32(value);
  });
}

void meeting_create_params_t::read(i_stream_reader_t& in) {
  read_versioned(in, 4, [&](std::uint32_t count) {
    in.read_string(text_1);
    if (count >= 2) in.read_string(text_2);
    if (count >= 3) in.read_string(text_3);
    if (count >= 4) value = in.read_u32();
  });
}

void chat_channel_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 1, [&] { out.write_u64(id); });
}

void chat_channel_t::read(i_stream_reader_t& in) {
  read_versioned(in, 1, [&](std::uint32_t) { id = in.read_u64(); });
}

void chat_create_channel_params_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 1, [&] { out.write_string(name); });
}

void chat_create_channel_params_t::read(i_stream_reader_t& in) {
  read_versioned(in, 1, [&](std::uint32_t) { in.read_string(name); });
}

void chat_join_channel_params_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 1, [&] { channel.write(out); });
}

void chat_join_channel_params_t::read(i_stream_reader_t& in) {
  read_versioned(in, 1, [&](std::uint32_t) { channel.read(in); });
}

void chat_server_settings_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 6, [&] {
    for (const std::uint32_t v : {setting_1, setting_2, setting_3, setting_4, setting_5, setting_6})
      out.write_u32(v);
  });
}

void chat_server_settings_t::read(i_stream_reader_t& in) {
  read_versioned(in, 6, [&](std::uint32_t count) {
    std::uint32_t* fields[] = {&setting_1, &setting_2, &setting_3,
                               &setting_4, &setting_5, &setting_6};
    *fields[0] = in.read_u32();
    for (std::uint32_t k = 2; k <= 6 && count >= k; ++k) *fields[k - 1] = in.read_u32();
  });
}

void chat_server_role_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 2, [&] {
    out.write_u64(id);
    out.write_u32(role);
  });
}

void chat_server_role_t::read(i_stream_reader_t& in) {
  read_versioned(in, 2, [&](std::uint32_t count) {
    id = in.read_u64();
    if (count >= 2) role = in.read_u32();
  });
}

void user_info_pair_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 2, [&] {
    out.write_string(text_1);
    out.write_string(text_2);
  });
}

void user_info_pair_t::read(i_stream_reader_t& in) {
  read_versioned(in, 2, [&](std::uint32_t count) {
    in.read_string(text_1);
    if (count >= 2) in.read_string(text_2);
  });
}

void user_info_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 7, [&] {
    out.write_u64(number);
    out.write_string(text_1);
    out.write_string(text_2);
    out.write_blob(data);
    pair.write(out);
    out.write_i32(value);
    out.write_string(text_3);
  });
}

void user_info_t::read(i_stream_reader_t& in) {
  read_versioned(in, 7, [&](std::uint32_t count) {
    number = in.read_u64();
    if (count >= 2) in.read_string(text_1);
    if (count >= 3) in.read_string(text_2);
    if (count >= 4) in.read_blob(data);
    if (count >= 5) pair.read(in);
    if (count >= 6) value = in.read_i32();
    if (count >= 7) in.read_string(text_3);
  });
}

}  // namespace spine
