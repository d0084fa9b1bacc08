#pragma once
// The light text tools around string_t: views, buffers for system calls,
// tokenizers, splitting and joining, and conversions to numbers.

#include "base/text_buffer.h"
#include "base/text_number.h"
#include "base/text_split.h"
#include "base/text_tokenizer.h"
#include "base/text_view.h"
