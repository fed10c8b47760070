/*
 * Turns the text of a setting into a parameter, and a parameter back into text. Both directions
 * flatten a parameter's structure into leaves, each with a dotted path and a payload offset, so a
 * printed path is also one that a setting can name. For a setting, the parser splits the text,
 * looks the parameter up, and either overwrites one leaf in a copy of the current value or takes
 * the whole payload from hex. Parsing leaves the interface as it is; applySetting() then hands the
 * result to the setter and turns a refusal into a Failure.
 */
#include "Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "Failure.h"
#include "KV2Utils.h"

namespace kv2::host {
namespace {

constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
constexpr std::string_view kHexPrefix = "0x";

/// A field that is no structure, however deep it lies.
struct Leaf {
    std::string path;
    // Points into the structure's own list of fields, so a leaf must not outlive the parameter
    // descriptions that it came from.
    const C2FieldDescriptor* field;
    uint32_t offset;  ///< within the payload

    bool isFlexible() const { return field->extent == C2FieldDescriptor::kFlexibleExtent; }
    bool isText() const { return field->type == C2FieldDescriptor::STRING; }
    // Relies on the order of the enumerators, with the plain number types up to FLOAT. A single
    // BLOB byte counts as a number too, while a longer BLOB is an array.
    bool isNumber() const {
        return field->extent == 1 &&
               (field->type <= C2FieldDescriptor::FLOAT || field->type == C2FieldDescriptor::BLOB);
    }

    /// Its bytes; none if the payload is too short for it.
    template <class Byte>
    std::span<Byte> in(std::span<Byte> payload) const {
        const size_t size = size_t{field->extent} * field->size;
        // With 4 elements of 4 bytes at offset 8, the payload must reach 24 bytes, and the leaf is
        // bytes 8 to 23. A flexible leaf runs on to the payload's end instead.
        if (offset + size > payload.size()) return {};
        return payload.subspan(offset, isFlexible() ? std::dynamic_extent : size);
    }
};

void collectLeaves(const ParameterInterface& parameters, const C2StructDescriptor& structure, const std::string& prefix,
                   uint32_t offset, std::vector<Leaf>& leaves) {
    for (const C2FieldDescriptor& field : structure.fields) {
        // Only a single structure with a known description is entered, and the offsets add up on
        // the way: a field at 4 inside a structure at 8 becomes a leaf at 12. An array of
        // structures, or one that findStruct() does not know, stays one leaf.
        const bool isNested = (field.type & C2FieldDescriptor::STRUCT_FLAG) != 0 && field.extent == 1;
        const auto* nested = isNested ? parameters.findStruct(field.type & ~C2FieldDescriptor::STRUCT_FLAG) : nullptr;
        if (nested != nullptr) {
            collectLeaves(parameters, *nested, prefix + field.name + ".", offset + field.offset, leaves);
        } else {
            leaves.push_back({prefix + field.name, &field, offset + field.offset});
        }
    }
}

std::vector<Leaf> leavesOf(const ParameterInterface& parameters, const Parameter& parameter) {
    std::vector<Leaf> leaves;
    collectLeaves(parameters, parameter.structure(), "", 0, leaves);
    return leaves;
}

/// Calls `visit` with a zero of the field's own type.
template <class Visitor>
auto withNumberType(const C2FieldDescriptor& field, const Visitor& visit) {
    switch (field.type) {
        case C2FieldDescriptor::INT32: return visit(int32_t{});
        case C2FieldDescriptor::INT64: return visit(int64_t{});
        case C2FieldDescriptor::UINT64:
        case C2FieldDescriptor::CNTR64: return visit(uint64_t{});
        case C2FieldDescriptor::FLOAT: return visit(float{});
        case C2FieldDescriptor::BLOB: return visit(uint8_t{});
        default: return visit(uint32_t{});
    }
}

template <class T, class Format>
std::optional<T> parseWhole(std::string_view text, Format format) {
    T value{};
    const char* end = text.data() + text.size();
    // from_chars() skips no blanks and reports overflow, and the comparison with `end` refuses
    // leftovers. So for a uint8_t "255" passes, while "256", "12x" and an empty text give nothing.
    const auto [stop, error] = std::from_chars(text.data(), end, value, format);
    return error == std::errc() && stop == end ? std::optional(value) : std::nullopt;
}

/// A hexadecimal integer gives the bits, whatever the sign of its type.
template <class T>
std::optional<T> parseNumber(std::string_view text) {
    if constexpr (std::is_floating_point_v<T>) {
        const std::optional<T> value = parseWhole<T>(text, std::chars_format::general);
        // from_chars() accepts "inf" and "nan" as well, which are turned away here.
        return value && std::isfinite(*value) ? value : std::nullopt;
    } else {
        if (!text.starts_with(kHexPrefix)) return parseWhole<T>(text, kDecimal);
        // Parsing as unsigned lets "0xffffffff" become -1 in an int32_t, where the decimal
        // 4294967295 would overflow and be refused.
        return parseWhole<std::make_unsigned_t<T>>(text.substr(kHexPrefix.size()), kHexadecimal);
    }
}

bool writeNumber(const C2FieldDescriptor& field, std::string_view text, std::span<uint8_t> bytes) {
    return withNumberType(field, [&]<class T>(T) {
        std::optional<T> value = parseNumber<T>(text);
        // The names are searched even when the text has parsed as a number, and a match wins. Text
        // that is neither leaves `value` empty, which makes the result false.
        for (const auto& [name, named] : field.namedValues) {
            if (equalsIgnoringCase(name, text)) value = static_cast<T>(named);
        }
        return value && memcpy_s(bytes.data(), bytes.size(), &*value, sizeof(T)) == sizeof(T);
    });
}

std::string readNumber(const C2FieldDescriptor& field, std::span<const uint8_t> bytes) {
    return withNumberType(field, [&]<class T>(T value) {
        memcpy_s(&value, sizeof(T), bytes.data(), bytes.size());
        // The first name for the value wins. Without one, a float is printed to six significant
        // digits: 30000/1001 shows as 29.97, which does not read back to the same bits.
        for (const auto& [name, named] : field.namedValues) {
            if (static_cast<T>(named) == value) return name;
        }
        return std::is_floating_point_v<T> ? formatText("%g", static_cast<double>(value)) : std::to_string(value);
    });
}

/// One setting on its way from text to a parameter.
class SettingParser {
public:
    SettingParser(const ParameterInterface& parameters, std::string_view setting)
        : mParameters(parameters), mSetting(setting) {}

