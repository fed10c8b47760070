#include "ParameterInterface.h"

#include <algorithm>
#include <array>
#include <utility>

#include "C2Config.h"
#include "KV2Log.h"
#include "KV2VendorParams.h"

namespace kv2::host {
namespace {

constexpr Logger kLog{"ParameterInterface"};
constexpr bool kMayBlock = true;

using Bitrate = C2StreamBitrateInfo::output;
using LayerBitrates = C2VideoTemporalLayerBitrateTuning::output;

/// The component acts on these with what the others have set up: the layers, the secure mode, the final size.
constexpr std::array kAppliedLast{Bitrate::kKey, LayerBitrates::kKey, C2PortBlockPoolsTuning::output::kKey};

bool isAppliedLast(const C2Param& param) {
    return std::ranges::count(kAppliedLast, param.index().key()) != 0;
}

bool describesOneFrame(C2Param::Index index) {
    return index == C2VideoROIRegionInfo::input::kIndex || index == C2VideoROIMbmapInfo::input::kIndex;
}

bool isPortFormat(const C2Param& param) {
    const uint32_t key = param.index().key();
    return key == C2StreamPictureSizeInfo::input::kKey || key == C2StreamPixelFormatInfo::input::kKey;
}

/// An order that does not depend on the hash map: by key, so the standard parameters come before the vendor's.
std::vector<uint32_t> sortedIndices(const ParameterInterface::Helpers& helpers) {
    std::vector<uint32_t> indices;
    for (const auto& [index, helper] : helpers) indices.push_back(index);
    std::ranges::sort(indices, {}, [](C2Param::Index index) { return std::pair(index.key(), uint32_t{index}); });
    return indices;
}

}  // namespace

ParameterInterface::ParameterInterface(const Helpers& helpers) {
    Helpers undefined = helpers;
    for (uint32_t index : sortedIndices(helpers)) define(index, undefined);
}

// A helper leaves `undefined` before its dependencies are visited, so that a cycle ends as a missing dependency.
void ParameterInterface::define(uint32_t index, Helpers& undefined) {
    auto entry = undefined.extract(index);
    if (entry.empty()) return;
    auto parameter = std::make_unique<Parameter>(std::move(entry.mapped()));

    // The framework's part: what the helper asks for has to be defined first, and is handed to it.
    KV2ParamCapsHelper::Dependencies dependencies;
    for (uint32_t dependency : parameter->mHelper->dependencies()) {
        define(dependency, undefined);
        if (Parameter* defined = lookUp(dependency)) dependencies.emplace(dependency, &defined->mValue);
    }

    KV2ParamCapsHelper::Definitions definitions;
    parameter->mHelper->defineParam(&parameter->mValue, dependencies, &definitions);
    if (definitions.empty()) {
        KV2_LOGW(kLog, "%s is not defined: it lacks a parameter that it depends on", parameter->mHelper->paramName());
        return;
    }
    parameter->mDefinition = std::move(definitions.front());
    parameter->mPending = (parameter->hostFlags() & KV2ParamCapsHelper::kSendDefault) != 0;
    parameter->runSetterAgain();
    mByIndex.emplace(index, parameter.get());
    mParameters.push_back(std::move(parameter));
}

bool Parameter::runSetterAgain() {
    // Keeps the value alive while the setter replaces it.
    const std::shared_ptr<C2Param> current = mDefinition->get(kMayBlock);
    bool changed = false;
    mDefinition->set(current.get(), kMayBlock, &changed);
    return changed;
}

Parameter* ParameterInterface::lookUp(C2Param::Index index) const {
    const auto entry = mByIndex.find(index.type());
    return entry != mByIndex.end() ? entry->second : nullptr;
}

const Parameter* ParameterInterface::find(C2Param::Index index) const {
    return lookUp(index);
}

std::vector<const Parameter*> ParameterInterface::findByName(std::string_view name) const {
    std::vector<const Parameter*> found;
    for (const auto& parameter : mParameters) {
        if (parameter->name() == name) found.push_back(parameter.get());
    }
    return found;
}

const C2StructDescriptor* ParameterInterface::findStruct(uint32_t coreIndex) const {
    for (const auto& parameter : mParameters) {
        const auto& descriptors = parameter->mHelper->structDescriptors();
        if (const auto entry = descriptors.find(coreIndex); entry != descriptors.end()) return &entry->second;
    }
    // No helper describes the elements of the standard arrays.
    static const std::array<C2StructDescriptor, 2> kElements{{
        {C2GopLayerStruct::kCoreIndex, C2GopLayerStruct::FieldList()},
        {C2PictureQuantizationStruct::kCoreIndex, C2PictureQuantizationStruct::FieldList()},
    }};
    const auto element = std::ranges::find(kElements, coreIndex, &C2StructDescriptor::coreIndex);
    return element != kElements.end() ? &*element : nullptr;
}

C2R ParameterInterface::set(const C2Param& value) {
    Parameter* parameter = lookUp(value.index());
    if (parameter == nullptr) return C2_BAD_INDEX;

    bool changed = false;
    C2R result = parameter->mDefinition->set(&value, kMayBlock, &changed);
    if (result.status() == C2_OK) {
        parameter->touch();
        parameter->mRequested = true;
    }
    updateDependents(*parameter);
    return result;
}

// One pass reaches them all, since every parameter stands after those that it depends on.
void ParameterInterface::updateDependents(const Parameter& origin) {
    std::vector<C2Param::Index> affected{origin.index()};
    for (const auto& parameter : mParameters) {
        const auto& dependencies = parameter->mDefinition->dependencies();
        if (std::ranges::find_first_of(dependencies, affected) == dependencies.end()) continue;
        affected.push_back(parameter->index());
        if (parameter->runSetterAgain()) parameter->touch();
    }
}

// Together they decide whether the device gets the layers' bitrates or the total, so neither goes without the other.
void ParameterInterface::keepBitratesTogether() {
    Parameter* total = lookUp(Bitrate::kIndex);
    Parameter* layers = lookUp(LayerBitrates::kIndex);
    if (total == nullptr || layers == nullptr || !layers->mTouched) return;
    total->mPending = layers->mPending = total->mPending || layers->mPending;
}

ParamList ParameterInterface::takePending() {
    keepBitratesTogether();
    ParamList changes;
    for (const bool last : {false, true}) {
        for (const auto& parameter : mParameters) {
            if (isAppliedLast(parameter->value()) != last || !std::exchange(parameter->mPending, false)) continue;
            parameter->mRequested = false;
            changes.push_back(C2Param::Copy(parameter->value()));
        }
    }
    return changes;
}

// Regions that changed only as a consequence are those of an earlier frame, or none at all.
ParamList ParameterInterface::takeChanges() {
    for (const auto& parameter : mParameters) {
        if (describesOneFrame(parameter->index()) && !parameter->mRequested) parameter->mPending = false;
    }
    return takePending();
}

std::vector<ParamList> ParameterInterface::takeConfigureCalls() {
    enum Call { kInputFormat, kOutputFormat, kRest, kCallCount };
    std::vector<ParamList> calls(kCallCount);
    for (auto& param : takePending()) {
        const Call portCall = param->index().forInput() ? kInputFormat : kOutputFormat;
        const Call call = isPortFormat(*param) ? portCall : kRest;
        calls[call].push_back(std::move(param));
    }
    std::erase_if(calls, [](const ParamList& call) { return call.empty(); });
    return calls;
}

bool ParameterInterface::isUntouchedDefault(uint32_t key) const {
    bool found = false;
    for (const auto& parameter : mParameters) {
        if (parameter->index().key() != key) continue;
        if (parameter->mTouched) return false;
        found = true;
    }
    return found;
}

}  // namespace kv2::host
