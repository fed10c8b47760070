// How a structure describes its fields to a host that does not know it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "C2Param.h"

/// One enumerator: its name, or its declaration ("NAME = 4"), and its value.
struct C2Enumerator {
    template <class Enum>
    constexpr C2Enumerator(std::string_view declaration, Enum enumerator)
        : text(declaration), value(static_cast<int64_t>(enumerator)) {}

    std::string_view text;
    int64_t value;
};
#define C2_ENUMERATOR(name) C2Enumerator(#name, name)

/// Specialised for each enumeration that publishes names: `static constexpr std::array kList{C2_ENUMERATOR(...), ...}`.
template <class Enum>
struct C2Enumerators;

/// Reads the value of an enumerator out of its declaration: `(C2EnumeratorValue)NAME = 1 << 2` is the value of NAME,
/// whatever follows the sign, since the assignment only evaluates its right-hand side.
struct C2EnumeratorValue {
    template <class Enum>
        requires std::is_enum_v<Enum>
    constexpr C2EnumeratorValue(Enum enumerator) : value(static_cast<int64_t>(enumerator)) {}

    template <class Ignored>
    constexpr C2EnumeratorValue& operator=(const Ignored& /*initialiser*/) {
        return *this;
    }

    int64_t value;
};

// Applies a macro to each of its arguments, with commas between. It rescans often enough for 256 arguments; a list
// that outgrows it fails to compile.
#define C2_PARENS ()
#define C2_EXPAND(...) C2_EXPAND4(C2_EXPAND4(C2_EXPAND4(C2_EXPAND4(__VA_ARGS__))))
#define C2_EXPAND4(...) C2_EXPAND3(C2_EXPAND3(C2_EXPAND3(C2_EXPAND3(__VA_ARGS__))))
#define C2_EXPAND3(...) C2_EXPAND2(C2_EXPAND2(C2_EXPAND2(C2_EXPAND2(__VA_ARGS__))))
#define C2_EXPAND2(...) C2_EXPAND1(C2_EXPAND1(C2_EXPAND1(C2_EXPAND1(__VA_ARGS__))))
#define C2_EXPAND1(...) __VA_ARGS__
#define C2_FOR_EACH(macro, ...) __VA_OPT__(C2_EXPAND(C2_FOR_EACH_NEXT(macro, __VA_ARGS__)))
#define C2_FOR_EACH_NEXT(macro, first, ...) macro(first) __VA_OPT__(, C2_FOR_EACH_AGAIN C2_PARENS(macro, __VA_ARGS__))
#define C2_FOR_EACH_AGAIN() C2_FOR_EACH_NEXT

/// One enumerator of a declaration list, "NAME" or "NAME = value", with the value that the compiler gave it.
// NOLINTNEXTLINE(bugprone-macro-parentheses): in parentheses, "NAME = value" would assign to the enumerator
#define C2_DECLARED_ENUMERATOR(declaration) C2Enumerator(#declaration, ((C2EnumeratorValue)declaration).value)

/// Declares, inside a class, an enumeration that publishes its names as declared and its values as compiled.
#define C2_MEMBER_ENUM(name, type, ...)                                      \
    enum name : type { __VA_ARGS__ };                                        \
    friend constexpr auto c2EnumeratorsOf(name) {                            \
        return std::array{C2_FOR_EACH(C2_DECLARED_ENUMERATOR, __VA_ARGS__)}; \
    }                                                                        \
    static_assert(std::is_unsigned_v<type>)

/// As C2_MEMBER_ENUM, in a namespace.
#define C2_ENUM(name, type, ...)                                             \
    enum name : type { __VA_ARGS__ };                                        \
    constexpr auto c2EnumeratorsOf(name) {                                   \
        return std::array{C2_FOR_EACH(C2_DECLARED_ENUMERATOR, __VA_ARGS__)}; \
    }                                                                        \
    static_assert(std::is_unsigned_v<type>)

/// The offset of a member within its structure.
template <class Struct, class Member>
uint32_t c2OffsetOf(Member Struct::* member) {
    static const Struct kSample{};
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&(kSample.*member)) -
                                 reinterpret_cast<const char*>(&kSample));
}