    std::unique_ptr<C2Param> parse() const {
        // The first '=' divides, so a text value may contain more of them.
        const size_t equals = mSetting.find('=');
        if (equals == std::string_view::npos) reject("expected NAME.FIELD=VALUE or 0xINDEX=HEX");
        const std::string_view key = mSetting.substr(0, equals);
        const std::string_view value = mSetting.substr(equals + 1);
        return key.starts_with(kHexPrefix) ? parseRaw(key, value) : parseNamed(key, value);
    }

private:
    using Candidates = std::vector<const Parameter*>;

    [[noreturn]] void reject(const std::string& reason) const {
        throw Failure("setting \"" + std::string(mSetting) + "\": " + reason);
    }

    std::unique_ptr<C2Param> parseRaw(std::string_view key, std::string_view hex) const {
        const std::optional<uint32_t> index = parseNumber<uint32_t>(key);
        if (!index || mParameters.find(*index) == nullptr) reject("unknown parameter");
        std::vector<uint8_t> bytes;
        for (; !hex.empty(); hex.remove_prefix(2)) {
            const std::optional<uint8_t> byte = parseWhole<uint8_t>(hex.substr(0, 2), kHexadecimal);
            // Checked before remove_prefix(2), which needs two characters: an odd last digit would
            // parse by itself but ends here. The bytes are in memory order, so "80020000" is 640
            // in a little-endian 32-bit field.
            if (!byte || hex.size() < 2) reject("expected pairs of hexadecimal digits");
            bytes.push_back(*byte);
        }
        return C2Param::Make(*index, bytes);
    }

    // Names have dots of their own, so the longest one that fits is meant.
    std::unique_ptr<C2Param> parseNamed(std::string_view key, std::string_view value) const {
        // For "a.b.width" this tries "a.b.width", "a.b" and "a". The first name with candidates
        // decides: if the field is unknown there, findField() throws and no shorter name is tried.
        // Stopping at 0 keeps `end - 1` from wrapping.
        for (size_t end = key.size(); end != 0 && end != std::string_view::npos; end = key.rfind('.', end - 1)) {
            const Candidates candidates = mParameters.findByName(key.substr(0, end));
            if (candidates.empty()) continue;
            const auto [parameter, leaf] = findField(candidates, key.substr(end));
            // Starting from a copy keeps the parameter's other fields at their current values.
            std::unique_ptr<C2Param> param = C2Param::Copy(parameter->value());
            write(leaf, value, *param);
            return param;
        }
        reject("unknown parameter");
    }

