// The account service's replies 0x3f as the relay sends them, and the login
// steps and business texts as another process sends them. The first byte
// picks the reader. A reply that reads must read again, whole, from its own
// image (the body its kind and result have, the detail list tidied), with
// the same header. Texts are not compared: one that ends in a NUL byte
// loses it on every read.

#include "account/request_client.h"
#include "account/request_packets.h"
#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"

namespace {

base::byte_buffer_t image_of(const tqnet::account_reply_packet_t& reply) {
  base::byte_buffer_t bytes;
  base::prot::data_writer_be_t writer(bytes);
  reply.write_image(writer);
  return bytes;
}

void reply(const uint8_t* data, size_t size) {
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  base::auto_acquire_t<tqnet::account_reply_packet_t> first;
  try {
    first =
        base::auto_acquire_t<tqnet::account_reply_packet_t>(new tqnet::account_reply_packet_t(in));
  } catch (const base::prot::invalid_revision_t&) {
    return;
  }
  if (in.failed()) return;
  const base::byte_buffer_t image = image_of(*first);
  base::prot::data_reader_be_t again(image);
  base::auto_acquire_t<tqnet::account_reply_packet_t> second(
      new tqnet::account_reply_packet_t(again));
  FUZZ_CHECK(!again.failed());
  FUZZ_CHECK(again.remaining() == 0);
  FUZZ_CHECK(second->request_id == first->request_id && second->kind == first->kind);
  FUZZ_CHECK(second->result == first->result && second->flags == first->flags);
}

void steps(const uint8_t* data, size_t size) {
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  for (int i = 0; i < 8 && !in.failed() && in.remaining() > 0; ++i) {
    tqnet::account_login_step_t step;
    step.read(in);
  }
  tqnet::account_form_t form;
  form.read(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  if (data[0] % 2 == 0)
    reply(data + 1, size - 1);
  else
    steps(data + 1, size - 1);
  return 0;
}
