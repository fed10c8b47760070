// Codec2 parameters: a size and an index, followed by the fields of a structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

/// The header of every parameter, and the type through which parameters of any kind are passed. Its fields are
/// reached through the checked views of C2TypedParam.
class C2Param {
public:
    enum class Kind : uint32_t { Tuning = 0x40000000, Setting = 0x80000000, Info = 0xC0000000 };
    enum class Direction : uint32_t { Input = 0, Output = 0x10000000, Global = 0x20000000 };

    /// From the top: kind (2 bits), direction (2), unused (2), stream flag, stream id (5), unused (3), flexible
    /// flag, and the key (16), whose top bit marks a vendor's parameter.
    class Index {
    public:
        static constexpr uint32_t kKindMask = 0xC0000000;
        static constexpr uint32_t kDirectionMask = 0x30000000;
        static constexpr uint32_t kStreamFlag = 0x02000000;
        static constexpr uint32_t kStreamIdMask = 0x01F00000;
        static constexpr uint32_t kFlexibleFlag = 0x10000;
        static constexpr uint32_t kVendorFlag = 0x8000;
        static constexpr uint32_t kKeyMask = 0xFFFF;

        constexpr Index(uint32_t value = 0) : mValue(value) {}
        constexpr operator uint32_t() const { return mValue; }

        constexpr Kind kind() const { return Kind{mValue & kKindMask}; }
        constexpr Direction direction() const { return Direction{mValue & kDirectionMask}; }
        constexpr bool forInput() const { return direction() == Direction::Input; }
        constexpr bool forOutput() const { return direction() == Direction::Output; }
        constexpr bool isFlexible() const { return (mValue & kFlexibleFlag) != 0; }
        constexpr bool isVendor() const { return (mValue & kVendorFlag) != 0; }

        /// What all forms of one parameter share, whatever their kind and port.
        constexpr uint32_t key() const { return mValue & kKeyMask; }
        /// Names the parameter's structure.
        constexpr uint32_t coreIndex() const { return mValue & (kFlexibleFlag | kKeyMask); }
        /// The index of the same parameter for stream 0.
        constexpr Index type() const { return mValue & ~kStreamIdMask; }
        constexpr Index forOutputStream() const {
            return (type() & ~kDirectionMask) | static_cast<uint32_t>(Direction::Output) | kStreamFlag;
        }

    private:
        uint32_t mValue;
    };
    using Type = Index;

    static constexpr size_t kHeaderSize = 8;

    /// A parameter of any index and length; whoever views it judges whether the two agree.
    static std::unique_ptr<C2Param> Make(Index index, std::span<const uint8_t> payload);
    static std::unique_ptr<C2Param> Copy(const C2Param& param) { return Make(param.index(), param.payload()); }

    /// In bytes, the header included.
    uint32_t size() const { return mSize; }
    Index index() const { return mIndex; }

    /// The bytes after the header.
    std::span<const uint8_t> payload() const;
    std::span<uint8_t> payload();

    /// The same index and the same bytes.
    bool operator==(const C2Param& other) const;

    // A parameter is as long as its size says, not as its static type does.
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(C2Param* param, std::destroying_delete_t) { ::operator delete(param); }

protected:
    constexpr C2Param(uint32_t size, Index index) : mSize(size), mIndex(index) {}
    C2Param(const C2Param&) = default;
    C2Param& operator=(const C2Param&) = default;

    static std::unique_ptr<C2Param> MakeZeroed(Index index, size_t payloadSize);

private:
    uint32_t mSize;
    Index mIndex;
};
static_assert(sizeof(C2Param) == C2Param::kHeaderSize);

/// A parameter that travels with a buffer.
using C2Info = C2Param;

/// A structure that is followed by any number of `Element`s. They begin where the structure ends, unless it gives
/// `kElementsOffset`.
template <class Struct>
concept C2Flexible = requires { typename Struct::Element; };

/// The bytes of a structure without its flexible array.
template <class Struct>
inline constexpr size_t kC2FixedSize = std::is_empty_v<Struct> ? 0 : sizeof(Struct);

template <C2Flexible Struct>
constexpr size_t c2ElementsOffset() {
    if constexpr (requires { Struct::kElementsOffset; }) {
        static_assert(Struct::kElementsOffset <= kC2FixedSize<Struct>);
        return Struct::kElementsOffset;
    } else {
        return kC2FixedSize<Struct>;
    }
}

/// One parameter type: the header with a known index, and the fields of `S`. Parameters are compared byte by byte,
/// so a structure spells its padding out as members.
template <uint32_t kFullIndex, class S>
class C2TypedParam : public C2Param, public S {
public:
    using Struct = S;
    static_assert(std::is_trivially_copyable_v<S> && alignof(S) <= kHeaderSize);

