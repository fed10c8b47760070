#pragma once

#include "DeviceSession.h"

namespace kv2::emulator {

/// What is particular to encoding: crop and scaling, super frames and the sequence header.
class EncoderSession : public DeviceSession {
public:
    EncoderSession();

private:
    bool isDecoder() const override { return false; }
    std::span<const uint32_t> formatsOf(uint32_t type) const override;
    void adoptFormat(uint32_t type, const Port& port) override;
    uint32_t bitstreamSize() const override;
    uint32_t metadataSize(uint32_t type) const override;
    int getSelection(v4l2_selection& selection) override;
    int setSelection(v4l2_selection& selection) override;

    void onOutputStreamOn() override { mHeaderIsOwed = true; }
    void onStreamOff(uint32_t type) override;

    Need takeInput(Buffer& input) override;
    Need deliverProduct(Buffer& output, const OwedFrame& frame) override;

    const Product* nextProduct() override { return mEngine->next(); }
    void drainEngine() override { mEngine->drain(); }
    void flushEngine() override;
    void destroyEngine() override { mEngine.reset(); }

    void followCompose();
    Need makeEngine();
    bool encodeSubFrame(const Buffer& input, std::span<const uint8_t> metadata);
    void deliverHeader(Buffer& output, const OwedFrame& frame);
    void deliverPacket(Buffer& output, const OwedFrame& frame);

    std::unique_ptr<EncoderEngine> mEngine;  ///< belongs to the session's thread, like the next two
    ControlValues mFrameControls;
    std::vector<Payload> mFramePayloads;

    Rect mCrop;
    Rect mCompose;
    bool mHeaderIsOwed = false;
    // The oldest input is a super frame of mSubFrames, or a plain frame that counts as one.
    uint32_t mSubFrames = 1;
    uint32_t mNextSubFrame = 0;
};

}  // namespace kv2::emulator
