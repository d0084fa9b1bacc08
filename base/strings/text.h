#pragma once
// The light text tools around string_t: views, buffers for system calls,
// tokenizers, splitting and joining, and conversions to numbers.

#include "base/strings/string_ref.h"
#include "base/strings/text_buffer.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"
#include "base/strings/text_tokenizer.h"
