// The contract between a host and a codec component.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Bundle.h"
#include "C2Param.h"
#include "ComponentKind.h"
#include "Event.h"
#include "KV2Buffer.h"
#include "KV2BufferPools.h"
#include "KV2MetadataTranslator.h"
#include "KV2Status.h"

namespace kv2 {

class KV2FileLogger;
class KV2ParamCapsHelper;

using ParamList = std::list<std::unique_ptr<C2Param>>;
using ParamVector = std::vector<std::unique_ptr<C2Param>>;

struct ParamListStorable : Bundle::Storable {
    ParamList params;
};

struct ParamVectorStorable : Bundle::Storable {
    ParamVector params;
};

/// The base of every component. The host owns it and calls it; what completes later reaches the host as events
/// posted to its listener.
class KV2Codec {
public:
    /// The events that the listener receives, each with what it carries under which key.
    enum HostEvent : uint32_t {
        kOutputsDone = 256,    ///< kKeyBuffers: OutputBuffersDoneInfo
        kInputsDone = 257,     ///< kKeyBuffers: InputBuffersDoneInfo
        kInputsDropped = 258,  ///< kKeyDropped: InputBuffersDroppedInfo
        kReconfig = 259,       ///< kKeyReconfig: ParamListStorable; the host answers with reconfigure()
        kConfigUpdate = 260,   ///< kKeyConfigUpdate: ParamVectorStorable
        kError = 261,          ///< kKeyErrorCode: a KV2Status; kKeyErrorMessage: a text
    };
    static constexpr std::string_view kKeyBuffers = "buffers";
    static constexpr std::string_view kKeyDropped = "bufdrop";
    static constexpr std::string_view kKeyReconfig = "reconfig";
    static constexpr std::string_view kKeyConfigUpdate = "confupdate";
    static constexpr std::string_view kKeyErrorCode = "error-code";
    static constexpr std::string_view kKeyErrorMessage = "error-msg";

    struct InputBufferPack : Bundle::Storable {
        std::shared_ptr<KV2Buffer> buffer;
        ParamVector tunings;  ///< settings that take effect with this frame
    };
    struct OutputBufferPack {
        std::shared_ptr<KV2Buffer> buffer;
        ParamVector configUpdates;
    };
    struct InputBuffersDoneInfo : Bundle::Storable {
        std::vector<uint64_t> frameIndices;
    };
    struct InputBuffersDroppedInfo : Bundle::Storable {
        std::vector<uint64_t> frameIndices;
    };
    struct OutputBuffersDoneInfo : Bundle::Storable {
        std::vector<OutputBufferPack> outputs;
    };

    /// Where a component gets its pools. Each call makes a new one; null means that the id names none.
    class BufferPoolProvider {
    public:
        static constexpr uint64_t kLinearPoolId = 0;
        static constexpr uint64_t kGraphicPoolId = 1;

        virtual ~BufferPoolProvider();
        virtual std::unique_ptr<KV2LinearBufferPool> requestLinearPool(uint64_t id);
        virtual std::unique_ptr<KV2GraphicBufferPool> requestGraphicPool(uint64_t id);
    };

    using InputList = std::list<std::shared_ptr<InputBufferPack>>;
    using TuningCallback = std::function<void(uint64_t frameIndex, const C2Param& tuning, KV2Status status)>;
    using CapsHelperMap = std::unordered_map<uint32_t, std::shared_ptr<KV2ParamCapsHelper>>;  ///< by index

    virtual ~KV2Codec();
    virtual std::shared_ptr<KV2MetadataTranslator> getMetadataTranslator();
    virtual KV2Status init(std::unique_ptr<BufferPoolProvider> poolProvider) = 0;
    virtual KV2Status configure(const C2Param& param) = 0;
    /// Appends the key of each parameter that failed to `failures`; a status means that the rest was not applied.
    virtual KV2Status configureV2(const ParamVector& params, std::vector<uint32_t>* failures) = 0;
    /// For a component that can go back to its defaults.
    virtual KV2Status reset() { return KV2_CANNOT_DO; }
    virtual KV2Status queryRequiredInfos(ParamList* infos) = 0;
    virtual KV2Status query(C2Param* param) = 0;
    virtual KV2Status start() = 0;
    virtual KV2Status stop() = 0;
    /// `queuedCount` tells how many inputs were taken; each of those comes back, done or dropped.
    virtual KV2Status queueInputs(const InputList& inputs, TuningCallback callback, uint32_t* queuedCount) = 0;
    virtual KV2Status flush() = 0;
    virtual KV2Status drain() = 0;
    virtual KV2Status reconfigure(ParamList params) = 0;
    virtual KV2Status release() = 0;
    virtual KV2Status getCapsHelpers(CapsHelperMap* helpers) = 0;
    virtual uint32_t instanceId() const { return mId; }

protected:
    KV2Codec(std::string name, uint32_t id, std::string inputMediaType, std::string outputMediaType, ComponentKind kind,
             uint32_t variantFlags, std::shared_ptr<EventHandler> listener);

    const std::string mName;
    const uint32_t mId;
    const std::string mInputMediaType;
    const std::string mOutputMediaType;
    const ComponentKind mKind;
    const uint32_t mVariantFlags;
    const std::shared_ptr<EventHandler> mListener;
    /// Set by init(), before the component has threads.
    std::unique_ptr<BufferPoolProvider> mPoolProvider;
    /// Null unless file logging was on when the component was made.
    const std::shared_ptr<KV2FileLogger> mFileLogger;
};

}  // namespace kv2
