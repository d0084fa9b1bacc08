#include "channels/recording/recording_reader.h"

#include <cstring>
#include <vector>

namespace app {

recording_reader_t::recording_reader_t() : logger_("recording_reader") {}

bool recording_reader_t::read_exact(void* out, std::uint32_t n) {
  if (n > size_ - position_) {
    error_ = base::io_end_of_file;
    return false;
  }
  base::io_result_t error = base::io_ok;
  const std::uint32_t got = file_.read(out, n, &error);
  position_ += got;
  if (got == n) return true;
  error_ = error != base::io_ok ? error : base::io_end_of_file;
  return false;
}

std::int32_t recording_reader_t::open(const base::string_t& path) {
  error_ = base::io_ok;
  if (!file_.open(path, base::file_t::read_only, base::file_t::open_existing, 0, 0)) {
    return open_missing;
  }
  return read_header(path);
}

std::int32_t recording_reader_t::open_descriptor(int fd, const base::string_t& name) {
  error_ = base::io_ok;
  if (!file_.adopt(fd, name)) return open_missing;
  return read_header(name);
}

std::int32_t recording_reader_t::read_header(const base::string_t& path) {
  size_ = file_.size();
  position_ = 0;
  std::uint8_t prefix[recording_prefix_size];
  if (!read_exact(prefix, 8)) {
    logger_.error("%s: no recording header (%s)", path.c_str(), base::io_result_name(error_));
    return open_damaged;
  }
  if (std::memcmp(prefix, recording_magic, sizeof recording_magic) != 0) {
    logger_.error("%s is no recording", path.c_str());
    return open_invalid;
  }
  if (!read_exact(prefix + 8, 4)) return open_damaged;
  const std::uint32_t length = std::uint32_t{prefix[8]} << 24 | std::uint32_t{prefix[9]} << 16 |
                               std::uint32_t{prefix[10]} << 8 | prefix[11];
  if (length > max_header_length || length > size_ - position_) {
    logger_.error("%s: header of %u bytes does not fit", path.c_str(), length);
    return open_damaged;
  }
  std::vector<std::uint8_t> block(length);
  if (!read_exact(block.data(), length)) return open_damaged;
  if (parse_header_block(block.data(), length, header_) != header_ok) {
    logger_.error("%s: version %u with flags %llx is not supported", path.c_str(), header_.version,
                  static_cast<unsigned long long>(header_.flags));
    return open_invalid;
  }
  records_start_ = position_;
  logger_.info("%s: %llu ms, %s (%u) and %s (%u), version %u", path.c_str(),
               static_cast<unsigned long long>(header_.duration_ms), header_.identity1.text.c_str(),
               header_.identity1.value, header_.identity2.text.c_str(), header_.identity2.value,
               header_.version);
  return open_ready;
}

bool recording_reader_t::rewind() {
  if (!file_.seek_to(records_start_)) {
    error_ = file_.last_error();
    return false;
  }
  position_ = records_start_;
  return true;
}

std::int32_t recording_reader_t::next(base::auto_blob_t& packet, std::uint64_t& time_ms) {
  for (;;) {
    std::uint8_t length_bytes[2];
    if (!read_exact(length_bytes, 2)) return error_ == base::io_end_of_file ? next_end : next_error;
    const std::uint32_t head_length = std::uint32_t{length_bytes[0]} << 8 | length_bytes[1];
    if (head_length > max_record_head) {
      logger_.error("record head of %u bytes", head_length);
      return next_bad_head;
    }
    std::uint8_t head_bytes[max_record_head];
    if (!read_exact(head_bytes, head_length)) {
      return error_ == base::io_end_of_file ? next_end : next_error;
    }
    record_head_t head;
    if (!parse_record_head(head_bytes, head_length, head)) {
      logger_.error("record head that does not parse");
      return next_bad_head;
    }
    if (head.payload_length > max_record_payload) {
      logger_.error("record of %u bytes", head.payload_length);
      return next_too_long;
    }
    if (head.payload_length > size_ - position_) return next_end;
    if (head.direction() == 1) {
      if (!file_.seek(static_cast<std::int32_t>(head.payload_length), 1)) {
        error_ = file_.last_error();
        return next_error;
      }
      position_ += head.payload_length;
      continue;
    }
    base::auto_blob_t bytes(head.payload_length);
    if (head.payload_length != 0 && !read_exact(bytes.data(), head.payload_length)) {
      return error_ == base::io_end_of_file ? next_end : next_error;
    }
    packet = bytes;
    time_ms = head.time_ms;
    return next_record;
  }
}

}  // namespace app
