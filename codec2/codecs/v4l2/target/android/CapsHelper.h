// The one mechanism behind all capability helpers. A helper is one KV2_CAPS_HELPER line in its family's header, one
// line in the factory list, and a `declare` that says what is particular to it:
//
//     static C2R ReserveDurationSetter(bool, C2P<ReserveDuration>& me, const C2P<CriticalPriority>& critical) {...}
//
//     void ReserveDurationHelper::declare(const Component& component) {
//         if (!component.isEncoder() || component.isHeic()) return;
//         offer("crv-ext-reserve-duration", kRequired | kPersistent | kHidden)
//             .supports(any())
//             .setter(ReserveDurationSetter);
//     }
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "C2InterfaceHelper.h"
#include "KV2Log.h"
#include "KV2ParamCapsHelper.h"
#include "KV2V4l2Caps.h"
#include "MediaTypes.h"

namespace kv2::caps {

/// The component that a helper is being made for.
struct Component {
    const std::string& name;
    const std::string& inputMediaType;
    const std::string& outputMediaType;
    uint32_t variantFlags;
    ComponentKind kind;
    KV2V4l2Caps* driver;  ///< null if there is none to ask

    bool isDecoder() const { return kind == ComponentKind::Decoder; }
    bool isEncoder() const { return !isDecoder(); }
    bool isSecure() const { return (variantFlags & kVariantSecure) != 0; }
    /// The secure decoders are too.
    bool isLowLatency() const { return (variantFlags & kVariantLowLatency) != 0; }

    const std::string& codedMediaType() const { return isDecoder() ? inputMediaType : outputMediaType; }
    bool codes(std::string_view mediaType) const { return codedMediaType() == mediaType; }
    bool isAvc() const { return codes(kMediaTypeAvc); }
    bool isHevc() const { return codes(kMediaTypeHevc); }
    bool isHeic() const { return codes(kMediaTypeHeic); }
    bool isDolbyVision() const { return codes(kMediaTypeDolbyVision); }

    bool isAvcOrHevcEncoder() const { return isEncoder() && (isAvc() || isHevc()); }
    bool isLowLatencyDecoder() const { return isDecoder() && isLowLatency(); }
    /// A decoder of anything but Dolby Vision.
    bool isPlainDecoder() const { return isDecoder() && !isDolbyVision(); }
};

/// A range of the driver's, or the fallback for one.
struct Range {
    int32_t min = 0;
    int32_t max = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
};

struct SizeRanges {
    Range width;
    Range height;
};

// What a field may advertise.
C2FieldSupportedValues any();
C2FieldSupportedValues oneOf(std::initializer_list<C2Value> values);
C2FieldSupportedValues oneOf(const std::vector<uint32_t>& values);
/// A field that holds one value, and no other ever.
C2FieldSupportedValues equalTo(C2Value value);
C2FieldSupportedValues offOrOn();
C2FieldSupportedValues onOrOff();
C2FieldSupportedValues range(C2Value min, C2Value max, C2Value step = 1);
C2FieldSupportedValues range(const Range& limits);

/// The setter of every parameter that takes whatever it is given.
C2R acceptAnyValue(bool mayBlock, C2P<C2Param>& me);

/// All that does not depend on the parameter's type.
class CapsHelper : public KV2ParamCapsHelper {
public:
    struct Identity {
        const char* className;
        Logger log;
        const char* file;
        int line;
    };

    struct ParamType {
        C2Param::Index index;
        C2FieldList (*fieldList)();
        bool (*matches)(const C2Param* param);
    };

    void defineParam(ParamRef ref, const Dependencies& dependencies, Definitions* params) override;

protected:
    static constexpr uint32_t kRequired = C2ParamDescriptor::IS_REQUIRED;
    static constexpr uint32_t kPersistent = C2ParamDescriptor::IS_PERSISTENT;
    static constexpr uint32_t kHidden = C2ParamDescriptor::IS_HIDDEN;
    static constexpr uint32_t kInternal = C2ParamDescriptor::IS_INTERNAL;

