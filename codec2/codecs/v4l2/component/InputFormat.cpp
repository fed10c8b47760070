// Holding an encoder's frames against the format that its input port runs with.
#include "KV2Utils.h"
#include "KV2V4l2Codec.h"

namespace kv2 {
namespace {

using v4l2::PortType;
using ColorAspectsInfo = C2StreamColorAspectsInfo::input;

/// The side of the largest coding block.
constexpr uint32_t kCodecAlignment = 32;

/// A device finishes a few frames in far less. Past it the new aspects wait for a later frame, and nothing is lost.
constexpr std::chrono::seconds kFinishQueuedFramesTimeout{5};

/// The range has no say: it is often given alone.
bool isUnspecified(const C2ColorAspectsStruct& aspects) {
    return aspects.primaries == C2Color::PRIMARIES_UNSPECIFIED && aspects.transfer == C2Color::TRANSFER_UNSPECIFIED &&
           aspects.matrix == C2Color::MATRIX_UNSPECIFIED;
}

void logAspects(const Logger& log, const char* which, const C2ColorAspectsStruct& aspects) {
    KV2_LOGD(log, "%s Color Aspects primares:%d matrixcoeff:%d transfer:%d range:%d", which, aspects.primaries,
             aspects.matrix, aspects.transfer, aspects.range);
}

bool mayChange(const Logger& log, const C2ColorAspectsStruct& current, const C2ColorAspectsStruct& incoming) {
    logAspects(log, "Initial", current);
    logAspects(log, "Updated", incoming);
    if (isUnspecified(current) && !isUnspecified(incoming)) return true;
    KV2_LOGD(log,
             "Not reconfiguring the color aspects since codec aspects are all                         "
             "unspecifie or mInitialInputColorAspects are specified");
    return false;
}

}  // namespace

KV2Status KV2V4l2Codec::checkQueuedBufferCompatibility(const KV2Buffer* buffer) {
    const KV2Buffer::Graphic* frame = buffer != nullptr ? buffer->graphic() : nullptr;
    if (frame == nullptr) return KV2_OK;
    v4l2::PixFmtV4L2 format{};
    RETURN_IF_ERROR(getV4L2PixFormat(frame->format(), &format));

    const KV2PortProps port = mDriver->getPortPropsCached(PortType::IN);
    const uint32_t stride = KV2Buffer::Graphic::GetAlignedWidth(frame->stride(), frame->format());
    const uint32_t scanline = KV2Buffer::Graphic::GetAlignedHeight(frame->scanline(), frame->format());
    if (frame->stride() == stride && frame->scanline() == scanline && raw(format) == port.fourcc) {
        return checkPictureSize(*frame);
    }
    return KV2_FAIL(mLog, KV2_CANNOT_DO,
                    "QueueInput: Graphic buf %ux%u %x(%s) aligned[%ux%u] doesn't match configured %ux%u %x(%s) "
                    "aligned[%ux%u]",
                    frame->width(), frame->height(), raw(format), Str(format), frame->stride(), frame->scanline(),
                    port.width, port.height, port.fourcc, v4l2::rawFormatName(port.fourcc), stride, scanline);
}

KV2Status KV2V4l2Codec::checkPictureSize(const KV2Buffer::Graphic& frame) {
    const ConfigurationState config = mConfig.snapshot();
    if (config.mBitstreamPortProps.fourcc == raw(v4l2::CompressedFmt::HEIC)) return KV2_OK;

    const auto aligned = [](uint32_t side) { return saturate<uint32_t>(roundUp(side, kCodecAlignment)); };
    const C2PictureSizeStruct given{aligned(frame.width()), aligned(frame.height())};
    const C2PictureSizeStruct configured{aligned(config.mInputWidth), aligned(config.mInputHeight)};
    if (given.width == configured.width && given.height == configured.height) return KV2_OK;
    return KV2_FAIL(mLog, KV2_CANNOT_DO,
                    "QueueInput: Graphic buf codec max aligned [%ux%u] doesn't matchconfigured codec max aligned "
                    "[%ux%u]",
                    given.width, given.height, configured.width, configured.height);
}

KV2Status KV2V4l2Codec::followColorAspects(const KV2Buffer& input) {
    for (const std::shared_ptr<C2Info>& info : input.infos()) {
        if (!info || info->index() != ColorAspectsInfo::kIndex) continue;
        const ColorAspectsInfo* incoming = ColorAspectsInfo::From(info.get());
        if (incoming == nullptr) {
            KV2_LOGE(mLog, "Leaving out color aspects of only %u bytes", info->size());
            continue;
        }

        // Configuration must not find the port stopped and take the session for one that has not begun.
        const MutexLock lock(mConfigureLock);
        const C2ColorAspectsStruct current = mConfig.get(&ConfigurationState::mInitialInputColorAspects);
        if (!mayChange(mLog, current, *incoming)) break;
        if (reconfigureColorAspects(current, *incoming) == KV2_OK) {
            mConfig.set(&ConfigurationState::mInitialInputColorAspects, incoming->fields());
            KV2_LOGD(mLog, "Reconfigured color aspects successfully and update the mInitialInputColorAspects");
        } else {
            KV2_LOGE(mLog, "Reconfiguring color aspect failed");
            RETURN_IF_ERROR(streamInputOn());
        }
    }
    return KV2_OK;
}

KV2Status KV2V4l2Codec::reconfigureColorAspects(const C2ColorAspectsStruct& current, const ColorAspectsInfo& incoming) {
    using namespace v4l2::ColorAspects;
    if (current == incoming.fields()) return KV2_OK;
    KV2_LOGD(mLog, "Color aspects are updated. Need to streamoff, setcolorspace and streamon");
    Primaries primaries{};
    Transfer transfer{};
    Matrix matrix{};
    Range range = Range::LIMITED;
    mapColorAspectsToV4L2(incoming, &primaries, &transfer, &matrix, &range);

    // The device takes new colour only while its input does not stream, and the stream-off discards every frame that
    // it has not finished: the host would never see them again.
    if (!mIsFirstInput) {
        RETURN_IF_ERROR_LOGGED(finishQueuedFrames(), mLog, "The frames before the new color aspects did not finish");
    }
    RETURN_IF_ERROR_LOGGED(mDriver->streamoff(PortType::IN), mLog, "Streaming off the output port failed");
    RETURN_IF_ERROR_LOGGED(mDriver->streamoff(PortType::IN_META), mLog, "Streaming off the output meta port failed");
    KV2_LOGD(mLog, "Reconfiguring Color Aspects: {%s %s %s %s}", Str(primaries).c_str(), Str(matrix).c_str(),
             Str(transfer).c_str(), Str(range).c_str());
    RETURN_IF_ERROR_LOGGED(mDriver->setColorSpace(PortType::IN, primaries, matrix, transfer, range), mLog,
                           "Failed to set updated color aspect on input port");
    RETURN_IF_ERROR(streamInputOn());
    mCurrentInfos.put(ColorAspectsInfo::Make(incoming.fields()));
    return KV2_OK;
}

KV2Status KV2V4l2Codec::finishQueuedFrames() {
    // As for a drain of the host's: outputs must keep coming until the last of these frames is out.
    mAllocationDeadline.restart();
    requestOutputs();
    return mDriver->finishQueuedFrames(kFinishQueuedFramesTimeout);
}

KV2Status KV2V4l2Codec::streamInputOn() {
    const PortSetup ports(*mDriver, mLog);
    RETURN_IF_ERROR(ports.streamOn(PortType::IN_META));
    return ports.streamOn(PortType::IN);
}

}  // namespace kv2
