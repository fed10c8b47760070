#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "BufferList.h"
#include "Emulator.h"
#include "KV2V4L2MetadataTranslator.h"
#include "KV2V4l2Driver.h"
#include "MetaBufferPool.h"
#include "TestSupport.h"

namespace kv2::test {

/// Notes what a driver reports, as lines: "done 3", "dropped 3", "output 3 0x4" (frame and flags), "end", "reconfig",
/// "drained" and "error: text".
class RecordingNotifier : public KV2V4l2Driver::Notifier {
public:
    void onInputsDone(std::shared_ptr<KV2Codec::InputBuffersDoneInfo> info) override;
    void onOutputsDone(std::shared_ptr<KV2Codec::OutputBuffersDoneInfo> info) override;
    void onInputsDropped(std::shared_ptr<KV2Codec::InputBuffersDroppedInfo> info) override;
    void onReconfig(ParamList) override { note("reconfig"); }
    void onDrainLastFlag() override { note("drained"); }
    void onError(KV2Status, const std::string& text) override { note("error: " + text); }

    /// The lines that begin with `prefix`.
    std::vector<std::string> lines(std::string_view prefix = "") const;
    /// All lines but those of finished inputs, whose place among the others is open.
    std::vector<std::string> story() const;
    [[nodiscard]] bool waitFor(std::string_view prefix, size_t count = 1) const;
    std::vector<std::shared_ptr<KV2Buffer>> outputs() const;
    void clear();

    /// Runs ahead of each batch of outputs. Set it before any can come.
    std::function<void()> beforeOutputs;

private:
    void note(std::string line);

    mutable Mutex mLock;
    mutable std::condition_variable mChanged;
    std::vector<std::string> mLines GUARDED_BY(mLock);
    std::vector<std::shared_ptr<KV2Buffer>> mOutputs GUARDED_BY(mLock);
};

/// An open driver on the emulated device, and as much of a component as it takes to move frames through it.
class DriverRig {
public:
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 240;
    static constexpr int kOutputCount = 8;

    explicit DriverRig(ComponentKind kind, uint32_t codec = V4L2_PIX_FMT_H264);

    KV2V4l2Driver* operator->() const { return driver.get(); }

    /// Enables buffer tags and `more`, and streams the input side.
    void startInput(std::vector<KV2V4l2Driver::KV2MetaConfig> more = {});
    /// Streams the output side and queues `buffers`; for a decoder, this answers a source change.
    void startOutput(int buffers = kOutputCount);
    /// Both sides of an encoder; a decoder up to the answer of the source change that its frame 0 raises.
    void start(std::vector<KV2V4l2Driver::KV2MetaConfig> more = {}, int buffers = kOutputCount);
    void stopSide(v4l2::PortType port);
    void stop();

    /// The timestamp is 1000 times the frame index unless given.
    KV2Status queueInput(uint64_t frame, uint64_t flags = 0, std::optional<int64_t> timestamp = {});
    void queueOutputs(int count);

    /// Lets what the device finishes pile up in it.
    void pausePolling() { driver->stopPollThread(); }
    void resumePolling();

    RecordingNotifier heard;
    const std::shared_ptr<BufferList> inputs = std::make_shared<BufferList>("InputList", kZdrvMaxBuffers, "rig");
    const std::shared_ptr<BufferList> outputs = std::make_shared<BufferList>("OutputList", kZdrvMaxBuffers, "rig");
    const std::shared_ptr<std::atomic<uint32_t>> deficit = std::make_shared<std::atomic<uint32_t>>();
    std::unique_ptr<KV2V4l2Driver> driver;

private:
    bool isRaw(v4l2::PortType port) const { return !driver->getPortPropsCached(port).isCompressed; }
    void startSide(v4l2::PortType port, v4l2::PortType metaPort, MetaBufferPool& metas);
    std::shared_ptr<KV2Buffer> allocate(v4l2::PortType port);
    KV2Status queueMeta(v4l2::PortType port, MetaBufferPool& metas, int index, uint64_t tag);

    const ComponentKind mKind;
    const std::shared_ptr<MetaBufferPool> mInputMetas = std::make_shared<MetaBufferPool>("rig");
    const std::shared_ptr<MetaBufferPool> mOutputMetas = std::make_shared<MetaBufferPool>("rig");
    const std::shared_ptr<KV2V4L2MetadataTranslator> mTranslator;
    KV2LinearBufferPool mBitstreams;
    KV2GraphicBufferPool mFrames{1024};
};

/// A fresh device with the null engine, and its script.
class DriverTest : public testing::Test {
protected:
    LogCapture log;
    emulator::Scope device;
    emulator::Script script;
};

/// The commands that the device accepted, "STOP" or "START".
std::vector<std::string> commandsSent();
/// Waits until the device has something of `events` (POLLPRI, POLLIN) for a driver whose polling is paused.
[[nodiscard]] bool deviceHas(short events, const LogCapture& log);

}  // namespace kv2::test