    struct SetterArguments {
        bool mayBlock;
        C2Param& previous;
        C2Param& me;
        std::span<const C2ParamFieldValues> advertised;
        std::span<const ParamRef> dependencies;
    };

    /// A setter function with its types erased.
    struct Setter {
        std::function<C2R(const SetterArguments&)> call;
        std::vector<uint32_t> dependencies;
    };

    /// Whether a constant's description repeats the supported values of its helper.
    enum class Advertised { No, Yes };

    enum class Strict { No, Yes };

    static constexpr uint32_t sendDefaultIf(bool condition) { return condition ? uint32_t{kSendDefault} : 0; }

    CapsHelper(const Identity& identity, const ParamType& type, const Component& component);

    /// Calls `offer` if the component has the parameter.
    virtual void declare(const Component& component) = 0;
    /// Has a new helper declare its parameter.
    static std::shared_ptr<KV2ParamCapsHelper> complete(std::unique_ptr<CapsHelper> helper, const Component& component);

    void beginOffer(const char* name, uint32_t attributes, std::unique_ptr<C2Param> defaultValue);
    void describeStruct(uint32_t coreIndex, C2FieldList fields);
    /// For a nested structure, that goes for each of its fields.
    void advertise(const C2ParamField& field, C2FieldSupportedValues values);
    void advertiseEveryField(const C2FieldSupportedValues& values);
    void useSetter(Setter setter);
    void useConstantSetter(Advertised advertised);

    // A setter's dependencies are the parameters that follow `me` in its signature.
    static Setter bind(C2R (*setter)(bool, C2P<C2Param>&));
    template <class Param, class... Read>
    static Setter bind(C2R (*setter)(bool, C2P<Param>&, const C2P<Read>&...));
    template <class Param, class... Read>
    static Setter bind(C2R (*setter)(bool, const C2P<Param>& old, C2P<Param>&, const C2P<Read>&...));

    /// Null for a parameter that has no value; if it is not even in the map, that is logged.
    static ParamRef findDependency(const Dependencies& dependencies, uint32_t index);
    /// Defines the parameter with that setter, unless something that the setter reads is missing.
    bool defineWith(const Setter& setter, ParamRef ref, const Dependencies& dependencies, Definitions* params) const;

    // Each query is about this helper's parameter. Without a driver it gives the fallback; where the driver fails,
    // it logs that first.
    Range queryRange(const Component& component, const Range& fallback, const char* logName = nullptr) const;
    /// Gives nothing where the driver fails.
    std::optional<Range> requireRange(const Component& component, const Range& fallback,
                                      const char* logName = nullptr) const;
    /// The fallback is not given where the driver fails, only what it had answered until then.
    std::vector<uint32_t> queryMenu(const Component& component, std::vector<uint32_t> fallback,
                                    uint32_t* defaultValue) const;

    enum class FailureLine { RangesFailed, DeviceFailed, DeviceFailedWithStatus };
    static constexpr size_t kNoLimit = SIZE_MAX;
    /// Empty unless the driver answers with `fewest` to `most` ranges.
    std::vector<Range> queryRanges(const Component& component, uint32_t index, size_t fewest, size_t most,
                                   FailureLine line, const char* logName = nullptr) const;
    SizeRanges querySizes(const Component& component, uint32_t index, const SizeRanges& fallback,
                          FailureLine line = FailureLine::DeviceFailed) const;

    void logRange(const Range& limits) const;

    Setter mSetter;
    /// What the built description has beyond the attributes asked for.
    uint32_t mImpliedAttributes = 0;
    /// For a flexible value that its setter derives: the payload that the setter has when it runs again on the value
    /// in force, as it does when something that it reads changes. A value that a client gave is worked on as it came.
    size_t mRoomToDeriveIn = 0;

private:
    template <class Param>
    static C2P<Param> view(C2Param& param, std::span<const C2ParamFieldValues> advertised = {}) {
        return C2P<Param>(static_cast<Param&>(param), advertised);
    }

