#pragma once
// The records the plug-in host's interfaces carry, each a versioned record:
// a reader takes the fields the writer's count announces, keeps the others
// at their defaults and skips fields it does not know by the recorded size.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "rpc/streams/stream.h"

namespace spine {

// The layout value of a navigation target, a dialog or a chat widget.
using layout_t = std::uint64_t;

struct recent_session_t {
  std::uint64_t number = 0;
  base::string_t text;
  bool flag = false;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const recent_session_t&, const recent_session_t&) = default;
};

struct version_t {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const version_t&, const version_t&) = default;
};

struct meeting_join_params_t {
  base::string_t text_1;
  base::string_t text_2;
  std::uint32_t value = 0;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const meeting_join_params_t&, const meeting_join_params_t&) = default;
};

struct meeting_create_params_t {
  base::string_t text_1;
  base::string_t text_2;
  base::string_t text_3;
  std::uint32_t value = 0;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const meeting_create_params_t&, const meeting_create_params_t&) = default;
};

struct chat_channel_t {
  std::uint64_t id = 0;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const chat_channel_t&, const chat_channel_t&) = default;
};

struct chat_create_channel_params_t {
  base::string_t name;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const chat_create_channel_params_t&,
                         const chat_create_channel_params_t&) = default;
};

struct chat_join_channel_params_t {
  chat_channel_t channel;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const chat_join_channel_params_t&,
                         const chat_join_channel_params_t&) = default;
};

struct chat_server_settings_t {
  std::uint32_t setting_1 = 0;
  std::uint32_t setting_2 = 0;
  std::uint32_t setting_3 = 0;
  std::uint32_t setting_4 = 0;
  std::uint32_t setting_5 = 0;
  std::uint32_t setting_6 = 0;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const chat_server_settings_t&, const chat_server_settings_t&) = default;
};

struct chat_server_role_t {
  std::uint64_t id = 0;
  std::uint32_t role = 0;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const chat_server_role_t&, const chat_server_role_t&) = default;
};

struct user_info_pair_t {
  base::string_t text_1;
  base::string_t text_2;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const user_info_pair_t&, const user_info_pair_t&) = default;
};

struct user_info_t {
  std::uint64_t number = 0;
  base::string_t text_1;
  base::string_t text_2;
  base::auto_blob_t data;
  user_info_pair_t pair;
  std::int32_t value = 0;
  base::string_t text_3;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
  friend bool operator==(const user_info_t&, const user_info_t&) = default;
};

}  // namespace spine
