#include "PortSetup.h"

#include "KV2Utils.h"
#include "OutputPools.h"

namespace kv2 {
namespace {

using v4l2::PortType;

constexpr uint32_t kPageSize = 4096;

const char* side(PortType port) {
    return isOutputSide(port) ? "output" : "input";
}

const char* metaSuffix(PortType port) {
    return isMeta(port) ? " meta" : "";
}

}  // namespace

KV2Status PortSetup::readFormat(PortType port, KV2V4l2Driver::KV2PortProps& props) const {
    props.type = port;
    return mDriver.getResolutionAndBufSize(props);
}

KV2Status PortSetup::readMinimum(PortType port, uint32_t& count) const {
    int minimum = 0;
    RETURN_IF_ERROR_LOGGED(mDriver.getMinNumBuffers(port, minimum), mLog,
                           "Failed to get minimum number of buffers for %s port", side(port));
    count = saturate<uint32_t>(minimum);
    return KV2_OK;
}

KV2Status PortSetup::recordMinimum(PortType port, uint32_t count) const {
    mDriver.setActualNumBuffers(port, saturate<int>(count));
    RETURN_IF_ERROR_LOGGED(mDriver.setMinNumBuffers(port, saturate<int>(count)), mLog,
                           "Failed to set min number of buffers for %s port", side(port));
    return KV2_OK;
}

KV2Status PortSetup::readMetaSize(PortType port, uint32_t& size) const {
    int bytes = 0;
    RETURN_IF_ERROR_LOGGED(mDriver.getMetaBufferSize(port, &bytes), mLog, "Failed to get buffer size for %s meta port",
                           side(port));
    size = saturate<uint32_t>(roundUp(saturate<uint32_t>(bytes), kPageSize));
    return KV2_OK;
}

KV2Status PortSetup::requestBuffers(PortType port) const {
    RETURN_IF_ERROR_LOGGED(mDriver.setNumBuffersVb2QSetup(port, kQueueSize), mLog,
                           "Failed to set max number of buffers for %s%s port", side(port), metaSuffix(port));
    return KV2_OK;
}

KV2Status PortSetup::requestBuffers(PortType port, uint32_t minimum) const {
    RETURN_IF_ERROR(requestBuffers(port));
    return recordMinimum(port, minimum);
}

KV2Status PortSetup::streamOn(PortType port) const {
    RETURN_IF_ERROR_LOGGED(mDriver.streamon(port), mLog, "Failed to streamon the %s%s port", side(port),
                           metaSuffix(port));
    return KV2_OK;
}

KV2Status PortSetup::tearDown(std::span<const PortType> ports) const {
    KV2Status result = KV2_OK;
    for (const PortType port : ports) {
        if (mDriver.streamoff(port) == KV2_OK) continue;
        result = KV2_FAIL(mLog, KV2_ERROR, "Streaming off the %s%s port failed", side(port),
                          isMeta(port) ? " metadata" : "");
    }
    for (const PortType port : ports) {
        if (mDriver.setNumBuffersVb2QSetup(port, 0) == KV2_OK) continue;
        result = KV2_ERROR;
        if (isMeta(port)) {
            KV2_LOGE(mLog, "Set of reqbufs for %s meta port failed", side(port));
        } else {
            KV2_LOGE(mLog, "Set of reqbufs failed");
        }
    }
    return result;
}

KV2Status PortSetup::InstallMetaPool(MetaBufferPool& metaPool, std::unique_ptr<KV2LinearBufferPool> memory,
                                     uint32_t bufferSize) {
    memory->setBufferSize(bufferSize);
    memory->setUsage(OutputPools::kDeviceUsage);
    return metaPool.setBufferPool(std::move(memory));
}

}  // namespace kv2
