#pragma once
// What every fuzz target shares: the fuzzer's bytes read as a script, and the oracle's way of
// failing loudly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/byte_string.h"

namespace ethconf::fuzz {

// Reads the input front to back; once it is used up every read yields zeros or nothing, so a
// script simply ends.
class TFuzzInput {
 public:
  explicit TFuzzInput(ByteView data) : m_data(data) {}

  bool Empty() const { return m_pos >= m_data.size(); }
  std::size_t Left() const { return m_data.size() - std::min(m_pos, m_data.size()); }

  std::uint8_t Byte() { return Empty() ? 0 : m_data[m_pos++]; }

  // A number from 0 to max, taken from one byte.
  std::size_t Pick(std::size_t max) { return max == 0 ? 0 : Byte() % (max + 1); }

  bool Flag() { return (Byte() & 1U) != 0; }

  // Up to count bytes, fewer when the input ends first.
  ByteView Bytes(std::size_t count) {
    const std::size_t n = std::min(count, Left());
    const ByteView piece = m_data.subspan(m_pos, n);
    m_pos += n;
    return piece;
  }

  // Everything not read yet.
  ByteView Rest() { return Bytes(Left()); }

  std::string Text(std::size_t count) {
    const ByteView bytes = Bytes(count);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  ByteView m_data;
  std::size_t m_pos = 0;
};

// The oracle's verdict: a broken rule is a crash, which libFuzzer keeps as an artifact.
inline void Check(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "broken rule: %s\n", rule);
    std::abort();
  }
}

}  // namespace ethconf::fuzz
