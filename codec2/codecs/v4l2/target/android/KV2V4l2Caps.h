#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ComponentKind.h"
#include "KV2V4l2Types.h"
#include "KV2VendorEnums.h"

namespace kv2 {

class KV2V4l2Driver;

/// The key of a target preset that holds HdrFlags.
inline constexpr char kDisableHdrPreset[] = "zdrv_disable_hdr";

/// One supported range. A control's signed numbers are kept bit for bit.
struct ParamRangeSpecifier {
    uint32_t min;
    uint32_t max;
    uint32_t step;
    uint32_t defaultValue;
};

/// Asks a component's driver what it supports, and answers in Codec2's terms. It keeps nothing of what it learns and
/// works on the caller's thread. Every query appends to its list and returns 0, or -1 on failure.
class KV2V4l2Caps {
public:
    using Ranges = std::vector<ParamRangeSpecifier>;
    using Values = std::vector<uint32_t>;

    /// `mediaType` is that of the component's coded side.
    KV2V4l2Caps(const std::string& mediaType, std::shared_ptr<KV2V4l2Driver> driver);
    virtual ~KV2V4l2Caps();

    /// For a pixel format, or for a parameter that a menu control stands behind; only the latter has a default.
    virtual int queryParamValues(uint32_t index, Values* values, uint32_t* defaultValue);
    /// One range for most parameters; for the others see queryFrameSizes and queryQPRanges.
    virtual int queryParamRanges(uint32_t index, Ranges* ranges);

    /// The widths, then the heights; the default of each is its minimum.
    int queryFrameSizes(uint32_t index, Ranges* ranges);
    int queryControl(uint32_t index, Ranges* ranges);
    /// For I-, P- and B-frames in turn: the range of the lowest QP, then that of the highest.
    int queryQPRanges(uint32_t index, Ranges* ranges);
    int queryMenu(uint32_t index, Values* values, uint32_t* defaultValue);
    int queryFormats(uint32_t index, Values* values, uint32_t* defaultValue);

    /// KV2_OK, or KV2_CANNOT_DO where the target rules HDR profiles out for this kind of component.
    int queryHdrProfileSupport(ComponentKind kind, VideoProfileType profile);
    /// `defaultProfile` may be null.
    int querySupportedProfiles(ComponentKind kind, Values* profiles, VideoProfileType* defaultProfile);
    int querySupportedLevels(Values* levels);
    int querySupportedLevelsHevc(Values* levels);

private:
    const std::shared_ptr<KV2V4l2Driver> mDriver;
    const v4l2::CompressedFmt mCodec;
};

}  // namespace kv2
