#include "ComponentFixture.h"

#include <algorithm>
#include <condition_variable>

namespace kv2::test {
namespace {

constexpr std::chrono::seconds kPatience{20};

KV2Status applyHook(const PoolHook& hook, std::shared_ptr<KV2Buffer>* buffer) {
    const KV2Status status = hook ? hook(**buffer) : KV2_OK;
    if (status != KV2_OK) *buffer = nullptr;
    return status;
}

class HookedLinearPool : public KV2LinearBufferPool {
public:
    explicit HookedLinearPool(const Hosted& host) : mHost(host) {}

    KV2Status allocate(std::shared_ptr<KV2Buffer>* buffer) override {
        RETURN_IF_ERROR(KV2LinearBufferPool::allocate(buffer));
        return applyHook(usage() == OutputPools::kDeviceUsage ? mHost.onMetaBuffer : mHost.onOutputBuffer, buffer);
    }

private:
    const Hosted& mHost;
};

class HookedGraphicPool : public KV2GraphicBufferPool {
public:
    explicit HookedGraphicPool(const Hosted& host) : KV2GraphicBufferPool(SIZE_MAX), mHost(host) {}

    KV2Status fetch(std::shared_ptr<KV2Buffer>* buffer) override {
        RETURN_IF_ERROR(KV2GraphicBufferPool::fetch(buffer));
        return applyHook(mHost.onOutputBuffer, buffer);
    }

private:
    const Hosted& mHost;
};

Input pack(std::shared_ptr<KV2Buffer> buffer, uint64_t frameIndex) {
    auto input = std::make_shared<KV2Codec::InputBufferPack>();
    input->buffer = std::move(buffer);
    input->buffer->setInputIndex(frameIndex);
    input->buffer->setTimestamp(static_cast<int64_t>(frameIndex) * 1000);
    return input;
}

Input bitstream(uint64_t frameIndex) {
    Input input = pack(std::make_shared<KV2Buffer>(DmaBuffer::Allocate(4096)), frameIndex);
    input->buffer->linear()->setRange(0, 16);
    return input;
}

}  // namespace

Frames Heard::frames() const {
    Frames indices;
    for (const Output& output : outputs) indices.push_back(output.buffer->inputIndex());
    return indices;
}

class Hosted::Provider : public KV2Codec::BufferPoolProvider {
public:
    explicit Provider(const Hosted& host) : mHost(host) {}

    std::unique_ptr<KV2LinearBufferPool> requestLinearPool(uint64_t) override {
        if (mHost.onPoolRequest) mHost.onPoolRequest();
        return std::make_unique<HookedLinearPool>(mHost);
    }
    std::unique_ptr<KV2GraphicBufferPool> requestGraphicPool(uint64_t) override {
        if (mHost.onPoolRequest) mHost.onPoolRequest();
        return std::make_unique<HookedGraphicPool>(mHost);
    }

private:
    const Hosted& mHost;
};

class Hosted::Listener : public EventHandler {
public:
    explicit Listener(Hosted& host) : mHost(host) {}

    KV2Status onMessage(std::shared_ptr<Event> event) override {
        if (event->id() == KV2Codec::kReconfig && mHost.answersReconfig) mHost->reconfigure({});
        const MutexLock lock(mLock);
        record(event->id(), event->params());
        mChanged.notify_all();
        return KV2_OK;
    }

    Heard waitFor(const std::function<bool(const Heard&)>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        MutexLock lock(mLock);
        while (!condition(mHeard) && mChanged.wait_until(lock, deadline) == std::cv_status::no_timeout) continue;
        EXPECT_TRUE(condition(mHeard)) << "the host waited in vain";
        return mHeard;
    }

private:
    void record(uint32_t id, const Bundle& params) REQUIRES(mLock) {
        const auto append = [](Frames& all, const auto& info) {
            all.insert(all.end(), info->frameIndices.begin(), info->frameIndices.end());
        };
        if (id == KV2Codec::kOutputsDone) {
            recordOutputs(*params.getStorable<KV2Codec::OutputBuffersDoneInfo>("buffers"));
        } else if (id == KV2Codec::kInputsDone) {
            append(mHeard.done, params.getStorable<KV2Codec::InputBuffersDoneInfo>("buffers"));
        } else if (id == KV2Codec::kInputsDropped) {
            append(mHeard.dropped, params.getStorable<KV2Codec::InputBuffersDroppedInfo>("bufdrop"));
        } else if (id == KV2Codec::kReconfig) {
            mHeard.reconfigRequests += params.getStorable<ParamListStorable>("reconfig") != nullptr;
        } else if (id == KV2Codec::kConfigUpdate) {
            for (const auto& update : params.getStorable<ParamVectorStorable>("confupdate")->params) {
                mHeard.delays.push_back(C2PortActualDelayTuning::output::From(update.get())->value);
            }
        } else if (id == KV2Codec::kError) {
            mHeard.errors.emplace_back(params.getInt("error-code").value(), params.getString("error-msg").value());
        }
    }

