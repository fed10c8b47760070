/*
 * Builds a component from an identity and makes its parameters readable as plain words and text.
 * openCaps() opens a driver on the node for the identity's kind and wraps it in capabilities.
 * makeHelpers() passes these to each factory and keeps the supported helpers, which the
 * constructor hands to the host's parameter interface, keyed by index. From then on that interface
 * holds the values, and the functions at the end only read them. The device has to be emulated
 * before openCaps() runs.
 */
#include "TestComponent.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "BufferList.h"
#include "CapsFactories.h"
#include "KV2MetadataTranslator.h"
#include "KV2V4l2Driver.h"
#include "MetaBufferPool.h"

namespace kv2::test {
namespace {

/// The driver is only asked questions, so it never has news.
struct SilentNotifier : KV2V4l2Driver::Notifier {
    void onInputsDone(std::shared_ptr<KV2Codec::InputBuffersDoneInfo>) override {}
    void onOutputsDone(std::shared_ptr<KV2Codec::OutputBuffersDoneInfo>) override {}
    void onInputsDropped(std::shared_ptr<KV2Codec::InputBuffersDroppedInfo>) override {}
    void onReconfig(ParamList) override {}
    void onDrainLastFlag() override {}
    void onError(KV2Status, const std::string&) override {}
};

host::ParameterInterface::Helpers byIndex(const std::vector<std::shared_ptr<KV2ParamCapsHelper>>& helpers) {
    host::ParameterInterface::Helpers map;
    for (const auto& helper : helpers) map.emplace(helper->param().index(), helper);
    return map;
}

std::ostream& operator<<(std::ostream& out, const C2Value& value) {
    std::visit([&](auto number) { out << number; }, value.number);
    return out;
}

}  // namespace

std::shared_ptr<KV2V4l2Caps> openCaps(const Identity& identity) {
    // The driver is given only a pointer to it, so it has to outlive every driver. It holds no
    // state, so one serves them all.
    static SilentNotifier notifier;
    const auto list = [] { return std::make_shared<BufferList>("list", 1, "test"); };
    const auto pool = [] { return std::make_shared<MetaBufferPool>("test"); };
    auto driver = std::make_shared<KV2V4l2Driver>(
        "test", &notifier, identity.kind, list(), list(), pool(), pool(), std::make_shared<KV2MetadataTranslator>(),
        std::make_shared<std::atomic<uint32_t>>(), std::make_shared<KV2V4l2Driver::RequestFdList>("requests"));
    // Expects rather than asserts, because gtest's fatal assertions can't be used in a function
    // that returns a value. After a failure the capabilities are still returned.
    EXPECT_EQ(driver->createDriverFd(identity.kind == ComponentKind::Decoder ? kZdrvDecoderNode : kZdrvEncoderNode),
              KV2_OK);
    return std::make_shared<KV2V4l2Caps>(identity.codedMediaType, driver);
}

std::vector<std::shared_ptr<KV2ParamCapsHelper>> makeHelpers(const Identity& identity,
                                                             const std::shared_ptr<KV2V4l2Caps>& caps) {
    const bool decodes = identity.kind == ComponentKind::Decoder;
    // The coded type stands on the input side of a decoder and on the output side of an encoder.
    // The other side is raw video.
    const std::string input = decodes ? identity.codedMediaType : "video/raw";
    const std::string output = decodes ? "video/raw" : identity.codedMediaType;
    std::vector<std::shared_ptr<KV2ParamCapsHelper>> helpers;
    for (const CapsHelperFactory create : kCapsFactories) {
        auto helper = create("test", input, output, identity.variantFlags, identity.kind, caps);
        // An unsupported helper is left out altogether, so its parameter doesn't exist for the
        // component and find() returns null for it.
        if (helper->isSupported()) helpers.push_back(std::move(helper));
    }
    return helpers;
}

TestComponent::TestComponent(const Identity& identity, const std::shared_ptr<KV2V4l2Caps>& caps)
    : ParameterInterface(byIndex(makeHelpers(identity, caps))) {}

const host::Parameter& TestComponent::parameter(uint32_t index) const {
    const host::Parameter* found = find(index);
    if (found == nullptr) throw std::out_of_range("the component has no such parameter");
    return *found;
}

std::vector<uint32_t> wordsOf(const C2Param& param) {
    std::vector<uint32_t> words(param.payload().size() / sizeof(uint32_t));
    // Copied bytewise, so the payload needs no particular alignment. Bytes at the end that don't
    // fill a word are dropped: ten bytes give two words.
    if (!words.empty()) std::memcpy(words.data(), param.payload().data(), words.size() * sizeof(uint32_t));
    return words;
}

std::vector<uint32_t> TestComponent::words(uint32_t index) const {
    return wordsOf(parameter(index).value());
}

std::string TestComponent::supported(uint32_t index) const {
    std::ostringstream text;
    for (const auto& [field, values] : parameter(index).supportedValues()) {
        // Nothing has been written before the first entry, so only the later ones are led by a
        // space.
        text << (text.tellp() > 0 ? " " : "") << field.offset << ':';
        if (const auto* range = std::get_if<C2SupportedRange>(&values)) {
            text << range->min << ".." << range->max << '/' << range->step;
        } else if (const auto* set = std::get_if<C2SupportedValueSet>(&values)) {
            text << '{';
            // Compares addresses, not values, to find the first element, so a later one with an
            // equal value still gets its comma.
            for (const C2Value& value : *set) text << (&value != set->data() ? "," : "") << value;
            text << '}';
        } else {
            text << "any";
        }
    }
    return text.str();
}

}  // namespace kv2::test
