// SPDX-License-Identifier: Zlib
// Packed song-data streams written token by token for the unpacker's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace unkwz {

// Builds packed streams bit by bit, fetching a new control byte exactly when
// the first bit of a group of eight is needed, the way the unpacker reads.
// Checked against the hand-made worked example in unpack_test.cpp.
class StreamBuilder {
 public:
  explicit StreamBuilder(uint8_t first) { bytes_.push_back(first); }

  StreamBuilder &Bit(int bit) {
    if (left_ == 0) {
      control_at_ = bytes_.size();
      bytes_.push_back(0);
      left_ = 8;
    }
    --left_;
    if (bit) bytes_[control_at_] |= static_cast<uint8_t>(1 << left_);
    return *this;
  }
  StreamBuilder &Bits(std::initializer_list<int> bits) {
    for (int b : bits) Bit(b);
    return *this;
  }
  StreamBuilder &Byte(uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  // Value bits below the leading 1, most significant first, each followed
  // by 1 when more follow and 0 after the last.
  StreamBuilder &Gamma(uint64_t v) {
    int top = 63;
    while (!((v >> top) & 1)) --top;
    for (int i = top - 1; i >= 0; --i) Bit((v >> i) & 1).Bit(i > 0);
    return *this;
  }
  StreamBuilder &Literal(uint8_t b) { return Bit(0).Byte(b); }
  // A new-offset match: control bit 1, gamma g, data byte x; the length code
  // is added by the caller.
  StreamBuilder &NewOffset(uint32_t offset) { return Bit(1).Gamma((offset >> 8) + 3).Byte(offset & 0xFF); }
  StreamBuilder &PreviousDistance() { return Bit(1).Gamma(2); }
  // A length code: 1 to 3 in two bits, larger values as 0, 0 and gamma(n - 2).
  StreamBuilder &LengthCode(uint64_t n) {
    if (n >= 1 && n <= 3) return Bit(static_cast<int>(n >> 1)).Bit(static_cast<int>(n & 1));
    return Bits({0, 0}).Gamma(n - 2);
  }

  const std::vector<uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t control_at_ = 0;
  int left_ = 0;
};

}  // namespace unkwz
