// Files for debugging, written to the folder that KV2_DUMP_DIR names (default: the current one).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "KV2Status.h"
#include "UniqueFd.h"

namespace kv2 {

class KV2Buffer;

/// Raw bytes, one record after the other, in "<name>_<id>.<suffix>". One thread at a time writes to it.
class KV2FileDump {
public:
    /// Sets `dump` only when the file could be made. Frames are written `withPadding` as they lie in memory,
    /// otherwise only their visible rectangle.
    static KV2Status Create(std::string_view name, uint32_t id, std::string_view suffix,
                            std::unique_ptr<KV2FileDump>* dump, bool withPadding);

    KV2FileDump(UniqueFd file, bool withPadding) : mFile(std::move(file)), mWithPadding(withPadding) {}

    /// `tag` names the record in the log.
    KV2Status write(const char* tag, size_t size, const void* data);
    KV2Status write(const KV2Buffer& buffer);

private:
    KV2Status write(const char* tag, std::span<const uint8_t> bytes) { return write(tag, bytes.size(), bytes.data()); }

    const UniqueFd mFile;
    const bool mWithPadding;
};

/// Lines of text in "<name>_<id>.log". Any thread may write one.
class KV2FileLogger {
public:
    /// Null when the file cannot be made.
    static std::shared_ptr<KV2FileLogger> Create(std::string_view name, uint32_t id);

    explicit KV2FileLogger(UniqueFd file) : mFile(std::move(file)) {}

    [[gnu::format(printf, 2, 3)]] void write(const char* format, ...);

private:
    const UniqueFd mFile;
};

}  // namespace kv2
