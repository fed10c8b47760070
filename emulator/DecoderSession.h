#pragma once

#include "DeviceSession.h"
#include "Fences.h"

namespace kv2::emulator {

/// What is particular to decoding: source changes, slices and fences.
class DecoderSession : public DeviceSession {
public:
    DecoderSession();

private:
    enum class Change { None, EndingSequence, AwaitingAnswer };
    enum class Slice { Last, NotLast, Unknown };

    bool isDecoder() const override { return true; }
    std::span<const uint32_t> formatsOf(uint32_t type) const override;
    void adoptFormat(uint32_t type, const Port& port) override;
    uint32_t bitstreamSize() const override;
    uint32_t metadataSize(uint32_t type) const override;
    int getSelection(v4l2_selection& selection) override;
    int setSelection(v4l2_selection& selection) override;

    int readControl(v4l2_control& control) override;
    int start() override;
    void onInputsRequested() override;
    void onOutputStreamOn() override;
    void onStreamOff(uint32_t type) override;

    Need step() override;
    Need takeInput(Buffer& input) override;
    Need deliverProduct(Buffer& output, const OwedFrame& frame) override;
    void onEngineEmpty() override;
    Need signalEnd() override;

    const Product* nextProduct() override { return mEngine->next(); }
    void drainEngine() override { mEngine->drain(); }
    void flushEngine() override;
    void destroyEngine() override { mEngine.reset(); }

    Need makeEngine();
    Need configure(Buffer& input);
    Need probe(Buffer& input);
    Need decode(Buffer& input);
    Slice sliceKindOf(const Buffer& input);
    /// `pictureType` is of MetadataPictureType bits.
    void returnInput(Buffer& input, bool error, uint32_t pictureType);
    void raiseSourceChange(const Stream& stream);
    void announce(Buffer& output, const Picture& picture);
    void writePicture(Buffer& output, const Picture& picture, const OwedFrame& frame);
    void addTags(const Picture& picture, const OwedFrame& frame);
    void addReferences(uint64_t outputTag, const Picture& picture);
    bool usesFences() const { return mSwitches.passes(v4l2::METADATA_FENCE, v4l2::kMetaReturnedWithInputs); }
    bool usesSlices() const { return mControls[V4L2_CID_MPEG_VIDEO_DECODER_SLICE_INTERFACE] != 0; }

    std::unique_ptr<DecoderEngine> mEngine;  ///< belongs to the session's thread
    std::vector<uint8_t> mSlices;            ///< of the picture so far; likewise

    std::optional<Stream> mStream;
    Change mChange = Change::None;
    std::optional<FrameId> mSequenceStartedBy;
    std::vector<uint64_t> mLatestOutputs;  ///< their tags, newest first

    Fences mFences;
    Buffer* mUnannouncedInput = nullptr;  ///< decoded, and kept until it can name its output
    Buffer* mAnnouncedOutput = nullptr;
    /// A picture came too late to be announced. Nor are those after it: they would reach the client ahead of it.
    bool mHasReordered = false;
};

}  // namespace kv2::emulator
