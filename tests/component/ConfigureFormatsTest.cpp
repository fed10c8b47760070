// Codec, formats, sizes, colour and pools.
#include <cstring>
#include <set>

#include "ConfigureSupport.h"
#include "ParameterInterface.h"

namespace kv2::test {
namespace {

// V4L2 names queues from the application's side: OUTPUT is what is handed to the device and
// CAPTURE what comes back. The codec's input is therefore the OUTPUT queue. For a decoder the
// bitstream is on kIn, for an encoder on kOut.
constexpr uint32_t kIn = V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
constexpr uint32_t kOut = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;

// Input and output variants of an index differ only in bit 28, so failures of both sizes come back
// under the same key, 0x1800.
constexpr uint32_t kInputSize = 0xC2001800;
constexpr uint32_t kOutputSize = 0xD2001800;
constexpr uint32_t kInputFormat = 0xC2001802;
constexpr uint32_t kOutputFormat = 0xD2001802;
constexpr uint32_t kColorAspects = 0xC2001809;
constexpr uint32_t kConversion = 0x4200C010;
constexpr uint32_t kHeicMode = 0x8200C033;
constexpr uint32_t kDownScale = 0x9200C01D;
constexpr uint32_t kPoolIds = 0x5001081A;

// The format that the emulated device holds. Tests that care about the component's own idea of it
// look at state() as well, because the two can part when a call fails.
v4l2_pix_format_mplane formatOf(uint32_t port) {
    return emulator::format(port).fmt.pix_mp;
}

/// For instance "NV12 640x480".
std::string shapeOf(uint32_t port) {
    const v4l2_pix_format_mplane format = formatOf(port);
    const auto fourcc = std::bit_cast<std::array<char, 4>>(uint32_t{format.pixelformat});
    // A V4L2 fourcc keeps its first character in the lowest byte, so the cast yields the letters
    // in order on a little-endian host. There is no terminating zero, hence the precision of four
    // in the format string.
    return formatText("%.4s %ux%u", fourcc.data(), format.width, format.height);
}

// V4L2 keeps these four as fields of the format: the colorspace is compared as the primaries,
// ycbcr_enc as the matrix and quantization as the range. Setting a colour is therefore a format
// call and shows up in no list of controls.
emulator::Colour colourOf(uint32_t port) {
    const v4l2_pix_format_mplane format = formatOf(port);
    return {format.colorspace, format.xfer_func, format.ycbcr_enc, format.quantization};
}

// Looks only at what init does, before any parameter arrives. Decoders write two controls of their
// own, encoders none, and a secure variant puts 0x992001 ahead of the rest.
TEST(EarlyConfiguration, GivesTheSessionItsCodecAndWhatItsVariantImplies) {
    const Controls decoder{{0x992023, 4}, {0x992042, 1}};
    const struct {
        Codec codec;
        const char* bitstream;
        Controls controls;
    } cases[] = {
        {{ComponentKind::Decoder, kMediaTypeVp9}, "VP90 96x96", decoder},
        {{ComponentKind::Decoder, kMediaTypeAv1, kVariantLowLatency}, "AV10 96x96", decoder},
        {kDolbyDecoder, "HEVC 96x96", decoder},
        {secure(kAvcDecoder), "H264 96x96", {{0x992001, 1}, {0x992023, 4}, {0x992042, 1}}},
        {kHeicEncoder, "HEIC 128x128", {}},
        {secure(kHeicEncoder), "HEIC 128x128", {{0x992001, 1}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.bitstream);
        Configured component(test.codec, Configured::kWithoutInit);
        ASSERT_EQ(component.init(), KV2_OK);
        Controls written = emulator::controlsWritten();
        // The client ID is written as well, but it is not part of what the codec or its variant
        // implies, so it is taken out before the comparison.
        std::erase_if(written, [](const auto& control) { return control.id == V4L2_CID_MPEG_ZDRV_CLIENT_ID; });
        EXPECT_EQ(written, test.controls);
        // The bitstream enters a decoder and leaves an encoder, so the port to look at depends on
        // the kind.
        EXPECT_EQ(shapeOf(test.codec.kind == ComponentKind::Decoder ? kIn : kOut), test.bitstream);
    }
}

// Here every failure is fatal, unlike most of those in a later configure call. The status depends
// on the step: a refused secure mode is KV2_NO_MEMORY, a refused format KV2_BAD_VALUE, and the two
// decoder controls give KV2_ERROR.
TEST(EarlyConfiguration, EachFailureFailsInit) {
    const struct {
        Codec codec;
        // With .times = 0 the fault does not strike. The first row needs none, as "video/AVC"
        // fails by itself: media types are matched with their case.
        emulator::Fault fault;
        KV2Status status;
        const char* line;
    } cases[] = {
        {{ComponentKind::Decoder, "video/AVC"}, {.times = 0}, KV2_ERROR, "No mime to compressed format mapping"},
        {kAvcEncoder, {.request = VIDIOC_S_FMT}, KV2_BAD_VALUE, "INIT : Failed to set default resolution"},
        {secure(kAvcEncoder), {.control = 0x992001}, KV2_NO_MEMORY, "Failed to set Secure mode"},
        {kAvcDecoder, {.control = 0x992023}, KV2_ERROR, "INIT : Failed to set buffer size limit"},
        {kAvcDecoder, {.control = 0x992042}, KV2_ERROR, "INIT : Failed to set last flag event"},
    };
    for (const auto& test : cases) {
        Configured component(test.codec, Configured::kWithoutInit);
        // Has to come before init, which is where the device is first set up.
        emulator::inject(test.fault);
        EXPECT_EQ(component.init(), test.status) << test.line;
        EXPECT_TRUE(component.log.contains(test.line)) << test.line;
    }
}

// Sizes and formats depend on each other, so the component cannot simply go through the list. In
// the first case both sizes are applied and the last, 320x240, remains, while of the two input
// formats only the first, 0x114, is taken, which leaves NV21 and not NV12.
TEST(ConfigureFormats, ListsShapeThePorts) {
    const Param vga{kInputSize, {640, 480}};
    const Param nv12{kInputFormat, {0x7FA30C04}};
    const struct {
        const char* name;
        Codec codec;
        Params params;
        const char* input;
        // Can differ from the input in size. A crop of 320x240 out of 640x480 shows in the output
        // alone, and so do downscaling and tiles. The crop stands ahead of the size in its list,
        // yet must be applied after it, because setting the size would undo it.
        const char* output;
    } cases[] = {
        {"one format a call, every size, and no format for an encoder's output",
         kAvcEncoder,
         {{kOutputFormat, {0x36}}, vga, {kInputFormat, {0x114}}, {kInputSize, {320, 240}}, nv12},
         "NV21 320x240",
         "H264 320x240"},
        {"a decoder's input size comes ahead of its output size, which it would reset",
         kAvcDecoder,
         {{kOutputSize, {320, 240}}, vga},
         "H264 640x480",
         "NV12 320x240"},
        {"the size comes ahead of the crop",
         kAvcEncoder,
         {{0xC2001801, {320, 240, 16, 8}}, vga, nv12},
         "NV12 640x480",
         "H264 320x240"},
        {"downscaling", kAvcEncoder, {vga, nv12, {kDownScale, {256, 192}}}, "NV12 640x480", "H264 256x192"},
        {"tiles", kHeicEncoder, {vga, nv12, {0xD2002800, {512, 256, 2, 2, 0}}}, "NV12 640x480", "HEIC 512x256"},
        {"Dolby Vision on HEVC",
         kDolbyEncoder,
         {vga, nv12, {0xD2000808, {0x8008, 0x8004}}},
         "NV12 640x480",
         "HEVC 640x480"},
        {"Dolby Vision on AVC",
         kDolbyEncoder,
         {vga, nv12, {0xD2000808, {0x8009, 0x8004}}},
         "NV12 640x480",
         "H264 640x480"},
        {"HEIC mode",
         kHevcDecoder,
         {vga, {kHeicMode, {1}}, {kOutputFormat, {0x7FA30C04}}},
         "HEIC 640x480",
         "NV12 640x480"},
        {"no HEIC mode, and a format left to the decoder",
         kHevcDecoder,
         {vga, {kHeicMode, {0}}, {kOutputFormat, {0x23}}},
         "HEVC 640x480",
         "Z12C 640x480"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Configured component(test.codec);
        const Outcome outcome = component.configure(test.params);
        // The controls are compared with themselves, which leaves only the failures and the status
        // to be checked. What matters in these cases is the shape of the ports.
        EXPECT_EQ(outcome, Outcome{outcome.controls});
        EXPECT_EQ(shapeOf(kIn), test.input);
        EXPECT_EQ(shapeOf(kOut), test.output);
    }
}

// A refused raw format is recorded and the session goes on with the one it had. Device and
// component must agree on it afterwards, or frames would be read in the wrong layout.
TEST(ConfigureFormats, AnEncoderRefusesARawFormatThatItCannotTakeAndKeepsItsOwn) {
    const struct {
        Codec codec;
        uint32_t kept;
        uint32_t refused;
        const char* shape;
        const char* line;
    } cases[] = {
        {kAvcEncoder, 0x7FA30C04, 0x23, "NV12 640x480", "is not a supported pixel format!"},
        {kHevcEncoder, 0x36, 0x32315659, "P010 640x480", "is not a supported pixel format!"},
        {kHeicEncoder, 0x36, 0x7FA30C06, "P010 640x480", "HEIC codec only accepts pix-fmt"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "format " << test.refused);
        Configured encoder(test.codec);
        ASSERT_EQ(encoder.configure({{kInputSize, {640, 480}}, {kInputFormat, {test.kept}}}), Outcome{});

        // The second parameter has nothing to do with formats. Its control, 0x99203F, shows that
        // the call went on behind the refusal.
        EXPECT_EQ(encoder.configure({{kInputFormat, {test.refused}}, {0xA000C04B, {300}}}),
                  (Outcome{{{0x99203F, 300}}, {0x1802}}));
        // The first call did set formats, so this concerns the second call alone: the format is
        // turned down before the device is asked.
        EXPECT_THAT(emulator::calls(VIDIOC_S_FMT), testing::IsEmpty());
        EXPECT_EQ(shapeOf(kIn), test.shape);
        EXPECT_EQ(encoder.state().mClientPixelFormat, test.kept);
        EXPECT_TRUE(encoder.log.contains(test.line));
    }
}

/// The raw side's formats as the component's parameters advertise them, and the default.
std::pair<std::vector<uint32_t>, uint32_t> advertisedFormats(Configured& component, uint32_t index) {
    KV2Codec::CapsHelperMap helpers;
    EXPECT_EQ(component->getCapsHelpers(&helpers), KV2_OK);
    const host::ParameterInterface params(helpers);
    const host::Parameter* format = params.find(index);
    if (format == nullptr) {
        ADD_FAILURE() << "no raw pixel format";
        // Gives the caller an empty list after the failure is noted, so the test carries on with
        // the next codec instead of reading through a null pointer.
        return {};
    }
    std::vector<uint32_t> formats;
    for (const C2ParamFieldValues& field : format->supportedValues()) {
        // Only sets of single values are collected; a field described in another way, such as by a
        // range, adds nothing to the list.
        const auto* values = std::get_if<C2SupportedValueSet>(&field.values);
        if (values == nullptr) continue;
        for (const C2Value& value : *values) {
            formats.push_back(std::visit([](auto number) { return static_cast<uint32_t>(number); }, value.number));
        }
    }
    uint32_t preferred = 0;
    // The payload is plain bytes, so the value is copied out and not read through a cast pointer.
    // This relies on the payload starting with the 32-bit format.
    std::memcpy(&preferred, format->defaultValue().payload().data(), sizeof(preferred));
    return {formats, preferred};
}

// Ties two places together that have to be changed in step: the formats a component advertises and
// those it accepts. A format added to the first only would fail here with a reported failure.
TEST(ConfigureFormats, EachComponentTakesEveryRawFormatThatItAdvertisesOnce) {
    constexpr uint32_t kSecureDecoder = kVariantSecure | kVariantLowLatency;
    std::vector<Codec> codecs;
    for (const std::string_view mediaType : {kMediaTypeAvc, kMediaTypeHevc, kMediaTypeVp9, kMediaTypeAv1}) {
        for (const uint32_t variant : {0u, kVariantLowLatency, kSecureDecoder}) {
            codecs.push_back({ComponentKind::Decoder, mediaType, variant});
        }
    }
    // The HEVC encoder for constant quality is the plain one under another name.
    codecs.insert(codecs.end(),
                  {kAvcEncoder, secure(kAvcEncoder), kHevcEncoder, secure(kHevcEncoder), kHevcEncoder, kHeicEncoder});
    // Four media types in three variants make 12 decoders, and six encoders follow. The count
    // guards against a codec dropping out of the loops unnoticed.
    ASSERT_EQ(codecs.size(), 18u);
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(testing::Message() << codec.mediaType << " variant " << codec.variant);
        Configured component(codec);
        const uint32_t index = codec.kind == ComponentKind::Decoder ? kOutputFormat : kInputFormat;
        auto [formats, preferred] = advertisedFormats(component, index);

        // A set keeps one of each value, so a smaller size means that a format was advertised
        // twice. This is checked before the default is appended, as that is not part of the
        // advertised list.
        EXPECT_EQ(std::set(formats.begin(), formats.end()).size(), formats.size()) << testing::PrintToString(formats);
        // A decoder's default, which is not among them, leaves the choice to it.
        formats.push_back(preferred);
        for (const uint32_t format : formats) {
            // One format to a call, because a call takes only the first format in its list and
            // would pass over the others without a failure.
            const Outcome outcome = component.configure({{index, {format}}});
            EXPECT_EQ(outcome, Outcome{outcome.controls}) << "format " << std::hex << format;
        }
    }
}

// While the output streams, its size is fixed. The request is dropped without a failure and
// without a format call, and the component keeps 640 as its width, so that its buffers still match
// the device.
TEST(ConfigureFormats, ADecodersOutputSizeIsIgnoredWhileItsOutputStreams) {
    Configured decoder(kAvcDecoder);
    EXPECT_EQ(decoder.configure({{kOutputSize, {640, 480}}}), Outcome{});
    // Sets up and starts the output queue through the driver, without starting the component, so
    // that the output streams and nothing else has changed.
    ASSERT_EQ(decoder.driver().setNumBuffersVb2QSetup(v4l2::PortType::OUT, 4), KV2_OK);
    ASSERT_EQ(decoder.driver().streamon(v4l2::PortType::OUT), KV2_OK);

    EXPECT_EQ(decoder.configure({{kOutputSize, {320, 240}}, {0xA000C04B, {300}}}), (Outcome{{{0x99203F, 300}}}));
    EXPECT_THAT(emulator::calls(VIDIOC_S_FMT), testing::IsEmpty());
    EXPECT_EQ(decoder.state().mOutputWidth, 640U);
}

// Switching the mode changes the format of the bitstream between HEIC and HEVC. V4L2 does not
// allow a new format on a queue that has buffers, which splits the test in two: before they are
// allocated the switch works, afterwards it is a failure.
TEST(ConfigureFormats, HeicModeSwitchedOffGivesTheBitstreamItsCodecAgainWhileTheInputHoldsNoBuffers) {
    const Param on{kHeicMode, {1}};
    const Param off{kHeicMode, {0}};
    Configured decoder(kHevcDecoder);
    ASSERT_EQ(decoder.configure({{kInputSize, {640, 480}}, on}).failures, Keys{});
    ASSERT_EQ(shapeOf(kIn), "HEIC 640x480");
    EXPECT_EQ(decoder.configure({off}), Outcome{});
    EXPECT_EQ(shapeOf(kIn), "HEVC 640x480");
    // Asked for again, the mode is already off, and the next check expects that no format was
    // written for it.
    EXPECT_EQ(decoder.configure({off}), Outcome{});
    EXPECT_THAT(emulator::calls(VIDIOC_S_FMT), testing::IsEmpty());

    ASSERT_EQ(decoder.configure({on}).failures, Keys{});
    ASSERT_EQ(decoder.driver().setNumBuffersVb2QSetup(v4l2::PortType::IN, 4), KV2_OK);
    // The refusal is recorded under 0xC033 and the call goes on to the next entry. The device
    // stays on HEIC, as the format below shows.
    EXPECT_EQ(decoder.configure({off, {0xA000C04B, {300}}}), (Outcome{{{0x99203F, 300}}, {0xC033}}));
    EXPECT_EQ(shapeOf(kIn), "HEIC 640x480");
}

// The first call selects H264 and then gives it a size. A repeated profile must not set the codec
// afresh, since a new bitstream format could bring back a default size in place of 1280x720.
TEST(ConfigureFormats, ARepeatedDolbyVisionProfileKeepsTheSize) {
    Configured decoder(kDolbyDecoder);
    const Param profile{0xC2000808, {0x8009, 0x8004}};
    decoder.configure({profile, {kInputSize, {1280, 720}}});
    ASSERT_EQ(shapeOf(kIn), "H264 1280x720");

    EXPECT_EQ(decoder.configure({profile}), Outcome{});
    EXPECT_EQ(shapeOf(kIn), "H264 1280x720");
}

// The profile picks the codec underneath: 0x8009 stands on H264 and 0x8008 on HEVC. The codec can
// be exchanged until the session streams; from then on only requests that keep it are accepted.
TEST(ConfigureFormats, ADolbyVisionProfileMayChangeUntilASessionStreamsAndHoldsWhileItDoes) {
    const Param onAvc{0xD2000808, {0x8009, 0x8004}};
    const Param onHevc{0xD2000808, {0x8008, 0x8004}};
    Configured encoder(kDolbyEncoder);
    ASSERT_EQ(encoder.configure({onHevc}), Outcome{});
    EXPECT_EQ(encoder.configure({onAvc}), Outcome{});
    EXPECT_EQ(formatOf(kOut).pixelformat, V4L2_PIX_FMT_H264);
    encoder.startEncoding();
    ASSERT_EQ(shapeOf(kOut), "H264 256x256");

    EXPECT_EQ(encoder.configure({onHevc}), (Outcome{{}, {0x808}}));
    EXPECT_EQ(shapeOf(kOut), "H264 256x256");
    EXPECT_EQ(encoder.configure({onAvc}), Outcome{});
    // Another second word with the same profile. The codec stays H264, so there is nothing to
    // refuse even while streaming.
    EXPECT_EQ(encoder.configure({{0xD2000808, {0x8009, 0x8005}}}), Outcome{});
    EXPECT_EQ(shapeOf(kOut), "H264 256x256");

    // Started again as it was, the session keeps the profile that the device codes.
    ASSERT_EQ(encoder->stop(), KV2_OK);
    ASSERT_EQ(encoder->start(), KV2_OK);
    // After a stop and a start without a new request, the session streams again and the
    // restriction applies again.
    EXPECT_EQ(encoder.configure({onHevc}), (Outcome{{}, {0x808}}));
    EXPECT_EQ(formatOf(kOut).pixelformat, V4L2_PIX_FMT_H264);
    EXPECT_EQ(encoder.state().mBitstreamPortProps.fourcc, V4L2_PIX_FMT_H264);

    ASSERT_EQ(encoder->stop(), KV2_OK);
    // Between stop and start the codec is free once more. The following start must keep HEVC and
    // not return to the codec of the previous run.
    EXPECT_EQ(encoder.configure({onHevc}), Outcome{});
    EXPECT_EQ(formatOf(kOut).pixelformat, V4L2_PIX_FMT_HEVC);
    EXPECT_EQ(encoder->start(), KV2_OK);
    EXPECT_EQ(formatOf(kOut).pixelformat, V4L2_PIX_FMT_HEVC);
}

// Without a profile the session codes HEVC. A profile that arrives during streaming is therefore
// measured against that codec: 0x8009 would need H264 and fails, 0x8008 fits. Device and component
// are both checked to still say HEVC after the refusal.
TEST(ConfigureFormats, AStreamingSessionWithoutADolbyVisionProfileTakesOnlyOneOnItsCodec) {
    Configured encoder(kDolbyEncoder);
    encoder.startEncoding();
    EXPECT_EQ(encoder.configure({{0xD2000808, {0x8009, 0x8004}}}), (Outcome{{}, {0x808}}));
    EXPECT_EQ(formatOf(kOut).pixelformat, V4L2_PIX_FMT_HEVC);
    EXPECT_EQ(encoder.state().mBitstreamPortProps.fourcc, V4L2_PIX_FMT_HEVC);
    EXPECT_EQ(encoder.configure({{0xD2000808, {0x8008, 0x8004}}}), Outcome{});
}

TEST(ConfigureFormats, ADolbyVisionProfileWhoseCodecTheDeviceRefusedMayBeAskedForAgain) {
    const Param onAvc{0xC2000808, {0x8009, 0x8004}};
    Configured decoder(kDolbyDecoder);
    // Strikes once only, so the same request can succeed the second time.
    emulator::inject({.request = VIDIOC_S_FMT, .times = 1});
    EXPECT_EQ(decoder.configure({onAvc}).status, KV2_BAD_VALUE);
    // The component must not note the new codec until the device has taken it. If H264 were
    // recorded here already, the second request would look like a repetition and be skipped, with
    // the device still on HEVC.
    EXPECT_EQ(decoder.state().mBitstreamPortProps.fourcc, V4L2_PIX_FMT_HEVC);

    const Outcome again = decoder.configure({onAvc});
    EXPECT_EQ(again, Outcome{again.controls});
    EXPECT_EQ(formatOf(kIn).pixelformat, V4L2_PIX_FMT_H264);
    EXPECT_EQ(decoder.state().mBitstreamPortProps.fourcc, V4L2_PIX_FMT_H264);
}

// Separates two kinds of refusal. If the session's own format or the pool cannot be set up, the
// call ends with an error status and later entries are not handled. If an extra such as a crop,
// tiles, colour or frame rate is refused, its key is recorded and the call goes on with KV2_OK.
TEST(ConfigureFormats, WhatTheDeviceRefusesEndsTheCallOrIsRecorded) {
    const Param size{kInputSize, {640, 480}};
    const emulator::Fault read{.request = VIDIOC_G_FMT};
    const emulator::Fault write{.request = VIDIOC_S_FMT};
    const emulator::Fault select{.request = VIDIOC_S_SELECTION};
    // The control of the entry that the test puts behind each parameter. It is expected only in
    // rows where the refusal does not end the call.
    const Controls wentOn{{0x99203F, 300}};
    const struct {
        Codec codec;
        Param param;
        // Rows with .times = 0 need no help from the device, as the pool 99 does not exist. A
        // failed read gives KV2_ERROR, a failed write KV2_BAD_VALUE, except that ENOMEM is passed
        // on as KV2_NO_MEMORY.
        emulator::Fault fault;
        Outcome outcome;
    } cases[] = {
        {kAvcEncoder, size, read, {{}, {}, KV2_ERROR}},
        {kAvcEncoder, size, {.request = VIDIOC_S_FMT, .error = ENOMEM}, {{}, {}, KV2_NO_MEMORY}},
        {kAvcEncoder, {kInputFormat, {0x36}}, read, {{}, {}, KV2_ERROR}},
        {kAvcEncoder, {kInputFormat, {0x36}}, write, {{}, {}, KV2_BAD_VALUE}},
        {kHevcDecoder, {kHeicMode, {1}}, write, {{}, {}, KV2_BAD_VALUE}},
        {kHevcDecoder, {kHeicMode, {1}}, {.control = 0x992042}, {{}, {}, KV2_ERROR}},
        {kDolbyDecoder, {0xC2000808, {0x8009, 0x8004}}, write, {{}, {}, KV2_BAD_VALUE}},
        {kAvcEncoder, {kDownScale, {128, 128}}, read, {{}, {}, KV2_ERROR}},
        {kAvcDecoder, {kPoolIds, {1, 0}}, read, {{}, {0x81A}, KV2_BAD_VALUE}},
        {kAvcDecoder, {kPoolIds, {99, 0}}, {.times = 0}, {{}, {}, KV2_ERROR}},
        {kAvcEncoder, {kPoolIds, {99, 0}}, {.times = 0}, {{}, {}, KV2_ERROR}},
        {kAvcEncoder, {kDownScale, {128, 128}}, select, {wentOn, {0xC01D}}},
        {kAvcEncoder, {0xC2001801, {128, 128, 0, 0}}, select, {wentOn, {0x1801}}},
        {kHeicEncoder, {0xD2002800, {512, 512, 1, 1, 0}}, write, {wentOn, {0x2800}}},
        {kAvcEncoder, {kColorAspects, {1, 1, 3, 1}}, write, {wentOn, {0x1809}}},
        {kAvcEncoder, {kConversion, {1}}, write, {wentOn, {0xC010}}},
        {kAvcEncoder, {0xD2002000, {word(30.F)}}, {.request = VIDIOC_S_PARM}, {wentOn, {0x2000}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.param);
        Configured component(test.codec);
        emulator::inject(test.fault);
        EXPECT_EQ(component.configure({test.param, {0xA000C04B, {300}}}), test.outcome);
    }
}

// Codec and device number their colours differently, so each aspect is translated by itself. In
// {1, 3, 3, 3} the three stands for 6 as primaries, for 203 as transfer and for 3 as matrix.
// Unknown values such as 99 are no failure: they become 0, and the range becomes 2.
TEST(ConfigureColor, AspectsReachTheDeviceInItsOwnNumbers) {
    const struct {
        Words aspects;  // range, primaries, transfer, matrix
        emulator::Colour colour;
    } cases[] = {
        {{0, 4, 0, 3}, {.primaries = 1, .transfer = 203, .matrix = 1, .range = 0}},
        {{1, 3, 3, 3}, {.primaries = 6, .transfer = 203, .matrix = 3, .range = 1}},
        {{2, 6, 3, 5}, {.primaries = 10, .transfer = 207, .matrix = 6, .range = 2}},
        {{2, 1, 255, 1}, {.primaries = 3, .transfer = 1, .matrix = 2, .range = 2}},
        {{2, 6, 6, 5}, {.primaries = 10, .transfer = 7, .matrix = 6, .range = 2}},
        {{99, 99, 99, 99}, {.primaries = 0, .transfer = 0, .matrix = 0, .range = 2}},
    };
    // One encoder serves all rows, so each row also shows that its aspects fully replace those
    // before.
    Configured encoder(kHevcEncoder);
    for (const auto& test : cases) {
        const Param aspects{kColorAspects, test.aspects};
        EXPECT_EQ(encoder.configure({aspects}), Outcome{});
        EXPECT_EQ(colourOf(kIn), test.colour) << aspects;
    }
}

// Two sets of aspects arrive before the start, and the host is to be told of the last, once. A set
// that is refused while running must not replace it, neither in the component's state nor in the
// pending update.
TEST(ConfigureColor, TheHostLearnsTheLastAspectsFromBeforeTheStart) {
    Configured encoder(kHevcEncoder);
    const Param last{kColorAspects, {2, 6, 7, 5}};
    encoder.configure({{kColorAspects, {1, 1, 3, 1}}, last});
    encoder.startEncoding();
    EXPECT_EQ(encoder.configure({{kColorAspects, {1, 1, 3, 1}}}), (Outcome{{}, {0x1809}}));
    EXPECT_EQ(encoder.state().mInitialInputColorAspects.transfer, C2Color::TRANSFER_HLG);

    ParamVector updates;
    encoder.pendingUpdates().moveAllTo(updates);
    // Other updates may be waiting as well. Only those of the colour aspects are kept, and the
    // size check then rules out a second one for the first set.
    std::erase_if(updates, [](const auto& update) { return update->index().key() != 0x1809; });
    ASSERT_EQ(updates.size(), 1U);
    EXPECT_TRUE(*updates.front() == *last.make());
}

// Modes 2 and 4 ask for a particular depth. Mode 2 converts the 8-bit 0x114 but not the 10-bit
// 0x36, mode 4 does convert 0x36, and mode 1 converts here without such a condition. The
// conversion stands ahead of the format in the list, so the decision has to wait until the format
// is known.
TEST(ConfigureColor, ConversionGoesByTheDepthOfTheInput) {
    const struct {
        uint32_t mode;
        uint32_t format;
        bool converts;
    } cases[] = {{1, 0x1, true},  {2, 0x114, true},      {2, 0x36, false},       {2, 0x1, false},
                 {4, 0x36, true}, {4, 0x7FA30C09, true}, {4, 0x7FA30C06, false}, {3, 0x114, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << test.mode << ", format " << test.format);
        Configured encoder(kHevcEncoder);
        encoder.configure({{kConversion, {test.mode}}, {kInputFormat, {test.format}}});
        // A conversion has no control to look at. It shows in the colour of the output port, which
        // becomes REC709.
        EXPECT_EQ(colourOf(kOut).primaries == V4L2_COLORSPACE_REC709, test.converts);

        encoder.configure({{kInputSize, {640, 480}}});
        // A new size writes the input format first. With a conversion on, the output has to be
        // written again after it, so the last format call is for kOut; without one it is for kIn.
        EXPECT_EQ(emulator::calls(VIDIOC_S_FMT).back().type, test.converts ? kOut : kIn);
    }
}

// The component must not record the conversion as off if the device goes on with it. The key
// 0xC010 is reported, the next entry is still handled, and the flag and the device's colour both
// stay as they were.
TEST(ConfigureColor, ConversionThatCannotStopWhileEncodingIsReportedAndStaysOn) {
    Configured encoder(kAvcEncoder);
    ASSERT_EQ(encoder.configure({{kConversion, {1}}}), Outcome{});
    encoder.startEncoding();

    EXPECT_EQ(encoder.configure({{kConversion, {0}}, {0xA000C04B, {300}}}), (Outcome{{{0x99203F, 300}}, {0xC010}}));
    EXPECT_EQ(colourOf(kOut).primaries, V4L2_COLORSPACE_REC709);
    EXPECT_TRUE(encoder.state().mCSCEnabled);
}

// The counterpart to switching off: the same mode again is compared with what is in force and
// makes no device call, so it cannot fail for want of a change the device would refuse while
// encoding.
TEST(ConfigureColor, TheConversionInForceAskedForAgainWhileEncodingIsNoChange) {
    Configured encoder(kAvcEncoder);
    ASSERT_EQ(encoder.configure({{kConversion, {1}}}), Outcome{});
    encoder.startEncoding();

    EXPECT_EQ(encoder.configure({{kConversion, {1}}}), Outcome{});
    EXPECT_THAT(emulator::calls(), testing::IsEmpty());
    EXPECT_TRUE(encoder.state().mCSCEnabled);
}

// Aspects are compared with those in force before anything is written. Different ones are a
// failure under 0x1809, equal ones are accepted, and in both cases the device and the component
// keep the first set.
TEST(ConfigureColor, OtherAspectsWhileEncodingAreAFailureAndTheSameAreNoChange) {
    Configured encoder(kHevcEncoder);
    const Param first{kColorAspects, {1, 1, 3, 1}};
    encoder.configure({first});
    encoder.startEncoding();

    EXPECT_EQ(encoder.configure({{kColorAspects, {2, 6, 7, 5}}}), (Outcome{{}, {0x1809}}));
    EXPECT_EQ(encoder.configure({first}), Outcome{});
    EXPECT_EQ(colourOf(kIn).primaries, V4L2_COLORSPACE_REC709);
    EXPECT_EQ(uint32_t{encoder.state().mInitialInputColorAspects.transfer}, first.words[2]);
}

// Each row checks two things about a newly made pool: the usage, which carries the protection of a
// secure codec, and the buffer size, which has to hold the largest bitstream buffer the device
// announces.
TEST(ConfigurePools, AnEncodersPoolFitsItsBitstreamAndStaysProtected) {
    const struct {
        Codec codec;
        const char* target;
        uint64_t usage;
        // Bytes on top of the device's sizeimage. Only the Dolby encoder asks for more here,
        // 43008, so its buffers are larger than the device alone would need.
        uint32_t room;
    } cases[] = {
        {kAvcEncoder, "{}", 0x410001, 0},
        {kDolbyEncoder, "{}", 0x410001, 43008},
        {secure(kAvcEncoder), "{}", 0x20410002, 0},
        {secure(kAvcEncoder), R"({"features": {"hw_protected_carveout": true}})", 0x20410400, 0},
    };
    for (const auto& test : cases) {
        const ScopedTargetSpec target(test.target);
        Configured encoder(test.codec);
        encoder.startEncoding();
        // Taken after the start, so that the pool the session already uses can be told from the
        // one that the parameter brings.
        const auto before = encoder.pools().linearPool();
        EXPECT_EQ(encoder.configure({{kPoolIds, {0, 0}}}), Outcome{});

        const auto pool = encoder.pools().linearPool();
        EXPECT_NE(pool, before);
        EXPECT_EQ(pool->usage(), test.usage);
        EXPECT_EQ(pool->bufferSize(), formatOf(kOut).plane_fmt[0].sizeimage + test.room);
    }
}

// The pool stands first in the list, but takes its size and format from the entries behind it:
// 640x480 and, for 0x125, the pixel format 0x7FA30C04. It therefore has to be made after all of
// them. The two usages differ only in the bit 0x2, which the secure variant adds.
TEST(ConfigurePools, ADecodersPoolHasTheShapeOfItsOutput) {
    for (const auto& [codec, usage] :
         {std::pair{kAvcDecoder, 0x10000020410300U}, {secure(kAvcDecoder), 0x10000020410302U}}) {
        Configured decoder(codec);
        EXPECT_EQ(decoder.configure({{kPoolIds, {1, 0}}, {kInputSize, {640, 480}}, {kOutputFormat, {0x125}}}),
                  Outcome{});

        const auto pool = decoder.pools().graphicPool();
        // Ends the test here if there is no pool, since the checks below read through the pointer.
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->usage(), usage);
        EXPECT_EQ(pool->dimensions(), (KV2GraphicBufferPool::Dimensions{640, 480}));
        EXPECT_EQ(pool->pixelFormat(), 0x7FA30C04U);
    }
}

// Without init there is neither a pool provider nor a device session. The pool request is only
// logged, while the bitrate is a recorded failure; neither ends the call or changes its status.
TEST(ConfigurePools, BeforeInitThereIsNoPoolToAskFor) {
    Configured encoder(kAvcEncoder, Configured::kWithoutInit);
    EXPECT_EQ(encoder.configure({{kPoolIds, {0, 0}}, {0xD2001000, {900}}}), (Outcome{{}, {0x1000}}));
    EXPECT_TRUE(encoder.log.contains("Not buffer-pool provider available!"));
}

}  // namespace
}  // namespace kv2::test
