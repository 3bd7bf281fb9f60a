// Shared by the fuzz targets that turn their input into calls: a reader of bytes, words and
// edge values, and a check that stops the run where an invariant breaks.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace vorane::fuzzing {

inline void check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  // Past the end every read gives 0.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t word() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
    return v;
  }
  // An edge value for a coordinate or size of a plane `side` long, or a raw word.
  std::int32_t value(std::int32_t side) {
    switch (byte() % 10) {
      case 0: return 0;
      case 1: return -1;
      case 2: return 1;
      case 3: return INT_MIN;
      case 4: return INT_MAX;
      case 5: return side;
      case 6: return side - 1;
      case 7: return static_cast<std::int8_t>(byte());
      case 8: return static_cast<std::int32_t>(byte() % 64) - 8;
      default: return static_cast<std::int32_t>(word());
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace vorane::fuzzing