    template <class... Read, class Function, size_t... kPosition>
    static C2R callWithDependencies(const Function& function, const SetterArguments& arguments,
                                    std::index_sequence<kPosition...>) {
        return function(view<Read>(**arguments.dependencies[kPosition])...);
    }

    void advertiseStruct(uint32_t coreIndex, uint32_t offset, const C2FieldSupportedValues& values);
    C2InterfaceHelper::ParamHelper::Setter adapt(const Setter& setter, ParamRef ref, std::vector<ParamRef> read) const;
    bool isConstant() const { return (mImpliedAttributes & C2ParamDescriptor::IS_CONST) != 0; }

    const Identity& mIdentity;
    const ParamType& mType;
    Advertised mAdvertised = Advertised::Yes;
};

template <class Param, class... Read>
CapsHelper::Setter CapsHelper::bind(C2R (*setter)(bool, C2P<Param>&, const C2P<Read>&...)) {
    const auto call = [setter](const SetterArguments& arguments) {
        auto me = view<Param>(arguments.me, arguments.advertised);
        const auto run = [&](const C2P<Read>&... read) { return setter(arguments.mayBlock, me, read...); };
        return callWithDependencies<Read...>(run, arguments, std::index_sequence_for<Read...>());
    };
    return {call, {Read::kIndex...}};
}

template <class Param, class... Read>
CapsHelper::Setter CapsHelper::bind(C2R (*setter)(bool, const C2P<Param>&, C2P<Param>&, const C2P<Read>&...)) {
    const auto call = [setter](const SetterArguments& arguments) {
        const auto old = view<Param>(arguments.previous);
        auto me = view<Param>(arguments.me, arguments.advertised);
        const auto run = [&](const C2P<Read>&... read) { return setter(arguments.mayBlock, old, me, read...); };
        return callWithDependencies<Read...>(run, arguments, std::index_sequence_for<Read...>());
    };
    return {call, {Read::kIndex...}};
}

/// The factory of the helper `Self`, and the typed words in which it declares its parameter.
template <class Self, class P>
class TypedCapsHelper : public CapsHelper {
public:
    using Param = P;

    explicit TypedCapsHelper(const Component& component) : CapsHelper(Self::kIdentity, kType, component) {}

    static std::shared_ptr<KV2ParamCapsHelper> Create(const std::string& componentName,
                                                      const std::string& inputMediaType,
                                                      const std::string& outputMediaType, uint32_t variantFlags,
                                                      ComponentKind kind, std::shared_ptr<KV2V4l2Caps> caps) {
        const Component component{componentName, inputMediaType, outputMediaType, variantFlags, kind, caps.get()};
        // A smart pointer type of its own for each helper would be most of the time that all of them take to compile.
        return complete(std::unique_ptr<CapsHelper>(new Self(component)), component);
    }

    TypedCapsHelper& defaultValue(const typename Param::Struct& fields) {
        mDefaultValue->fields() = fields;
        return *this;
    }

    /// For a flexible parameter.
    template <class Elements>
    TypedCapsHelper& defaultElements(const Elements& elements) {
        mParam = Param::MakeFrom(elements, mDefaultValue->fields());
        mDefaultValue = Param::From(mParam.get());
        return *this;
    }

    /// Describes structures that the parameter's own holds.
    template <class... Nested>
    TypedCapsHelper& nests() {
        (describeStruct(Nested::kCoreIndex, Nested::FieldList()), ...);
        return *this;
    }

    /// Advertises the same for every described field; for an array, its first element stands for all.
    TypedCapsHelper& supports(const C2FieldSupportedValues& values) {
        advertiseEveryField(values);
        return *this;
    }