    static constexpr Index kIndex = kFullIndex;
    static constexpr uint32_t kKey = kIndex.key();
    static constexpr uint32_t kCoreIndex = kIndex.coreIndex();
    static constexpr uint32_t kFixedSize = kHeaderSize + kC2FixedSize<S>;

    /// A flexible parameter made this way has no elements.
    constexpr explicit C2TypedParam(const S& fields = {}) : C2Param(kFixedSize, kIndex), S(fields) {}

    // Not by assignment: a parameter from outside may be longer than its type.
    C2TypedParam(const C2TypedParam&) = delete;
    C2TypedParam& operator=(const C2TypedParam&) = delete;

    static std::unique_ptr<C2TypedParam> Make(const S& fields = {}) { return std::make_unique<C2TypedParam>(fields); }
    static std::shared_ptr<C2TypedParam> MakeShared(const S& fields = {}) {
        return std::make_shared<C2TypedParam>(fields);
    }

    /// With `count` elements, all zero.
    static std::unique_ptr<C2TypedParam> MakeFlexible(size_t count, const S& fields = {})
        requires C2Flexible<S>
    {
        auto made = MakeZeroed(kIndex, kC2FixedSize<S> + count * sizeof(typename S::Element));
        std::unique_ptr<C2TypedParam> param(static_cast<C2TypedParam*>(made.release()));
        if constexpr (!std::is_empty_v<S>) param->fields() = fields;
        return param;
    }

    /// With a copy of `values` (any sized range) as its elements.
    template <class Range>
    static std::unique_ptr<C2TypedParam> MakeFrom(const Range& values, const S& fields = {})
        requires C2Flexible<S>
    {
        auto param = MakeFlexible(std::size(values), fields);
        std::uninitialized_copy(std::begin(values), std::end(values), param->elements().begin());
        return param;
    }

    /// Null unless `param` is of this type (of any stream) and long enough for it, with whole elements.
    static const C2TypedParam* From(const C2Param* param) {
        return param != nullptr && param->index().type() == kIndex ? FromKey(param) : nullptr;
    }
    static C2TypedParam* From(C2Param* param) {
        return const_cast<C2TypedParam*>(From(static_cast<const C2Param*>(param)));
    }

    /// As From, for any kind and port of the parameter.
    static const C2TypedParam* FromKey(const C2Param* param) {
        if (param == nullptr || param->index().key() != kKey || param->size() < kFixedSize) return nullptr;
        if constexpr (C2Flexible<S>) {
            if ((param->size() - kFixedSize) % sizeof(typename S::Element) != 0) return nullptr;
        }
        return static_cast<const C2TypedParam*>(param);
    }
    static C2TypedParam* FromKey(C2Param* param) {
        return const_cast<C2TypedParam*>(FromKey(static_cast<const C2Param*>(param)));
    }

    const S& fields() const { return *this; }
    S& fields() { return *this; }

    auto elements() const
        requires C2Flexible<S>
    {
        return elementsIn<const typename S::Element>(payload());
    }
    auto elements()
        requires C2Flexible<S>
    {
        return elementsIn<typename S::Element>(payload());
    }

private:
    template <class Element, class Byte>
    static std::span<Element> elementsIn(std::span<Byte> bytes) {
        return {reinterpret_cast<Element*>(bytes.data() + c2ElementsOffset<S>()),
                (bytes.size() - kC2FixedSize<S>) / sizeof(Element)};
    }
};

template <C2Param::Kind kKind, C2Param::Direction kDirection, uint32_t kStreamFlag, class Struct, uint32_t kKey>
using C2ParamOf =
    C2TypedParam<static_cast<uint32_t>(kKind) | static_cast<uint32_t>(kDirection) | kStreamFlag |
                     (C2Flexible<Struct> ? C2Param::Index::kFlexibleFlag : 0) | (kKey & C2Param::Index::kKeyMask),
                 Struct>;

/// A parameter of the component as a whole.
template <C2Param::Kind kKind, class Struct, uint32_t kKey>
using C2GlobalParam = C2ParamOf<kKind, C2Param::Direction::Global, 0, Struct, kKey>;

/// A parameter that each port has.
template <C2Param::Kind kKind, class Struct, uint32_t kKey>
struct C2PortParam {
    using input = C2ParamOf<kKind, C2Param::Direction::Input, 0, Struct, kKey>;
    using output = C2ParamOf<kKind, C2Param::Direction::Output, 0, Struct, kKey>;
};

/// A parameter that each port's stream has.
template <C2Param::Kind kKind, class Struct, uint32_t kKey>
struct C2StreamParam {
    using input = C2ParamOf<kKind, C2Param::Direction::Input, C2Param::Index::kStreamFlag, Struct, kKey>;
    using output = C2ParamOf<kKind, C2Param::Direction::Output, C2Param::Index::kStreamFlag, Struct, kKey>;
};
