// What a component is, and what its ports carry.
#include <span>
#include <string>

#include "CapsCommon.h"

namespace kv2::caps {

static std::span<const char> withTerminator(const std::string& text) {
    return {text.c_str(), text.size() + 1};
}

namespace standard {

void KindHelper::declare(const Component& component) {
    const auto kind = component.isEncoder() ? C2Component::KIND_ENCODER : C2Component::KIND_DECODER;
    offer("component.kind").defaultValue({kind}).supports(oneOf({kind})).constant();
}

void DomainHelper::declare(const Component& component) {
    const auto domain = component.isHeic() ? C2Component::DOMAIN_IMAGE : C2Component::DOMAIN_VIDEO;
    offer("component.domain").defaultValue({domain}).supports(oneOf({domain})).constant();
}

void SecureModeHelper::declare(const Component& component) {
    const auto mode = component.isSecure() ? C2Config::SM_READ_PROTECTED : C2Config::SM_UNPROTECTED;
    offer("algo.secure-mode")
        .defaultValue({mode})
        .supports(oneOf({mode}))
        .hostFlags(sendDefaultIf(component.isSecure()))
        .constant();
}

void ApiFeaturesHelper::declare(const Component&) {
    uint64_t bits =
        C2Config::API_REFLECTION | C2Config::API_VALUES | C2Config::API_CURRENT_VALUES | C2Config::API_DEPENDENCY;
    if (isTargetFeatureEnabled("private_api_same_input_buffer_support")) bits |= C2Config::API_SAME_INPUT_BUFFER;
    offer("api.features").defaultValue({C2Config::api_feature_t{bits}}).supports(oneOf({bits})).constant();
}

void MediaTypeInputHelper::declare(const Component& component) {
    const std::string type(component.isEncoder() ? kMediaTypeRaw : component.codedMediaType());
    offer("input.media-type").defaultElements(withTerminator(type)).supports(any()).constant();
}

void MediaTypeOutputHelper::declare(const Component& component) {
    const std::string type(component.isEncoder() ? component.codedMediaType() : kMediaTypeRaw);
    offer("output.media-type").defaultElements(withTerminator(type)).supports(any()).constant();
}

void BufferTypeInputHelper::declare(const Component& component) {
    const auto type = component.isEncoder() ? C2BufferData::GRAPHIC : C2BufferData::LINEAR;
    offer("input.buffers.type").defaultValue({type}).supports(oneOf({type})).constant();
}

void BufferTypeOutputHelper::declare(const Component& component) {
    const auto type = component.isEncoder() ? C2BufferData::LINEAR : C2BufferData::GRAPHIC;
    offer("output.buffers.type").defaultValue({type}).supports(oneOf({type})).constant();
}

constexpr auto BlockPoolOutputSetter = acceptAnyValue;

void BlockPoolOutputHelper::declare(const Component& component) {
    const uint64_t pools[] = {component.isEncoder() ? C2BlockPool::BASIC_LINEAR : C2BlockPool::BASIC_GRAPHIC};
    offer("output.buffers.pool-ids").defaultElements(pools).supports(any()).setter(BlockPoolOutputSetter);
}

}  // namespace standard

}  // namespace kv2::caps
