#include "Client.h"

#include <unistd.h>

#include <algorithm>

#include "KV2Utils.h"
#include "KV2VendorParams.h"
#include "ParameterInterface.h"
#include "PixFormat.h"
#include "Settings.h"

namespace kv2::test {
namespace {

constexpr uint32_t kBitstreamSize = 64 << 10;

thread_local uint32_t tStopCommands = 0;

/// That of the frame period, so that a render rate of it keeps every picture that comes in display order.
constexpr float kRenderRate = 30;

ParamVector settingsFor(Mode mode, const Client::Habits& habits) {
    ParamVector settings;
    if (mode == Mode::Encode) {
        settings.push_back(C2StreamPictureSizeInfo::input::Make({kEncodedSide, kEncodedSide}));
        settings.push_back(C2StreamPictureSizeInfo::output::Make({kEncodedSide, kEncodedSide}));
        settings.push_back(C2StreamPixelFormatInfo::input::Make({PixFormat::NV12}));
        settings.push_back(C2StreamBitrateInfo::output::Make({Client::kBitrate}));
    }
    if (mode == Mode::DecodeWithFences) settings.push_back(C2VideoOutputSwFenceEnableInfo::output::Make({C2_TRUE}));
    if (habits.slices) settings.push_back(C2VideoSliceModeDecodeSetting::Make({C2_TRUE}));
    if (habits.decodeOrder) {
        settings.push_back(C2VideoPictureOrderTuning::output::Make({.enable = 1}));
        settings.push_back(C2VideoRenderFrameRateInfo::output::Make({kRenderRate}));
    }
    return settings;
}

std::shared_ptr<KV2Codec::InputBufferPack> packOf(std::shared_ptr<KV2Buffer> buffer, ParamVector tunings = {}) {
    auto pack = std::make_shared<KV2Codec::InputBufferPack>();
    pack->buffer = std::move(buffer);
    pack->tunings = std::move(tunings);
    return pack;
}

}  // namespace

Client::Client(Rig& rig, Options options)
    : mRig(rig),
      mOptions(std::move(options)),
      mChecker(mOptions.allowance),
      mListener(std::make_shared<Listener>(
          mChecker, [this] { return reconfigure(); }, mOptions.answering)),
      mListenerQueue(std::make_shared<EventQueue>("EvtQ_client")) {
    mBitstreamPool.setBufferSize(kBitstreamSize);
    mFramePool.setDimensions({kEncodedSide, kEncodedSide});
    mFramePool.setPixelFormat(PixFormat::NV12);
    mListener->attach(mListenerQueue);
    mListenerQueue->start();
}

KV2Status Client::call(const char* name, const std::function<KV2Status()>& body) {
    const host::CallWatchdog::Watch watch(&mRig.watchdog(), name);
    return body();
}

bool Client::succeeds(const char* name, KV2Status status) {
    // Any call may lose the race with a release.
    if (status != KV2_OK && !mChecker.hasEnded()) mChecker.noteFailure(formatText("%s answered %d", name, status));
    return status == KV2_OK;
}

bool Client::open() {
    static std::atomic<uint32_t> nextId = 0;
    KV2CodecFactory& factory = *mRig.plugin().codec(componentFor(mOptions.mode, mOptions.codec)).factory;
    const auto init = [this] { return mComponent->init(makePoolProvider(mChecker, mOptions.allocationFault)); };
    return succeeds("createCodec", factory.createCodec(nextId++, getpid(), getuid(), mListener, &mComponent)) &&
           succeeds("init", call("init", init)) && describeSession();
}

bool Client::describeSession() {
    KV2Codec::CapsHelperMap helpers;
    if (!succeeds("getCapsHelpers", mComponent->getCapsHelpers(&helpers))) return false;
    host::ParameterInterface parameters(helpers);
    for (const auto& setting : settingsFor(mOptions.mode, mOptions.habits)) {
        if (!succeeds("a setter", parameters.set(*setting).status() == C2_OK ? KV2_OK : KV2_BAD_VALUE)) return false;
    }
    return std::ranges::all_of(parameters.takeConfigureCalls(), std::bind_front(&Client::send, this));
}

bool Client::send(const ParamVector& params) {
    std::vector<uint32_t> failures;
    const KV2Status status = call("configureV2", [&] { return mComponent->configureV2(params, &failures); });
    return succeeds("configureV2", status == KV2_OK && !failures.empty() ? KV2_BAD_VALUE : status);
}

bool Client::configure(std::unique_ptr<C2Param> param) {
    mChecker.noteSetting("> configure " + host::indexText(param->index()));
    ParamVector params;
    params.push_back(std::move(param));
    return send(params);
}

bool Client::start() {
    mChecker.enterStart();
    if (mOptions.answering.acrossRestarts) mListener->noteRestart();
    ++mStarts;
    mIsStarted = true;
    return succeeds("start", call("start", [this] { return mComponent->start(); }));
}

std::shared_ptr<KV2Buffer> Client::makeBitstream(const Bytes& bytes) {
    std::shared_ptr<KV2Buffer> buffer;
    mBitstreamPool.allocate(&buffer);
    buffer->linear()->setRange(0, static_cast<uint32_t>(bytes.size()));
    std::ranges::copy(bytes, buffer->linear()->content().begin());
    return buffer;
}

bool Client::queueHeader(const Stream& scene) {
    if (scene.header.empty()) return true;
    std::shared_ptr<KV2Buffer> buffer = makeBitstream(scene.header);
    buffer->setFlags(BufferFlag::CodecConfig);
    return queueBuffer({std::move(buffer), {.isPicture = false}, {}}, /*mayFail=*/false);
}

std::optional<Client::Made> Client::make(const Stream& scene, size_t position, const Tunings& tunings) {
    const Packet& packet = scene.packets.at(position);
    const bool isReal = mOptions.engine == emulator::EngineKind::Codec;
    Checker::Input input{.picture = isReal ? &scene.pictures.at(packet.displayIndex) : nullptr,
                         .timestamp = tunings.timestamp};
    ParamVector params;
    if (mOptions.mode != Mode::Encode) {
        if (tunings.endOfPicture) params.push_back(C2VideoEndOfPictureTuning::input::Make({C2_TRUE}));
        return Made{makeBitstream(packet.data), input, std::move(params)};
    }

    std::shared_ptr<KV2Buffer> frame;
    if (!succeeds("the pool of input frames", mFramePool.fetch(&frame))) return std::nullopt;
    if (isReal) paint(*frame, *input.picture);
    if (tunings.bitrate != 0) params.push_back(C2StreamBitrateInfo::output::Make({tunings.bitrate}));
    if (tunings.keyFrame) params.push_back(C2StreamRequestSyncFrameTuning::output::Make({C2_TRUE}));
    input.mustBeKeyFrame = tunings.keyFrame;
    return Made{std::move(frame), input, std::move(params)};
}

bool Client::queue(const Stream& scene, size_t position, Tunings tunings, bool mayFail) {
    std::optional<Made> made = make(scene, position, tunings);
    return made && queueBuffer(std::move(*made), mayFail);
}

bool Client::queueLast(const Stream& scene, size_t position, Tunings tunings) {
    std::optional<Made> made = make(scene, position, tunings);
    if (!made) return false;
    made->buffer->setFlags(made->buffer->flags() | BufferFlag::EndOfStream);
    return queueBuffer(std::move(*made), /*mayFail=*/false, /*endsStream=*/true);
}

bool Client::queueEmpty() {
    return queueBuffer({makeBitstream({}), {.isPicture = false, .isEmpty = true}, {}}, /*mayFail=*/false);
}

// The drain that a flagged frame begins is entered behind the frame and ahead of the call, as any other.
bool Client::queueBuffer(Made made, bool mayFail, bool endsStream) {
    std::shared_ptr<KV2Buffer> buffer = std::move(made.buffer);
    Checker::Input& input = made.input;
    input.buffer = buffer;
    const uint64_t index = mChecker.enterInput(input);
    buffer->setInputIndex(index);
    buffer->setTimestamp(input.timestamp.value_or(Checker::TimestampOf(index)));
    const std::optional<Checker::DrainEntry> drain = endsStream ? std::optional(enterDrain()) : std::nullopt;
    const uint32_t stopsBefore = tStopCommands;

    uint32_t taken = 0;
    const KV2Status status = call("queueInputs", [&] {
        return mComponent->queueInputs({packOf(std::move(buffer), std::move(made.tunings))}, {}, &taken);
    });
    // A flagged frame may be taken while the STOP behind it is refused, as one is while another drain is with the
    // device: the frame comes back, and no end of stream is owed for it.
    const bool isTakenWithoutItsEnd = drain && taken == 1 && status != KV2_OK;
    if (taken != (status == KV2_OK ? 1 : 0) && !isTakenWithoutItsEnd) {
        mChecker.noteViolation("queueInputs counts other than it answers");
    }
    if (taken == 0) mChecker.withdrawInput(index);
    if (taken == 0 && !input.buffer.expired()) mChecker.noteViolation("a failed queueing keeps its buffer");
    if (drain && taken == 0) mChecker.withdrawDrain();
    if (drain && taken > 0) return settleDrain(*drain, stopsBefore, status);
    return mayFail ? status == KV2_OK : succeeds("queueInputs", status);
}

// An end of stream already posted, as one is at once for a drain with nothing to drain, ends its drain before the next
// is entered: that one would be taken for a drain that joined it otherwise.
Checker::DrainEntry Client::enterDrain() {
    mListener->catchUp();
    return mChecker.enterDrain();
}

bool Client::isDraining() {
    mListener->catchUp();
    return mChecker.hasOpenDrain();
}

bool Client::beginDrain(DrainBy means) {
    const Checker::DrainEntry entry = enterDrain();
    const uint32_t stopsBefore = tStopCommands;
    const KV2Status status = call("drain", [&] {
        if (means == DrainBy::Call) return mComponent->drain();
        const auto marker = std::make_shared<KV2Buffer>();
        marker->setFlags(BufferFlag::Empty | BufferFlag::EndOfStream);
        uint32_t taken = 0;
        return mComponent->queueInputs({packOf(marker)}, {}, &taken);
    });
    return settleDrain(entry, stopsBefore, status);
}

bool Client::settleDrain(const Checker::DrainEntry& entry, uint32_t stopsBefore, KV2Status status) {
    if (status != KV2_OK) {
        mChecker.withdrawDrain();
    } else if (entry.othersOpen > 0 && !hasOwnDrain(entry, stopsBefore)) {
        mChecker.joinDrain();
    }
    return entry.othersOpen > 0 ? status == KV2_OK : succeeds("drain", status);
}

void Client::resumeAllocation() {
    call("queueInputs", [this] { return mComponent->queueInputs({}, {}, nullptr); });
}

// While the component still holds the STOP of an open drain back, for the output to stream, it takes a second one
// into it: one end of stream ends both. Otherwise the open one has ended before this call, and this one is a drain of
// its own: it sent a STOP, or its end of stream was posted before the call returned.
bool Client::hasOwnDrain(const Checker::DrainEntry& entry, uint32_t stopsBefore) {
    if (tStopCommands > stopsBefore) return true;
    mListener->catchUp();
    return mChecker.counts().endsOfStream - entry.endsBefore > entry.othersOpen;
}

void Client::NoteCommand(const emulator::Call& call) {
    const bool isStop = (call.request == VIDIOC_DECODER_CMD && call.command == V4L2_DEC_CMD_STOP) ||
                        (call.request == VIDIOC_ENCODER_CMD && call.command == V4L2_ENC_CMD_STOP);
    if (isStop) ++tStopCommands;
}

bool Client::reconfigure() {
    const uint64_t starts = mStarts;
    if (!mIsStarted) return !mOptions.answering.acrossRestarts;
    {
        const MutexLock lock(mAnswerLock);
        ++mAnswersUnderWay[starts];
    }
    mChecker.note("> reconfigure");
    const KV2Status status = call("reconfigure", [this] { return mComponent->reconfigure({}); });
    mChecker.note("< reconfigured");
    // It may lose the race with a stop, and an unruly host's answer may have nothing left to answer. Nor may this one
    // when an answer from before the start reached the component after it: that one may have settled its request.
    const bool isOverlapped = endAnswer(starts);
    const bool isLawful = !mIsStarted || starts != mStarts || mOptions.answering.isUnruly() || isOverlapped;
    if (status != KV2_BAD_STATE || !isLawful) succeeds("reconfigure", status);
    return true;
}

bool Client::endAnswer(uint64_t starts) {
    const MutexLock lock(mAnswerLock);
    if (--mAnswersUnderWay[starts] == 0) mAnswersUnderWay.erase(starts);
    if (starts != mStarts) mStartReachedByOlderAnswer = mStarts;
    const bool isOlderUnderWay = !mAnswersUnderWay.empty() && mAnswersUnderWay.begin()->first < starts;
    return mStartReachedByOlderAnswer == starts || isOlderUnderWay;
}

bool Client::flush() {
    mChecker.enterInterruption("flush");
    const bool flushed = succeeds("flush", call("flush", [this] { return mComponent->flush(); }));
    mListener->catchUp();
    // A release that is under way has yet to end the stream and to return the inputs.
    if (!mChecker.hasEnded()) mChecker.leaveInterruption();
    return flushed;
}

bool Client::stop() {
    mChecker.enterInterruption("stop");
    mIsStarted = false;
    const bool stopped = succeeds("stop", call("stop", [this] { return mComponent->stop(); }));
    if (!mChecker.hasEnded()) checkStopped();
    return stopped;
}

void Client::checkStopped() {
    mOptions.answering.acrossRestarts ? mListener->catchUp() : mListener->forgetRequests();
    mChecker.leaveInterruption();
    mChecker.checkInputBuffersFreed();
    const std::string fault = mListener->takeRecording().review(mOptions.codec);
    if (!fault.empty()) mChecker.noteDamage(fault);
}

void Client::release() {
    mChecker.enterEnd("release");
    if (call("release", [this] { return mComponent->release(); }) != KV2_OK) mChecker.noteViolation("release failed");
}

std::string Client::close() {
    mIsStarted = false;
    mListener->stopAnswering();
    mChecker.enterEnd("destroy");
    call("the destructor", [this] {
        mComponent.reset();
        return KV2_OK;
    });
    checkStopped();
    mListener->letGoOfOutputs();
    mListenerQueue->stop();
    return mChecker.verdict();
}

void Client::checkAtRest() {
    if (!comesToRest()) mChecker.noteViolation("a busy loop: the process does not come to rest");
}

}  // namespace kv2::test
