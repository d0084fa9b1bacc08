/*
 * Builds configuration packets in memory from literal tables. make_section turns rows into a
 * sorted section, sign_section hashes and signs the entries in the order they then have, and
 * make_packet gathers finished sections into a new packet whose result is success. Sign a section
 * before handing it to make_packet: the initializer list copies it, so a later signature would not
 * reach the packet.
 */
#pragma once
// Builders and signing for the tests of network configurations (included by
// tests only).

#include <openssl/evp.h>

#include <cstdint>
#include <initializer_list>

#include "base/crypto/digest.h"
#include "base/crypto/private_key.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/wire/config_packet.h"

namespace tqnet::test {

struct entry_spec_t {
  int16_t location_code;
  uint16_t priority;
  const char* key;
  const char* value;
};

inline config_section_t make_section(uint32_t id, std::initializer_list<entry_spec_t> entries,
                                     uint32_t state = 0, uint16_t substate = 0) {
  config_section_t section;
  section.id = id;
  section.state = state;
  section.substate = substate;
  for (const entry_spec_t& spec : entries) {
    config_entry_t entry;
    entry.location_code = spec.location_code;
    entry.priority = spec.priority;
    entry.key = spec.key;
    entry.value = spec.value;
    section.entries.append(entry);
  }
  // Tests may list rows in any order. The sort has to come before sign_section, which hashes the
  // entries as they are stored.
  config_packet_t::sort_entries(section.entries);
  return section;
}

// Signs the section as the relay does: an SHA-256 signature over the SHA-256
// of its keys and values in order.
inline void sign_section(config_section_t& section, const base::private_key_t& key) {
  base::digest_t content(base::digest_t::algorithm_sha256);
  for (const config_entry_t& entry : section.entries) {
    content.update(entry.key.c_str(), entry.key.length());
    content.update(entry.value.c_str(), entry.value.length());
  }
  const base::auto_blob_t digest = content.final();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  size_t length = 0;
  base::auto_blob_t signature;
  if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key.pkey()) == 1 &&
      EVP_DigestSignUpdate(context, digest.data(), digest.size()) == 1 &&
      EVP_DigestSignFinal(context, nullptr, &length) == 1) {
    // The call with a null buffer gave only an upper bound. The second call writes the signature
    // and its real length, which can be shorter for some key types, hence the truncate.
    signature = base::auto_blob_t(static_cast<uint32_t>(length));
    if (EVP_DigestSignFinal(context, signature.data(), &length) == 1) {
      signature.truncate(static_cast<uint32_t>(length));
    } else {
      // Drops the allocated buffer, so a failure here ends with the same default blob as a failure
      // in an earlier step.
      signature = base::auto_blob_t();
    }
  }
  EVP_MD_CTX_free(context);
  section.flags |= config_section_t::flag_signed;
  section.scheme = 1;
  section.digest_algorithm = 0;
  section.signature = signature;
}

inline config_packet_ref_t make_packet(std::initializer_list<config_section_t> sections) {
  config_packet_ref_t packet(new config_packet_t());
  packet->result = result_t::from_tqnet_code(tqnet_success);
  for (const config_section_t& section : sections) packet->sections.append(section);
  return packet;
}

}  // namespace tqnet::test
