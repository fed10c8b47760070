/*
 * Opens the emulated device paths as descriptors and carries each ioctl on them to the File
 * behind. openNode asks the harness for a fault first, then attaches a media node, a decoder
 * session or an encoder session to a new descriptor. ioctlOnNode looks the file up again on every
 * call and hands it the request directly or, while the harness is watching, through watchedIoctl.
 * Ioctl errors travel as plain errno values, while the opening functions answer -1.
 */
#include "Nodes.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "DecoderSession.h"
#include "EncoderSession.h"
#include "Harness.h"
#include "Media.h"
#include "Trace.h"

namespace kv2::emulator {
namespace {

// The digits must run to the very end: "/dev/media3" gives 3, while "/dev/media", "/dev/media3x"
// and a number too large for size_t give nothing.
std::optional<size_t> mediaNumber(std::string_view path) {
    constexpr std::string_view kPrefix = "/dev/media";
    if (!path.starts_with(kPrefix)) return std::nullopt;
    size_t number = 0;
    const char* end = path.data() + path.size();
    const auto [last, error] = std::from_chars(path.data() + kPrefix.size(), end, number);
    return error == std::errc() && last == end ? std::optional(number) : std::nullopt;
}

int refuse(int error) {
    errno = error;
    return -1;
}

int openMedia(size_t number, bool closeOnExec) {
    std::optional<std::string> model = harness().mediaModel(number);
    return model ? Descriptor::Install(std::make_shared<MediaNode>(std::move(*model)), closeOnExec) : refuse(ENOENT);
}

template <typename Kind>
int openSession(bool closeOnExec) {
    int fd = -1;
    Descriptor* descriptor = Descriptor::Open(fd, closeOnExec);
    if (!descriptor) return -1;
    const auto session = std::make_shared<Kind>();
    descriptor->attach(session, true);
    // Comes after attach, since the session works with the number and the readiness of a
    // descriptor that already holds it.
    session->open(fd, descriptor->readiness);
    return fd;
}

void alterAnswer(const Hooks& hooks, File& file, uint32_t request, void* argument) {
    if (hooks.after) hooks.after(request, argument);
    // The argument may be read as a v4l2_buffer for this one request only. `after` has run by now,
    // so `dequeued` sees the buffer with its changes.
    if (!hooks.dequeued || request != VIDIOC_DQBUF) return;
    v4l2_buffer& buffer = *static_cast<v4l2_buffer*>(argument);
    const std::shared_ptr<Mapping> metadata =
        dynamic_cast<DeviceSession&>(file).metadataMemory(buffer.type, buffer.index);
    hooks.dequeued(buffer, metadata ? metadata->bytes() : std::span<uint8_t>());
}

/// As a kernel whose driver refused a value of the batch: error_idx is that entry, or the count for a fault that names
/// no control.
void nameRefusedEntry(const Call& call, std::optional<uint32_t> control, v4l2_ext_controls& batch) {
    batch.error_idx = batch.count;
    if (!control) return;
    const auto found = std::ranges::find(call.controls, *control, &Control::id);
    // Works because describeCall lists the controls in batch order: the second of three refused
    // gives 1. A control that isn't in the list leaves the count in place.
    if (found != call.controls.end()) batch.error_idx = static_cast<uint32_t>(found - call.controls.begin());
}

int watchedIoctl(File& file, uint32_t request, void* argument) {
    Harness& watcher = harness();
    const std::shared_ptr<const Hooks> hooks = watcher.hooks();
    // Described before the file can overwrite the argument with its answer.
    Call call = describeCall(request, argument);
    watcher.delayAtRandom();

    const Harness::Refusal refusal = watcher.faultFor(call);
    if (refusal.error != 0 && request == VIDIOC_S_EXT_CTRLS) {
        nameRefusedEntry(call, refusal.control, *static_cast<v4l2_ext_controls*>(argument));
    }
    int error = refusal.error;
    if (error == 0 && hooks->before) error = hooks->before(call);
    if (error == 0) {
        // An answer of 0 counts as handled; only nullopt lets the request through to the file.
        const std::optional<int> answered = hooks->answer ? hooks->answer(request, argument) : std::nullopt;
        error = answered ? *answered : file.ioctl(request, argument);
    }
    if (error == 0) alterAnswer(*hooks, file, request, argument);

    describeResult(call, argument, error);
    // Refused calls are recorded too, with their error; only the hooks in alterAnswer depend on
    // success.
    watcher.record(std::move(call));
    return error;
}

}  // namespace

bool isNode(const char* path) {
    if (!path) return false;
    const std::string_view name = path;
    return name == kZdrvDecoderNode || name == kZdrvEncoderNode || mediaNumber(name);
}

// Expects a path that isNode accepts, since whatever is neither a media node nor the decoder's
// opens an encoder session.
int openNode(const char* path, int flags) {
    const std::string_view name = path;
    const bool closeOnExec = (flags & O_CLOEXEC) != 0;
    if (const int error = harness().faultForOpen(path)) return refuse(error);
    if (const std::optional<size_t> number = mediaNumber(name)) return openMedia(*number, closeOnExec);
    return name == kZdrvDecoderNode ? openSession<DecoderSession>(closeOnExec)
                                    : openSession<EncoderSession>(closeOnExec);
}

int ioctlOnNode(Descriptor& descriptor, uint32_t request, void* argument) {
    // The shared pointer keeps the file alive until the call returns, even if the descriptor lets
    // go of it meanwhile.
    const std::shared_ptr<File> file = descriptor.file();
    if (!file) return EBADF;
    descriptor.ioctls.fetch_add(1, std::memory_order_relaxed);
    // Requests without a direction carry no argument, so null is fine for them.
    if (_IOC_DIR(request) != _IOC_NONE && !argument) return EFAULT;
    return harness().isWatching() ? watchedIoctl(*file, request, argument) : file->ioctl(request, argument);
}

}  // namespace kv2::emulator
