#pragma once
#include "base/key_prefix.h"
