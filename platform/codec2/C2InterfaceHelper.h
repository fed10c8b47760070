// What a component's parameter interface is built from: descriptions of parameters, and what their setters work with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "C2Enums.h"
#include "C2FieldDescriptor.h"
#include "C2Param.h"
#include "C2SupportedValues.h"

/// The answer of a setter: a status, and the fields whose values it refused.
class C2SettingResultsBuilder {
public:
    C2SettingResultsBuilder(c2_status_t status = C2_OK) : mStatus(status) {}

    static C2SettingResultsBuilder BadValue(const C2ParamField& field);

    /// Adds the failures of `other`. The first status that is not C2_OK stays.
    C2SettingResultsBuilder& plus(const C2SettingResultsBuilder& other);

    c2_status_t status() const { return mStatus; }
    const std::vector<C2ParamField>& badFields() const { return mBadFields; }

private:
    c2_status_t mStatus;
    std::vector<C2ParamField> mBadFields;
};
using C2R = C2SettingResultsBuilder;

/// A field for which nothing is advertised takes any value.
bool c2FieldSupports(std::span<const C2ParamFieldValues> advertised, const C2ParamField& field, C2Value value);

/// A setter's view of a parameter, valid for the call. Through a const C2P the parameter can only be read.
template <class Param>
class C2P {
public:
    explicit C2P(Param& param, std::span<const C2ParamFieldValues> advertised = {})
        : mParam(param), mAdvertised(advertised) {}

    Param& operator*() { return mParam; }
    const Param& operator*() const { return mParam; }
    Param* operator->() { return &mParam; }
    const Param* operator->() const { return &mParam; }

    /// Whether `field`, a part of this parameter, advertises `value`.
    template <class T>
    bool supports(const T& field, C2Value value) const {
        return c2FieldSupports(mAdvertised, C2ParamField::Of(mParam, field), value);
    }

    /// Whether `field` advertises the value that it holds.
    template <class T>
    bool holdsSupportedValue(const T& field) const {
        return supports(field, field);
    }

    /// The result that refuses the value of `field`, a part of this parameter.
    template <class T>
    C2R badValue(const T& field) const {
        return C2R::BadValue(C2ParamField::Of(mParam, field));
    }

private:
    Param& mParam;
    std::span<const C2ParamFieldValues> mAdvertised;
};

struct C2ParamDescriptor {
    enum Attribute : uint32_t {
        IS_REQUIRED = 0x01,
        IS_PERSISTENT = 0x02,
        IS_STRICT = 0x04,
        IS_READ_ONLY = 0x08,
        IS_HIDDEN = 0x10,
        IS_INTERNAL = 0x20,
        IS_CONST = 0x40,
    };
};

struct C2InterfaceHelper {
    /// Where the host keeps a parameter's current value. A new value replaces the pointer; none is changed in place.
    using ParamRef = std::shared_ptr<C2Param>*;

    /// One parameter as its component defined it. The host owns it, together with the storage that it refers to.
    class ParamHelper {
    public:
        using Getter = std::function<std::shared_ptr<C2Param>(bool mayBlock)>;
        using Setter = std::function<C2R(const C2Param* value, bool mayBlock, bool* changed)>;

        ParamHelper(ParamRef ref, const char* name, C2StructDescriptor structure);

        /// A mask of C2ParamDescriptor::Attribute.
        uint32_t& attrib() { return mAttributes; }
        void setDefaultValue(std::shared_ptr<C2Param> value) { mDefaultValue = std::move(value); }
        void setGetter(Getter getter) { mGetter = std::move(getter); }
        void setSetter(Setter setter) { mSetter = std::move(setter); }
        void setFields(std::vector<C2ParamFieldValues> fields) { mFields = std::move(fields); }
        void setDependencies(std::vector<C2Param::Index> indices) { mDependencies = std::move(indices); }

        /// Moves the description into its final place.
        std::shared_ptr<ParamHelper> build();

        ParamRef ref() const { return mRef; }
        const std::string& name() const { return mName; }
        const C2StructDescriptor& structure() const { return mStructure; }
        uint32_t attrib() const { return mAttributes; }
        const C2Param& defaultValue() const { return *mDefaultValue; }
        const std::vector<C2ParamFieldValues>& fields() const { return mFields; }
        /// The parameters that the setter reads.
        const std::vector<C2Param::Index>& dependencies() const { return mDependencies; }

        std::shared_ptr<C2Param> get(bool mayBlock) const { return mGetter(mayBlock); }
        C2R set(const C2Param* value, bool mayBlock, bool* changed) const { return mSetter(value, mayBlock, changed); }

    private:
        ParamRef mRef;
        std::string mName;
        C2StructDescriptor mStructure;
        uint32_t mAttributes = 0;
        std::shared_ptr<C2Param> mDefaultValue;
        Getter mGetter;
        Setter mSetter;
        std::vector<C2ParamFieldValues> mFields;
        std::vector<C2Param::Index> mDependencies;
    };
};
