#pragma once
// Writing a request text to a byte stream and reading an HTTP response head
// and body from it, with limits that bound what a proxy can make us hold.
// The head is read one byte at a time so that no byte behind it (the first
// tunnelled byte) is taken from the stream.

#include <cstdint>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/net/http_head.h"
#include "base/strings/string.h"
#include "net/stream.h"

namespace tqnet {

constexpr std::uint32_t http_head_limit = 8192;
constexpr std::uint32_t http_body_limit = 1048576;
constexpr std::uint32_t http_chunk_line_limit = 256;

// The UTF-8 bytes of the text, with write_all and no time-out.
result_t http_write_text(stream_t& stream, const base::string_t& text);
// Up to the empty line; more than `limit` bytes is result_limit_exceeded,
// an unparsable head result_protocol_error.
result_t http_read_head(stream_t& stream, base::http_response_t& response, std::uint32_t limit);
// Chunked, or by content length (at most `limit`); a content length that is
// no number is a protocol error, neither header result_not_supported.
result_t http_read_body(stream_t& stream, const base::http_response_t& response,
                        base::auto_blob_t& body, std::uint32_t limit);
// Chunk sizes of at most 8 hex digits; the trailer up to the empty line.
result_t http_read_chunked_body(stream_t& stream, base::auto_blob_t& body, std::uint32_t limit);

}  // namespace tqnet
