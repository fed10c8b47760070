#include "DriverRig.h"

#include <poll.h>

#include <cinttypes>

#include "KV2Utils.h"
#include "KV2VendorParams.h"
#include "PixFormat.h"
#include "V4l2Time.h"

namespace kv2::test {
namespace {

using v4l2::ExtradataTypes;
using v4l2::PortType;

constexpr std::chrono::milliseconds kPatience{20'000};

v4l2_plane planeOf(const KV2Buffer& buffer, uint32_t bitstreamBytes) {
    if (const auto* linear = buffer.linear()) return {bitstreamBytes, linear->capacity(), {.fd = linear->fd()}};
    return {buffer.graphic()->capacity(), buffer.graphic()->capacity(), {.fd = buffer.graphic()->fd()}};
}

v4l2_buffer frameOf(PortType port, int index, v4l2_plane& plane) {
    return {.index = static_cast<uint32_t>(index),
            .type = raw(port),
            .memory = V4L2_MEMORY_DMABUF,
            .m = {.planes = &plane},
            .length = 1};
}

}  // namespace

void RecordingNotifier::onInputsDone(std::shared_ptr<KV2Codec::InputBuffersDoneInfo> info) {
    for (const uint64_t frame : info->frameIndices) note(formatText("done %" PRIu64, frame));
}

void RecordingNotifier::onInputsDropped(std::shared_ptr<KV2Codec::InputBuffersDroppedInfo> info) {
    for (const uint64_t frame : info->frameIndices) note(formatText("dropped %" PRIu64, frame));
}

void RecordingNotifier::onOutputsDone(std::shared_ptr<KV2Codec::OutputBuffersDoneInfo> info) {
    if (beforeOutputs) beforeOutputs();
    for (const auto& [buffer, updates] : info->outputs) {
        {
            const MutexLock lock(mLock);
            mOutputs.push_back(buffer);
        }
        note(buffer->has(BufferFlag::EndOfStream)
                 ? "end"
                 : formatText("output %d %#" PRIx64, static_cast<int>(buffer->inputIndex()), buffer->flags()));
    }
}

void RecordingNotifier::note(std::string line) {
    const MutexLock lock(mLock);
    mLines.push_back(std::move(line));
    mChanged.notify_all();
}

std::vector<std::string> RecordingNotifier::lines(std::string_view prefix) const {
    const MutexLock lock(mLock);
    std::vector<std::string> found = mLines;
    std::erase_if(found, [prefix](const std::string& line) { return !line.starts_with(prefix); });
    return found;
}

std::vector<std::string> RecordingNotifier::story() const {
    std::vector<std::string> found = lines();
    std::erase_if(found, [](const std::string& line) { return line.starts_with("done"); });
    return found;
}

bool RecordingNotifier::waitFor(std::string_view prefix, size_t count) const {
    const auto matches = [prefix](const std::string& line) { return line.starts_with(prefix); };
    MutexLock lock(mLock);
    while (std::cmp_less(std::ranges::count_if(mLines, matches), count)) {
        if (mChanged.wait_for(lock, kPatience) == std::cv_status::timeout) return false;
    }
    return true;
}

std::vector<std::shared_ptr<KV2Buffer>> RecordingNotifier::outputs() const {
    const MutexLock lock(mLock);
    return mOutputs;
}

void RecordingNotifier::clear() {
    const MutexLock lock(mLock);
    mLines.clear();
    mOutputs.clear();
}

DriverRig::DriverRig(ComponentKind kind, uint32_t codec)
    : mKind(kind), mTranslator(std::make_shared<KV2V4L2MetadataTranslator>(kind, "rig", 1, "video/avc")) {
    const bool decodes = kind == ComponentKind::Decoder;
    driver =
        std::make_unique<KV2V4l2Driver>("rig", &heard, kind, inputs, outputs, mInputMetas, mOutputMetas, mTranslator,
                                        deficit, std::make_shared<KV2V4l2Driver::RequestFdList>("RequestFdList"));
    driver->createMediaFd();
    EXPECT_EQ(driver->createDriverFd(decodes ? kZdrvDecoderNode : kZdrvEncoderNode), KV2_OK);
    EXPECT_EQ(driver->subscribeEvents(), KV2_OK);
    EXPECT_EQ(driver->createPollThread(), KV2_OK);
    resumePolling();

    for (const PortType port : {PortType::IN, PortType::OUT}) {
        const bool compressed = (port == PortType::IN) == decodes;
        KV2PortProps props{.type = port,
                           .width = kWidth,
                           .height = kHeight,
                           .isCompressed = compressed,
                           .fourcc = compressed ? codec : V4L2_PIX_FMT_NV12};
        EXPECT_EQ(driver->setResolution(props), KV2_OK);
    }
    if (decodes) driver->setLastFlagEvent(true);
    emulator::clearRecords();
}

void DriverRig::resumePolling() {
    EXPECT_EQ(driver->createPollFd(), KV2_OK);
    EXPECT_EQ(driver->startPollThread(), KV2_OK);
}

void DriverRig::startSide(PortType port, PortType metaPort, MetaBufferPool& metas) {
    KV2PortProps props{.type = port};
    ASSERT_EQ(driver->getResolutionAndBufSize(props), KV2_OK);
    if (isRaw(port)) {
        mFrames.setPixelFormat(props.fourcc == V4L2_PIX_FMT_P010 ? PixFormat::P010 : PixFormat::NV12);
        mFrames.setDimensions({props.width, props.height});
    } else {
        mBitstreams.setBufferSize(props.bufferSize);
    }

    int metaSize = 0;
    ASSERT_EQ(driver->getMetaBufferSize(metaPort, &metaSize), KV2_OK);
    auto pool = std::make_unique<KV2LinearBufferPool>();
    pool->setBufferSize(metaSize);
    metas.setBufferPool(std::move(pool));

    for (const PortType queue : {metaPort, port}) {
        ASSERT_EQ(driver->setNumBuffersVb2QSetup(queue, kZdrvMaxBuffers), KV2_OK);
        ASSERT_EQ(driver->streamon(queue), KV2_OK);
    }
}

void DriverRig::startInput(std::vector<KV2V4l2Driver::KV2MetaConfig> more) {
    more.push_back({ExtradataTypes::BufferTag, 0x13});
    if (mKind == ComponentKind::Encoder) more.push_back({ExtradataTypes::SeqHdrNal, 0x11});
    ASSERT_EQ(driver->enableMetaDataInfos(more), KV2_OK);
    startSide(PortType::IN, PortType::IN_META, *mInputMetas);
}

void DriverRig::startOutput(int buffers) {
    if (KV2PortProps props; mKind == ComponentKind::Decoder) {
        ASSERT_EQ(driver->getUpdatedOutputPortInfo(props), KV2_OK);
        driver->setUpdatedOutputPortInfo(props);
    }
    startSide(PortType::OUT, PortType::OUT_META, *mOutputMetas);
    queueOutputs(buffers);
}

void DriverRig::start(std::vector<KV2V4l2Driver::KV2MetaConfig> more, int buffers) {
    startInput(std::move(more));
    if (mKind == ComponentKind::Decoder) {
        ASSERT_EQ(queueInput(0), KV2_OK);
        ASSERT_TRUE(heard.waitFor("reconfig"));
        heard.clear();
    }
    startOutput(buffers);
}

void DriverRig::stopSide(PortType port) {
    for (const PortType queue : {port, port == PortType::IN ? PortType::IN_META : PortType::OUT_META}) {
        EXPECT_EQ(driver->streamoff(queue), KV2_OK);
        EXPECT_EQ(driver->setNumBuffersVb2QSetup(queue, 0), KV2_OK);
    }
}

void DriverRig::stop() {
    stopSide(PortType::IN);
    stopSide(PortType::OUT);
}

std::shared_ptr<KV2Buffer> DriverRig::allocate(PortType port) {
    std::shared_ptr<KV2Buffer> buffer;
    EXPECT_EQ(isRaw(port) ? mFrames.fetch(&buffer) : mBitstreams.allocate(&buffer), KV2_OK);
    return buffer;
}

KV2Status DriverRig::queueMeta(PortType port, MetaBufferPool& metas, int index, uint64_t tag) {
    v4l2_buffer meta{.index = static_cast<uint32_t>(index), .type = raw(port), .memory = V4L2_MEMORY_DMABUF};
    KV2MetadataTranslator::InfoMap infos{
        {C2VideoBufferTagInfo::input::kCoreIndex, C2VideoBufferTagInfo::input::MakeShared({.tag = tag})}};
    RETURN_IF_ERROR(metas.fetch(index, [&](const std::shared_ptr<KV2Buffer>& buffer, KV2Buffer::Mapping& mapping) {
        meta.m.fd = buffer->linear()->fd();
        meta.length = mapping.capacity();
        EXPECT_EQ(mTranslator->flattenOrOmit(mapping.bytes(), infos, nullptr, &meta.bytesused), KV2_OK);
    }));
    return driver->queueBuf(meta);
}

KV2Status DriverRig::queueInput(uint64_t frame, uint64_t flags, std::optional<int64_t> timestamp) {
    std::shared_ptr<KV2Buffer> input = allocate(PortType::IN);
    input->setInputIndex(frame);
    input->setFlags(flags);
    input->setTimestamp(timestamp.value_or(frame * 1000));
    int index = -1;
    RETURN_IF_ERROR(inputs->store(input, index));
    ScopeGuard undo([&] { inputs->pop(index, input); });

    if (driver->isSliceDecodeEnabled()) driver->storeInputBufTag(frame, frame + 1);
    RETURN_IF_ERROR(queueMeta(PortType::IN_META, *mInputMetas, index, frame + 1));
    if (input->has(BufferFlag::CodecConfig)) driver->setCodecConfig();
    v4l2_plane plane = planeOf(*input, 16);
    v4l2_buffer buffer = frameOf(PortType::IN, index, plane);
    buffer.timestamp = toTimeval(input->timestamp());
    RETURN_IF_ERROR(driver->queueInputBuf(buffer));
    undo.dismiss();
    return KV2_OK;
}

void DriverRig::queueOutputs(int count) {
    for (int queued = 0; queued < count; ++queued) {
        const std::shared_ptr<KV2Buffer> output = allocate(PortType::OUT);
        int index = -1;
        ASSERT_EQ(outputs->store(output, index), KV2_OK);
        if (driver->isOutBufFenceEnabled()) {
            ASSERT_EQ(driver->storeOutputBufTag(index, output->uid()), KV2_OK);
        }
        ASSERT_EQ(queueMeta(PortType::OUT_META, *mOutputMetas, index, output->uid()), KV2_OK);
        v4l2_plane plane = planeOf(*output, 0);
        ASSERT_EQ(driver->queueBuf(frameOf(PortType::OUT, index, plane)), KV2_OK);
    }
}

std::vector<std::string> commandsSent() {
    std::vector<std::string> commands;
    for (const emulator::Call& call : emulator::calls()) {
        if (call.error != 0 || (call.request != VIDIOC_DECODER_CMD && call.request != VIDIOC_ENCODER_CMD)) continue;
        commands.push_back(call.command == V4L2_DEC_CMD_STOP ? "STOP" : "START");
    }
    return commands;
}

bool deviceHas(short events, const LogCapture& log) {
    // The driver keeps its descriptor to itself, but names it when it opens the node.
    pollfd device{.fd = -1, .events = events};
    for (const std::string& line : log.lines()) {
        if (line.find("Device /dev/video") != std::string::npos) device.fd = std::stoi(line.substr(line.rfind(' ')));
    }
    return ::poll(&device, 1, kPatience.count()) == 1;
}

}  // namespace kv2::test
