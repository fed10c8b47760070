// Metadata buffers and infos as plain little-endian words, so that tests share no layout with the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kv2::test {

using Words = std::vector<uint32_t>;

/// A last, partial word is filled with zeros.
inline Words wordsOf(std::span<const uint8_t> bytes) {
    Words words((bytes.size() + 3) / 4);
    if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

inline std::vector<uint8_t> bytesOf(const Words& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    if (!bytes.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

inline Words operator+(Words first, const Words& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace kv2::test
