#pragma once
// Builds DNS answers for the resolver tests and the loopback responder.

#include <cstdint>
#include <string>
#include <vector>

namespace tqnet::test {

using bytes_t = std::vector<std::uint8_t>;

inline void put16(bytes_t& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_name(bytes_t& out, const std::string& dotted) {
  std::size_t start = 0;
  while (start < dotted.size()) {
    std::size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    out.push_back(static_cast<std::uint8_t>(dot - start));
    out.insert(out.end(), dotted.begin() + static_cast<long>(start),
               dotted.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  out.push_back(0);
}

struct dns_record_t {
  std::uint16_t type;
  std::uint16_t klass;
  bytes_t data;
  bool name_pointer = true;  // the name as a pointer to the question
};

// A response to the query with `id` for `name`/`type`.
inline bytes_t dns_answer(std::uint16_t id, const std::string& name, std::uint16_t type,
                          const std::vector<dns_record_t>& records, std::uint16_t flags = 0x8180,
                          std::uint16_t questions = 1) {
  bytes_t out;
  put16(out, id);
  put16(out, flags);
  put16(out, questions);
  put16(out, static_cast<std::uint16_t>(records.size()));
  put16(out, 0);
  put16(out, 0);
  for (std::uint16_t q = 0; q < questions; ++q) {
    put_name(out, name);
    put16(out, type);
    put16(out, 1);
  }
  for (const dns_record_t& r : records) {
    if (r.name_pointer) {
      out.push_back(0xC0);
      out.push_back(12);
    } else {
      put_name(out, name);
    }
    put16(out, r.type);
    put16(out, r.klass);
    put16(out, 0);
    put16(out, 60);
    put16(out, static_cast<std::uint16_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

}  // namespace tqnet::test
