#include "ConfigureSupport.h"

#include <semaphore>

#include "KV2V4l2Decoder.h"
#include "KV2V4l2Encoder.h"
#include "PixFormat.h"

namespace kv2::test {
namespace {

template <class Component>
std::unique_ptr<KV2V4l2Codec> make(const Codec& codec, std::shared_ptr<EventHandler> listener) {
    return std::make_unique<Component>("codec", 1, "codec_1", std::string(codec.mediaType), codec.variant,
                                       std::move(listener));
}

}  // namespace

std::unique_ptr<KV2V4l2Codec> makeComponent(const Codec& codec, const std::shared_ptr<EventHandler>& listener) {
    return codec.kind == ComponentKind::Decoder ? make<KV2V4l2Decoder>(codec, listener)
                                                : make<KV2V4l2Encoder>(codec, listener);
}

std::unique_ptr<C2Param> Param::make() const {
    return C2Param::Make(index, {reinterpret_cast<const uint8_t*>(words.data()), words.size() * sizeof(uint32_t)});
}

ParamVector makeAll(const Params& params) {
    ParamVector made;
    for (const Param& param : params) made.push_back(param.make());
    return made;
}

std::ostream& operator<<(std::ostream& out, const Param& param) {
    return out << formatText("%#x ", param.index) << testing::PrintToString(param.words);
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    for (const emulator::Control& control : outcome.controls) out << formatText("%#x=%d, ", control.id, control.value);
    for (const uint32_t key : outcome.failures) out << formatText("%#x failed, ", key);
    return out << "status " << outcome.status;
}

class Configured::Listener : public EventHandler {
public:
    KV2Status onMessage(std::shared_ptr<Event> event) override {
        EXPECT_NE(event->id(), KV2Codec::kError);
        if (const auto done = event->params().getStorable<KV2Codec::OutputBuffersDoneInfo>(KV2Codec::kKeyBuffers)) {
            for (const auto& output : done->outputs) {
                if (!output.buffer->has(BufferFlag::InputPending)) finishedFrames.release();
            }
        }
        return KV2_OK;
    }

    std::counting_semaphore<> finishedFrames{0};
};

Configured::Configured(const Codec& codec, Stage stage)
    : mQueue(std::make_shared<EventQueue>("listener")), mListener(std::make_shared<Listener>()) {
    mListener->attach(mQueue);
    mQueue->start();
    mComponent = makeComponent(codec, mListener);
    if (stage == kInitialised) {
        EXPECT_EQ(init(), KV2_OK);
    }
}

Configured::~Configured() {
    mComponent.reset();
    mQueue->stop();
}

KV2Status Configured::init() {
    return mComponent->init(std::make_unique<KV2Codec::BufferPoolProvider>());
}

Outcome Configured::configure(const Params& params) {
    emulator::clearRecords();
    Outcome outcome;
    outcome.status = mComponent->configureV2(makeAll(params), &outcome.failures);
    outcome.controls = emulator::controlsWritten();
    return outcome;
}

void Configured::startEncoding() {
    constexpr uint32_t kSide = 256;
    mFrames.setDimensions({kSide, kSide});
    mFrames.setPixelFormat(PixFormat::NV12);
    EXPECT_EQ(configure({{0xC2001800, {kSide, kSide}}, {0xC2001802, {PixFormat::NV12}}}), Outcome{});
    EXPECT_EQ(mComponent->start(), KV2_OK);
}

void Configured::encode(uint64_t frameIndex, const Params& tunings) {
    const auto pack = std::make_shared<KV2Codec::InputBufferPack>();
    ASSERT_EQ(mFrames.fetch(&pack->buffer), KV2_OK);
    pack->buffer->setInputIndex(frameIndex);
    pack->tunings = makeAll(tunings);
    uint32_t queued = 0;
    ASSERT_EQ(mComponent->queueInputs({pack}, nullptr, &queued), KV2_OK);
    ASSERT_TRUE(mListener->finishedFrames.try_acquire_for(std::chrono::seconds(20)));
}

Configuration& Configured::config() {
    return *mComponent.*&Members::mConfig;
}

OutputPools& Configured::pools() {
    return *mComponent.*&Members::mOutputPools;
}

PendingUpdates& Configured::pendingUpdates() {
    return *mComponent.*&Members::mCurrentInfos;
}

KV2V4l2Driver& Configured::driver() {
    return *(*mComponent.*&Members::mDriver);
}

}  // namespace kv2::test
