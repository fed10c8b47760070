// The values that a field of a parameter advertises.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "C2FieldDescriptor.h"
#include "C2Param.h"

/// A number of any field type.
struct C2Value {
    template <class T>
        requires std::integral<T> || std::is_enum_v<T>
    C2Value(T value) : number(static_cast<int64_t>(value)) {}
    C2Value(uint64_t value) : number(value) {}
    C2Value(float value) : number(value) {}

    /// What a field of that type holds once this number is assigned to it.
    C2Value as(C2FieldDescriptor::Type type) const;

    bool operator==(const C2Value&) const = default;

    std::variant<int64_t, uint64_t, float> number;
};

struct C2AnyValue {
    bool operator==(const C2AnyValue&) const = default;
};

/// From `min` to `max`, both included. A step of 0 admits everything in between.
struct C2SupportedRange {
    C2Value min;
    C2Value max;
    C2Value step = 1;

    bool operator==(const C2SupportedRange&) const = default;
};

using C2SupportedValueSet = std::vector<C2Value>;

using C2FieldSupportedValues = std::variant<C2AnyValue, C2SupportedRange, C2SupportedValueSet>;

/// Names one field of one parameter.
struct C2ParamField {
    /// `field` is a part of `param`.
    template <class T>
    static C2ParamField Of(const C2Param& param, const T& field) {
        const auto offset = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&param);
        return {param.index().type(), static_cast<uint32_t>(offset), sizeof(T), C2FieldDescriptor::TypeOf<T>()};
    }

    bool operator==(const C2ParamField&) const = default;

    C2Param::Index index;
    uint32_t offset;  ///< from the start of the parameter, so the first field is at C2Param::kHeaderSize
    uint32_t size;
    C2FieldDescriptor::Type type;
};

/// A field and its supported values, which are numbers of the field's own type.
struct C2ParamFieldValues {
    C2ParamFieldValues(const C2ParamField& described, C2FieldSupportedValues supported);

    bool supports(C2Value value) const;

    C2ParamField field;
    C2FieldSupportedValues values;
};
