/*
 * Turns a JSON description of the product into a TargetSpec. Load reads the file and passes its
 * text to Parse, which has the library parse it and TargetSpecReader walk the sections. Errors in
 * the content travel as exceptions up to Parse, which turns them into a null result and a message;
 * Load then puts the file's path in front. The description is filled as a local, so a failure
 * leaves no half-read one behind.
 */
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "TargetSpec.h"
#include "UniqueFd.h"

namespace kv2 {

/// Fills a description from JSON. It throws at the first thing that is out of place, with the path to it.
class TargetSpecReader {
public:
    using Json = nlohmann::json;

    static TargetSpec Read(const Json& root) {
        TargetSpec target;
        // A section that is left out leaves its part of the description empty.
        for (const auto& [section, value] : object(root, "the top level").items()) {
            if (section == "features") {
                readFeatures(value, target);
            } else if (section == "presets") {
                readPresets(value, target);
            } else if (section == "codecs") {
                readCodecs(value, target);
            } else if (section == "dolbyVision") {
                readDolbyVision(value, target);
            } else {
                // Refused rather than skipped, so that a misspelt section does not pass unnoticed.
                throw std::runtime_error(section + ": unknown key");
            }
        }
        return target;
    }

private:
    static void expect(bool holds, const std::string& place, const char* what) {
        if (!holds) throw std::runtime_error(place + ": expected " + what);
    }

    // Returns a reference into the document because items() refers to the value it was called on,
    // which has to outlive the caller's loop.
    static const Json& object(const Json& value, const std::string& place) {
        expect(value.is_object(), place, "an object");
        return value;  // NOLINT(bugprone-return-const-ref-from-parameter): it is a part of the document
    }

    // The library keeps non-negative numbers as unsigned, and those are tested as such: read as
    // int64_t, 18446744073709551615 would turn into -1 and pass. 3000000000 fails the first range
    // check, -5 passes the second, and 1.0 is no integer to the library and is refused.
    static int integer(const Json& value, const std::string& place) {
        const bool fits = value.is_number_unsigned()
                              ? std::in_range<int>(value.get<uint64_t>())
                              : value.is_number_integer() && std::in_range<int>(value.get<int64_t>());
        expect(fits, place, "a 32-bit integer");
        return value.get<int>();
    }

    static void readFeatures(const Json& features, TargetSpec& target) {
        for (const auto& [key, value] : object(features, "features").items()) {
            expect(value.is_boolean(), "features." + key, "true or false");
            // A feature set to false is checked but not stored, so it reads the same as one that
            // is absent.
            if (value.get<bool>()) target.mFeatures.insert(key);
        }
    }

    static void readPresets(const Json& presets, TargetSpec& target) {
        for (const auto& [key, value] : object(presets, "presets").items()) {
            target.mPresets[key] = integer(value, "presets." + key);
        }
    }

    static void readCodecs(const Json& codecs, TargetSpec& target) {
        expect(codecs.is_array(), "codecs", "a list of names");
        for (const Json& name : codecs) {
            expect(name.is_string(), "codecs", "a list of names");
            target.mCodecs.insert(name.get<std::string>());
        }
    }

    static void readDolbyVision(const Json& profiles, TargetSpec& target) {
        for (const auto& [key, tiers] : object(profiles, "dolbyVision").items()) {
            const std::string place = "dolbyVision." + key;
            int profile = 0;
            const auto [end, failure] = std::from_chars(key.data(), key.data() + key.size(), profile);
            // The number must take up the whole key: "8x" stops before the x, and an empty key
            // fails outright. "08" and "8" both mean profile 8, and the later one in the object's
            // order replaces the other.
            expect(failure == std::errc() && end == key.data() + key.size(), place, "a profile number as the key");
            target.mDolbyVision[profile] = readLevels(tiers, place);
        }
    }

    static TargetSpec::DVLevels readLevels(const Json& tiers, const std::string& place) {
        // A tier that is not given keeps level 0.
        TargetSpec::DVLevels levels;
        for (const auto& [tier, level] : object(tiers, place).items()) {
            expect(tier == "mainTier" || tier == "highTier", place, "only mainTier and highTier");
            (tier == "mainTier" ? levels.mainTier : levels.highTier) = integer(level, place + "." + tier);
        }
        return levels;
    }
};

namespace {

/// False with errno set.
bool readFile(const std::string& path, std::string& text) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return false;
    std::array<char, 4096> chunk{};
    ssize_t count = 0;
    // A read may return less than a full chunk, so the loop runs until 0 (end of file) or -1
    // (failure); a read interrupted by a signal is repeated.
    while ((count = TEMP_FAILURE_RETRY(::read(file.get(), chunk.data(), chunk.size()))) > 0) {
        text.append(chunk.data(), static_cast<size_t>(count));
    }
    return count == 0;
}

}  // namespace

std::shared_ptr<const TargetSpec> TargetSpec::Parse(std::string_view json, std::string& error) {
    // Needs two handlers, as the library's exceptions do not derive from std::runtime_error, which
    // the reader throws.
    try {
        return std::make_shared<TargetSpec>(TargetSpecReader::Read(nlohmann::json::parse(json)));
    } catch (const nlohmann::json::exception& failure) {
        // The library's own label, in brackets, tells a user nothing.
        error = failure.what();
        // Cuts up to the first space, so "[json.exception.parse_error.101] parse error" becomes
        // "parse error". With no space, npos + 1 wraps to 0 and nothing is erased.
        error.erase(0, error.find(' ') + 1);
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    return nullptr;
}

std::shared_ptr<const TargetSpec> TargetSpec::Load(const std::string& path, std::string& error) {
    std::string json;
    if (!readFile(path, json)) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::shared_ptr<const TargetSpec> target = Parse(json, error);
    // Gives, for example, "spec.json: presets.x: expected a 32-bit integer".
    if (!target) error = path + ": " + error;
    return target;
}

}  // namespace kv2
