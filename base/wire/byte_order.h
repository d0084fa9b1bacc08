#pragma once
// Fixed-width integers to and from bytes in a given order, byte by byte, so
// that neither the host order nor the alignment matters.

#include <cstdint>

namespace base::prot {

template <class T>
T load_le(const uint8_t* bytes) {
  T value = 0;
  for (unsigned i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | bytes[i]);
  return value;
}

template <class T>
T load_be(const uint8_t* bytes) {
  T value = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | bytes[i]);
  return value;
}

template <class T>
void store_le(uint8_t* bytes, T value) {
  for (unsigned i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <class T>
void store_be(uint8_t* bytes, T value) {
  for (unsigned i = 0; i < sizeof(T); ++i) {
    bytes[sizeof(T) - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace base::prot
