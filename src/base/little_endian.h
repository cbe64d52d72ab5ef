// Integers in files are little-endian whatever the machine: they are put
// and got byte by byte.
#ifndef ZEB_BASE_LITTLE_ENDIAN_H_
#define ZEB_BASE_LITTLE_ENDIAN_H_

#include <cstddef>
#include <cstdint>

namespace zeb {

template <typename Unsigned>
void PutLittleEndian(std::uint8_t* out, Unsigned value) {
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <typename Unsigned>
Unsigned GetLittleEndian(const std::uint8_t* in) {
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) value = static_cast<Unsigned>(value | (static_cast<Unsigned>(in[i]) << (8 * i)));
  return value;
}

}  // namespace zeb

#endif  // ZEB_BASE_LITTLE_ENDIAN_H_