    void recordOutputs(KV2Codec::OutputBuffersDoneInfo& info) REQUIRES(mLock) {
        for (KV2Codec::OutputBufferPack& output : info.outputs) {
            if (output.buffer->has(BufferFlag::EndOfStream)) {
                ++mHeard.endsOfStream;
                mHeard.droppedAtEnds.push_back(mHeard.dropped.size());
            }
            if (output.buffer->has(BufferFlag::EndOfStream | BufferFlag::Empty)) continue;
            auto& updates = mHeard.outputs.emplace_back(Heard::Output{output.buffer}).updates;
            std::ranges::move(output.configUpdates, std::back_inserter(updates));
        }
    }

    Hosted& mHost;
    Mutex mLock;
    std::condition_variable mChanged;
    Heard mHeard GUARDED_BY(mLock);
};

Hosted::Hosted(const Codec& codec, const Params& params)
    : mIsEncoder(codec.kind == ComponentKind::Encoder),
      mQueue(std::make_shared<EventQueue>("listener")),
      mListener(std::make_shared<Listener>(*this)),
      mComponent(makeComponent(codec, mListener)) {
    mListener->attach(mQueue);
    mQueue->start();
    EXPECT_EQ(mComponent->init(std::make_unique<Provider>(*this)), KV2_OK);
    configure({{0xC2001800, {kWidth, kHeight}}, {mIsEncoder ? 0xC2001802 : 0xD2001802, {PixFormat::NV12}}});
    configure(params);
}

Hosted::~Hosted() {
    destroy();
    mQueue->stop();
}

void Hosted::destroy() {
    answersReconfig = false;
    heard();
    mComponent.reset();
}

void Hosted::configure(const Params& params) {
    Keys failures;
    EXPECT_EQ(mComponent->configureV2(makeAll(params), &failures), KV2_OK);
    EXPECT_EQ(failures, Keys{});
}

void Hosted::start() {
    EXPECT_EQ(mComponent->start(), KV2_OK);
}

Input Hosted::input(uint64_t frameIndex, const Params& infos, const Params& tunings) {
    const Input made = mIsEncoder ? frame(frameIndex, PixFormat::NV12, kWidth, kHeight) : bitstream(frameIndex);
    for (const Param& info : infos) made->buffer->addInfo(info.make());
    made->tunings = makeAll(tunings);
    return made;
}

Input Hosted::frame(uint64_t frameIndex, uint32_t format, uint32_t width, uint32_t height) {
    const auto geometry = KV2Buffer::Graphic::Geometry::Of(format, width, height);
    return pack(std::make_shared<KV2Buffer>(DmaBuffer::Allocate(geometry.layout.size), geometry), frameIndex);
}

Input Hosted::endMarker() {
    const Input marker = pack(std::make_shared<KV2Buffer>(), KV2Buffer::kNoIndex);
    marker->buffer->setFlags(BufferFlag::Empty | BufferFlag::EndOfStream);
    return marker;
}

std::pair<KV2Status, uint32_t> Hosted::offer(const KV2Codec::InputList& inputs) {
    uint32_t taken = UINT32_MAX;
    const KV2Status status = mComponent->queueInputs(inputs, nullptr, &taken);
    return {status, taken};
}

void Hosted::queue(const Input& input) {
    EXPECT_EQ(offer({input}), kTookOne);
}

void Hosted::queueFrames(uint64_t first, uint64_t count) {
    for (uint64_t index = first; index < first + count; ++index) queue(input(index));
}

Heard Hosted::finish() {
    const size_t earlier = heard().endsOfStream;
    EXPECT_EQ(mComponent->drain(), KV2_OK);
    waitFor([earlier](const Heard& all) { return all.endsOfStream > earlier; });
    return heard();
}

Heard Hosted::waitFor(const std::function<bool(const Heard&)>& condition) {
    return mListener->waitFor(condition);
}

Heard Hosted::waitForOutputs(size_t count) {
    return waitFor([count](const Heard& all) { return all.outputs.size() >= count; });
}

Heard::Error Hosted::waitForError() {
    const Heard all = waitFor([](const Heard& sofar) { return !sofar.errors.empty(); });
    return all.errors.empty() ? Heard::Error{} : all.errors.front();
}

Heard Hosted::heard() {
    mListener->postSyncAndWait(std::make_shared<Event>(0), 0);
    return waitFor([](const Heard&) { return true; });
}

size_t countCalls(unsigned long request, uint32_t type) {
    return std::ranges::count_if(emulator::calls(request),
                                 [type](const emulator::Call& call) { return call.type == type && call.error == 0; });
}

std::vector<uint32_t> commands(unsigned long request) {
    std::vector<uint32_t> sent;
    for (const emulator::Call& call : emulator::calls(request)) sent.push_back(call.command);
    return sent;
}

bool waitForHeldBuffers(uint32_t type, size_t count) {
    return emulator::waitUntil([=] { return emulator::buffersHeld(type) == count; });
}

}  // namespace kv2::test
