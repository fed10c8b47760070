// Compiles only if the driver's names hold over kernel headers that are newer than those installed.
#include <linux/videodev2.h>

#ifndef V4L2_CID_MPEG_VIDEO_AV1_PROFILE
#define V4L2_CID_MPEG_VIDEO_AV1_PROFILE (V4L2_CID_CODEC_BASE + 655)
#define V4L2_CID_MPEG_VIDEO_AV1_LEVEL (V4L2_CID_CODEC_BASE + 656)
#endif
#ifndef V4L2_PIX_FMT_AV1
#define V4L2_PIX_FMT_AV1 v4l2_fourcc('A', 'V', '0', '1')
#endif

#include "KV2V4l2Mappers.h"
#include "ZdrvControls.h"

static_assert(V4L2_CID_MPEG_VIDEO_AV1_PROFILE == 0x992031);
static_assert(V4L2_CID_MPEG_VIDEO_AV1_LEVEL == 0x992032);
static_assert(static_cast<uint32_t>(kv2::v4l2::CompressedFmt::AV1) == v4l2_fourcc('A', 'V', '1', '0'));
