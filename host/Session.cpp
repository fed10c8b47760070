#include "Session.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <iterator>

#include "CallWatchdog.h"
#include "KV2Log.h"
#include "KV2Utils.h"
#include "SessionListener.h"
#include "Settings.h"

namespace kv2::host {
namespace {

constexpr Logger kLog{"Session"};

/// Pages that are never written cost nothing, and few packets are larger.
constexpr size_t kSmallestBitstreamBuffer = 1 << 20;
constexpr size_t kLargestBitstreamBuffer = 1 << 30;

void check(KV2Status status, const char* action) {
    if (status == KV2_OK) return;
    throw Failure(formatText("failed to %s (status %d)", action, status), Failure::Kind::Refused, status);
}

Session::Creator creatorOf(KV2CodecFactory& factory) {
    return [&factory](const std::shared_ptr<EventHandler>& listener) {
        static std::atomic<uint32_t> nextId = 0;
        std::unique_ptr<KV2Codec> component;
        check(factory.createCodec(nextId++, getpid(), getuid(), listener, &component), "create the component");
        return component;
    };
}

std::string nameOfKey(const ParamVector& params, uint32_t key, const ParameterInterface& parameters) {
    for (const auto& param : params) {
        if (param->index().key() == key) return std::string(parameters.find(param->index())->name());
    }
    return formatText("parameter %#x", key);
}

}  // namespace

template <class Call>
KV2Status Session::call(const char* name, const Call& body) {
    const CallWatchdog::Watch watch(mOptions.callWatchdog, name);
    return body();
}

Session::Session(KV2CodecFactory& factory, SessionOptions options) : Session(creatorOf(factory), std::move(options)) {}

Session::Session(const Creator& create, SessionOptions options)
    : mOptions(std::move(options)),
      mListener(std::make_shared<SessionListener>(mOptions.maxInputsInFlight, mOptions.stallTimeout)),
      mListenerQueue(std::make_shared<EventQueue>("EvtQ_host")) {
    mListener->attach(mListenerQueue);
    check(mListenerQueue->start(), "start the listener");
    initialise(create);
}

void Session::initialise(const Creator& create) {
    mComponent = create(mListener);
    if (!mOptions.poolProvider) mOptions.poolProvider = std::make_unique<KV2Codec::BufferPoolProvider>();
    check(call("init", [&] { return mComponent->init(std::move(mOptions.poolProvider)); }), "initialise the component");

    KV2Codec::CapsHelperMap helpers;
    check(call("getCapsHelpers", [&] { return mComponent->getCapsHelpers(&helpers); }), "list the parameters");
    const MutexLock lock(mParameterLock);
    mParameters.emplace(helpers);
}

Session::~Session() {
    try {
        release();
    } catch (const Failure& failure) {
        KV2_LOGW(kLog, "%s", failure.what());
    }
    mListenerQueue->stop();
}

void Session::configure(const Edit& edit) {
    const MutexLock lock(mParameterLock);
    edit(*mParameters);
    if (mState == State::Started) sendChanges();
}

void Session::configure(const C2Param& value) {
    configure([&value](ParameterInterface& parameters) { applySetting(parameters, value); });
}

void Session::inspect(const std::function<void(const ParameterInterface&)>& read) const {
    const MutexLock lock(mParameterLock);
    read(*mParameters);
}

void Session::sendChanges() {
    for (const ParamVector& params : mParameters->takeConfigureCalls()) {
        std::vector<uint32_t> failedKeys;
        check(call("configure", [&] { return mComponent->configureV2(params, &failedKeys); }),
              "configure the component");
        for (uint32_t key : failedKeys) {
            const std::string name = nameOfKey(params, key, *mParameters);
            if (!mParameters->isUntouchedDefault(key)) {
                throw Failure("the component could not apply " + name, Failure::Kind::Refused, KV2_BAD_VALUE);
            }
            KV2_LOGW(kLog, "the component could not apply the default of %s", name.c_str());
        }
    }
}

void Session::prepareFramePool() {
    const auto* size = mParameters->get<C2StreamPictureSizeInfo::input>();
    const auto* format = mParameters->get<C2StreamPixelFormatInfo::input>();
    if (size == nullptr || format == nullptr) return;
    mFramePool.setDimensions({size->width, size->height});
    mFramePool.setPixelFormat(format->value);
}

void Session::start() {
    const MutexLock control(mControlLock);
    const MutexLock lock(mParameterLock);
    if (mState != State::Stopped) check(KV2_BAD_STATE, "start the component");
    sendChanges();
    prepareFramePool();

    const KV2Status status = call("start", [&] { return mComponent->start(); });
    // A start that fails leaves standing what it had set up.
    if (status != KV2_OK) call("stop", [&] { return mComponent->stop(); });
    check(status, "start the component");
    mListener->serve(*mComponent);
    mState = State::Started;
}

void Session::stop() {
    const MutexLock control(mControlLock);
    const MutexLock lock(mParameterLock);
    if (mState != State::Started) return;
    mState = State::Stopped;

    mListener->abandonInputs();
    const KV2Status status = call("stop", [&] {
        mListener->stopServing();
        return mComponent->stop();
    });
    mListener->awaitInputs();
    check(status, "stop the component");
}

void Session::release() {
    const ScopeGuard evenIfStopFails([this] {
        const MutexLock control(mControlLock);
        const MutexLock lock(mParameterLock);
        if (std::exchange(mState, State::Released) == State::Released) return;
        call("release", [&] { return mComponent->release(); });
    });
    stop();
}

std::shared_ptr<KV2Buffer> Session::makeBitstream(std::span<const uint8_t> bytes, int64_t timestamp, uint64_t flags) {
    if (bytes.size() > kLargestBitstreamBuffer) throw Failure(formatText("a packet has %zu bytes", bytes.size()));
    std::shared_ptr<KV2Buffer> buffer;
    {
        const MutexLock lock(mBitstreamLock);
        const auto needed = static_cast<uint32_t>(std::bit_ceil(std::max(bytes.size(), kSmallestBitstreamBuffer)));
        if (needed > mBitstreamPool.bufferSize()) mBitstreamPool.setBufferSize(needed);
        check(mBitstreamPool.allocate(&buffer), "allocate an input buffer");
    }
    const KV2Buffer::Mapping memory = buffer->linear()->map();
    check(memory.valid() ? KV2_OK : KV2_NO_MEMORY, "map an input buffer");
    std::ranges::copy(bytes, memory.data());
    buffer->linear()->setRange(0, static_cast<uint32_t>(bytes.size()));
    buffer->setTimestamp(timestamp);
    buffer->setFlags(flags);
    return buffer;
}

std::shared_ptr<KV2Buffer> Session::makeFrame(int64_t timestamp) {
    std::shared_ptr<KV2Buffer> buffer;
    check(mFramePool.fetch(&buffer), "allocate an input frame");
    buffer->setTimestamp(timestamp);
    return buffer;
}

ParamVector Session::takeTunings(const Edit& tune) {
    if (!tune) return {};
    const MutexLock lock(mParameterLock);
    tune(*mParameters);
    return mParameters->takeChanges();
}

KV2Status Session::queuePack(std::shared_ptr<KV2Buffer> buffer, ParamVector tunings, uint32_t& taken) {
    const auto pack = std::make_shared<KV2Codec::InputBufferPack>();
    pack->buffer = std::move(buffer);
    pack->tunings = std::move(tunings);
    return call("queueInputs", [&] { return mComponent->queueInputs({pack}, {}, &taken); });
}

uint64_t Session::queue(std::shared_ptr<KV2Buffer> buffer, const Edit& tune, ParamVector unchecked) {
    const MutexLock stream(mStreamLock);
    deliverUntil(Goal::Room);

    const MutexLock control(mControlLock);
    ParamVector tunings = takeTunings(tune);
    std::ranges::move(unchecked, std::back_inserter(tunings));
    const uint64_t index = mListener->enterInput(!buffer->has(BufferFlag::CodecConfig));
    buffer->setInputIndex(index);
    uint32_t taken = 0;
    const KV2Status status = queuePack(std::move(buffer), std::move(tunings), taken);
    if (taken == 0) mListener->withdrawInput(index);
    if (status != KV2_OK) check(status, formatText("queue input %" PRIu64, index).c_str());
    return index;
}

void Session::deliverUntil(Goal goal) {
    while (std::optional<Output> output = mListener->nextOutput(goal)) {
        if (mOptions.onOutput) mOptions.onOutput(std::move(*output));
    }
}

void Session::awaitOutputs() {
    const MutexLock stream(mStreamLock);
    deliverUntil(Goal::Answers);
}

void Session::beginDrain(DrainBy means) {
    const MutexLock control(mControlLock);
    mListener->beginDrain();
    ScopeGuard unlessAccepted([this] { mListener->cancelDrain(); });
    if (means == DrainBy::Call) {
        check(call("drain", [&] { return mComponent->drain(); }), "drain the component");
    } else {
        auto marker = std::make_shared<KV2Buffer>();
        marker->setFlags(BufferFlag::Empty | BufferFlag::EndOfStream);
        uint32_t taken = 0;
        check(queuePack(std::move(marker), {}, taken), "queue the end of the stream");
    }
    unlessAccepted.dismiss();
}

bool Session::finishDrain() {
    const MutexLock stream(mStreamLock);
    deliverUntil(Goal::EndOfStream);
    return mListener->hasDrained();
}

bool Session::drain(DrainBy means) {
    beginDrain(means);
    return finishDrain();
}

void Session::flush() {
    const MutexLock control(mControlLock);
    mListener->abandonInputs();
    check(call("flush", [&] { return mComponent->flush(); }), "flush the component");
    mListener->awaitInputs();
}

SessionCounts Session::counts() const {
    return mListener->counts();
}

std::optional<Failure> Session::failure() const {
    return mListener->failure();
}

}  // namespace kv2::host
