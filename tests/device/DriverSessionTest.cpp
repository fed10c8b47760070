// Opening and closing a session, its ports, and switching metadata on.

#include <cerrno>

#include "DriverRig.h"

namespace kv2::test {
namespace {

using emulator::Control;
using testing::ElementsAre;
using v4l2::ExtradataTypes;
using v4l2::PortType;
using DriverSession = DriverTest;

TEST_F(DriverSession, OnlyAnEncoderUsesTheMediaNodeOfItsModel) {
    const struct {
        ComponentKind kind;
        std::vector<std::string> models;
        bool open;
    } cases[] = {
        {ComponentKind::Decoder, {"tqx_zdrv_media"}, false},
        {ComponentKind::Encoder, {"camera", "tqx_zdrv_media2", "tqx_zdrv_media"}, true},
        {ComponentKind::Encoder, {"camera"}, false},
    };
    for (const auto& [kind, models, open] : cases) {
        emulator::setMediaNodes(models);
        EXPECT_EQ(DriverRig(kind)->isMediaOpen(), open) << models.back();
    }
}

TEST_F(DriverSession, OpeningIsRetriedUnlessMemoryIsShort) {
    DriverRig rig(ComponentKind::Decoder);
    rig.pausePolling();
    rig->closeDriverFd();
    EXPECT_EQ(rig->streamon(PortType::IN), KV2_NO_INIT);
    EXPECT_TRUE(log.contains("E KV2V4l2Driver: Invalid device driver fd:-1"));

    emulator::failOpen(kZdrvDecoderNode, ENOMEM, 1);
    EXPECT_EQ(rig->createDriverFd(kZdrvDecoderNode), KV2_NO_MEMORY);
    emulator::failOpen(kZdrvDecoderNode, EBUSY, 2);
    EXPECT_EQ(rig->createDriverFd(kZdrvDecoderNode), KV2_OK);
    EXPECT_EQ(log.count("[rig] Opening the device: /dev/video32 returned failure"), 3u);
}

TEST_F(DriverSession, UnsubscribesExactlyWhatWasSubscribed) {
    DriverRig rig(ComponentKind::Decoder);
    ASSERT_EQ(rig->unsubscribeEvents(), KV2_OK);
    emulator::inject({.request = VIDIOC_SUBSCRIBE_EVENT, .type = V4L2_EVENT_EOS});
    EXPECT_EQ(rig->subscribeEvents(), KV2_ERROR);
    EXPECT_EQ(rig->unsubscribeEvents(), KV2_OK);

    std::vector<uint32_t> types;
    for (const auto& call : emulator::calls(VIDIOC_UNSUBSCRIBE_EVENT)) types.push_back(call.type);
    EXPECT_THAT(types, ElementsAre(V4L2_EVENT_EOS, V4L2_EVENT_SOURCE_CHANGE, V4L2_EVENT_SOURCE_CHANGE));
}

TEST_F(DriverSession, LeavesNoDescriptorBehind) {
    const size_t before = openDescriptorCount();
    {
        DriverRig rig(ComponentKind::Encoder);
        rig.start();
        ASSERT_EQ(rig.queueInput(0), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("done"));
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(DriverSession, AnInterruptedCallIsRepeatedAndAFailedOneReported) {
    DriverRig rig(ComponentKind::Decoder);
    emulator::inject({.request = VIDIOC_QUERYCAP, .error = EINTR, .times = 3});
    EXPECT_EQ(rig->queryCapabilities(), KV2_OK);
    emulator::inject({.request = VIDIOC_QUERYCAP});
    EXPECT_EQ(rig->queryCapabilities(), KV2_ERROR);
}

TEST_F(DriverSession, OnlyARawPortTakesWhatTheDeviceChose) {
    DriverRig rig(ComponentKind::Encoder);
    emulator::setHooks({.after = [](unsigned long request, void* argument) {
        if (request != VIDIOC_S_FMT) return;
        static_cast<v4l2_format*>(argument)->fmt.pix_mp.width = 640;
        static_cast<v4l2_format*>(argument)->fmt.pix_mp.pixelformat = V4L2_PIX_FMT_NV21;
    }});
    for (const PortType port : {PortType::IN, PortType::OUT}) {
        KV2PortProps props = rig->getPortPropsCached(port);
        ASSERT_EQ(rig->setResolution(props), KV2_OK);
        EXPECT_EQ(props.width, port == PortType::IN ? 640 : DriverRig::kWidth);
        EXPECT_EQ(rig->getPortPropsCached(port).fourcc, port == PortType::IN ? V4L2_PIX_FMT_NV21 : V4L2_PIX_FMT_H264);
    }

    KV2PortProps refused{.width = 176};
    emulator::inject({.request = VIDIOC_S_FMT, .error = ENOMEM, .times = 1});
    EXPECT_EQ(rig->setResolution(refused), KV2_NO_MEMORY);
    emulator::inject({.request = VIDIOC_S_FMT, .error = EBUSY});
    EXPECT_EQ(rig->setResolution(refused), KV2_BAD_VALUE);
    EXPECT_EQ(rig->getPortPropsCached(PortType::IN).width, 640u);
}

TEST_F(DriverSession, ColourIsSetOnlyWhileThePortRests) {
    using namespace v4l2::ColorAspects;
    DriverRig rig(ComponentKind::Encoder);
    EXPECT_EQ(rig->setColorSpace(PortType::IN, Primaries::BT2020, Matrix::BT_2020, Transfer::HLG, Range::FULL), KV2_OK);
    rig.startInput();
    EXPECT_EQ(rig->setColorSpace(PortType::IN, Primaries::BT709_5, {}, {}, {}), KV2_BAD_STATE);
    EXPECT_TRUE(log.contains("Cannot set Color Aspects on :IN while streaming"));

    const v4l2_pix_format_mplane format = emulator::format(raw(PortType::IN)).fmt.pix_mp;
    EXPECT_THAT((std::vector<uint32_t>{format.colorspace, format.ycbcr_enc, format.xfer_func, format.quantization}),
                ElementsAre(10, 6, 0xD1, 1));
    EXPECT_EQ(rig->getPortPropsCached(PortType::IN).primaries, Primaries::BT2020);
}

TEST_F(DriverSession, StreamOffReleasesItsBuffersEvenWhenItFails) {
    script.holdInputsFrom = 0;
    emulator::setScript(script);
    DriverRig rig(ComponentKind::Encoder);
    rig.start({}, 3);
    ASSERT_EQ(rig.queueInput(7), KV2_OK);
    ASSERT_EQ(rig.queueInput(9), KV2_OK);

    emulator::inject({.request = VIDIOC_STREAMOFF});
    EXPECT_EQ(rig->streamoff(PortType::OUT), KV2_ERROR);
    EXPECT_EQ(rig->flush(), KV2_ERROR);
    EXPECT_EQ(*rig.deficit, 3u);
    EXPECT_THAT(rig.heard.lines(), ElementsAre("dropped 7", "dropped 9"));
    EXPECT_FALSE(rig->isInputPortStreaming() || rig->isOutputPortStreaming());
}

TEST_F(DriverSession, MetadataThatACodecLacksOrNoControlServesIsSkipped) {
    DriverRig rig(ComponentKind::Decoder, V4L2_PIX_FMT_VP9);
    EXPECT_EQ(
        rig->enableMetaDataInfos(
            {{ExtradataTypes::SEI_HDR, 0x11}, {ExtradataTypes::EncDTS, 0x11}, {ExtradataTypes::ConcealedMB, 0x11}}),
        KV2_OK);
    EXPECT_THAT(emulator::controlsWritten(), ElementsAre(Control{0x992018, 0x11}));
    EXPECT_FALSE(rig->isBufferTagEnabled());

    for (const auto& [value, fenced] : {std::pair{0x19u, true}, {8u, false}, {9u, true}}) {
        rig->enableMetaDataInfos({{ExtradataTypes::OutBufFenceInfo, value}});
        EXPECT_EQ(rig->isOutBufFenceEnabled(), fenced) << value;
    }
}

TEST_F(DriverSession, ARefusedMetadataKindDoesNotKeepBufferTagsOff) {
    DriverRig rig(ComponentKind::Decoder);
    const std::vector<KV2V4l2Driver::KV2MetaConfig> configs{{ExtradataTypes::ConcealedMB, 0x11},
                                                            {ExtradataTypes::BufferTag, 0x13}};
    emulator::inject({.control = V4L2_CID_MPEG_ZDRV_METADATA_CONCEALED_MB_COUNT});
    EXPECT_EQ(rig->enableMetaDataInfos(configs), KV2_ERROR);
    EXPECT_TRUE(rig->isBufferTagEnabled());
    EXPECT_EQ(emulator::metadataEnabled(V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG), 0x13u);

    emulator::setHooks({.after = [](unsigned long request, void* argument) {
        if (request == VIDIOC_G_CTRL) static_cast<v4l2_control*>(argument)->value = 1;
    }});
    EXPECT_EQ(rig->enableMetaDataInfos(configs), KV2_ERROR);
    EXPECT_FALSE(rig->isBufferTagEnabled());
    EXPECT_TRUE(log.contains("mismatch for extradata BufferTag: val 1, expected 19"));
}

TEST_F(DriverSession, FrameSizesOfTheKernelsTypesArePassedOnAndOthersRefused) {
    DriverRig rig(ComponentKind::Decoder);
    v4l2_frmsizeenum sizes{};
    sizes.pixel_format = V4L2_PIX_FMT_H264;
    EXPECT_EQ(rig->queryFrameSizes(&sizes), KV2_OK);
    EXPECT_GT(sizes.stepwise.max_width, 0u);
    EXPECT_EQ(rig->enumerateFrameSizes(v4l2::CompressedFmt::H264), KV2_OK);

    for (uint32_t type : {1u, 2u, 7u}) {
        SCOPED_TRACE(type);  // discrete, continuous, and none of the kernel's
        emulator::setHooks({.after = [type](unsigned long request, void* argument) {
            if (request == VIDIOC_ENUM_FRAMESIZES) static_cast<v4l2_frmsizeenum*>(argument)->type = type;
        }});
        EXPECT_EQ(rig->queryFrameSizes(&sizes), type == 7 ? KV2_ERROR : KV2_OK);
        // The start of a session only logs the range, which a list of sizes does not give.
        EXPECT_EQ(rig->enumerateFrameSizes(v4l2::CompressedFmt::H264), KV2_ERROR);
    }
    EXPECT_TRUE(log.contains("queryFrameSizes: type (7) returned in not stepwise"));
}

TEST_F(DriverSession, AnIndexKeepsItsFirstTagAndNoFenceIsMadeOfWhatIsNoDescriptor) {
    DriverRig rig(ComponentKind::Encoder);
    EXPECT_EQ(rig->storeOutputBufTag(5, 1), KV2_OK);
    EXPECT_EQ(rig->storeOutputBufTag(5, 2), KV2_ERROR);
    EXPECT_EQ(rig->storeOutputBufTag(5, 3), KV2_ERROR);
    EXPECT_EQ(log.count("index 5 already associated with buffer tag 1"), 2u);

    // Descriptor 0 is the process's own, and would be closed with the fence.
    for (const int32_t answer : {0, -1}) {
        emulator::setHooks({.after = [answer](unsigned long request, void* argument) {
            auto* control = static_cast<v4l2_control*>(argument);
            if (request == VIDIOC_G_CTRL && control->id == V4L2_CID_MPEG_ZDRV_SW_FENCE_FD) control->value = answer;
        }});
        std::vector<UniqueFd> fds;
        EXPECT_EQ(rig->getOutputBufFencefd(3, fds), KV2_OK) << answer;
        EXPECT_TRUE(fds.empty()) << answer;
    }
    EXPECT_EQ(log.count("invalid fence fd: -1"), 1u);
    emulator::inject({.request = VIDIOC_G_CTRL, .control = V4L2_CID_MPEG_ZDRV_SW_FENCE_FD});
    std::vector<UniqueFd> fds;
    EXPECT_EQ(rig->getOutputBufFencefd(3, fds), KV2_ERROR);
    EXPECT_TRUE(log.contains("failed to get fence fd for fence id: 3"));
}

TEST_F(DriverSession, RecordsAndUsesOnlyTheBuffersThatTheDeviceGranted) {
    emulator::limitBuffers(4);
    script.holdInputsFrom = 0;
    emulator::setScript(script);
    DriverRig rig(ComponentKind::Encoder);
    rig.start({}, 3);
    EXPECT_EQ(rig->getPortPropsCached(PortType::IN).maxBuffers, 4u);
    EXPECT_EQ(rig->getPortPropsCached(PortType::OUT).maxBuffers, 4u);

    // The flush gives back indices 0 and 1, to be used after every other free one.
    ASSERT_EQ(rig.queueInput(0), KV2_OK);
    ASSERT_EQ(rig.queueInput(1), KV2_OK);
    ASSERT_EQ(rig->flush(), KV2_OK);
    for (uint64_t frame = 2; frame < 6; ++frame) EXPECT_EQ(rig.queueInput(frame), KV2_OK) << "frame " << frame;
    EXPECT_EQ(rig.queueInput(6), KV2_ERROR);
    EXPECT_EQ(
        std::ranges::count_if(emulator::calls(VIDIOC_QBUF), [](const emulator::Call& call) { return call.error != 0; }),
        0);
}

}  // namespace
}  // namespace kv2::test
