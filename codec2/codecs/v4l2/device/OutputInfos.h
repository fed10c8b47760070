// What the infos of a finished output mean for its buffer.
#pragma once

#include <memory>
#include <vector>

#include "KV2Buffer.h"
#include "KV2Log.h"
#include "KV2VendorStructs.h"
#include "PortRecords.h"

namespace kv2 {

/// The first of the infos that is a `Param`, of either port, or null.
template <class Param>
const Param* findInfo(const std::vector<std::shared_ptr<C2Info>>& infos) {
    for (const auto& info : infos) {
        if (const Param* found = Param::FromKey(info.get())) return found;
    }
    return nullptr;
}

/// Gives an output its infos. It lives for one output, which has its timestamp and flags already.
class OutputInfos {
public:
    OutputInfos(const Logger& log, const KV2PortProps& inputPort, const KV2PortProps& outputPort, KV2Buffer& output)
        : mLog(log), mInputPort(inputPort), mOutputPort(outputPort), mOutput(output), mCrop(outputPort.crop()) {}

    /// Does nothing when the port has no colour description.
    void attachColorAspects();
    /// Completes the info where the device leaves that to us, and applies it to the buffer.
    void attach(const std::shared_ptr<C2Info>& info);

    /// The port's, unless an info has changed it.
    const C2Rect& crop() const { return mCrop; }

private:
    template <class Param, class Struct>
    void applyIf(C2Info& info, void (OutputInfos::*apply)(Struct&));

    void applyCrop(C2VideoCROPStruct& crop);
    void applyResolution(C2FrameResolutionInfoStruct& resolution);
    void applyInterlace(C2VideoInterlaceInfoStruct& interlace);
    void applyDecodeTimestamp(C2VideoEncDTSStruct& dts);
    void completeHistogram(C2HDRHistInfoStruct& histogram);
    void completeTranscoderStats(C2TranscoderStatsInfoStruct& stats);
    void convertConcealedToPercent(C2ConcealedMBInfoStruct& concealed);
    void correctAverageQp(C2Int32Value& qp);

    const Logger& mLog;
    const KV2PortProps& mInputPort;
    const KV2PortProps& mOutputPort;
    KV2Buffer& mOutput;
    C2Rect mCrop;
};

}  // namespace kv2
