/*
 * Feeds inputs to a hosted codec component that talks to an emulated V4L2 device, then compares
 * what the device received with what the host heard back. Most tests build a Hosted codec, start
 * it, offer or queue inputs and then drain with finish(), whose result lists output frames, drops,
 * consumed inputs, errors and ends of stream. The emulator is state shared by the codec and the
 * test: scripts hold or delay its work, injected faults make chosen ioctls fail, and its recorded
 * inputs and calls are read afterwards. Faults are injected after start() so that they hit the
 * queueing of an input and not the setup. The last group covers new colour aspects in mid-stream,
 * where frames inside the device have to be finished before its input queue restarts.
 */
#include <linux/media.h>
#include <sys/eventfd.h>

#include <atomic>
#include <future>

#include "ComponentFixture.h"

namespace kv2::test {
namespace {

using testing::ElementsAre;

// The second word is little-endian, so it appears in a stream as the bytes 1, 2, 3, 4. The Dolby
// Vision test looks for exactly those bytes behind the coded frame; the leading zero word does not
// show up there.
const Param kRpu{0xC2011813, {0, 0x04030201}};
const Param kHdr10Plus{0xC2011811, {0xB5B5B5B5}};
const Param kHdrStatic{0xC200180A, Words(12)};
// The index is the one that per-frame stamps use as well: given to the session it turns the mode
// on, and given as an info it carries the stamp in its third word.
const Param kAvTimerOn{0xC200C00F, {1, 0, 0, 0}};

/// Range, primaries, transfer and matrix.
Param colorAspects(const Words& values) {
    return {0xC2001809, values};
}

// Builds the full-size blob, since a shorter one is rejected as metadata. The flags sit at word
// 257, and at() makes a wrong size throw instead of writing outside the vector.
Param npx(NPXMetadataFlags flags) {
    Param param{0xC200C023, Words(268)};
    param.words.front() = 4;
    param.words.at(257) = flags;
    return param;
}

/// The kinds of payload that an input brought to the device, besides its tag.
Words payloadsOf(const emulator::Input& input) {
    Words types;
    for (const emulator::Payload& payload : input.payloads) types.push_back(payload.type);
    // Erasing and counting in one step also asserts that the input carried exactly one tag, so
    // each caller checks that for free. The order of the remaining types is kept, which matters to
    // callers that compare with ElementsAre.
    EXPECT_EQ(std::erase(types, v4l2::METADATA_BUFFER_TAG), 1);
    return types;
}

TEST(InputRoad, TheDeviceGetsTheRangeTheTimestampAndTheTag) {
    Hosted codec(kAvcDecoder);
    codec.start();
    const Input header = codec.input(7);
    header->buffer->setFlags(BufferFlag::CodecConfig);
    // The tag is the frame index plus one, as 0xFFFFFFFD arriving as 0xFFFFFFFE shows below. An
    // index this high checks that the sum and the way back to a frame number hold at the top of 32
    // bits.
    const Input picture = codec.input(0xFFFFFFFD);
    std::ranges::copy(std::string_view("..abc"), picture->buffer->linear()->map().data());
    // Offset 2 and size 3 cut the two dots off, so the device must see just "abc" and not the
    // start of the mapping.
    picture->buffer->linear()->setRange(2, 3);
    picture->buffer->setTimestamp(-1);
    // Three entries are offered but two are counted: the null one in the middle is passed over and
    // does not stop the picture behind it from being queued.
    EXPECT_EQ(codec.offer({header, nullptr, picture}), std::pair(KV2_OK, 2U));

    const Heard heard = codec.finish();
    // The header reaches the device as codec configuration but yields no frame, so index 7 must
    // not appear here.
    ASSERT_THAT(heard.frames(), ElementsAre(0xFFFFFFFD));
    EXPECT_EQ(heard.outputs[0].buffer->timestamp(), -1);
    const std::vector<emulator::Input> inputs = emulator::inputs();
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_TRUE(inputs[0].codecConfig);
    EXPECT_FALSE(inputs[1].codecConfig);
    EXPECT_EQ(inputs[1].tag, 0xFFFFFFFE);
    EXPECT_THAT(inputs[1].bytes, ElementsAre('a', 'b', 'c'));
}

TEST(InputRoad, AFrameFlaggedAsTheEndOfTheStreamIsCodedAndEndsIt) {
    for (const Codec& kind : {kAvcDecoder, kAvcEncoder}) {
        SCOPED_TRACE(kind.kind == ComponentKind::Decoder ? "decoder" : "encoder");
        Hosted codec(kind);
        codec.start();
        codec.queueFrames(0, 2);
        const Input last = codec.input(2);
        last->buffer->setFlags(BufferFlag::EndOfStream);
        codec.queue(last);
        // No drain is requested at this point, so the end of stream can come from the flag on
        // frame 2 alone. That frame must still be coded.
        EXPECT_THAT(codec.waitFor([](const Heard& heard) { return heard.endsOfStream == 1; }).frames(),
                    ElementsAre(0, 1, 2));

        // The session goes on, and the next drain has an end of stream of its own.
        codec.queueFrames(3, 1);
        const Heard heard = codec.finish();
        EXPECT_THAT(heard.frames(), ElementsAre(0, 1, 2, 3));
        // One end belongs to the flagged frame and one to the drain in finish().
        EXPECT_EQ(heard.endsOfStream, 2);
        EXPECT_THAT(heard.errors, testing::IsEmpty());
    }
}

TEST(InputRoad, AnInputWithoutBytesIsDroppedWithoutTheDevice) {
    Hosted codec(kAvcDecoder);
    codec.start();
    codec.queueFrames(0, 1);
    // A device would decode what an earlier use left in the buffer.
    const Input empty = codec.input(1);
    empty->buffer->linear()->setRange(0, 0);
    codec.queue(empty);
    // An empty input is dropped, but its end-of-stream flag still has to take effect, or the host
    // would wait for an end that never comes.
    const Input emptyLast = codec.input(2);
    emptyLast->buffer->linear()->setRange(0, 0);
    emptyLast->buffer->setFlags(BufferFlag::EndOfStream);
    codec.queue(emptyLast);

    const Heard heard = codec.waitFor([](const Heard& each) { return each.endsOfStream == 1; });
    EXPECT_THAT(heard.frames(), ElementsAre(0));
    EXPECT_THAT(heard.dropped, ElementsAre(1, 2));
    const std::vector<emulator::Input> inputs = emulator::inputs();
    ASSERT_EQ(inputs.size(), 1);
    // Tag 1 is frame 0, so neither of the two empty inputs was handed to the device.
    EXPECT_EQ(inputs[0].tag, 1);
}

TEST(InputRoad, AFrameMayBeginAtAnOffset) {
    Hosted codec(kAvcEncoder);
    codec.start();
    auto geometry = KV2Buffer::Graphic::Geometry::Of(PixFormat::NV12, Hosted::kWidth, Hosted::kHeight);
    // The allocation grows by the offset, so that the whole picture fits behind it. The size that
    // the device is told covers the picture alone, without those 4096 bytes.
    geometry.offset = 4096;
    const Input input = codec.input(0);
    input->buffer = std::make_shared<KV2Buffer>(DmaBuffer::Allocate(geometry.offset + geometry.layout.size), geometry);
    // The replacement buffer does not inherit the input index of the one that codec.input() made,
    // so it is set by hand.
    input->buffer->setInputIndex(0);
    codec.queue(input);
    EXPECT_THAT(codec.finish().frames(), ElementsAre(0));
    EXPECT_EQ(emulator::inputs().at(0).size, geometry.layout.size);
}

TEST(InputRoad, AnEncoderRefusesWhatItWasNotConfiguredFor) {
    Hosted codec(kAvcEncoder);
    codec.start();
    const Input linear = codec.input(0);
    linear->buffer = std::make_shared<KV2Buffer>(DmaBuffer::Allocate(4096));
    const Input withNullInfo = codec.input(0);
    withNullInfo->buffer->addInfo(nullptr);
    // Covers a linear buffer, a pack without any buffer, a null info, a wrong pixel format, and
    // pictures that are too wide or too low for the configured size.
    const std::pair<Input, KV2Status> kCases[] = {
        {linear, KV2_ERROR},
        {std::make_shared<KV2Codec::InputBufferPack>(), KV2_ERROR},
        {withNullInfo, KV2_CORRUPTED},
        {Hosted::frame(0, PixFormat::P010, Hosted::kWidth, Hosted::kHeight), KV2_CANNOT_DO},
        {Hosted::frame(0, PixFormat::NV12, Hosted::kWidth + 2, Hosted::kHeight), KV2_CANNOT_DO},
        {Hosted::frame(0, PixFormat::NV12, Hosted::kWidth, Hosted::kHeight - 32), KV2_CANNOT_DO},
    };
    // A good input follows each bad one. The count of 0 shows that the call stops at the refused
    // input and does not go on to the next.
    for (const auto& [input, status] : kCases) EXPECT_EQ(codec.offer({input, codec.input(1)}), std::pair(status, 0U));

    // A picture may be somewhat smaller than configured: 30 less in both directions passes,
    // although 32 less in height was refused above. That frame 2 is the sole output also shows
    // that the refused inputs left nothing in the session.
    codec.queue(Hosted::frame(2, PixFormat::NV12, Hosted::kWidth - 30, Hosted::kHeight - 30));
    EXPECT_THAT(codec.finish().frames(), ElementsAre(2));
}

TEST(InputRoad, UnderTheAvTimerStampsComeFromInfosAndMisfitsAreDropped) {
    Hosted codec(kAvcEncoder, {kAvTimerOn});
    codec.start();
    const Input stamped = codec.input(0, {{0xC200C00F, {0, 0, 5'000'999, 0}}});
    const Input badlyStamped = codec.input(2, {{0xC200C00F, {0, 0, 999, 0}}});
    const auto misfit = [](uint64_t index) { return Hosted::frame(index, PixFormat::NV12, 640, 480); };
    // With this timer on, a misfit no longer ends the call. It is dropped, the inputs behind it
    // are still taken, and so the count is 4 although the status reports the failure.
    EXPECT_EQ(codec.offer({stamped, misfit(1), badlyStamped, misfit(3)}), std::pair(KV2_CANNOT_DO, 4U));

    const Heard heard = codec.finish();
    ASSERT_THAT(heard.frames(), ElementsAre(0, 2));
    EXPECT_THAT(heard.dropped, ElementsAre(1, 3));
    // The stamp is divided by 1000 and rounded down, so 5'000'999 becomes 5000.
    EXPECT_EQ(heard.outputs[0].buffer->timestamp(), 5000);
    // A stamp of 999 would round down to 0. The output shows 2000 instead, so a stamp that small
    // is not used for the frame.
    EXPECT_EQ(heard.outputs[1].buffer->timestamp(), 2000);
    EXPECT_TRUE(heard.outputs[0].buffer->has(BufferFlag::OwnTimestamp));
}

TEST(InputRoad, TheProfilingBypassDropsEverything) {
    const ScopedMask bypass(gC2ProfileBypass, kBypassDevice);
    Hosted codec(kAvcDecoder);
    codec.start();
    EXPECT_EQ(codec.offer({codec.input(4), codec.input(5)}), std::pair(KV2_OK, 2U));
    // This reads the record without waiting, so the drops must have been reported by the time
    // offer() returns.
    EXPECT_THAT(codec.heard().dropped, ElementsAre(4, 5));
    EXPECT_TRUE(emulator::calls(VIDIOC_QBUF).empty());
}

TEST(InputRoad, ATuningTravelsInTheRequestOfItsFrame) {
    Hosted codec(kAvcEncoder);
    codec.start();
    const Input tuned = codec.input(1, {}, {{0x52002006, {1}}});
    // Adds a default-constructed tuning next to the real one; it must neither fail the input nor
    // hide the key frame request.
    tuned->tunings.emplace_back();
    EXPECT_EQ(codec.offer({codec.input(0), tuned, codec.input(2)}), std::pair(KV2_OK, 3U));
    codec.finish();
    std::vector<bool> forced;
    for (const emulator::Input& input : emulator::inputs()) forced.push_back(input.viaRequest && input.forceKeyFrame);
    // Frame 2 has to be false again: the setting belongs to the request of frame 1 and must not
    // stick to the frames after it.
    EXPECT_THAT(forced, ElementsAre(false, true, false));
}

TEST(InputRoad, AConsumedInputsRequestIsTheOneItWasQueuedWith) {
    Hosted codec(kAvcEncoder);
    const UniqueFd stranger(eventfd(0, EFD_CLOEXEC));
    std::atomic<bool> lied = false;
    emulator::setHooks({.dequeued = [&](v4l2_buffer& buffer, std::span<uint8_t>) {
        // The exchange makes the hook lie once, on the first input buffer dequeued. The file
        // descriptor is a real one that belongs to no request, so a component that believed it
        // would reinitialise the wrong object.
        if (buffer.type == kIn && !lied.exchange(true)) buffer.request_fd = stranger.get();
    }});
    codec.start();
    codec.queue(codec.input(0));
    // Waiting until the input is consumed frees its index, which the following input then takes
    // over.
    codec.waitFor([](const Heard& heard) { return !heard.done.empty(); });
    // The next input gets the same index, and so the same request.
    codec.queueFrames(1, 2);

    EXPECT_THAT(codec.finish().frames(), ElementsAre(0, 1, 2));
    // Each request is made ready again before its input is reported done.
    codec.waitFor([](const Heard& heard) { return heard.done.size() == 3; });
    EXPECT_TRUE(codec.log.contains("Input idx 0 names request-fd"));
    // Three inputs make three reinitialisations, which includes the one whose buffer named the
    // wrong descriptor. Had that request been skipped, its next use would have failed.
    EXPECT_EQ(countCalls(MEDIA_REQUEST_IOC_REINIT, 0), 3);
}

TEST(InputRoad, InfosReachTheDeviceOnlyWhereTheyApplyAndNeverCostTheFrame) {
    using namespace v4l2;
    // Two words are enough to subscribe to the map, but as a per-frame info they lack the block
    // data. The same value therefore serves as the subscription and as the case without blocks.
    const Param roiMapOn{0xC2018010, {16, 1}};
    Param roiMap = roiMapOn;
    // Two header words and 16 * 12 / 4 = 48 words of block data make 50 words in all.
    roiMap.words.resize(2 + 16 * 12 / 4);
    const Param regionsOn{0xC200800B, Words(102)};
    // Each row gives the session parameters, what comes with the one frame, and the payloads the
    // device should get. Metadata that is merely not subscribed is left out silently, while
    // malformed metadata is left out with a log line.
    const struct {
        const char* name;
        Params session;
        Params infos;
        Params tunings;
        Words payloads;
        bool isLeftOutWithError = false;
    } kCases[] = {
        {"not subscribed", {}, {npx(NPX_METADATA_FLAG_NONE)}, {}, {}},
        {"statistics", {npx(NPX_METADATA_FLAG_NONE)}, {npx(NPX_METADATA_FLAG_NONE)}, {}, {METADATA_ZEL_STATS}},
        {"map as info", {}, {roiMap}, {}, {METADATA_ROI_INFO}},
        {"map as first tuning", {}, {}, {roiMap}, {METADATA_ROI_INFO}},
        {"map as subscribed tuning", {roiMapOn}, {}, {roiMap}, {METADATA_ROI_INFO}},
        {"map without its blocks", {}, {roiMapOn}, {}, {}, true},
        {"short regions", {regionsOn}, {}, {{0xC200800B, {1, 2}}}, {}, true},
        {"short statistics", {npx(NPX_METADATA_FLAG_NONE)}, {{0xC200C023, {1}}}, {}, {}, true},
        {"short saliency map", {}, {{0xD201C020, {1}}}, {}, {}, true},
        {"short stamp", {kAvTimerOn}, {{0xC200C00F, {1}}}, {}, {}, true},
        {"short dynamic info", {}, {{0xC2011813, {}}}, {}, {}, true},
        {"short aspects", {}, {colorAspects({1})}, {}, {}, true},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        Hosted codec(kHevcEncoder, row.session);
        codec.start();
        codec.queue(codec.input(0, row.infos, row.tunings));
        // The frame must come out in each case, because bad metadata may cost the metadata but not
        // the picture.
        ASSERT_THAT(codec.finish().frames(), ElementsAre(0));
        EXPECT_EQ(payloadsOf(emulator::inputs().at(0)), row.payloads);
        EXPECT_EQ(codec.log.contains("Leaving out"), row.isLeftOutWithError);
    }
}

TEST(InputRoad, HdrInfosAreSentUnlessTheStreamIsHlgOrHasEightBits) {
    using namespace v4l2;
    const Param dynamic{0xC2011813, {1, 0x01020304}};
    const struct {
        uint32_t format;
        uint32_t transfer;
        size_t payloads;
    } kCases[] = {{PixFormat::P010, 6, 4}, {PixFormat::NV12, 6, 3}, {PixFormat::P010, 7, 0}};
    for (const auto& row : kCases) {
        Hosted codec(kHevcEncoder, {{0xC2001802, {row.format}}, colorAspects({2, 6, row.transfer, 5})});
        const Input input = Hosted::frame(0, row.format, Hosted::kWidth, Hosted::kHeight);
        for (const Param& info : {kHdrStatic, kHdr10Plus, dynamic}) {
            // Each info is subscribed before start(), as an info outside the configuration would
            // not be forwarded and the row would prove nothing.
            codec.config().subscribe(info.index);
            input->buffer->addInfo(info.make());
        }
        codec.start();
        codec.queue(input);
        codec.finish();
        const emulator::Input taken = emulator::inputs().at(0);
        EXPECT_EQ(payloadsOf(taken).size(), row.payloads);
        EXPECT_EQ(taken.payload(METADATA_HDR10PLUS) != nullptr, row.payloads == 4);
    }
}

TEST(InputRoad, NpxMetadataMustMatchTheConfigurationAndIsNotRepeated) {
    const ScopedTargetSpec target(R"({"features": {"private_enc_npx_enable": true}})");
    Hosted codec(kAvcEncoder, {npx(NPX_METADATA_FLAG_NONE)});
    codec.start();
    // The session is configured for this metadata and the feature is enabled, so an input that
    // comes without it is refused, not coded without it.
    EXPECT_EQ(codec.offer({codec.input(0)}), std::pair(KV2_ERROR, 0U));
    codec.queue(codec.input(1, {npx(NPX_METADATA_FLAG_REPEAT)}));
    codec.queue(codec.input(2, {npx(NPX_METADATA_FLAG_REPEAT)}));
    codec.finish();
    // Frame 1 is the first input that reaches the device, so its metadata is sent in spite of the
    // repeat flag: there is nothing earlier to repeat. Frame 2 can rely on it and carries none.
    EXPECT_THAT(payloadsOf(emulator::inputs().at(0)), ElementsAre(v4l2::METADATA_ZEL_STATS));
    EXPECT_THAT(payloadsOf(emulator::inputs().at(1)), ElementsAre());
}

TEST(InputRoad, TheFirstColorAspectsOfAStreamRestartTheInputAndReachTheHost) {
    Hosted codec(kAvcEncoder, {colorAspects({2, 0, 0, 0})});
    codec.start();
    codec.queue(codec.input(0, {colorAspects({1, 6, 6, 5})}));
    // These second aspects differ from the first, yet they cause no further restart: there is a
    // single STREAMOFF, the colour space stays BT.2020, and the second output carries no update.
    codec.queue(codec.input(1, {colorAspects({1, 1, 3, 1})}));
    const Heard heard = codec.finish();

    ASSERT_THAT(heard.frames(), ElementsAre(0, 1));
    EXPECT_EQ(countCalls(VIDIOC_STREAMOFF, kIn), 1);
    EXPECT_EQ(emulator::format(kIn).fmt.pix_mp.colorspace, V4L2_COLORSPACE_BT2020);
    EXPECT_EQ(heard.outputs[0].updates.size(), 2) << "the aspects, once, and the delay";
    EXPECT_EQ(*heard.outputs[0].update<C2StreamColorAspectsInfo::input>(), *colorAspects({1, 6, 6, 5}).make());
    EXPECT_TRUE(heard.outputs[1].updates.empty());
}

TEST(InputRoad, AFailedColorRestartStreamsOnAgainOrFailsTheInput) {
    // A fault without a times value lasts until clearFaults(). Failing to stop the metadata queue
    // or to set the format costs the colour change but not the frame. A STREAMON that fails once
    // is recovered by another attempt; when it keeps failing, the input fails.
    const std::pair<emulator::Fault, KV2Status> kCases[] = {
        {{.request = VIDIOC_STREAMOFF, .type = kInMeta}, KV2_OK},
        {{.request = VIDIOC_S_FMT}, KV2_OK},
        {{.request = VIDIOC_STREAMON, .type = kIn, .times = 1}, KV2_OK},
        {{.request = VIDIOC_STREAMON, .type = kIn}, KV2_ERROR},
    };
    for (const auto& [fault, status] : kCases) {
        Hosted codec(kAvcEncoder);
        codec.start();
        emulator::inject(fault);
        EXPECT_EQ(codec.offer({codec.input(0, {colorAspects({1, 6, 6, 5})})}).first, status);
        emulator::clearFaults();
        // A status of OK is not enough: the frame must come out, which shows that the queues
        // really stream again.
        if (status == KV2_OK) codec.waitForOutputs(1);
    }
}

TEST(InputRoad, AFailedInputLeavesNothingBehindAndCanBeQueuedAgainAfterAFlush) {
    // The faults strike the different steps of queueing one input: its metadata buffer, its
    // request, its picture buffer, and the submission of the request. Each has to undo what the
    // earlier steps did.
    const emulator::Fault kFaults[] = {
        {.request = VIDIOC_QBUF, .type = kInMeta},
        {.request = MEDIA_IOC_REQUEST_ALLOC},
        {.request = VIDIOC_QBUF, .type = kIn},
        {.request = MEDIA_REQUEST_IOC_QUEUE},
    };
    for (const emulator::Fault& fault : kFaults) {
        Hosted codec(kDolbyEncoder);
        codec.start();
        const Input input = codec.input(0, {kRpu});
        emulator::inject(fault);
        EXPECT_EQ(codec.offer({input}), std::pair(KV2_ERROR, 0U));
        // The test's own reference is the last one, so the component has let go of the buffer by
        // the time the call returns.
        EXPECT_EQ(input->buffer.use_count(), 1);
        emulator::clearFaults();

        EXPECT_EQ(codec->flush(), KV2_OK);
        // The same input is queued again with its RPU. As a second RPU for a frame would be
        // refused, this succeeds only if the failed attempt took its own back out.
        codec.queue(input);
        const Heard heard = codec.finish();
        EXPECT_THAT(heard.frames(), ElementsAre(0));
        // The flush must not report the failed input as dropped, because offer() counted it as not
        // taken and it still belonged to the host.
        EXPECT_THAT(heard.dropped, ElementsAre());
    }
}

TEST(InputRoad, ARefusedInputCostsItselfAlone) {
    // The next input of the index finds the refused one's metadata buffer still with the device, and may need more room
    // than that one was queued with.
    const Param kDynamic{0xC2011813, {1, 0x01020304, 0x05060708, 0x090A0B0C}};
    const struct {
        const char* name;
        Codec kind;
        emulator::Fault fault;
        Params infos;
    } kCases[] = {
        {"decoder", kAvcDecoder, {.request = VIDIOC_QBUF, .type = kIn, .times = 1}, {}},
        {"request", kHevcEncoder, {.request = MEDIA_REQUEST_IOC_QUEUE, .times = 1}, {}},
        {"more metadata", kHevcEncoder, {.request = VIDIOC_QBUF, .type = kIn, .times = 1}, {kDynamic}},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        Hosted codec(row.kind);
        codec.config().subscribe(kDynamic.index);
        codec.start();
        emulator::inject(row.fault);
        EXPECT_EQ(codec.offer({codec.input(0)}), std::pair(KV2_ERROR, 0U));
        for (uint64_t frame = 1; frame <= 3; ++frame) codec.queue(codec.input(frame, row.infos));

        const Heard heard = codec.finish();
        EXPECT_THAT(heard.frames(), ElementsAre(1, 2, 3));
        EXPECT_THAT(heard.errors, testing::IsEmpty());
        const std::vector<emulator::Input> taken = emulator::inputs();
        EXPECT_EQ(taken.size(), 3);
        // Skips the indexing below when an input is missing, and still lets the other rows run.
        if (taken.size() != 3) continue;
        EXPECT_EQ(taken[0].tag, 2) << "the second input's tag, in the first one's metadata buffer";
        // The metadata buffer left with the device was sized for the refused input, which had no
        // infos. The first input that reuses it can put its new tag there but not its dynamic
        // info, so that is left out once; by the third input there is room again.
        const bool hasNoRoom = !row.infos.empty();
        EXPECT_EQ(payloadsOf(taken[0]).size(), 0);
        EXPECT_EQ(payloadsOf(taken[2]).size(), row.infos.size());
        EXPECT_EQ(codec.log.count("Leaving out metadata"), hasNoRoom ? 1 : 0);
    }
}

TEST(InputRoad, AConfigurationThatFailedDoesNotPassItsMarkToTheNextPicture) {
    Hosted codec(kAvcDecoder);
    codec.start();
    const Input header = codec.input(0);
    header->buffer->setFlags(BufferFlag::CodecConfig);
    emulator::inject({.request = VIDIOC_QBUF, .type = kIn, .times = 1});
    EXPECT_EQ(codec.offer({header}), std::pair(KV2_ERROR, 0U));

    EXPECT_EQ(codec->flush(), KV2_OK);
    codec.queueFrames(1, 2);
    // A configuration input yields no frame, so if the mark had stayed on the reused buffer, frame
    // 1 would be missing here.
    EXPECT_THAT(codec.finish().frames(), ElementsAre(1, 2));
}

TEST(InputRoad, WithoutAMetadataBufferTheInputFails) {
    Hosted codec(kAvcDecoder);
    // The exchange returns true on the first call and false afterwards, so one metadata buffer is
    // refused and the later ones are accepted. The lambda is mutable because it changes its own
    // captured flag.
    codec.onMetaBuffer = [first = true](KV2Buffer&) mutable {
        return std::exchange(first, false) ? KV2_ERROR : KV2_OK;
    };
    codec.start();
    EXPECT_EQ(codec.offer({codec.input(0)}), std::pair(KV2_NO_MEMORY, 0U));
    codec.queueFrames(1, 1);
    EXPECT_THAT(codec.finish().frames(), ElementsAre(1));
}

TEST(InputRoad, ADolbyVisionRpuFollowsItsFrameUnlessThatIsDroppedOrStopped) {
    Hosted codec(kDolbyEncoder);
    // The delay keeps a frame inside the device until another one or a drain comes. Thus an input
    // can be consumed while its output is still pending, which is the state that the stop below
    // needs.
    emulator::Script script{.delay = 1};
    script.otherFrames.outputs.at(0).bytes = {9, 9};
    script.holdInputsFrom = 0;
    emulator::setScript(script);
    codec.start();
    // The store refuses a second RPU for a frame, so each queueing shows that the one before is gone.
    codec.queue(codec.input(0, {kRpu}));
    EXPECT_EQ(codec->flush(), KV2_OK);
    emulator::release();
    codec.queue(codec.input(0, {kRpu}));
    // Once the input is done but its output is not yet out, the RPU is still waiting for its
    // frame; stop() has to discard it.
    codec.waitFor([](const Heard& heard) { return !heard.done.empty(); });
    EXPECT_EQ(codec->stop(), KV2_OK);
    codec.start();
    codec.queue(codec.input(0, {kRpu}));

    const Heard heard = codec.finish();
    ASSERT_EQ(heard.outputs.size(), 1);
    const std::span<uint8_t> bytes = heard.outputs[0].buffer->linear()->content();
    // The RPU bytes follow the two scripted bytes of the frame, and they appear once although
    // frame 0 was queued three times.
    EXPECT_THAT(bytes.last(6), ElementsAre(9, 9, 1, 2, 3, 4));
}

TEST(InputRoad, Vp9Hdr10PlusComesBackWithItsFrameUnlessThatFailedOrWasDropped) {
    Hosted codec(kVp9Decoder);
    emulator::setScript({.holdInputsFrom = 0});
    codec.start();
    codec.queue(codec.input(0, {}, {kHdr10Plus}));
    // No queue type is given, so the next QBUF of whatever queue fails. Frame 0 is held by the
    // device meanwhile, so the flush meets one input that was taken and one that failed.
    emulator::inject({.request = VIDIOC_QBUF, .times = 1});
    EXPECT_EQ(codec.offer({codec.input(1, {}, {kHdr10Plus})}).first, KV2_ERROR);
    EXPECT_EQ(codec->flush(), KV2_OK);
    emulator::release();
    // Frames 0 and 1 come again without HDR10+. Anything kept from their first attempt would show
    // up on these outputs, as it is matched by frame.
    codec.queueFrames(0, 2);
    codec.queue(codec.input(2, {}, {kHdr10Plus}));

    const Heard heard = codec.finish();
    ASSERT_THAT(heard.frames(), ElementsAre(0, 1, 2));
    EXPECT_EQ(heard.outputs[0].buffer->getInfo(0xD2011811), nullptr);
    EXPECT_EQ(heard.outputs[1].buffer->getInfo(0xD2011811), nullptr);
    const auto info = heard.outputs[2].buffer->getInfo(0xD2011811);
    ASSERT_NE(info, nullptr);
    EXPECT_THAT(info->payload(), ElementsAre(0xB5, 0xB5, 0xB5, 0xB5));
}

TEST(InputRoad, ASuperFrameYieldsAnOutputForEachOfItsFrames) {
    Hosted codec(kHevcEncoder, {{0xC200C022, {3}}});
    codec.start();
    codec.queueFrames(0, 2);
    const Heard heard = codec.finish();
    EXPECT_THAT(heard.frames(), ElementsAre(0, 0, 0, 1, 1, 1));
    std::vector<bool> pending;
    for (const Heard::Output& output : heard.outputs) {
        pending.push_back(output.buffer->has(BufferFlag::InputPending));
        EXPECT_TRUE(output.buffer->has(BufferFlag::OwnTimestamp));
    }
    // With three frames to a super frame, the first two outputs of each input are marked as having
    // more to come, and the third completes the input.
    EXPECT_THAT(pending, ElementsAre(true, true, false, true, true, false));
}

TEST(InputRoad, ADecoderHasNoSuperFrames) {
    Hosted codec(kAv1Decoder, {{0xC200C022, {2}}});
    codec.start();
    codec.queueFrames(0, 1);
    // The same parameter on a decoder must not split its input: the single output is already the
    // last one and so is not marked as pending.
    EXPECT_FALSE(codec.waitForOutputs(1).outputs.at(0).buffer->has(BufferFlag::InputPending));
}

TEST(InputRoad, TheSlicesOfAPictureYieldOneOutputWithOrWithoutFences) {
    const Param endOfPicture{0x42008011, {1}};
    for (const uint32_t fences : {1, 0}) {
        SCOPED_TRACE(fences);
        Hosted codec({ComponentKind::Decoder, kMediaTypeHevc, kVariantLowLatency},
                     {{0xD200C045, {fences}}, {0xA000C011, {1}}});
        codec.start();
        for (uint64_t slice = 0; slice < 6; ++slice) {
            // Slices 0 to 2 form the first picture and 3 to 5 the second. The end-of-picture
            // tuning goes with slices 2 and 5, and slices of one picture share a timestamp.
            const Input input = codec.input(slice, {}, slice % 3 == 2 ? Params{endOfPicture} : Params{});
            input->buffer->setTimestamp(static_cast<int64_t>(slice / 3));
            codec.queue(input);
        }
        codec.finish();
        // The reports for the inputs may trail the drain, so the test waits until the six slices
        // are accounted for before it checks exact numbers.
        const Heard heard = codec.waitFor([](const Heard& all) { return all.done.size() + all.dropped.size() >= 6; });

        ASSERT_EQ(heard.outputs.size(), 2);
        EXPECT_EQ(heard.frames(), heard.done);
        EXPECT_THAT(heard.frames(), ElementsAre(2, 5));
        // The slice that closes a picture stands for its output and is reported done; the other
        // two of each picture are reported as dropped, which makes four.
        EXPECT_EQ(heard.dropped.size(), 4);
        EXPECT_EQ(heard.outputs[1].buffer->outputFenceFd() != nullptr, fences == 1);
        EXPECT_THAT(payloadsOf(emulator::inputs().at(1)), ElementsAre());
        EXPECT_THAT(payloadsOf(emulator::inputs().at(2)), ElementsAre(v4l2::METADATA_PICTURE_TYPE));
    }
}

TEST(InputRoad, SliceDecodingCannotBeginInMidStream) {
    const Param sliceDecoding{0xA000C011, {1}};
    Hosted codec({ComponentKind::Decoder, kMediaTypeHevc, kVariantLowLatency});
    codec.start();
    codec.queueFrames(0, 2);
    codec.queue(codec.input(2, {}, {sliceDecoding}));
    // Had slice decoding begun with frame 2, that frame would lack its end-of-picture mark. Each
    // input still counts as a whole picture and gives its own output.
    EXPECT_THAT(codec.finish().frames(), ElementsAre(0, 1, 2));
}

TEST(ColorAspectsInMidStream, TheFramesThatTheDeviceHoldsAreFinishedBeforeTheInputRestarts) {
    Hosted codec(kAvcEncoder);
    // Each frame stays inside the device until three more have come, as those of a codec that looks ahead do.
    emulator::setScript({.delay = 3});
    codec.start();
    // When frame 4 arrives, frame 0 alone can have left the device, so frames 1 to 3 are still
    // inside. Stopping the input queue at once would lose them.
    codec.queueFrames(0, 4);
    codec.queue(codec.input(4, {colorAspects({1, 6, 6, 5})}));
    codec.queueFrames(5, 2);
    const Heard heard = codec.finish();

    EXPECT_THAT(heard.frames(), ElementsAre(0, 1, 2, 3, 4, 5, 6));
    EXPECT_THAT(heard.dropped, testing::IsEmpty());
    // The component drains the device for the restart on its own account. The host must not hear
    // of that end, only of the one from finish().
    EXPECT_EQ(heard.endsOfStream, 1);
    EXPECT_THAT(heard.errors, testing::IsEmpty());
    EXPECT_EQ(countCalls(VIDIOC_STREAMOFF, kIn), 1);
    EXPECT_EQ(emulator::format(kIn).fmt.pix_mp.colorspace, V4L2_COLORSPACE_BT2020);
    ASSERT_EQ(heard.outputs.size(), 7);
    for (size_t frame = 0; frame < heard.outputs.size(); ++frame) {
        const bool tells = heard.outputs[frame].update<C2StreamColorAspectsInfo::input>() != nullptr;
        EXPECT_EQ(tells, frame == 4) << "the host learns the aspects with their own frame, not with frame " << frame;
    }
}

TEST(ColorAspectsInMidStream, ADrainThatTheDeviceRefusesLeavesTheAspectsToALaterFrame) {
    Hosted codec(kAvcEncoder);
    emulator::setScript({.delay = 3});
    codec.start();
    emulator::inject({.request = VIDIOC_ENCODER_CMD, .command = V4L2_ENC_CMD_STOP, .times = 1});
    codec.queueFrames(0, 2);
    codec.queue(codec.input(2, {colorAspects({1, 6, 6, 5})}));
    // If the device cannot be drained, the restart does not happen and frame 2 goes in under the
    // old colour space. Stopping the queue anyway would discard frames 0 and 1.
    EXPECT_EQ(countCalls(VIDIOC_STREAMOFF, kIn), 0);
    codec.queue(codec.input(3, {colorAspects({1, 6, 6, 5})}));
    const Heard heard = codec.finish();

    EXPECT_THAT(heard.frames(), ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(heard.dropped, testing::IsEmpty());
    EXPECT_EQ(countCalls(VIDIOC_STREAMOFF, kIn), 1);
    EXPECT_EQ(emulator::format(kIn).fmt.pix_mp.colorspace, V4L2_COLORSPACE_BT2020);
    ASSERT_EQ(heard.outputs.size(), 4);
    EXPECT_NE(heard.outputs[3].update<C2StreamColorAspectsInfo::input>(), nullptr);
}

/// Queues frame 2 with new colour aspects on a thread of its own while the device holds every output, and returns once
/// the drain that is to finish frames 0 and 1 has reached the device.
std::future<std::pair<KV2Status, uint32_t>> restartBehindHeldOutputs(Hosted& codec) {
    emulator::setScript({.holdOutputsFrom = 0});
    codec.start();
    codec.queueFrames(0, 2);
    const Input restarting = codec.input(2, {colorAspects({1, 6, 6, 5})});
    // The input is captured by value, so it outlives this function, but the codec by reference.
    // Callers must therefore declare the codec before the future: the future is destroyed first,
    // and its destructor waits for the thread.
    auto restart = std::async(std::launch::async, [&codec, restarting] { return codec.offer({restarting}); });
    EXPECT_TRUE(emulator::waitUntil([] { return commands(VIDIOC_ENCODER_CMD) == Words{V4L2_ENC_CMD_STOP}; }));
    return restart;
}

TEST(ColorAspectsInMidStream, AHostDrainDuringAWaitThatRunsOutIsTakenAndEndsTheStream) {
    Hosted codec(kAvcEncoder);
    auto restart = restartBehindHeldOutputs(codec);
    // The call waits for the component until the wait has run out.
    EXPECT_EQ(codec->drain(), KV2_OK);
    EXPECT_EQ(restart.get(), kTookOne);
    EXPECT_TRUE(codec.log.contains("The queued frames did not finish"));
    emulator::release();
    // The device was already stopped for the restart when the host asked to drain. Both must end
    // up as one end of stream, after frame 2, which was taken without its restart.
    Heard heard = codec.waitFor([](const Heard& all) { return all.endsOfStream == 1; });
    EXPECT_THAT(heard.frames(), ElementsAre(0, 1, 2));

    // The aspects wait for a later frame, and the next drain ends the stream again.
    codec.queue(codec.input(3, {colorAspects({1, 6, 6, 5})}));
    heard = codec.finish();
    EXPECT_THAT(heard.frames(), ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(heard.endsOfStream, 2);
    EXPECT_THAT(heard.dropped, testing::IsEmpty());
    EXPECT_THAT(heard.errors, testing::IsEmpty());
    EXPECT_EQ(emulator::format(kIn).fmt.pix_mp.colorspace, V4L2_COLORSPACE_BT2020);
    EXPECT_NE(heard.outputs.back().update<C2StreamColorAspectsInfo::input>(), nullptr);
}

TEST(ColorAspectsInMidStream, AFlushOrAStopEndsTheWaitForTheFramesAhead) {
    for (const bool flushes : {true, false}) {
        SCOPED_TRACE(flushes ? "flush" : "stop");
        Hosted codec(kAvcEncoder);
        auto restart = restartBehindHeldOutputs(codec);
        // With the outputs held, frames 0 and 1 cannot finish, so this call is what has to wake
        // the waiting thread.
        EXPECT_EQ(flushes ? codec->flush() : codec->stop(), KV2_OK);
        EXPECT_EQ(restart.get(), kTookOne);
        EXPECT_FALSE(codec.log.contains("The queued frames did not finish")) << "the wait ran out instead";
        if (!flushes) continue;

        // The session goes on.
        emulator::release();
        codec.queueFrames(3, 1);
        const Heard heard = codec.finish();
        // The flush also discards frames 0 to 2, so nothing of them may appear once the emulator
        // releases its outputs.
        EXPECT_THAT(heard.frames(), ElementsAre(3));
        EXPECT_EQ(heard.endsOfStream, 1);
        EXPECT_THAT(heard.errors, testing::IsEmpty());
    }
}

}  // namespace
}  // namespace kv2::test
