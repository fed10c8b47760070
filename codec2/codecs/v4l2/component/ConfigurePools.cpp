// The pool that the host wants the outputs to come from. A running component allocates from a pool as soon as it is
// installed, so it is set up first.
#include "ConfigureHandlers.h"
#include "KV2Utils.h"
#include "KV2V4l2Mappers.h"
#include "PixFormat.h"

namespace kv2 {
namespace {

using v4l2::PortType;
using Provider = KV2Codec::BufferPoolProvider;

uint32_t bitstreamBufferSize(ConfigureCall& call) {
    // Should the device not answer, the size that it gave last will do.
    KV2PortProps output = call.driver.getPortPropsCached(PortType::OUT);
    call.driver.getResolutionAndBufSize(output);
    if (!call.dolbyVision.isDolbyVision()) return output.bufferSize;

    const auto total = saturate<uint32_t>(uint64_t{output.bufferSize} + kDolbyVisionRpuRoom);
    KV2_LOGD(call.log, "Output bufSize from portProps=%u, additional size for DV RPU metadata=%u, total size=%u",
             output.bufferSize, kDolbyVisionRpuRoom, total);
    return total;
}

KV2Status replaceLinearPool(ConfigureCall& call, Provider& provider, uint64_t id) {
    constexpr uint64_t kPlainUsage = BufferUsage::VideoDecoder | BufferUsage::VideoEncoder | BufferUsage::CpuRead;
    auto pool = provider.requestLinearPool(id);
    if (!pool) return KV2_FAIL(call.log, KV2_ERROR, "Failed to update linear pool for pool-id = %ld", id);

    const uint32_t size = bitstreamBufferSize(call);
    pool->setBufferSize(size);
    pool->setUsage(call.driver.getConfigsCached().secure ? OutputPools::LinearUsage(/*secure=*/true) : kPlainUsage);
    call.outputPools.setLinearPool(std::move(pool));
    KV2_LOGD(call.log, "Linear pool initialized for size=%u", size);
    return KV2_OK;
}

KV2Status setUpGraphicPool(ConfigureCall& call, KV2GraphicBufferPool& pool) {
    KV2PortProps output{.type = PortType::OUT};
    call.check(call.driver.getResolutionAndBufSize(output), "Failed to get resolution and buffer size for output port");
    pool.setUsage(OutputPools::GraphicUsage(call.driver.getConfigsCached().secure));
    // The device may already speak of a sequence that the output queue has yet to be set up for.
    if (const auto present = call.outputPools.graphicPool(); present && call.driver.isOutputPortStreaming()) {
        pool.setDimensions(present->dimensions());
        pool.setPixelFormat(present->pixelFormat());
        return KV2_OK;
    }
    pool.setDimensions({output.width, output.height});

    const auto format = v4l2::KV2PixFmtMapper::kMap.findKey(v4l2::PixFmtV4L2{output.fourcc});
    if (!format) {
        return KV2_FAIL(call.log, KV2_BAD_VALUE, "Could not find v4l2 equivalent pixel format for hal pixel format");
    }
    pool.setPixelFormat(*format);
    KV2_LOGD(call.log, "Graphic pool initialized for %u x %u and format:%s", output.width, output.height,
             PixFormat::Str(*format));
    return KV2_OK;
}

KV2Status replaceGraphicPool(ConfigureCall& call, Provider& provider, uint64_t id) {
    auto pool = provider.requestGraphicPool(id);
    if (!pool) return KV2_FAIL(call.log, KV2_ERROR, "Failed to update graphic pool for pool-id = %ld", id);

    // Even without a format it is the host's choice: the next reconfiguration gives it one.
    const KV2Status status = setUpGraphicPool(call, *pool);
    call.outputPools.setGraphicPool(std::move(pool));
    return status;
}

KV2Status configureOutputPool(ConfigureCall& call, const C2PortBlockPoolsTuning::output& ids) {
    if (ids.elements().empty()) {
        call.refuseSize(ids);
        return KV2_OK;
    }
    const uint64_t id = ids.elements().front();
    KV2_LOGV(call.log, "Output pool-id = %ld", id);

    Provider* provider = call.poolProvider();
    if (provider == nullptr) {
        KV2_LOGE(call.log, "Not buffer-pool provider available!");
        return KV2_OK;
    }
    return call.isEncoder() ? replaceLinearPool(call, *provider, id) : replaceGraphicPool(call, *provider, id);
}

}  // namespace

ConfigureHandlers poolHandlers() {
    static constexpr ConfigureHandler kHandlers[] = {onAny<configureOutputPool>()};
    return kHandlers;
}

}  // namespace kv2