    /// Advertises for one member.
    template <class T, class Struct>
    TypedCapsHelper& field(T Struct::* member, C2FieldSupportedValues values) {
        return field(mDefaultValue->*member, std::move(values));
    }

    /// Advertises for any part of mDefaultValue.
    template <class T>
    TypedCapsHelper& field(const T& part, C2FieldSupportedValues values) {
        advertise(C2ParamField::Of(*mDefaultValue, part), std::move(values));
        return *this;
    }

    /// Advertises for the elements of a flexible parameter.
    TypedCapsHelper& elements(C2FieldSupportedValues values) {
        using Element = typename Param::Element;
        advertise({Param::kIndex, Param::kFixedSize, sizeof(Element), C2FieldDescriptor::TypeOf<Element>()},
                  std::move(values));
        return *this;
    }

    /// For a flexible value that the setter derives, so that a short value in force does not cut what it derives
    /// next: call it after the default.
    TypedCapsHelper& derivesInRoomOfDefault() {
        mRoomToDeriveIn = mParam->payload().size();
        return *this;
    }

    TypedCapsHelper& hostFlags(uint32_t flags) {
        mHelperFlags = flags;
        return *this;
    }

    /// Declares a dependency that the setter does not read.
    template <class Other>
    TypedCapsHelper& definedAfter() {
        mDependencies.push_back(Other::kIndex);
        return *this;
    }

    void setter(C2R (*function)(bool, C2P<C2Param>&)) { useSetter(bind(function)); }

    template <class... Read>
    void setter(C2R (*function)(bool, C2P<Param>&, const C2P<Read>&...)) {
        useSetter(bind(function));
    }

    /// A setter that sees the previous value usually falls back on it, which makes the parameter strict.
    template <class... Read>
    void setter(C2R (*function)(bool, const C2P<Param>& old, C2P<Param>&, const C2P<Read>&...),
                Strict strict = Strict::Yes) {
        useSetter(bind(function));
        if (strict == Strict::Yes) mImpliedAttributes = C2ParamDescriptor::IS_STRICT;
    }

    /// In place of a setter: the parameter accepts its default and nothing else.
    void constant(Advertised advertised = Advertised::No) { useConstantSetter(advertised); }

protected:
    /// Begins the declaration, with a default that is all zero. A setter, or `constant`, ends it.
    TypedCapsHelper& offer(const char* name, uint32_t attributes = kRequired | kPersistent) {
        const Param zero;
        beginOffer(name, attributes, C2Param::Copy(zero));
        mDefaultValue = Param::From(mParam.get());
        return *this;
    }

    /// mParam, with its type.
    Param* mDefaultValue = nullptr;

private:
    static bool matches(const C2Param* param) { return Param::From(param) != nullptr; }

    static constexpr ParamType kType{Param::kIndex, Param::FieldList, matches};
};

}  // namespace kv2::caps

#define KV2_CAPS_HELPER_MEMBERS(Name)                                     \
    static constexpr Identity kIdentity{#Name, kLog, __FILE__, __LINE__}; \
    using TypedCapsHelper::TypedCapsHelper;                               \
    void declare(const Component& component) override

/// Declares a helper class in a namespace that has a `kLog`.
#define KV2_CAPS_HELPER(Name, Param)                   \
    struct Name final : TypedCapsHelper<Name, Param> { \
        KV2_CAPS_HELPER_MEMBERS(Name);                 \
    }

/// The same for a helper that chooses its setter by the dependencies that it is given.
#define KV2_CAPS_HELPER_WITH_OWN_DEFINE(Name, Param)                                                    \
    struct Name final : TypedCapsHelper<Name, Param> {                                                  \
        KV2_CAPS_HELPER_MEMBERS(Name);                                                                  \
        void defineParam(ParamRef ref, const Dependencies& dependencies, Definitions* params) override; \
    }