    /// `suffix` is ".FIELD" or empty. A field that only one of the candidates has tells them apart.
    std::pair<const Parameter*, Leaf> findField(const Candidates& candidates, std::string_view suffix) const {
        std::vector<std::pair<const Parameter*, Leaf>> found;
        std::string fields;
        std::string indices;
        for (const Parameter* parameter : candidates) {
            const std::vector<Leaf> leaves = leavesOf(mParameters, *parameter);
            for (const Leaf& leaf : leaves) {
                // Without a suffix, a parameter matches only if it has a single leaf. The lists of
                // fields and indices grow for every candidate, matching or not, because the
                // messages below quote them.
                if (suffix.empty() ? leaves.size() == 1 : suffix.substr(1) == leaf.path) {
                    found.emplace_back(parameter, leaf);
                }
                fields += (fields.empty() ? "" : ", ") + leaf.path;
            }
            indices += (indices.empty() ? "" : " or ") + indexText(parameter->index());
        }
        if (found.empty()) reject((suffix.empty() ? "a field is needed" : "unknown field") + (" (" + fields + ")"));
        if (found.size() > 1) reject("two parameters have this name; use the index " + indices);
        return found.front();
    }

    void write(const Leaf& leaf, std::string_view value, C2Param& param) const {
        const std::span<uint8_t> bytes = leaf.in(param.payload());
        if (leaf.isNumber()) {
            if (!writeNumber(*leaf.field, value, bytes)) reject("not a value that the field can hold");
        } else if (leaf.isText() && !leaf.isFlexible()) {
            // The comparison leaves room for a terminating zero: a field of 16 bytes takes 15
            // characters. The fill behind the text then clears what a longer old value had there.
            if (value.size() >= bytes.size()) reject("the text is too long for " + leaf.path);
            std::fill(std::ranges::copy(value, bytes.begin()).out, bytes.end(), 0);
        } else {
            reject(leaf.path + " is an array; use " + indexText(param.index()) + "=HEX");
        }
    }

    const ParameterInterface& mParameters;
    const std::string_view mSetting;
};

void checkAccepted(const C2R& result, std::string_view what) {
    if (result.status() == C2_OK) return;
    throw Failure(formatText("the component refuses %s (status %d)", std::string(what).c_str(), result.status()),
                  Failure::Kind::Refused, static_cast<KV2Status>(result.status()));
}

std::string describeLeaf(const Leaf& leaf, std::span<const uint8_t> bytes) {
    constexpr size_t kLongestArrayShown = 24;
    if (leaf.isNumber()) return readNumber(*leaf.field, bytes);
    // Stops at the first zero or at the end of the field, so text without a terminator is not read
    // beyond it.
    if (leaf.isText()) return '"' + std::string(bytes.begin(), std::ranges::find(bytes, 0)) + '"';
    return "[" + (bytes.size() > kLongestArrayShown ? formatText("%zu bytes", bytes.size()) : toHex(bytes)) + "]";
}

}  // namespace

std::unique_ptr<C2Param> parseSetting(const ParameterInterface& parameters, std::string_view setting) {
    return SettingParser(parameters, setting).parse();
}

void applySetting(ParameterInterface& parameters, const C2Param& value) {
    const Parameter* parameter = parameters.find(value.index());
    checkAccepted(parameters.set(value),
                  parameter != nullptr ? std::string(parameter->name()) : indexText(value.index()));
}

void applySetting(ParameterInterface& parameters, std::string_view setting) {
    // A malformed setting throws before the setter is called. Parsing starts from the value that
    // the interface holds at that moment, so settings for one parameter have to be applied one
    // after the other, not parsed together.
    checkAccepted(parameters.set(*parseSetting(parameters, setting)), setting);
}

std::string describeValue(const ParameterInterface& parameters, const Parameter& parameter) {
    std::string text;
    for (const Leaf& leaf : leavesOf(parameters, parameter)) {
        text += (text.empty() ? "" : " ") + leaf.path + "=" + describeLeaf(leaf, leaf.in(parameter.value().payload()));
    }
    return text;
}

std::string toHex(std::span<const uint8_t> bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t byte : bytes) {
        text += kDigits[byte / kHexadecimal];
        text += kDigits[byte % kHexadecimal];
    }
    return text;
}

std::string indexText(uint32_t index) {
    return formatText("0x%08x", index);
}

}  // namespace kv2::host
