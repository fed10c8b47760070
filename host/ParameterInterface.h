#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "C2InterfaceHelper.h"
#include "C2Param.h"
#include "KV2Codec.h"
#include "KV2ParamCapsHelper.h"

namespace kv2::host {

using ParamList = std::vector<std::unique_ptr<C2Param>>;

/// One defined parameter of a component.
class Parameter {
public:
    explicit Parameter(std::shared_ptr<KV2ParamCapsHelper> helper) : mHelper(std::move(helper)) {}

    // As the built description gives them, which is all that a client of the component can ask.
    C2Param::Index index() const { return mDefinition->defaultValue().index(); }
    std::string_view name() const { return mDefinition->name(); }
    const C2StructDescriptor& structure() const { return mDefinition->structure(); }
    /// A mask of C2ParamDescriptor::Attribute.
    uint32_t attributes() const { return mDefinition->attrib(); }
    const std::vector<C2Param::Index>& dependencies() const { return mDefinition->dependencies(); }
    const C2Param& defaultValue() const { return mDefinition->defaultValue(); }
    /// None for a field that takes any value.
    const std::vector<C2ParamFieldValues>& supportedValues() const { return mDefinition->fields(); }

    /// Valid until the next ParameterInterface::set.
    const C2Param& value() const { return *mValue; }

    /// The helper's hints to the host, which the description does not hold.
    uint32_t hostFlags() const { return mHelper->helperFlags(); }

private:
    friend class ParameterInterface;

    /// On the current value. Returns whether that changed it.
    bool runSetterAgain();
    void touch() { mTouched = mPending = true; }

    std::shared_ptr<KV2ParamCapsHelper> mHelper;
    std::shared_ptr<const C2InterfaceHelper::ParamHelper> mDefinition;
    std::shared_ptr<C2Param> mValue;
    bool mTouched = false;    ///< set by the client, or changed as a consequence
    bool mPending = false;    ///< has yet to go to the component
    bool mRequested = false;  ///< pending because the client set it
};

/// The parameters of one component as a client sees them: it holds their values, runs their setters, and keeps track
/// of what the component has yet to be told. It holds code of the plug-in, so it must go before the plug-in is
/// unloaded. It has no lock: one thread at a time.
class ParameterInterface {
public:
    using Helpers = KV2Codec::CapsHelperMap;

    /// Defines the parameters of `helpers`, which KV2Codec::getCapsHelpers filled, and runs each setter on its default.
    explicit ParameterInterface(const Helpers& helpers);

    /// Each one after those that it depends on.
    const std::vector<std::unique_ptr<Parameter>>& parameters() const { return mParameters; }

    /// Null if the component has no such parameter.
    const Parameter* find(C2Param::Index index) const;
    /// Some names are shared by two parameters.
    std::vector<const Parameter*> findByName(std::string_view name) const;
    /// For a nested field, whose type is C2FieldDescriptor::STRUCT_FLAG with this index. Null if it is not described.
    const C2StructDescriptor* findStruct(uint32_t coreIndex) const;

    /// The current value, valid until the next set(); null if the component has no such parameter.
    template <class Param>
    const Param* get() const {
        const Parameter* parameter = find(Param::kIndex);
        return parameter != nullptr ? Param::From(&parameter->value()) : nullptr;
    }

    /// Runs the parameter's setter, then those of everything that depends on it, and returns the answer of the first;
    /// C2_BAD_INDEX if there is no such parameter. An accepted value goes to the component even if it is the same as
    /// before, for it may be a request. A refused one is stored as the setter left it, but causes nothing to be sent
    /// other than the dependents that it changes.
    C2R set(const C2Param& value);

    /// What the component has yet to be told, as one list for the tunings of an input buffer. Regions of interest are
    /// among them only if the client has just set them.
    ParamList takeChanges();

    /// All of it, as the lists of successive configureV2 calls. The first time, this includes the defaults that the
    /// component asked for.
    std::vector<ParamList> takeConfigureCalls();

    /// Whether an entry of configureV2's failure list concerns nothing that the client set or caused.
    bool isUntouchedDefault(uint32_t key) const;

private:
    void define(uint32_t index, Helpers& undefined);
    void updateDependents(const Parameter& origin);
    void keepBitratesTogether();
    ParamList takePending();
    Parameter* lookUp(C2Param::Index index) const;

    std::vector<std::unique_ptr<Parameter>> mParameters;
    std::unordered_map<uint32_t, Parameter*> mByIndex;
};

}  // namespace kv2::host
