#include "C2Param.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

std::unique_ptr<C2Param> C2Param::MakeZeroed(Index index, size_t payloadSize) {
    if (payloadSize > UINT32_MAX - kHeaderSize) throw std::length_error("parameter too long");
    const size_t size = kHeaderSize + payloadSize;
    void* storage = std::memset(::operator new(size), 0, size);
    return std::unique_ptr<C2Param>(::new (storage) C2Param(static_cast<uint32_t>(size), index));
}

std::unique_ptr<C2Param> C2Param::Make(Index index, std::span<const uint8_t> payload) {
    std::unique_ptr<C2Param> param = MakeZeroed(index, payload.size());
    std::ranges::copy(payload, param->payload().begin());
    return param;
}

std::span<const uint8_t> C2Param::payload() const {
    return {reinterpret_cast<const uint8_t*>(this) + kHeaderSize, mSize - kHeaderSize};
}

std::span<uint8_t> C2Param::payload() {
    return {reinterpret_cast<uint8_t*>(this) + kHeaderSize, mSize - kHeaderSize};
}

bool C2Param::operator==(const C2Param& other) const {
    return mIndex == other.mIndex && std::ranges::equal(payload(), other.payload());
}
