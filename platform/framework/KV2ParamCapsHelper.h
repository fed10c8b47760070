#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "C2InterfaceHelper.h"
#include "ComponentKind.h"

namespace kv2 {

/// Declares one Codec2 parameter of one component. The component makes its helpers in getCapsHelpers and the host owns
/// them from then on. A helper does not change once it is made, so any thread may read it.
class KV2ParamCapsHelper {
public:
    using ParamRef = C2InterfaceHelper::ParamRef;
    using Dependencies = std::unordered_map<uint32_t, ParamRef>;
    using Definitions = std::vector<std::shared_ptr<C2InterfaceHelper::ParamHelper>>;

    /// Hints to the host. It need act on the first alone.
    enum HostFlag : uint32_t {
        kSendDefault = 0x01,  ///< the component is given the parameter before it starts, even at its default
        kDynamic = 0x08,      ///< may change while the component runs
        kPerFrameInfo = 0x10,
        kReservation = 0x20,
    };

    /// Stores the default at `ref` and appends the parameter's description to `params`. `dependencies` holds, by index,
    /// the parameters of dependencies(); without them nothing is stored or appended.
    virtual void defineParam(ParamRef ref, const Dependencies& dependencies, Definitions* params) = 0;
    virtual ~KV2ParamCapsHelper() = default;

    /// Whether the component has this parameter. If not, nothing else here has a meaning.
    bool isSupported() const { return mSupported; }
    const char* paramName() const { return mParamName; }
    /// The default value, whose index is the helper's key.
    const C2Param& param() const { return *mParam; }
    const std::vector<C2ParamFieldValues>& fieldValues() const { return mFieldValues; }
    const std::vector<uint32_t>& dependencies() const { return mDependencies; }
    /// Those asked for, a mask of C2ParamDescriptor::Attribute.
    uint32_t attributes() const { return mAttributes; }
    /// By core index.
    const std::unordered_map<uint32_t, C2StructDescriptor>& structDescriptors() const { return mStructDescriptors; }
    /// A mask of HostFlag.
    uint32_t helperFlags() const { return mHelperFlags; }

protected:
    KV2ParamCapsHelper(uint32_t variantFlags, ComponentKind kind, std::string mediaType)
        : mVariantFlags(variantFlags), mKind(kind), mMediaType(std::move(mediaType)) {}

    const uint32_t mVariantFlags;
    const ComponentKind mKind;
    const std::string mMediaType;  ///< of the coded side
    bool mSupported = false;
    const char* mParamName = nullptr;
    std::unique_ptr<C2Param> mParam;
    std::vector<C2ParamFieldValues> mFieldValues;
    std::vector<uint32_t> mDependencies;
    uint32_t mAttributes = 0;
    std::unordered_map<uint32_t, C2StructDescriptor> mStructDescriptors;
    uint32_t mHelperFlags = 0;
};

}  // namespace kv2
