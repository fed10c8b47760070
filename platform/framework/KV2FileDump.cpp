#include "KV2FileDump.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "KV2Buffer.h"
#include "KV2Log.h"
#include "KV2Utils.h"
#include "SystemProperties.h"

namespace kv2 {
namespace {

constexpr Logger kLog{"KV2FileDump"};

UniqueFd createFile(std::string_view name, uint32_t id, std::string_view suffix) {
    std::string file = std::string(name) + "_" + std::to_string(id) + "." + std::string(suffix);
    // A name may be a media type.
    std::ranges::replace(file, '/', '_');
    const std::string path = android::getProperty("kv2.dump.dir").value_or(".") + "/" + file;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) KV2_LOGE(kLog, "Cannot create %s: %s", path.c_str(), std::strerror(errno));
    return fd;
}

KV2Status append(const UniqueFd& file, const char* tag, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(::write(file.get(), bytes.data(), bytes.size()));
        if (written <= 0) return KV2_FAIL(kLog, KV2_ERROR, "Cannot write %s: %s", tag, std::strerror(errno));
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return KV2_OK;
}

}  // namespace

KV2Status KV2FileDump::Create(std::string_view name, uint32_t id, std::string_view suffix,
                              std::unique_ptr<KV2FileDump>* dump, bool withPadding) {
    if (dump == nullptr) return KV2_BAD_ARG;
    UniqueFd file = createFile(name, id, suffix);
    if (!file.valid()) return KV2_ERROR;
    *dump = std::make_unique<KV2FileDump>(std::move(file), withPadding);
    return KV2_OK;
}

KV2Status KV2FileDump::write(const char* tag, size_t size, const void* data) {
    return append(mFile, tag, {static_cast<const char*>(data), size});
}

KV2Status KV2FileDump::write(const KV2Buffer& buffer) {
    if (const KV2Buffer::Linear* linear = buffer.linear()) return write("bitstream", linear->content());
    const KV2Buffer::Graphic* graphic = buffer.graphic();
    if (graphic == nullptr) return KV2_BAD_VALUE;
    if (mWithPadding) return write("frame", graphic->map().bytes());
    for (const std::span<const uint8_t> row : graphic->rows(graphic->crop())) RETURN_IF_ERROR(write("frame", row));
    return KV2_OK;
}

std::shared_ptr<KV2FileLogger> KV2FileLogger::Create(std::string_view name, uint32_t id) {
    UniqueFd file = createFile(name, id, "log");
    return file.valid() ? std::make_shared<KV2FileLogger>(std::move(file)) : nullptr;
}

void KV2FileLogger::write(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string line = vformatText(format, arguments) + '\n';
    va_end(arguments);
    append(mFile, "log line", line);
}

}  // namespace kv2
