#include "CapsHelper.h"

#include <algorithm>
#include <new>
#include <vector>

#include "DebugString.h"

namespace kv2::caps {
namespace {

constexpr Logger kUntaggedLog{.tag = nullptr};

Range toRange(const ParamRangeSpecifier& range) {
    return {static_cast<int32_t>(range.min), static_cast<int32_t>(range.max), static_cast<int32_t>(range.step),
            static_cast<int32_t>(range.defaultValue)};
}

C2InterfaceHelper::ParamHelper::Setter acceptOnly(std::shared_ptr<const C2Param> constant) {
    return [constant = std::move(constant)](const C2Param* value, bool, bool* changed) -> C2R {
        *changed = false;
        return value != nullptr && *value == *constant ? C2_OK : C2_CORRUPTED;
    };
}

/// What the setter works on. The value in force, when it is set again, has at least `room` bytes after its header.
std::unique_ptr<C2Param> copyToSet(const C2Param& value, const C2Param& current, size_t room) {
    if (value.payload().size() >= room || value != current) return C2Param::Copy(value);
    std::vector<uint8_t> payload(room);
    std::ranges::copy(value.payload(), payload.begin());
    return C2Param::Make(value.index(), payload);
}

}  // namespace

C2FieldSupportedValues any() {
    return C2AnyValue();
}

C2FieldSupportedValues oneOf(std::initializer_list<C2Value> values) {
    return C2SupportedValueSet(values);
}

C2FieldSupportedValues oneOf(const std::vector<uint32_t>& values) {
    return C2SupportedValueSet(values.begin(), values.end());
}

C2FieldSupportedValues equalTo(C2Value value) {
    return oneOf({value});
}

C2FieldSupportedValues offOrOn() {
    return oneOf({C2_FALSE, C2_TRUE});
}

C2FieldSupportedValues onOrOff() {
    return oneOf({C2_TRUE, C2_FALSE});
}

C2FieldSupportedValues range(C2Value min, C2Value max, C2Value step) {
    return C2SupportedRange{min, max, step};
}

C2FieldSupportedValues range(const Range& limits) {
    return range(limits.min, limits.max, limits.step);
}

C2R acceptAnyValue(bool, C2P<C2Param>&) {
    return C2_OK;
}

CapsHelper::CapsHelper(const Identity& identity, const ParamType& type, const Component& component)
    : KV2ParamCapsHelper(component.variantFlags, component.kind, component.codedMediaType()),
      mIdentity(identity),
      mType(type) {}

std::shared_ptr<KV2ParamCapsHelper> CapsHelper::complete(std::unique_ptr<CapsHelper> helper,
                                                         const Component& component) {
    try {
        helper->declare(component);
    } catch (const std::bad_alloc&) {
        const Identity& identity = helper->mIdentity;
        KV2_LOGE(identity.log, "nullptr at %s:%s:%d", identity.file, identity.className, identity.line);
        helper->mSupported = false;
    }
    return helper;
}

void CapsHelper::beginOffer(const char* name, uint32_t attributes, std::unique_ptr<C2Param> defaultValue) {
    mParamName = name;
    mAttributes = attributes;
    mParam = std::move(defaultValue);
    describeStruct(mType.index.coreIndex(), mType.fieldList());
}

void CapsHelper::describeStruct(uint32_t coreIndex, C2FieldList fields) {
    mStructDescriptors.emplace(coreIndex, C2StructDescriptor{coreIndex, std::move(fields)});
}

void CapsHelper::advertise(const C2ParamField& field, C2FieldSupportedValues values) {
    if (field.type & C2FieldDescriptor::STRUCT_FLAG) {
        advertiseStruct(C2Param::Index(field.type).coreIndex(), field.offset, values);
    } else {
        mFieldValues.emplace_back(field, std::move(values));
    }
}

void CapsHelper::advertiseEveryField(const C2FieldSupportedValues& values) {
    advertiseStruct(mType.index.coreIndex(), C2Param::kHeaderSize, values);
}

void CapsHelper::advertiseStruct(uint32_t coreIndex, uint32_t offset, const C2FieldSupportedValues& values) {
    for (const C2FieldDescriptor& field : mStructDescriptors.at(coreIndex).fields) {
        advertise({mType.index, offset + field.offset, field.size, field.type}, values);
    }
}

void CapsHelper::useSetter(Setter setter) {
    mDependencies.insert(mDependencies.end(), setter.dependencies.begin(), setter.dependencies.end());
    mSetter = std::move(setter);
    mSupported = true;
}

void CapsHelper::useConstantSetter(Advertised advertised) {
    mImpliedAttributes = C2ParamDescriptor::IS_READ_ONLY | C2ParamDescriptor::IS_CONST;
    mAdvertised = advertised;
    mSupported = true;
}

CapsHelper::Setter CapsHelper::bind(C2R (*setter)(bool, C2P<C2Param>&)) {
    return bind<C2Param>(setter);
}

CapsHelper::ParamRef CapsHelper::findDependency(const Dependencies& dependencies, uint32_t index) {
    const auto entry = dependencies.find(index);
    if (entry == dependencies.end()) {
        KV2_LOGE(kUntaggedLog, "Missing dependency %s", DebugString::C2Param(index).c_str());
        return nullptr;
    }
    return entry->second != nullptr && *entry->second != nullptr ? entry->second : nullptr;
}

void CapsHelper::defineParam(ParamRef ref, const Dependencies& dependencies, Definitions* params) {
    if (dependencies.size() == mDependencies.size()) defineWith(mSetter, ref, dependencies, params);
}

bool CapsHelper::defineWith(const Setter& setter, ParamRef ref, const Dependencies& dependencies,
                            Definitions* params) const {
    std::vector<ParamRef> read;
    read.reserve(setter.dependencies.size());
    for (uint32_t index : setter.dependencies) read.push_back(findDependency(dependencies, index));
    if (std::ranges::count(read, nullptr) != 0) return false;

    C2InterfaceHelper::ParamHelper param(ref, mParamName, mStructDescriptors.at(mType.index.coreIndex()));
    param.attrib() = mAttributes | mImpliedAttributes;
    param.setDefaultValue(C2Param::Copy(*mParam));
    *ref = C2Param::Copy(*mParam);
    param.setGetter([ref](bool) { return *ref; });
    if (mAdvertised == Advertised::Yes) param.setFields(mFieldValues);
    param.setSetter(isConstant() ? acceptOnly(C2Param::Copy(*mParam)) : adapt(setter, ref, std::move(read)));
    param.setDependencies({setter.dependencies.begin(), setter.dependencies.end()});
    params->push_back(param.build());
    return true;
}

// The value is stored as the setter leaves it, even if the setter refuses it: some correct what they refuse.
C2InterfaceHelper::ParamHelper::Setter CapsHelper::adapt(const Setter& setter, ParamRef ref,
                                                         std::vector<ParamRef> read) const {
    return [call = setter.call, matches = mType.matches, advertised = mFieldValues, ref, read = std::move(read),
            room = mRoomToDeriveIn](const C2Param* value, bool mayBlock, bool* changed) -> C2R {
        *changed = false;
        if (!matches(value)) return C2_CORRUPTED;
        try {
            std::shared_ptr<C2Param> me = copyToSet(*value, **ref, room);
            C2R result = call({mayBlock, **ref, *me, advertised, read});
            *changed = *me != **ref;
            if (*changed) *ref = std::move(me);
            return result;
        } catch (const std::bad_alloc&) {
            return C2_NO_MEMORY;
        }
    };
}

std::vector<Range> CapsHelper::queryRanges(const Component& component, uint32_t index, size_t fewest, size_t most,
                                           FailureLine line, const char* logName) const {
    if (component.driver == nullptr) return {};
    KV2V4l2Caps::Ranges answer;
    const int status = component.driver->queryParamRanges(index, &answer);
    if (status == 0 && answer.size() >= fewest && answer.size() <= most) {
        std::vector<Range> ranges(answer.size());
        std::ranges::transform(answer, ranges.begin(), toRange);
        return ranges;
    }

    const Logger& log = mIdentity.log;
    const char* name = logName != nullptr ? logName : mIdentity.className;
    switch (line) {
        case FailureLine::RangesFailed: KV2_LOGE(log, "%s: queryParamRanges failed", name); break;
        case FailureLine::DeviceFailed: KV2_LOGE(log, "%s: device query failed", name); break;
        case FailureLine::DeviceFailedWithStatus:
            KV2_LOGE(log, "%s: device query failed, status %d, ranges.size() %zu", name, status, answer.size());
            break;
    }
    return {};
}

std::optional<Range> CapsHelper::requireRange(const Component& component, const Range& fallback,
                                              const char* logName) const {
    if (component.driver == nullptr) return fallback;
    const auto ranges = queryRanges(component, mType.index, 1, kNoLimit, FailureLine::RangesFailed, logName);
    if (ranges.empty()) return std::nullopt;
    return ranges.front();
}

Range CapsHelper::queryRange(const Component& component, const Range& fallback, const char* logName) const {
    return requireRange(component, fallback, logName).value_or(fallback);
}

SizeRanges CapsHelper::querySizes(const Component& component, uint32_t index, const SizeRanges& fallback,
                                  FailureLine line) const {
    constexpr size_t kDimensions = 2;
    const auto ranges = queryRanges(component, index, kDimensions, kDimensions, line);
    return ranges.empty() ? fallback : SizeRanges{ranges.front(), ranges.back()};
}

std::vector<uint32_t> CapsHelper::queryMenu(const Component& component, std::vector<uint32_t> fallback,
                                            uint32_t* defaultValue) const {
    if (component.driver == nullptr) return fallback;
    std::vector<uint32_t> values;
    if (component.driver->queryParamValues(mType.index, &values, defaultValue) != 0) {
        KV2_LOGE(mIdentity.log, "%s: queryParamValues() failed", mIdentity.className);
    }
    return values;
}

void CapsHelper::logRange(const Range& limits) const {
    KV2_LOGV(mIdentity.log, "%s: min %d max %d step %d default %d", mIdentity.className, limits.min, limits.max,
             limits.step, limits.defaultValue);
}

}  // namespace kv2::caps
