// What comes back from the device, honest or not, and what the notifier hears of it.

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

#include "DriverRig.h"
#include "KV2VendorParams.h"
#include "OutputInfos.h"

namespace kv2::test {
namespace {

using emulator::Payload;
using testing::Contains;
using testing::ElementsAre;
using v4l2::ExtradataTypes;
using v4l2::PortType;
using DriverDispatch = DriverTest;
using Tamper = std::function<void(v4l2_buffer&, std::span<uint8_t>)>;

// BufferTag is listed twice because its two entries carry different values, 0x5 and 0x9, so
// neither is a duplicate to remove. The slice tests without fences pass the PictureTypeInfo entry
// alone, so leaving out the other three is what turns fences off there.
const std::vector<KV2V4l2Driver::KV2MetaConfig> kFenceMode{{ExtradataTypes::BufferTag, 0x5},
                                                           {ExtradataTypes::BufferTag, 0x9},
                                                           {ExtradataTypes::OutBufFenceInfo, 0x9},
                                                           {ExtradataTypes::PictureTypeInfo, 0x9}};

/// Alters every buffer that is dequeued from one queue.
void tamperWith(PortType port, Tamper tamper) {
    // Both captures are copies because the hook runs at a later dequeue, after this function has
    // returned.
    emulator::setHooks({.dequeued = [port, tamper](v4l2_buffer& buffer, std::span<uint8_t> metadata) {
        // The hook sees the dequeues of all queues, and buffer.type holds the raw V4L2 number, so
        // the port has to be converted before the two can be compared.
        if (buffer.type == raw(port)) tamper(buffer, metadata);
    }});
}

// Both ends are included: first 1 and last 5 queue five inputs. A failed ASSERT leaves only this
// helper, so the calling test goes on and then fails in its own wait.
void queueFrames(DriverRig& rig, uint64_t first, uint64_t last) {
    for (uint64_t frame = first; frame <= last; ++frame) ASSERT_EQ(rig.queueInput(frame), KV2_OK);
}

/// The inputs of the outputs heard, ends of stream left out, from the first frame that the test queued: in slice mode
/// the device cannot tell that the picture of the rig's first input ends with it.
std::vector<uint64_t> framesOf(const DriverRig& rig) {
    std::vector<uint64_t> frames;
    for (const auto& output : rig.heard.outputs()) {
        // An end of stream carries the index 0xFFFFFFFF instead of a real input, so it would show
        // up as a bogus frame. Index 0 is skipped because a decoder rig queues that input itself
        // in start(); a test whose own frames begin at 0 cannot use this helper.
        if (!output->has(BufferFlag::EndOfStream) && output->inputIndex() != 0) frames.push_back(output->inputIndex());
    }
    return frames;
}

// Each scripted frame takes a different path: 1 fails, 2 is a damaged B-picture, 3 gives an empty
// output and then a real one, 4 gives none, and 5 is paired. Input 0 comes from the rig and keeps
// the script's defaults.
TEST_F(DriverDispatch, OutputsCarryWhatTheDeviceSaidOfThem) {
    script.frames[1].error = true;
    script.output(2) = {.error = true, .type = emulator::PictureType::B};
    script.frames[3].outputs = {{.empty = true}, {}};
    script.frames[4].outputs = {};
    script.output(5) = {.paired = true};
    emulator::setScript(script);
    DriverRig rig(ComponentKind::Decoder);
    rig.start();
    queueFrames(rig, 1, 5);
    // Outputs and inputs come back separately, so both counts are awaited before anything is
    // compared. The five outputs are one each for inputs 0, 2 and 5 and two for input 3; input 1
    // never counts as done.
    ASSERT_TRUE(rig.heard.waitFor("output", 5) && rig.heard.waitFor("done", 5));

    EXPECT_THAT(rig.heard.lines("output"),
                ElementsAre("output 0 0x4", "output 2 0x30", "output 3 0xc0", "output 3 0x8", "output 5 0x8"));
    // Input 1 failed, so it is dropped and not done. Input 4 was consumed without giving a
    // picture, so it is reported both as dropped and as done. The order of the two drops is left
    // open.
    EXPECT_THAT(rig.heard.lines("dropped"), testing::UnorderedElementsAre("dropped 1", "dropped 4"));
    EXPECT_THAT(rig.heard.lines("done"), ElementsAre("done 0", "done 2", "done 3", "done 4", "done 5"));
    // Entry 1 belongs to input 2, since input 1 gave no output; the rig stamps an input with 1000
    // times its number unless told otherwise.
    EXPECT_EQ(rig.heard.outputs()[1]->timestamp(), 2000);
    // The output index counts the outputs delivered, not the inputs: input 5 is the fifth output,
    // hence 4.
    EXPECT_EQ(rig.heard.outputs()[4]->outputIndex(), 4u);
}

// Geometry and colour come from the format of the output port, the rest from metadata payloads
// scripted per frame. The three metadata types must be enabled in start() for the payloads of
// frames 0, 1 and 3 to be looked at.
TEST_F(DriverDispatch, ADecodedFrameIsDescribedByItsPortAndItsMetadata) {
    script.stream = {.width = 1920,
                     .height = 1080,
                     .visible = {8, 4, 1900, 1070},
                     .colour = {V4L2_COLORSPACE_BT2020, 0x77, V4L2_YCBCR_ENC_709, V4L2_QUANTIZATION_FULL_RANGE}};
    script.output(0).payloads = {Payload::Of(v4l2::METADATA_CONCEALED_MB_COUNT, 255u),
                                 Payload::Of(v4l2::METADATA_INTERLACE, v4l2::kMetaFieldTopFirst)};
    // The payload packs the width into the upper 16 bits and the height into the lower 16, here
    // 640 by 360.
    script.output(1).payloads = {Payload::Of(v4l2::METADATA_FRAME_RESOLUTION, 640u << 16 | 360)};
    // This width of 9000 is far beyond the 1920 of the stream, to see that a resolution from
    // metadata is not believed beyond the buffer.
    script.output(3).payloads = {Payload::Of(v4l2::METADATA_FRAME_RESOLUTION, 9000u << 16 | 360)};
    emulator::setScript(script);
    DriverRig rig(ComponentKind::Decoder);
    rig->setEarlyNotifyLineCount(256);
    rig.start({{ExtradataTypes::ConcealedMB, 0x11},
               {ExtradataTypes::Interlace, 0x11},
               {ExtradataTypes::FrameResolution, 0x11}});
    // A timestamp of -1 has to survive the trip through the device unchanged; it is read back from
    // the timing info of output 1.
    ASSERT_EQ(rig.queueInput(1, 0, -1), KV2_OK);
    queueFrames(rig, 2, 3);
    ASSERT_TRUE(rig.heard.waitFor("output", 4));

    const auto outputs = rig.heard.outputs();
    const auto& infos = outputs[0]->infos();
    EXPECT_EQ(outputs[0]->graphic()->crop(), (C2Rect{1900, 1070, 8, 4}));
    EXPECT_EQ(outputs[0]->graphic()->scanType(), KV2Buffer::ScanType::Fields);
    // The payload says 255 blocks but the info says 3. A 1920x1080 picture has 120 by 68
    // macroblocks of 16x16, 8160 in all, and 255 of them are about 3 percent.
    EXPECT_EQ(findInfo<C2VideoConcealedMBInfo::output>(infos)->numMbs, 3);
    EXPECT_EQ(findInfo<C2VideoEarlyNotifyLineCountInfo::output>(infos)->value, 256);
    // The transfer value 0x77 has no counterpart and becomes TRANSFER_OTHER, while the other three
    // aspects are still translated one by one.
    EXPECT_EQ(C2StreamColorAspectsInfo::input::From(outputs[0]->getInfo(0xC2001809).get())->fields(),
              (C2ColorAspectsStruct{C2Color::RANGE_FULL, C2Color::PRIMARIES_BT2020, C2Color::TRANSFER_OTHER,
                                    C2Color::MATRIX_BT709}));

    const auto* timing = findInfo<C2VideoFrameTimestampInfo::output>(outputs[1]->infos());
    EXPECT_EQ(timing->frameNumber, 1u);
    EXPECT_EQ(timing->timestampUs, -1);
    EXPECT_EQ(outputs[1]->graphic()->frameWidth(), 640u);
    EXPECT_EQ(outputs[2]->graphic()->crop(), (C2Rect{640, 360, 0, 0})) << "a crop holds until the next";
    // Only the bound matters here, not the exact width: a row of the crop must fit into a row of
    // the buffer.
    EXPECT_LE(outputs[3]->graphic()->crop().width, outputs[3]->graphic()->stride());
}

// Asking for 10000 succeeds although the device keeps 8192. The value that was kept is handed back
// through the second argument and must also be the one in the output's info, or the host would
// wait for lines that are never announced.
TEST_F(DriverDispatch, OutputsTellTheEarlyNotifyLineCountThatTheDeviceKept) {
    DriverRig rig(ComponentKind::Decoder);
    int taken = 0;
    EXPECT_EQ(rig->setEarlyNotifyLineCount(10000, &taken), KV2_OK);
    EXPECT_EQ(taken, 8192);
    EXPECT_EQ(emulator::control(V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_LINE_COUNT), 8192);
    rig.start();
    ASSERT_TRUE(rig.heard.waitFor("output"));
    EXPECT_EQ(findInfo<C2VideoEarlyNotifyLineCountInfo::output>(rig.heard.outputs()[0]->infos())->value, 8192);
}

// No device is involved: OutputInfos is fed by hand. The buffer supplies timestamp and frame
// flags, the ports supply crop and pixel formats, and infos that arrive incomplete are filled from
// these.
TEST_F(DriverDispatch, InfosAreCompletedFromTheBufferAndThePorts) {
    const KV2PortProps input{.fourcc = V4L2_PIX_FMT_P010};
    const KV2PortProps output{.cropWidth = 100, .cropHeight = 50, .cropLeft = 2, .fourcc = V4L2_PIX_FMT_HEVC};
    const Logger logger{"test"};
    KV2Buffer buffer;
    // The two halves of the timestamp differ, 5 above and 7 below, so that the stats check further
    // down can tell whether they were swapped.
    buffer.setTimestamp(0x5'0000'0007);
    buffer.setFlags(BufferFlag::PFrame);
    const auto crop = C2VideoCropInfo::output::MakeShared({.left = 9, .displayHeight = 20});
    const auto qp = C2StreamAverageQpInfo::output::MakeShared({30});
    const auto stats = C2VideoTranscoderStatsInfo::output::MakeShared();
    const auto histogram = C2VideoHDRHistInfo::output::MakeShared();

    OutputInfos infos(logger, input, output, buffer);
    // The null entry stands for an info that could not be made and has to be skipped, not stored.
    for (const auto& info : KV2MetadataTranslator::InfoList{crop, qp, stats, histogram, nullptr,
                                                            C2VideoDTSInfo::output::MakeShared({77})}) {
        infos.attach(info);
    }
    EXPECT_EQ(infos.crop(), output.crop());
    // The attached crop had left 9 and height 20 and now equals that of the output port. The test
    // still holds the shared pointer, so this also shows that infos are completed in place.
    EXPECT_EQ((C2Rect{crop->displayWidth, crop->displayHeight, crop->left, crop->top}), output.crop());
    // The input is 10-bit P010. HEVC widens its QP range by 6 for each bit of depth above 8, so 30
    // less 12 gives 18.
    EXPECT_EQ(qp->value, 18);
    EXPECT_THAT(std::span(stats->statsInfo).subspan(6, 2), ElementsAre(7, 5));
    // 0x8 is the PFrame flag that was set on the buffer above.
    EXPECT_EQ(histogram->frameType, 0x8u);
    EXPECT_EQ(buffer.customOrdinal(), 77u);
    // Six entries less the null one make five. The DTS info sets the custom ordinal and is kept in
    // the list as well.
    EXPECT_EQ(buffer.infos().size(), 5u);
}

// At 30 frames a second a period lasts 33,333 microseconds. Frames 3 and 4 come 8,000 after frame
// 2, the last one shown, and get the 0x80 bit; frame 5 comes 26,667 after it and is shown. A frame
// that is thinned out is still delivered, so the host gets an answer for each input.
TEST_F(DriverDispatch, FramesThatTheDisplayWouldNeverShowAreDropped) {
    DriverRig rig(ComponentKind::Decoder);
    rig->setRenderFrameRate(30);
    rig.start();
    uint64_t frame = 1;
    // The first, a period on, too soon, the same again, the last of its period, the same again.
    for (const int64_t timestamp : {100'000, 133'333, 141'333, 141'333, 160'000, 160'000}) {
        ASSERT_EQ(rig.queueInput(frame++, 0, timestamp), KV2_OK);
    }
    // The loop leaves frame at 7, which is the number of outputs to expect: six inputs of the test
    // and the rig's input 0.
    ASSERT_TRUE(rig.heard.waitFor("output", frame));

    EXPECT_THAT(rig.heard.lines("output"), ElementsAre("output 0 0x4", "output 1 0x8", "output 2 0x8", "output 3 0x88",
                                                       "output 4 0x88", "output 5 0x8", "output 6 0x8"));
    EXPECT_EQ(findInfo<C2VideoRefreshRateInfo::output>(rig.heard.outputs()[2]->infos())->value, 30);
    // The refresh rate goes only with frames that are shown; output 3 is the first one thinned
    // out.
    EXPECT_EQ(findInfo<C2VideoRefreshRateInfo::output>(rig.heard.outputs()[3]->infos()), nullptr);
}

// Frame 2 is stamped 33,333 after a frame stamped 100,000. In display order such a step back costs
// the frame, seen as 0x90 instead of 0x10. In decode order it is normal and must cost nothing.
TEST_F(DriverDispatch, OnlyFramesInDisplayOrderAreThinnedByTheRenderRate) {
    // I, P, B, B at 30 frames a second: in decode order the timestamps go back at the first B-frame.
    const struct {
        const char* order;
        bool decodeOrder;
        bool refused;
        const char* firstB;
    } orders[] = {
        {"display", false, false, "output 2 0x90"},
        {"decode", true, false, "output 2 0x10"},
        {"decode, refused by the device", true, true, "output 2 0x90"},
    };
    script.output(1).type = emulator::PictureType::P;
    script.output(2).type = script.output(3).type = emulator::PictureType::B;
    emulator::setScript(script);
    for (const auto& [order, decodeOrder, refused, firstB] : orders) {
        SCOPED_TRACE(order);
        DriverRig rig(ComponentKind::Decoder);
        rig->setRenderFrameRate(30);
        // When the device refuses decode order, its pictures still come in display order, so the
        // driver has to go on thinning. The expected first B-frame is therefore the same as in the
        // display row.
        if (refused) emulator::inject({.control = V4L2_CID_MPEG_VIDEO_DEC_DISPLAY_DELAY_ENABLE});
        EXPECT_EQ(rig->setDecorderPictureOrder(decodeOrder), refused ? KV2_ERROR : KV2_OK);
        // The fault has no count and would stay in force, so it is cleared before the stream is
        // started.
        emulator::clearFaults();
        rig.start();
        ASSERT_EQ(rig.queueInput(1, 0, 100'000), KV2_OK);
        ASSERT_EQ(rig.queueInput(2, 0, 33'333), KV2_OK);
        ASSERT_EQ(rig.queueInput(3, 0, 66'667), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("output", 4));
        EXPECT_THAT(rig.heard.lines("output"), ElementsAre("output 0 0x4", "output 1 0x8", firstB, "output 3 0x10"));
    }
}

// Thinning compares a frame with the last one shown, and a flush must forget that one. The second
// position, 1,040,000, is only 6,667 microseconds after 1,033,333 and would be dropped within one
// stream; the first, 500,000, goes back in time.
TEST_F(DriverDispatch, TheFirstFrameAfterAFlushIsShown) {
    // A seek back, and one to just after the last frame shown, which the display could not show so soon in one stream.
    for (const int64_t sought : {500'000, 1'040'000}) {
        SCOPED_TRACE(sought);
        DriverRig rig(ComponentKind::Decoder);
        rig->setRenderFrameRate(30);
        rig.start();
        ASSERT_EQ(rig.queueInput(1, 0, 1'000'000), KV2_OK);
        ASSERT_EQ(rig.queueInput(2, 0, 1'033'333), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("output", 3));
        ASSERT_EQ(rig->flush(), KV2_OK);

        ASSERT_EQ(rig.queueInput(3, 0, sought), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("output", 4));
        EXPECT_THAT(rig.heard.lines("output"),
                    ElementsAre("output 0 0x4", "output 1 0x8", "output 2 0x8", "output 3 0x8"));
    }
}

// The first picture of each stream is scripted as a P-picture, so the header has to wait for the
// key picture behind it. The script counts on across streams: entries 0 and 1 serve the first
// round, 2 and 3 the second, although the test queues inputs 0 and 1 both times.
TEST_F(DriverDispatch, TheSequenceHeaderTravelsWithTheFirstKeyFrameOfEveryStream) {
    script.output(0).type = script.output(2).type = emulator::PictureType::P;
    script.output(1).type = script.output(3).type = emulator::PictureType::Key;
    emulator::setScript(script);
    DriverRig rig(ComponentKind::Encoder);
    for (int stream = 0; stream < 2; ++stream) {
        rig->setCSDMode(0);
        rig.start();
        queueFrames(rig, 0, 1);
        ASSERT_TRUE(rig.heard.waitFor("output", 3));
        EXPECT_THAT(rig.heard.lines("output"), ElementsAre("output 0 0xc0", "output 0 0x88", "output 1 0x4"));
        // Output 2 is the key picture, after the header's own buffer and the P-picture.
        EXPECT_NE(findInfo<C2StreamInitDataInfo::output>(rig.heard.outputs()[2]->infos()), nullptr);
        rig.stop();
        // Without this the wait of the second round would be satisfied at once by the lines of the
        // first.
        rig.heard.clear();
    }
}

// Only one output buffer is queued, so the header takes it and the LAST flag arrives on a buffer
// with no picture in it. The driver must not swallow the end of the stream along with the header.
TEST_F(DriverDispatch, AHeaderInTheLastBufferStillEndsTheStream) {
    DriverRig rig(ComponentKind::Encoder);
    rig->setCSDMode(0);
    rig.start({}, 1);
    tamperWith(PortType::OUT, [](v4l2_buffer& buffer, auto) { buffer.flags |= V4L2_BUF_FLAG_LAST; });
    ASSERT_EQ(rig.queueInput(0), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("end"));
    // 0x4C0 is the 0xC0 of a header buffer plus 0x400, the bit that the end-of-stream output of a
    // decoder also carries.
    EXPECT_EQ(rig.heard.outputs()[0]->flags(), 0x4C0u);
}

// V4L2 counts data_offset as part of bytesused, so 100 bytes used from offset 16 leave 84 bytes of
// bitstream. Passing 100 on as the size would make the host read 16 bytes too many.
TEST_F(DriverDispatch, ABitstreamsRangeLeavesOutItsOffset) {
    DriverRig rig(ComponentKind::Encoder);
    rig->setCSDMode(1);
    rig.start();
    tamperWith(PortType::OUT, [](v4l2_buffer& buffer, auto) {
        buffer.m.planes[0].data_offset = 16;
        buffer.m.planes[0].bytesused = 100;
    });
    ASSERT_EQ(rig.queueInput(0), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("output"));
    EXPECT_EQ(rig.heard.outputs()[0]->linear()->offset(), 16u);
    EXPECT_EQ(rig.heard.outputs()[0]->linear()->size(), 84u);
}

TEST_F(DriverDispatch, ALieThatCostsAFrameIsReported) {
    // Each row falsifies one field of one queue at dequeue time: a size, an offset, an index or
    // the metadata bytes. The port also decides which of the two error messages is expected.
    const struct {
        const char* what;
        PortType port;
        Tamper tamper;
    } lies[] = {
        {"bytes beyond the buffer", PortType::OUT, [](auto& b, auto) { b.m.planes[0].bytesused = ~0u; }},
        {"offset beyond the bytes", PortType::OUT, [](auto& b, auto) { b.m.planes[0].data_offset = 1 << 16; }},
        {"unknown output", PortType::OUT, [](auto& b, auto) { b.index = 1000; }},
        {"unknown input", PortType::IN, [](auto& b, auto) { b.index = 1000; }},
        {"another's metadata", PortType::OUT_META, [](auto& b, auto) { b.index += 1; }},
        {"garbage metadata", PortType::OUT_META, [](auto&, auto bytes) { std::ranges::fill(bytes, 0xEE); }},
    };
    for (const auto& [what, port, tamper] : lies) {
        SCOPED_TRACE(what);
        DriverRig rig(ComponentKind::Encoder);
        rig->setCSDMode(1);
        rig.start();
        // Tampering after start() is early enough: an encoder rig has no input of its own, so
        // nothing is dequeued before the test queues one.
        tamperWith(port, tamper);
        ASSERT_EQ(rig.queueInput(0), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor(port == PortType::IN ? "error: Error in dequeueing input buffer"
                                                           : "error: Error in dequeueing output buffer"));
        // Stopping first makes the counts below final, since it settles what the driver still
        // holds.
        rig.stop();
        // Every output buffer has to be back with the host, including the one the device lied
        // about; otherwise each lie would shrink the pool.
        EXPECT_EQ(*rig.deficit, uint32_t{DriverRig::kOutputCount});
        // The input is answered exactly once, either as done or as dropped, whichever way the lie
        // led.
        EXPECT_EQ(rig.heard.lines("done").size() + rig.heard.lines("dropped").size(), 1u);
        // A lie on an output queue costs the picture, which must then not be delivered. A lie
        // about an input leaves the picture intact, so that row is exempt.
        EXPECT_TRUE(port == PortType::IN || rig.heard.lines("output 0 0x4").empty());
    }
}

// Polling is paused until the device has taken both inputs, so that both metadata buffers are
// taken after the tampering is in place.
TEST_F(DriverDispatch, AMetadataBufferGivenBackTwiceIsReported) {
    DriverRig rig(ComponentKind::Encoder);
    rig.start();
    rig.pausePolling();
    queueFrames(rig, 0, 1);
    ASSERT_TRUE(emulator::waitUntil([] { return emulator::inputs().size() == 2; }));
    // Both inputs' metadata comes back under the second one's index.
    tamperWith(PortType::IN_META, [](auto& buffer, auto) { buffer.index = 1; });
    rig.resumePolling();
    ASSERT_TRUE(rig.heard.waitFor("error: Error in dequeueing input buffer"));
    EXPECT_TRUE(log.contains("input meta buffer idx 1 dequeued twice"));
}

// Each queue in turn fails one dequeue with EIO. The buffer stays in the queue, so the next
// attempt finds it, and the host must hear the same story as without the fault.
TEST_F(DriverDispatch, ADequeueThatFailsOnceCostsNothing) {
    for (const PortType port : {PortType::IN, PortType::IN_META, PortType::OUT, PortType::OUT_META}) {
        SCOPED_TRACE(Str(port));
        DriverRig rig(ComponentKind::Decoder);
        // With no output queued, input 0 cannot be decoded before polling is paused; the two
        // buffers for inputs 0 and 1 follow afterwards.
        rig.start({}, 0);
        rig.pausePolling();
        rig.queueOutputs(2);
        ASSERT_EQ(rig.queueInput(1), KV2_OK);
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        // POLLPRI shows that the event for the end of the drain is pending, so everything is ready
        // and the single fault meets a full set of buffers.
        ASSERT_TRUE(deviceHas(POLLPRI, log));
        emulator::inject({.request = VIDIOC_DQBUF, .type = raw(port), .error = EIO, .times = 1});
        rig.resumePolling();
        ASSERT_TRUE(rig.heard.waitFor("end") && rig.heard.waitFor("done", 2));
        EXPECT_THAT(rig.heard.story(), ElementsAre("output 0 0x4", "output 1 0x8", "drained", "end"));
    }
}

// The four ways to break it are a failed session, a device that polls ready but yields nothing, an
// event that cannot be fetched, and an exception thrown on the poll thread by the host's own
// callback. None may end the thread silently.
TEST_F(DriverDispatch, ABrokenDeviceEndsThePollThreadWithAnError) {
    const std::function<void(DriverRig&)> breakages[] = {
        [](DriverRig&) { emulator::failSession(); },
        [](DriverRig&) { emulator::inject({.request = VIDIOC_DQBUF, .error = EAGAIN}); },
        [](DriverRig&) {
            emulator::inject({.request = VIDIOC_DQEVENT, .error = EIO});
            emulator::injectEvent(V4L2_EVENT_EOS);
        },
        [](DriverRig& rig) { rig.heard.beforeOutputs = [] { throw std::bad_alloc(); }; },
    };
    for (const auto& breakDevice : breakages) {
        // The injected faults have no count and would reach into the start of the next rig.
        emulator::clearFaults();
        DriverRig rig(ComponentKind::Encoder);
        rig.start();
        breakDevice(rig);
        // The result is ignored on purpose, since a session that is already broken may refuse the
        // input.
        rig.queueInput(0);
        EXPECT_TRUE(rig.heard.waitFor("error: Polling the driver returned error"));
        // A new stream would hang without a word.
        EXPECT_EQ(rig->streamon(PortType::IN), KV2_ERROR);
    }
}

// An end without a drain, a source change that is not one of resolution, and a private event must
// lead to neither an end nor a reconfiguration. The flush that follows drops nothing, since input
// 0 is already done.
TEST_F(DriverDispatch, StrayEventsAreIgnored) {
    DriverRig rig(ComponentKind::Decoder);
    rig.start();
    emulator::injectEvent(V4L2_EVENT_EOS);
    emulator::injectEvent(V4L2_EVENT_SOURCE_CHANGE, 2);
    emulator::injectEvent(V4L2_EVENT_PRIVATE_START);
    ASSERT_TRUE(rig.heard.waitFor("output") && rig.heard.waitFor("done"));
    ASSERT_EQ(rig->flush(), KV2_OK);
    EXPECT_THAT(rig.heard.story(), ElementsAre("output 0 0x4"));
    EXPECT_TRUE(log.contains("Unexpected last flag event") && log.contains("Unknown type source change event 2"));
}

TEST_F(DriverDispatch, AFrameIsTraced) {
    // The capture and the mask are declared before the rig, so they are destroyed after it and
    // cover its whole life.
    const TraceCapture trace;
    const ScopedMask mask(gC2TraceLevel, 0x21);
    DriverRig rig(ComponentKind::Decoder);
    rig.start();
    ASSERT_EQ(rig.queueInput(7), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("output 7") && rig.heard.waitFor("done 7"));
    // Only these records are required; others may stand between them. 7000 is the default
    // timestamp of input 7.
    EXPECT_THAT(trace.records(),
                testing::IsSupersetOf({"B streamOn_output", "B v4l2_DQBUF", "C rig-v4l2DqInput-FrameId=7",
                                       "C rig-v4l2DqOutput-BufTS=7000", "C rig-v4l2DqOutput-Pending=6"}));
}

// A timeout of 0 only looks and does not wait. poll also returns 1 for a closed descriptor, so a
// caller that needs to know whether the fence is still open has to ask fcntl as well.
bool isSignalled(int fence, int timeoutMs) {
    pollfd watched{.fd = fence, .events = POLLIN};
    return ::poll(&watched, 1, timeoutMs) == 1;
}

// The device holds its outputs until release(). Output 0 must reach the host while its fence is
// still pending, and must not be delivered again when the device is done with it. Output 1 turns
// out empty and comes without a fence.
TEST_F(DriverDispatch, AFencedOutputIsHandedOverOnceAndBeforeItIsWritten) {
    script.holdOutputsFrom = 0;
    script.output(1).empty = true;
    emulator::setScript(script);
    const TemporaryFolder folder;
    const ScopedEnvironment dumpFolder("KV2_DUMP_DIR", folder.path());
    const ScopedMask dumps(gC2LogBuffers, kDumpDecodedFrames);
    DriverRig rig(ComponentKind::Decoder);
    rig.start(kFenceMode);
    ASSERT_TRUE(rig.heard.waitFor("output"));
    const auto fences = rig.heard.outputs()[0]->outputFenceFd();
    ASSERT_TRUE(fences && fences->fds.size() == 1);
    EXPECT_FALSE(isSignalled(fences->fds[0].get(), 0));
    // A fenced output is in the host's hands but the device still owns the buffer, so it does not
    // count as given back yet. After the end below, both buffers do.
    EXPECT_EQ(*rig.deficit, 0u);

    emulator::release();
    ASSERT_EQ(rig.queueInput(1), KV2_OK);
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("end"));
    EXPECT_TRUE(isSignalled(fences->fds[0].get(), 0));
    EXPECT_THAT(rig.heard.story(), ElementsAre("output 0 0x44", "output 1 0x88", "drained", "end"));
    EXPECT_EQ(rig.heard.outputs()[1]->outputFenceFd(), nullptr);
    EXPECT_EQ(rig.heard.outputs()[1]->timestamp(), 1000);
    EXPECT_EQ(*rig.deficit, 2u);
    // Two frames of 320 by 240 at one and a half bytes a pixel make 230,400 bytes. Output 0 went
    // to the host before it was written, so its dump has to wait until the device is done.
    EXPECT_EQ(std::filesystem::file_size(*std::filesystem::directory_iterator(folder.path())), 2u * 320 * 240 * 3 / 2);
}

// A host may be waiting on the fence when the stream goes off. The fence must then be signalled,
// or the wait would not end, and it must stay open for as long as the host keeps the output.
TEST_F(DriverDispatch, AStreamOffLeavesTheHostItsFences) {
    script.holdOutputsFrom = 0;
    emulator::setScript(script);
    DriverRig rig(ComponentKind::Decoder);
    rig.start(kFenceMode);
    ASSERT_TRUE(rig.heard.waitFor("output"));
    // This is the bare number and owns nothing; the output kept in rig.heard is what holds the
    // descriptor open.
    const int fence = rig.heard.outputs()[0]->outputFenceFd()->fds.at(0).get();

    rig.stopSide(PortType::OUT);
    EXPECT_TRUE(isSignalled(fence, 0) && ::fcntl(fence, F_GETFD) >= 0);
    // The stream-off also forgets the tags of the outputs it took back.
    EXPECT_EQ(rig->removeOutputBufTag(1), KV2_NOT_FOUND);
    // Letting go of the output closes its fence, which the next line proves through fcntl.
    rig.heard.clear();
    EXPECT_LT(::fcntl(fence, F_GETFD), 0);
}

// The announcement of a fenced output is read from the metadata of the input. With that emptied,
// the driver falls back to delivering the picture when it is dequeued, as 0x4 rather than 0x44.
TEST_F(DriverDispatch, InFenceModeAnOutputThatWasNotAnnouncedIsDeliveredWhenItIsDone) {
    DriverRig rig(ComponentKind::Decoder);
    // This comes before start(), which already queues input 0.
    tamperWith(PortType::IN_META, [](v4l2_buffer& buffer, auto) { buffer.bytesused = 0; });
    rig.start(kFenceMode);
    ASSERT_TRUE(rig.heard.waitFor("output"));
    EXPECT_THAT(rig.heard.story(), ElementsAre("output 0 0x4"));
    EXPECT_FALSE(rig.heard.outputs()[0]->isFencedBuffer());
}

TEST_F(DriverDispatch, AFenceThatCannotBeHadIsReported) {
    DriverRig rig(ComponentKind::Decoder);
    // The fault is in place before start() because the fence for input 0 may be asked for right
    // away.
    emulator::inject({.control = V4L2_CID_MPEG_ZDRV_SW_FENCE_FD});
    rig.start(kFenceMode);
    ASSERT_TRUE(rig.heard.waitFor("error"));
    // The failure costs the fence but not the output, which is still handed over.
    EXPECT_THAT(rig.heard.story(), Contains("output 0 0x44"));
}

TEST_F(DriverDispatch, OnlyOneSliceOfAPictureIsDoneAndAnswered) {
    // Which slice ends a picture comes back with the input, with fences or without.
    const struct {
        const char* mode;
        std::vector<KV2V4l2Driver::KV2MetaConfig> enables;
        std::vector<std::string> outputs;
    } modes[] = {
        {"fences", kFenceMode, {"output 1 0x44", "output 2 0x48"}},
        {"no fences", {{ExtradataTypes::PictureTypeInfo, 0x9}}, {"output 1 0x4", "output 2 0x8"}},
    };
    for (const auto& [mode, enables, outputs] : modes) {
        SCOPED_TRACE(mode);
        DriverRig rig(ComponentKind::Decoder);
        ASSERT_EQ(rig->setSliceModeDecode(v4l2::DecodeSliceMode::ENABLE), KV2_OK);
        rig.start(enables);
        // Timestamp 0 is also that of the rig's input 0, so the two are slices of one picture.
        // Input 2 at 40,000 begins the next one.
        ASSERT_EQ(rig.queueInput(1, 0, 0), KV2_OK);
        ASSERT_EQ(rig.queueInput(2, 0, 40'000), KV2_OK);
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("end"));
        EXPECT_TRUE(rig.heard.waitFor("done", 2));

        // Input 0 is the earlier slice of the picture that input 1 completes, so it is dropped and
        // input 1 gets the output and the done.
        EXPECT_THAT(rig.heard.lines("dropped"), ElementsAre("dropped 0"));
        EXPECT_THAT(rig.heard.lines("output"), testing::ElementsAreArray(outputs));
        EXPECT_THAT(rig.heard.lines("done"), ElementsAre("done 1", "done 2"));
        // No input may leave its tag behind, whether it was dropped or answered.
        for (uint64_t frame = 0; frame <= 2; ++frame) EXPECT_EQ(rig->removeInputBufTag(frame), KV2_NOT_FOUND);
    }
}

TEST_F(DriverDispatch, ASliceWhoseOutputCameFirstIsNotAlsoDropped) {
    DriverRig rig(ComponentKind::Decoder);
    ASSERT_EQ(rig->setSliceModeDecode(v4l2::DecodeSliceMode::ENABLE), KV2_OK);
    rig.start({{ExtradataTypes::PictureTypeInfo, 0x9}});
    // The inputs' metadata says nothing, as if it were still on its way, so no input looks like a picture's end.
    tamperWith(PortType::IN_META, [](v4l2_buffer& buffer, auto) { buffer.bytesused = 0; });
    rig.pausePolling();
    ASSERT_EQ(rig.queueInput(1, 0, 0), KV2_OK);
    ASSERT_EQ(rig.queueInput(2, 0, 40'000), KV2_OK);
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    // The end of the stream is taken first, and with it every output ahead of the inputs.
    ASSERT_TRUE(deviceHas(POLLPRI, log));
    rig.resumePolling();
    ASSERT_TRUE(rig.heard.waitFor("end"));
    EXPECT_TRUE(rig.heard.waitFor("done", 2));

    // The drop of input 0 comes after the end because the inputs are taken last. Input 1 does not
    // look like the end of a picture either, but its output has already been delivered, so it must
    // not be dropped as well.
    EXPECT_THAT(rig.heard.story(), ElementsAre("output 1 0x4", "output 2 0x8", "drained", "end", "dropped 0"));
    EXPECT_THAT(rig.heard.lines("done"), ElementsAre("done 1", "done 2"));
}

TEST_F(DriverDispatch, EveryOutputOfAnInputReachesTheHostInEachMode) {
    // Frame 2 yields two pictures, so its tag has to outlive the first output and go with the
    // second.
    script.frames[2].outputs = {{}, {}};
    const struct {
        const char* mode;
        bool slices;
        std::vector<KV2V4l2Driver::KV2MetaConfig> enables;
    } modes[] = {
        {"plain", false, {}},
        {"fences", false, kFenceMode},
        {"slices", true, {{ExtradataTypes::PictureTypeInfo, 0x9}}},
        {"slices and fences", true, kFenceMode},
    };
    for (const auto& [mode, slices, enables] : modes) {
        SCOPED_TRACE(mode);
        emulator::setScript(script);
        DriverRig rig(ComponentKind::Decoder, V4L2_PIX_FMT_VP9);
        if (slices) {
            ASSERT_EQ(rig->setSliceModeDecode(v4l2::DecodeSliceMode::ENABLE), KV2_OK);
        }
        rig.start(enables);
        queueFrames(rig, 1, 4);
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("end"));
        EXPECT_TRUE(rig.heard.waitFor("done", 4));

        EXPECT_THAT(framesOf(rig), ElementsAre(1, 2, 2, 3, 4));
        // Each also accepts an empty list, so the modes in which input 0 is not dropped pass too.
        EXPECT_THAT(rig.heard.lines("dropped"), testing::Each(testing::Eq("dropped 0")));
        for (uint64_t frame = 1; frame <= 4; ++frame) EXPECT_EQ(rig->removeInputBufTag(frame), KV2_NOT_FOUND);
    }
}

// Inputs 1 and 2 are the two fields of one picture, and the device may name either one in the
// output. The one named is answered, the other is dropped, and both tags must go.
TEST_F(DriverDispatch, AFieldPairInSliceModeLeavesNoTagBehind) {
    for (const bool secondTagFirst : {false, true}) {
        SCOPED_TRACE(secondTagFirst);
        script.frames[1].outputs = {};
        script.output(2) = {.paired = true, .secondTagFirst = secondTagFirst};
        emulator::setScript(script);
        DriverRig rig(ComponentKind::Decoder);
        ASSERT_EQ(rig->setSliceModeDecode(v4l2::DecodeSliceMode::ENABLE), KV2_OK);
        rig.start({{ExtradataTypes::PictureTypeInfo, 0x9}});
        queueFrames(rig, 1, 3);
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("end"));
        EXPECT_TRUE(rig.heard.waitFor("done", 3));

        // With the second tag first, input 1 is kept and 3 - 1 = 2 is dropped; otherwise it is the
        // other way round.
        const uint64_t kept = secondTagFirst ? 1 : 2;
        EXPECT_THAT(framesOf(rig), ElementsAre(kept, 3));
        EXPECT_THAT(rig.heard.lines("dropped"), testing::Contains("dropped " + std::to_string(3 - kept)));
        for (uint64_t frame = 1; frame <= 3; ++frame) EXPECT_EQ(rig->removeInputBufTag(frame), KV2_NOT_FOUND);
    }
}

TEST_F(DriverDispatch, AFrameCostsFewSystemCalls) {
    // The limits are system calls per frame. Over the 20 frames measured that allows 241 for a
    // decoder and 281 for an encoder, the one extra poll included.
    for (const auto& [kind, limit] : {std::pair{ComponentKind::Decoder, 12u}, {ComponentKind::Encoder, 14u}}) {
        DriverRig rig(kind);
        rig.start({}, 2);
        const auto runFrames = [&rig](uint64_t first, uint64_t last) {
            for (uint64_t frame = first; frame <= last; ++frame) {
                rig.queueOutputs(1);
                ASSERT_EQ(rig.queueInput(frame), KV2_OK);
                const std::string name = std::to_string(frame);
                // Waiting for both answers before the next frame keeps the frames apart, so none
                // can share a poll pass with its neighbour and lower the count.
                ASSERT_TRUE(rig.heard.waitFor("done " + name) && rig.heard.waitFor("output " + name + " 0x"));
            }
        };
        // These three frames absorb the cost of starting up. All numbers have two digits because
        // waits match by prefix, and "done 1" would also match "done 13".
        runFrames(10, 12);
        const emulator::Counts before = emulator::counts();
        runFrames(13, 32);
        const emulator::Counts after = emulator::counts();
        // The poll that follows the last frame before may be counted too.
        EXPECT_LE(after.ioctls + after.polls - before.ioctls - before.polls, 20 * limit + 1);
    }
}

}  // namespace
}  // namespace kv2::test
