// What each setter writes, and when.

#include <linux/media.h>

#include <cerrno>
#include <cmath>

#include "DriverRig.h"

namespace kv2::test {
namespace {

using emulator::Control;
using testing::ElementsAre;
using testing::IsEmpty;
using Controls = std::vector<Control>;
using DriverControls = DriverTest;

struct Setter {
    const char* text;
    std::function<KV2Status(KV2V4l2Driver&)> call;
    Controls writes;
    KV2Status status = KV2_OK;
};
#define SET(call) #call, [](KV2V4l2Driver& driver) { return driver.call; }

/// Successful or not.
Controls controlsTried() {
    Controls tried;
    for (const auto& call : emulator::calls(VIDIOC_S_CTRL)) tried.push_back(call.controls.at(0));
    return tried;
}

void expectWrites(DriverRig& rig, const std::vector<Setter>& setters) {
    for (const Setter& setter : setters) {
        emulator::clearRecords();
        EXPECT_EQ(setter.call(*rig.driver), setter.status) << setter.text;
        EXPECT_EQ(controlsTried(), setter.writes) << setter.text;
    }
}

/// Those that wait for the next input while the input streams.
const std::vector<Setter> kDynamicSetters{
    {SET(setBitrate(0x1'0040'0000)), {{0x9909CF, 0x400000}}},
    {SET(setPeakBitrate(5'000'000)), {{0x9909D0, 5'000'000}}},
    {SET(setQuality(70)), {{0x990B85, 70}}},
    {SET(setIFrameInterval(29)), {{0x9909CB, 29}}},
    {SET(setLTRUse(1)), {{0x9909EA, 1}}},
    {SET(setLTRMark(1)), {{0x9909E9, 1}}},
    {SET(setQP({{{true, 20}, {false, 21}, {true, 22}}})), {{0x990A5E, 20}, {0x990A60, 22}}},
    {SET(setLayerBitrates({100'000, 200'000})), {{0x990A87, 100'000}, {0x990A88, 200'000}}},
    {SET(setMirrorType(1)), {{0x980915, 1}, {0x980914, 0}}},
    {SET(setMirrorType(2)), {{0x980915, 0}, {0x980914, 1}}},
    {SET(setInputMetadataFd(5)), {{0x992036, 5}}},
};

const std::vector<Setter> kDirectSetters{
    {SET(setBitRateMode(v4l2::BitRateMode::CBR)), {{0x9909CE, 1}}},
    {SET(setRateControlEnable(true)), {{0x9909D7, 1}}},
    {SET(setFrameSkipMode(v4l2::FrameSkipMode::BUF_LIMIT)), {{0x990B86, 2}}},
    {SET(setIntraPeriod(30, 1)), {{0x9909CB, 30}, {0x9909CA, 1}}},
    {SET(setSyncFrameRequest(true)), {{0x9909E5, 1}}},
    {SET(setLTRCount(2)), {{0x9909E8, 2}}},
    {SET(setBaseLayerPid(3)), {{0x9909E6, 3}}},
    {SET(setVBVDelay(500)), {{0x9909E1, 500}}},
    {SET(setAUDelimiter(7)), {{0x9909E7, 1}}},
    {SET(setCSDMode(1)), {{0x990B84, 1}, {0x9909D8, 1}}},
    {SET(setEntropy(V4L2_MPEG_VIDEO_H264_ENTROPY_MODE_CABAC)), {{0x990A65, 1}}},
    {SET(setChromaQpOffset(-12)), {{0x990A80, -12}}},
    {SET(setQPRange(4, 10, 40)), {{0x990A83, 10}, {0x990A84, 40}}},
    {SET(setDeblockFilter(v4l2::DeblockFilter::DISABLED)), {{0x990A6A, 1}, {0x990A68, 0}, {0x990A69, 0}}},
    {SET(setMultiSliceConfig(V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_SINGLE, 0)), {{0x9909DD, 0}}},
    {SET(setMultiSliceConfig(V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_MB, 20)), {{0x9909DD, 1}, {0x9909DC, 20}}},
    {SET(setMultiSliceConfig(V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_BYTES, 1500)), {{0x9909DD, 2}, {0x9909DB, 1500}}},
    {SET(setTemporalLayers(3, 0)), {{0x990A7B, 1}, {0x990A7C, 1}, {0x990A7D, 2}}},
    {SET(setTemporalLayers(3, 2)), {{0x990A7B, 1}, {0x990A7C, 0}, {0x990A7D, 2}}},
    {SET(setTemporalLayers(0, 0)), {{0x990A7B, 0}, {0x990A7C, 1}, {0x990A7D, 0}}},
    {SET(setSliceDeliveryMode(true)), {{0x99203D, 1}}},
    {SET(setIntraRefreshType(1)), {{0x99200C, 1}}},
    {SET(setIntraRefresh(10)), {{0x99200B, 10}}},
    {SET(setBlur(2)), {{0x992010, 2}}},
    {SET(setBlur(0x400030)), {{0x992010, 1}, {0x992011, 0x400030}}},
    {SET(setRotation(v4l2::RotationType::DEGREES_90)), {{0x980922, 90}}},
    {SET(setComplexity(50)), {{0x99202F, 50}}},
    {SET(setCompressionRatio(0x20000)), {{0x99202C, 0x20000}}},
    {SET(enableBitrateSavingMode(2)), {{0x99200E, 1}}},
    {SET(setBitrateBoostMargin(15)), {{0x99200F, 15}}},
    {SET(setVuiTimingInfo(true)), {{0x992043, 1}}},
    {SET(setLowLatencyMode(v4l2::LowLatencyMode::ENABLE)), {{0x992003, 1}}},
    {SET(setCriticalPriority(1)), {{0x99203E, 1}}},
    {SET(setReserveDuration(100)), {{0x99203F, 100}}},
    {SET(setSecureMode(true)), {{0x992001, 1}}},
    {SET(setSuperFrame(4)), {{0x992028, 4}}},
    {SET(setInputMetadataViaRequest(true)), {{0x992037, 1}}},
    {SET(setClientId(12)), {{0x992041, 12}}},
};

TEST_F(DriverControls, EncoderSettersWriteTheirControlsAndReportARefusal) {
    DriverRig rig(ComponentKind::Encoder);
    expectWrites(rig, kDynamicSetters);
    expectWrites(rig, kDirectSetters);
    EXPECT_EQ(rig->getConfigsCached().rotation, 90u);
    EXPECT_TRUE(rig->getConfigsCached().secure);

    // Whichever of its controls is written last.
    for (const auto* setters : {&kDynamicSetters, &kDirectSetters}) {
        for (const Setter& setter : *setters) {
            emulator::inject({.request = VIDIOC_S_CTRL, .control = setter.writes.back().id, .times = 1});
            EXPECT_EQ(setter.call(*rig.driver), KV2_ERROR) << setter.text;
        }
    }
    EXPECT_TRUE(log.contains("Failed to set max qp id: 990a84, value: 40"));

    emulator::inject({.control = V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_TYPE});
    EXPECT_EQ(rig->setTemporalLayers(2, 0), KV2_OK);
    emulator::inject({.control = V4L2_CID_MPEG_ZDRV_PRIORITY, .error = ENOMEM});
    EXPECT_EQ(rig->setPriority(1), KV2_NO_MEMORY);
}

TEST_F(DriverControls, SettersRefuseWhatMakesNoSense) {
    DriverRig rig(ComponentKind::Encoder);
    expectWrites(rig, {
                          {SET(setFrameSkipMode(v4l2::FrameSkipMode::DISABLE)), {}},
                          {SET(setSecureMode(false)), {}},
                          {SET(setBitRateMode(v4l2::BitRateMode::LOSSLESS)), {{0, 0}}, KV2_ERROR},
                          {SET(setIntraPeriod(30, 1000)), {}, KV2_ERROR},
                          {SET(setQPRange(1, 10, 40)), {}, KV2_ERROR},
                          {SET(setMultiSliceConfig(V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_SINGLE, 500)), {}, KV2_ERROR},
                          {SET(setMultiSliceConfig(V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_MB, ~0u)), {}, KV2_ERROR},
                          {SET(setLayerBitrates({100'000, 0, 50'000})), {{0x990A87, 100'000}}, KV2_ERROR},
                          {SET(setLayerBitrates({1, 2, 3, 4, 5, 6, 7})), {}, KV2_ERROR},
                          {SET(setInputMetadataFd(-1)), {}, KV2_ERROR},
                      });
}

TEST_F(DriverControls, TheCodedFormatChoosesTheControls) {
    DriverRig hevc(ComponentKind::Encoder, V4L2_PIX_FMT_HEVC);
    expectWrites(hevc, {
                           {SET(setQP({{{false, 20}, {true, 21}, {false, 22}}})), {{0x990B5B, 21}}},
                           {SET(setQPRange(8, 10, 40)), {{0x990B8B, 10}, {0x990B8C, 40}}},
                           {SET(setDeblockFilter({})), {{0x990B6C, 0}, {0x990B6E, 0}, {0x990B6D, 0}}},
                           {SET(setTemporalLayers(2, 0)), {{0x990B5E, 1}, {0x990B5F, 1}}},
                           {SET(setLayerBitrates({100'000})), {{0x990B7C, 100'000}}},
                           {SET(setSliceDeliveryMode(true)), {{0x99203C, 1}}},
                           {SET(setTier(1)), {{0x990B6A, 1}}},
                           {SET(setNalSize(4)), {{0x990B7A, 1}, {0x990B7B, 3}}},
                           {SET(setNalSize(2)), {{0x990B7A, 1}}, KV2_ERROR},
                       });
    DriverRig heic(ComponentKind::Encoder, V4L2_PIX_FMT_HEIC);
    expectWrites(heic, {{SET(setQPRange(2, 10, 40)), {}, KV2_ERROR}, {SET(setSliceDeliveryMode(true)), {}, KV2_ERROR}});
}

TEST_F(DriverControls, DecoderSettersWriteTheirControlsAndRatesSaturate) {
    DriverRig rig(ComponentKind::Decoder);
    expectWrites(rig, {
                          {SET(setFrameRate(29.97F)), {{0x992005, 29 << 16}}},
                          {SET(setFrameRate(-5)), {{0x992005, 0}}},
                          {SET(setFrameRate(NAN)), {{0x992005, 0}}},
                          {SET(setOperatingRate(65536)), {{0x992006, 0x7FFF0000}}},
                          {SET(setOperatingRate(INFINITY)), {{0x992006, 0x7FFF0000}}},
                          {SET(setPriority(1)), {{0x99202A, 1}}},
                          {SET(setTimestampReordering(true)), {{0x992034, 1}}},
                          {SET(setSliceModeDecode(v4l2::DecodeSliceMode::ENABLE)), {{0x9909D4, 1}}},
                          {SET(setOutputOrder(v4l2::OutputOrder::DECODER)), {{0x990B8E, 1}}},
                          {SET(setDecorderPictureOrder(false)), {{0x990B8E, 0}}},
                          {SET(setThumbnailMode(true)), {{0x992029, 1}}},
                          {SET(setBufferSizeLimit(4096)), {{0x992023, 4096}}},
                          {SET(setEarlyNotify(true)), {{0x992044, 1}}},
                          {SET(setEarlyNotifyLineCount(256)), {{0x992045, 256}}},
                      });
}

TEST_F(DriverControls, AnEncodersRatesAreFramePeriodsOfTheNearestWholeNumber) {
    DriverRig rig(ComponentKind::Encoder);
    for (const auto& [fps, whole] : {std::pair{29.97F, 30}, {23.976F, 24}, {59.94F, 60}, {24.4F, 24}, {25.F, 25}}) {
        EXPECT_EQ(rig->setFrameRate(fps), KV2_OK);
        EXPECT_EQ(emulator::control(V4L2_CID_MPEG_ZDRV_FRAME_RATE), whole << 16) << fps;
    }

    emulator::clearRecords();
    EXPECT_EQ(rig->setFrameRate(29.97F), KV2_OK);
    EXPECT_EQ(rig->setFrameRate(-1), KV2_OK);
    EXPECT_EQ(rig->setFrameRate(0.4F), KV2_OK);
    EXPECT_EQ(rig->setOperatingRate(120.9F), KV2_OK);

    const auto calls = emulator::calls(VIDIOC_S_PARM);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].type, 9u);
    EXPECT_THAT(calls[0].text, testing::HasSubstr("1/30"));
    EXPECT_EQ(calls[1].type, 10u);
    EXPECT_THAT(calls[1].text, testing::HasSubstr("1/120"));
}

/// Queues a frame, and answers the controls that the device got with it.
Controls controlsOfNextInput(DriverRig& rig, uint64_t frame) {
    EXPECT_EQ(rig.queueInput(frame), KV2_OK);
    EXPECT_TRUE(rig.heard.waitFor("done " + std::to_string(frame)));
    return emulator::inputs().empty() ? Controls{} : emulator::inputs().back().controls;
}

TEST_F(DriverControls, WhileStreamingDynamicControlsTravelWithTheNextInput) {
    DriverRig rig(ComponentKind::Encoder);
    rig.start({}, 16);
    emulator::clearRecords();
    uint64_t frame = 0;
    for (const Setter& setter : kDynamicSetters) {
        EXPECT_EQ(setter.call(*rig.driver), KV2_OK);
        EXPECT_EQ(controlsOfNextInput(rig, frame++), setter.writes) << setter.text;
    }
    // The stream keeps the B-frames that it began with.
    EXPECT_EQ(rig->setIntraPeriod(15, 1), KV2_ERROR);
    EXPECT_EQ(rig->setIntraPeriod(15, 0), KV2_OK);
    EXPECT_THAT(controlsOfNextInput(rig, frame++), ElementsAre(Control{0x9909CB, 15}));
    EXPECT_THAT(controlsOfNextInput(rig, frame), IsEmpty());
    EXPECT_THAT(controlsTried(), IsEmpty());
}

TEST_F(DriverControls, WithoutRequestsADynamicControlIsWrittenAtOnce) {
    emulator::setMediaNodes({});
    DriverRig rig(ComponentKind::Encoder);
    rig.start();
    expectWrites(rig, kDynamicSetters);
}

TEST_F(DriverControls, TheControlsThatARequestCannotHoldGoWithTheNext) {
    // 33 controls that take the same value.
    std::vector<uint32_t> ids{V4L2_CID_MPEG_VIDEO_BITRATE, V4L2_CID_MPEG_VIDEO_BITRATE_PEAK,
                              V4L2_CID_MPEG_VIDEO_GOP_SIZE};
    for (const auto& [first, last] : {std::pair{0x990A5Eu, 0x990A60u},
                                      {0x990A81u, 0x990A8Cu},
                                      {0x990B5Au, 0x990B5Cu},
                                      {0x990B7Cu, 0x990B81u},
                                      {0x990B87u, 0x990B8Cu}}) {
        for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
    }
    ASSERT_EQ(ids.size(), 33u);
    DriverRig rig(ComponentKind::Encoder);
    rig.start();
    for (const uint32_t id : ids) rig->addDynamicConfig(id, 20);

    const Controls first = controlsOfNextInput(rig, 0);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.back(), (Control{ids[31], 20}));
    EXPECT_THAT(controlsOfNextInput(rig, 1), ElementsAre(Control{ids[32], 20}));
}

TEST_F(DriverControls, ANewValueOfAPendingControlTakesThePlaceOfTheOldOne) {
    DriverRig rig(ComponentKind::Encoder);
    rig.start();
    for (int count = 1; count <= 100; ++count) rig->setBitrate(count * 10'000);
    rig->setIFrameInterval(9);
    rig->setBitrate(2'000'000);
    EXPECT_THAT(controlsOfNextInput(rig, 0), ElementsAre(Control{0x9909CF, 2'000'000}, Control{0x9909CB, 9}));

    // A value set while an input that took the old one fails is newer than what comes back from it.
    rig->setBitrate(3'000'000);
    rig->setIFrameInterval(10);
    emulator::setHooks({.before = [&](const emulator::Call& call) {
        if (call.request != MEDIA_REQUEST_IOC_QUEUE) return 0;
        rig->setBitrate(4'000'000);
        return EIO;
    }});
    EXPECT_EQ(rig.queueInput(1), KV2_ERROR);
    emulator::setHooks({});
    ASSERT_EQ(rig->flush(), KV2_OK);
    rig->setIFrameInterval(11);
    EXPECT_THAT(controlsOfNextInput(rig, 2), ElementsAre(Control{0x9909CB, 11}, Control{0x9909CF, 4'000'000}));
}

TEST_F(DriverControls, ADirectWriteOutranksWhatAnEarlierStreamLeftPendingOnceTheDeviceTookIt) {
    for (const bool refused : {false, true}) {
        DriverRig rig(ComponentKind::Encoder);
        rig.start();
        rig->setBitrate(1'000'000);
        rig->setIFrameInterval(9);
        rig.stop();
        if (refused) emulator::inject({.request = VIDIOC_S_CTRL, .control = V4L2_CID_MPEG_VIDEO_BITRATE, .times = 1});
        EXPECT_EQ(rig->setBitrate(2'000'000), refused ? KV2_ERROR : KV2_OK);
        rig.start();
        const Controls stillOwed = refused ? Controls{{0x9909CF, 1'000'000}, {0x9909CB, 9}} : Controls{{0x9909CB, 9}};
        EXPECT_EQ(controlsOfNextInput(rig, 0), stillOwed) << "refused " << refused;
    }
}

TEST_F(DriverControls, AFailedRequestIsEmptiedAndItsControlsAreNotLost) {
    for (const unsigned long request : {MEDIA_IOC_REQUEST_ALLOC, 0UL + MEDIA_REQUEST_IOC_QUEUE}) {
        DriverRig rig(ComponentKind::Encoder);
        rig.start();
        rig->setBitrate(1'000'000);
        emulator::inject({.request = request, .error = EIO, .times = 1});
        EXPECT_EQ(rig.queueInput(0), KV2_ERROR);
        EXPECT_EQ(emulator::buffersHeld(raw(v4l2::PortType::IN)), 0u);

        ASSERT_EQ(rig->flush(), KV2_OK);
        rig->setIFrameInterval(9);
        EXPECT_THAT(controlsOfNextInput(rig, 1), ElementsAre(Control{0x9909CF, 1'000'000}, Control{0x9909CB, 9}));
    }
}

TEST_F(DriverControls, AControlThatTheDeviceRefusesFailsOnlyOneInput) {
    DriverRig rig(ComponentKind::Encoder);
    rig.start();
    rig->setLTRMark(2);
    emulator::inject({.control = V4L2_CID_MPEG_VIDEO_FRAME_LTR_INDEX, .error = ERANGE});
    EXPECT_EQ(rig.queueInput(0), KV2_ERROR);

    ASSERT_EQ(rig->flush(), KV2_OK);
    rig->setIFrameInterval(9);
    EXPECT_THAT(controlsOfNextInput(rig, 1), ElementsAre(Control{0x9909CB, 9}));
}

TEST_F(DriverControls, TheControlsThatTheDeviceTookFromARefusedBatchGoWithTheNextInput) {
    const struct {
        const char* text;
        std::function<void(KV2V4l2Driver&)> refused;
    } cases[] = {
        // The device names the entry that it refused.
        {"a refused value",
         [](KV2V4l2Driver& driver) {
             emulator::inject(
                 {.request = VIDIOC_S_EXT_CTRLS, .control = V4L2_CID_MPEG_VIDEO_FRAME_LTR_INDEX, .error = ERANGE});
             driver.setLTRMark(1);
         }},
        // It names none.
        {"a read-only control",
         [](KV2V4l2Driver& driver) { driver.addDynamicConfig(V4L2_CID_MIN_BUFFERS_FOR_CAPTURE, 4); }},
    };
    for (const auto& [text, refuse] : cases) {
        SCOPED_TRACE(text);
        emulator::clearFaults();
        DriverRig rig(ComponentKind::Encoder);
        rig.start();
        rig->setBitrate(2'000'000);
        refuse(*rig.driver);
        rig->setIFrameInterval(9);
        EXPECT_EQ(rig.queueInput(0), KV2_ERROR);
        EXPECT_TRUE(log.contains("failed to set extended controls"));

        ASSERT_EQ(rig->flush(), KV2_OK);
        EXPECT_THAT(controlsOfNextInput(rig, 1), ElementsAre(Control{0x9909CF, 2'000'000}, Control{0x9909CB, 9}));
        EXPECT_EQ(emulator::control(V4L2_CID_MPEG_VIDEO_BITRATE), 2'000'000);
        EXPECT_THAT(controlsOfNextInput(rig, 2), IsEmpty());
    }
}

TEST_F(DriverControls, SkippingAndConversionAreSwitchedOffOnceThisSessionHasSwitchedThemOn) {
    const ScopedTargetSpec target(R"({"features": {"enc_csc_custom_matrix": true}})");
    DriverRig rig(ComponentKind::Encoder);
    const Setter skipOff{SET(setFrameSkipMode(v4l2::FrameSkipMode::DISABLE)), {{0x990B86, 0}}};
    const Setter convertOff{SET(setCSC(false)), {{0x992012, 0}}};
    expectWrites(rig, {
                          {SET(setFrameSkipMode(v4l2::FrameSkipMode::DISABLE)), {}},
                          {SET(setCSC(false)), {}},
                          {SET(setFrameSkipMode(v4l2::FrameSkipMode::LEVEL_LIMIT)), {{0x990B86, 1}}},
                          {SET(setCSC(true)), {{0x992012, 1}}},
                          skipOff,
                          convertOff,
                          {SET(setFrameSkipMode(v4l2::FrameSkipMode::DISABLE)), {}},
                          {SET(setCSC(false)), {}},
                      });
    const auto primaries = [] { return emulator::format(V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE).fmt.pix_mp.colorspace; };
    EXPECT_EQ(primaries(), V4L2_COLORSPACE_DEFAULT);

    // Switching off again after a refusal.
    expectWrites(rig, {{SET(setFrameSkipMode(v4l2::FrameSkipMode::BUF_LIMIT)), {{0x990B86, 2}}},
                       {SET(setCSC(true)), {{0x992012, 1}}}});
    EXPECT_EQ(primaries(), V4L2_COLORSPACE_REC709);
    for (const Setter& off : {skipOff, convertOff}) {
        emulator::inject({.request = VIDIOC_S_CTRL, .times = 1});
        EXPECT_EQ(off.call(*rig.driver), KV2_ERROR) << off.text;
    }
    expectWrites(rig, {skipOff, convertOff});
    EXPECT_EQ(primaries(), V4L2_COLORSPACE_DEFAULT);
}

TEST_F(DriverControls, ConversionThatCannotStopWhileTheOutputStreamsIsStillOnAfterwards) {
    const ScopedTargetSpec target(R"({"features": {"enc_csc_custom_matrix": true}})");
    DriverRig rig(ComponentKind::Encoder);
    ASSERT_EQ(rig->setCSC(true), KV2_OK);
    rig.start();
    const auto primaries = [] { return emulator::format(V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE).fmt.pix_mp.colorspace; };

    emulator::clearRecords();
    EXPECT_EQ(rig->setCSC(false), KV2_BAD_STATE);
    EXPECT_THAT(controlsTried(), IsEmpty());
    EXPECT_EQ(primaries(), V4L2_COLORSPACE_REC709);

    // Once the output rests, the device is still told to stop.
    rig.stop();
    expectWrites(rig, {{SET(setCSC(false)), {{0x992012, 0}}}});
    EXPECT_EQ(primaries(), V4L2_COLORSPACE_DEFAULT);
}

}  // namespace
}  // namespace kv2::test
