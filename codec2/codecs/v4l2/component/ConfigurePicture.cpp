// What an encoder does to a picture before it codes it.
#include "ConfigureHandlers.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"
#include "TargetSpec.h"

namespace kv2 {
namespace {

using State = ConfigurationState;

// The rectangle and its flag go into the state in one update, because mCrop alone can't tell a
// client's crop from a default one. The driver is called first, but the state takes the crop
// whatever the driver answers.
void configureCrop(ConfigureCall& call, const C2StreamCropRectInfo::input& crop) {
    call.check(call.driver.setCrop(crop), "setting enc crop size failed");
    call.config.update([&](State& state) {
        state.mCrop = crop;
        state.mCropSet = true;
    });
    KV2_LOGD(call.log, "Crop size is updated to (%u,%u) [%ux%u]", crop.left, crop.top, crop.width, crop.height);
}

// The driver takes the scaled size as a compose rectangle. A refusal of it goes through check and
// does not end the handler, so the status returned is that of the format read at the end.
KV2Status configureDownScaling(ConfigureCall& call, const C2VideoDownScalarSetting::output& size) {
    call.check(call.driver.setComposeRectangle(size.outputWidth, size.outputHeight), "setting downscalar failed");
    call.config.update([&](State& state) {
        state.mDownScaleWidth = size.outputWidth;
        state.mDownScaleHeight = size.outputHeight;
        state.mDownScaleEnabled = true;
    });
    KV2_LOGD(call.log, "DownScaling is enabled, update output width to %d height to %d", size.outputWidth,
             size.outputHeight);

    // The device has resized the output, and the driver's record of it must follow.
    KV2PortProps output{.type = v4l2::PortType::OUT};
    return readFormat(call, output);
}

KV2Status configureRotation(ConfigureCall& call, const C2VideoRotationTuning::input& param) {
    // With this feature on, the client's angle is dropped before anything is sent or recorded, so
    // mRotation keeps its earlier value.
    if (isTargetFeatureEnabled("private_enc_b2x_rotation")) {
        KV2_LOGI(call.log, "already enabled b2x rotation, ignore setting here");
        return KV2_OK;
    }
    if (!hasOwnIndex(param)) return KV2_OK;

    auto angle = static_cast<RotationType>(param.angle);
    // An angle other than the three turns is no error but counts as no rotation: 45 becomes
    // ROTATION_NONE and goes through the same lookup below as a real turn.
    if (angle != ROTATION_90 && angle != ROTATION_180 && angle != ROTATION_270) angle = ROTATION_NONE;
    KV2_LOGD(call.log, "Configuring Rotation : rotation = %s", Str(angle));

    const auto rotation = v4l2::KV2VideoRotationMapper::kMap.findKey(angle);
    // Leaving here keeps mRotation as it was, so the state never holds an angle that has no driver
    // value.
    if (!rotation) return KV2_FAIL(call.log, KV2_BAD_VALUE, "Could not find v4l2 equivalent Level for Rotation");
    call.check(call.driver.setRotation(*rotation), "Failed to set Rotation input port");
    call.config.set(&State::mRotation, angle);
    return KV2_OK;
}

void configureMirror(ConfigureCall& call, const C2VideoMirrorTuning::input& mirror) {
    if (!isTargetFeatureEnabled("private_enc_vpss_flip")) {
        KV2_LOGI(call.log, "already enabled Brisquo engine, ignore setting here");
        return;
    }
    if (!hasOwnIndex(mirror)) return;
    KV2_LOGD(call.log, "Configuring Mirror  = %u", mirror.flip);
    call.check(call.driver.setMirrorType(mirror.flip), "Failed to set Mirror");
}

void configureBlur(ConfigureCall& call, const C2VideoBlurTuning::input& blur) {
    constexpr int kWidthShift = 16;
    constexpr int32_t kWidthMask = 0x7FFF;
    constexpr int32_t kHeightMask = 0xFFFF;
    if (!hasOwnIndex(blur)) {
        KV2_LOGD(call.log, "incoming blur is set for output, ignoring");
        return;
    }
    // One word carries both sizes, the width in bits 16 to 30 and the height in the low 16. For
    // 0x050002D0 the log shows 0x500 = 1280 and 0x2D0 = 720. The split serves the log alone, as
    // the driver gets the word whole.
    KV2_LOGD(call.log, "Configuring Blur with width: %u height: %u", (blur.info >> kWidthShift) & kWidthMask,
             blur.info & kHeightMask);
    call.check(call.driver.setBlur(blur.info), "Failed to set Blur");
}

void configureTileLayout(ConfigureCall& call, const C2StreamTileLayoutInfo::output& layout) {
    KV2_LOGD(call.log, "Configuring TileLayout : W=%u H=%u nCol=%u nRow=%u O=%u", layout.tile.width, layout.tile.height,
             layout.columns, layout.rows, layout.order);
    // Starting from a copy of the cached properties keeps the other fields of the port as they
    // are, and only the width and height become those of a tile.
    KV2PortProps output = call.driver.getPortPropsCached(v4l2::PortType::OUT);
    output.width = layout.tile.width;
    output.height = layout.tile.height;
    call.check(call.driver.setResolution(output), "Failed to set tile dimensions");
}

}  // namespace

ConfigureHandlers pictureHandlers() {
    static constexpr ConfigureHandler kHandlers[] = {
        on<configureCrop>(),      on<configureDownScaling>(), onAny<configureRotation>(),
        onAny<configureMirror>(), onAny<configureBlur>(),     on<configureTileLayout>(),
    };
    return kHandlers;
}

}  // namespace kv2
