#include "C2InterfaceHelper.h"

#include <algorithm>

C2R C2R::BadValue(const C2ParamField& field) {
    C2R result(C2_BAD_VALUE);
    result.mBadFields.push_back(field);
    return result;
}

C2R& C2R::plus(const C2R& other) {
    if (mStatus == C2_OK) mStatus = other.mStatus;
    mBadFields.insert(mBadFields.end(), other.mBadFields.begin(), other.mBadFields.end());
    return *this;
}

bool c2FieldSupports(std::span<const C2ParamFieldValues> advertised, const C2ParamField& field, C2Value value) {
    const auto entry = std::ranges::find(advertised, field, &C2ParamFieldValues::field);
    return entry == advertised.end() || entry->supports(value);
}

C2InterfaceHelper::ParamHelper::ParamHelper(ParamRef ref, const char* name, C2StructDescriptor structure)
    : mRef(ref), mName(name), mStructure(std::move(structure)) {}

std::shared_ptr<C2InterfaceHelper::ParamHelper> C2InterfaceHelper::ParamHelper::build() {
    return std::make_shared<ParamHelper>(std::move(*this));
}
