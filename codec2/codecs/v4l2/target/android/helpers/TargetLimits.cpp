// Constants through which a client learns what the target description says.
#include "CapsCommon.h"

namespace kv2::caps::vendor {

static int32_t vtDriverVersion() {
    return presetOrZero(kLog, "private_vt_driver_version", "Failed to read platform VT driver version");
}

void VTDriverVersionCapsInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-caps-vt-driver-version")
        .defaultValue({vtDriverVersion()})
        .supports(any())
        .constant(Advertised::Yes);
}

void VTDriverVersionDecCapsInfoHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-caps-vt-driver-version")
        .defaultValue({vtDriverVersion()})
        .supports(any())
        .constant(Advertised::Yes);
}

void LTRMaxCountCapsInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const int32_t count = presetOrZero(kLog, "private_ltr_max_count", "Failed to read platform LTR max count");
    offer("crv-ext-enc-caps-ltr").defaultValue({count}).supports(any()).constant(Advertised::Yes);
}

void PreprocMaxDownScaleFactorCapsInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const int32_t factor = presetOrZero(kLog, "private_preprocess_max_downscale_factor",
                                        "Failed to read platform preprocess max downscale factor");
    offer("crv-ext-enc-caps-preprocess").defaultValue({factor}).supports(any()).constant(Advertised::Yes);
}

void PreprocRotationCapsInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const int32_t rotates =
        presetOrZero(kLog, "private_preprocess_rotation", "Failed to read platform preprocess rotation");
    offer("crv-ext-enc-caps-preprocess").defaultValue({rotates}).supports(offOrOn()).constant(Advertised::Yes);
}

void MaxTemporalLayersCapsInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const int32_t pLayers = presetOrZero(kLog, "private_enc_hier_p_max_temporal_layer_count",
                                         "Failed to read platform max temporal layers for P-frames");
    const int32_t bLayers =
        presetOrZero(kLog, kHierBLayersPreset, "Failed to read platform max temporal layers for B-frames");
    offer("crv-ext-enc-caps-temporal-layers")
        .defaultValue({pLayers, bLayers})
        .supports(any())
        .constant(Advertised::Yes);
}

}  // namespace kv2::caps::vendor