struct C2FieldDescriptor {
    enum Type : uint32_t {
        INT32 = 1,
        UINT32 = 2,
        CNTR32 = 3,
        INT64 = 4,
        UINT64 = 5,
        CNTR64 = 6,
        FLOAT = 7,
        STRING = 0x100,
        BLOB = 0x101,
        STRUCT_FLAG = 0x20000,  ///< with the nested structure's core index
    };
    using NamedValues = std::vector<std::pair<std::string, int64_t>>;

    static constexpr uint32_t kFlexibleExtent = 0;

    Type type;
    uint32_t extent;  ///< the number of elements, or kFlexibleExtent
    std::string name;
    NamedValues namedValues;
    uint32_t offset;  ///< within the structure
    uint32_t size;    ///< of one element

    /// Describes a member: a number, an enumeration, a structure with `kCoreIndex`, or a std::array of these.
    template <class Struct, class Member>
    static C2FieldDescriptor Of(Member Struct::* member, std::string_view name) {
        return Describe<Member>(name, c2OffsetOf(member), 1);
    }
    template <class Struct, class Element, size_t kCount>
    static C2FieldDescriptor Of(std::array<Element, kCount> Struct::* member, std::string_view name) {
        return Describe<Element>(name, c2OffsetOf(member), kCount);
    }

    /// Describes the flexible array that follows `Struct`.
    template <C2Flexible Struct>
    static C2FieldDescriptor OfElements(std::string_view name) {
        return Describe<typename Struct::Element>(name, c2ElementsOffset<Struct>(), kFlexibleExtent);
    }

    /// The published names of an enumeration's values, in declaration order; none for any other type.
    template <class T>
    static NamedValues namedValuesFor(const T& = {}) {
        if constexpr (requires { C2Enumerators<T>::kList; }) {
            return sanitizeEnumValueNames(C2Enumerators<T>::kList);
        } else if constexpr (requires { c2EnumeratorsOf(T{}); }) {
            return sanitizeEnumValueNames(c2EnumeratorsOf(T{}));
        } else {
            return {};
        }
    }

    /// Publishes "Scope::SM_READ_PROTECTED = 1" as "SM_READ_PROTECTED".
    static NamedValues sanitizeEnumValueNames(std::span<const C2Enumerator> enumerators);

    template <class T>
    static constexpr Type TypeOf() {
        if constexpr (std::is_enum_v<T>) {
            return TypeOf<std::underlying_type_t<T>>();
        } else if constexpr (std::is_class_v<T>) {
            return static_cast<Type>(STRUCT_FLAG | T::kCoreIndex);
        } else if constexpr (std::is_same_v<T, float>) {
            return FLOAT;
        } else if constexpr (sizeof(T) == 1) {
            return std::is_same_v<T, char> ? STRING : BLOB;
        } else if constexpr (sizeof(T) == 4) {
            return std::is_signed_v<T> ? INT32 : UINT32;
        } else {
            static_assert(std::is_integral_v<T> && sizeof(T) == 8);
            return std::is_signed_v<T> ? INT64 : UINT64;
        }
    }

private:
    template <class T>
    static C2FieldDescriptor Describe(std::string_view name, uint32_t offset, uint32_t extent) {
        return {TypeOf<T>(), extent, std::string(name), namedValuesFor<T>(), offset, sizeof(T)};
    }
};

using C2FieldList = std::vector<C2FieldDescriptor>;

struct C2StructDescriptor {
    uint32_t coreIndex;
    C2FieldList fields;
};

/// The structure of a parameter that is one value.
template <class T>
struct C2SimpleValueStruct {
    T value;

    static C2FieldList FieldList() { return {C2FieldDescriptor::Of(&C2SimpleValueStruct::value, "value")}; }
};

/// The structure of a parameter that is a flexible array and nothing else. A string or a blob counts as one value.
template <class T>
struct C2SimpleArrayStruct {
    using Element = T;

    static C2FieldList FieldList() {
        return {C2FieldDescriptor::OfElements<C2SimpleArrayStruct>(sizeof(T) == 1 ? "value" : "values")};
    }
};

using C2Int32Value = C2SimpleValueStruct<int32_t>;
using C2Uint32Value = C2SimpleValueStruct<uint32_t>;
using C2Int64Value = C2SimpleValueStruct<int64_t>;
using C2Uint64Value = C2SimpleValueStruct<uint64_t>;
using C2FloatValue = C2SimpleValueStruct<float>;
using C2StringValue = C2SimpleArrayStruct<char>;
using C2BlobValue = C2SimpleArrayStruct<uint8_t>;
