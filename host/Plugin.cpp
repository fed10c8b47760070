#include "Plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Failure.h"
#include "TargetSpec.h"

namespace kv2::host {
namespace {

constexpr char kLibraryFromProgramFolder[] = "../lib/libkvcodec2_v4l2codec.so";
constexpr char kEntryPoint[] = "KV2Codec_GetPlugin";

std::filesystem::path libraryPath() {
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    return (program.parent_path() / kLibraryFromProgramFolder).lexically_normal();
}

}  // namespace

void installTargetDescription() {
    std::string error;
    const char* path = std::getenv("KV2_TARGET_SPEC");
    auto description = path != nullptr && *path != '\0' ? TargetSpec::Load(path, error)
                                                        : TargetSpec::Parse(shippedTargetDescription(), error);
    if (!description) throw Failure("bad target description: " + error);
    TargetSpec::Install(std::move(description));
}

Plugin::Plugin() : mLibrary(dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL), dlclose) {
    void* entryPoint = mLibrary ? dlsym(mLibrary.get(), kEntryPoint) : nullptr;
    if (entryPoint == nullptr) throw Failure(std::string("cannot load the plug-in: ") + dlerror());

    mPlugin.reset(reinterpret_cast<decltype(&KV2Codec_GetPlugin)>(entryPoint)());
    if (!mPlugin) throw Failure(libraryPath().string() + " offers no plug-in");
    for (auto& [name, entry, factory] : mPlugin->getSupportedCodecs()) {
        mCodecs.push_back({std::move(entry), std::move(factory)});
    }
}

const Plugin::Codec& Plugin::codec(std::string_view name) const {
    const auto found = std::ranges::find_if(mCodecs, [name](const Codec& codec) { return codec.entry.name == name; });
    if (found == mCodecs.end()) throw Failure("unknown component \"" + std::string(name) + "\"");
    return *found;
}

}  // namespace kv2::host
