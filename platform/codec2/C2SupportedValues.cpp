#include "C2SupportedValues.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

template <class T>
T convert(const C2Value& value) {
    return std::visit([](auto number) { return static_cast<T>(number); }, value.number);
}

template <class T>
bool isInRange(T value, const C2SupportedRange& range) {
    const T min = std::get<T>(range.min.number);
    const T step = std::get<T>(range.step.number);
    if (!(value >= min && value <= std::get<T>(range.max.number))) return false;
    if (step == 0) return true;
    if constexpr (std::is_floating_point_v<T>) {
        return std::fmod(value - min, step) == 0;
    } else {
        return (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) % static_cast<uint64_t>(step) == 0;
    }
}

}  // namespace

C2Value C2Value::as(C2FieldDescriptor::Type type) const {
    switch (type) {
        case C2FieldDescriptor::FLOAT: return convert<float>(*this);
        case C2FieldDescriptor::INT32: return convert<int32_t>(*this);
        case C2FieldDescriptor::INT64: return convert<int64_t>(*this);
        case C2FieldDescriptor::UINT64:
        case C2FieldDescriptor::CNTR64: return convert<uint64_t>(*this);
        default: return convert<uint32_t>(*this);
    }
}

C2ParamFieldValues::C2ParamFieldValues(const C2ParamField& described, C2FieldSupportedValues supported)
    : field(described), values(std::move(supported)) {
    if (auto* range = std::get_if<C2SupportedRange>(&values)) {
        *range = {range->min.as(field.type), range->max.as(field.type), range->step.as(field.type)};
    } else if (auto* set = std::get_if<C2SupportedValueSet>(&values)) {
        for (C2Value& value : *set) value = value.as(field.type);
    }
}

bool C2ParamFieldValues::supports(C2Value value) const {
    value = value.as(field.type);
    if (const auto* range = std::get_if<C2SupportedRange>(&values)) {
        return std::visit([range](auto number) { return isInRange(number, *range); }, value.number);
    }
    const auto* set = std::get_if<C2SupportedValueSet>(&values);
    return set == nullptr || std::ranges::find(*set, value) != set->end();
}
