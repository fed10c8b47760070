// What a test or a benchmark may tell the emulated codec device, and ask it, from inside the process. Every function
// is safe from any thread, except from within a hook. Settings are process-wide and reach open sessions too.
//
//     emulator::Scope device;  // the null engine, recording on; everything is reset at the end
//     emulator::Script script;
//     script.output(2) = {.error = true, .payloads = {Payload::Of(v4l2::METADATA_CONCEALED_MB_COUNT, 7u)}};
//     emulator::setScript(script);
//     emulator::inject({.control = V4L2_CID_MPEG_VIDEO_BITRATE});
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ZdrvControls.h"
#include "ZdrvMetadata.h"

#pragma GCC visibility push(default)

namespace kv2::emulator {

enum class EngineKind { Codec, Null };

/// Forgets scripts, faults, hooks, delays and records, and returns to what the environment says.
void reset();
/// Takes effect for a session when it next requests its input buffers.
void selectEngine(EngineKind kind);
/// Whether `calls` and `inputs` are collected. Off by default, since the records grow with every frame.
void setRecording(bool on);

/// A fresh, recording device for the length of a test. Declare it ahead of whatever opens the device.
struct Scope {
    explicit Scope(EngineKind kind = EngineKind::Null) {
        reset();
        selectEngine(kind);
        setRecording(true);
    }
    ~Scope() { reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

/// One entry of a metadata buffer.
struct Payload {
    uint32_t type = 0;  ///< a v4l2::MetadataType, or any other number
    std::vector<uint8_t> bytes;
    uint32_t flags = 0;

    template <typename T>
    static Payload Of(uint32_t type, const T& value) {
        Payload payload{type, std::vector<uint8_t>(sizeof(T))};
        std::memcpy(payload.bytes.data(), &value, sizeof(T));
        return payload;
    }

    /// The leading bytes as a T; what is missing is zero.
    template <typename T>
    T as() const {
        T value{};
        if (!bytes.empty()) std::memcpy(&value, bytes.data(), bytes.size() < sizeof(T) ? bytes.size() : sizeof(T));
        return value;
    }

    bool operator==(const Payload&) const = default;
};

struct Rect {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const Rect&) const = default;
};

/// In V4L2's numbers; 0 is unspecified.
struct Colour {
    uint32_t primaries = 0;
    uint32_t transfer = 0;
    uint32_t matrix = 0;
    uint32_t range = 0;

    bool operator==(const Colour&) const = default;
};

/// What a decoder knows of a sequence; any difference is a source change.
struct Stream {
    uint32_t width = 0;  ///< the coded size; in a script, 0 keeps the size so far (at first the input format's)
    uint32_t height = 0;
    Rect visible;  ///< in a script, empty means the whole picture
    uint32_t bitDepth = 8;
    Colour colour;
    uint32_t minBuffers = 4;  ///< V4L2_CID_MIN_BUFFERS_FOR_CAPTURE; a script's holds for encoders too
    bool filmGrain = false;

    bool operator==(const Stream&) const = default;
};

enum class PictureType { Key, P, B };

/// One output of the null engine.
struct Output {
    bool error = false;               ///< flagged ERROR
    bool empty = false;               ///< no bytes used; in fence mode a no-show picture
    std::optional<PictureType> type;  ///< by default the first is a key frame, and an encoder follows its controls
    /// Those of a kind that the client has not enabled to return with outputs are left out.
    std::vector<Payload> payloads;
    std::vector<uint8_t> bytes;  ///< an encoder's bitstream; a few arbitrary bytes by default
    /// A decoder's second field: it carries the previous input's tag (script that one without outputs) and its own as
    /// the second tag.
    bool paired = false;
    bool secondTagFirst = false;  ///< the order of a pair's payloads
};

/// What the null engine does with one frame.
struct Frame {
    bool error = false;  ///< the input comes back flagged ERROR and yields nothing
    /// All but the last have the tag's pending bit (an encoder's slices, say). A frame without any is answered by an
    /// empty output at the next drain.
    std::vector<Output> outputs{Output{}};
    std::optional<Stream> change;   ///< a decoder raises a source change ahead of this frame, even if nothing differs
    std::vector<Payload> returned;  ///< comes back in the input's metadata, if its kind is enabled for that
};

/// Frames are numbered from 0 as a session takes them, through flushes and restarts. Codec configuration does not
/// count. Each sub-frame of a super frame does (the device splits them by the super-frame control), and the slices
/// of a picture count once: with the slice interface on, a picture ends with the input whose metadata says
/// kMetaPictureEnd, or else where the timestamp changes or a drain begins.
struct Script {
    static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

    Stream stream;                     ///< the first sequence
    std::map<uint64_t, Frame> frames;  ///< by number
    Frame otherFrames;                 ///< for every number that is not in `frames`
    uint32_t delay = 0;                ///< so many frames stay inside until later ones, or a drain, push them out
    uint32_t reorderDepth = 0;         ///< reported with every picture
    uint32_t references = 1;           ///< the reference list names so many of the latest outputs, newest first

    /// From this frame on, inputs stay queued until `release` (with either engine); 0 also holds configuration and
    /// the first source change back.
    uint64_t holdInputsFrom = kNever;
    /// From this frame on, outputs are not finished until `release`. In fence mode the first is still announced, and
    /// its fence stays unsignalled.
    uint64_t holdOutputsFrom = kNever;

    /// The first output of a frame.
    Output& output(uint64_t frame) { return frames[frame].outputs.at(0); }
};

void setScript(Script script);
/// Lifts the script's holds, whether or not they were reached.
void release();

/// The models of /dev/media0, /dev/media1 and so on; later nodes do not exist. By default {kZdrvMediaModel}.
void setMediaNodes(std::vector<std::string> models);

/// From the next VIDIOC_REQBUFS on, every queue grants at most `count` buffers, and answers the count that it granted,
/// as a kernel did whose limit was 32 for a long time. By default kZdrvMaxBuffers.
void limitBuffers(uint32_t count);

struct Control {
    uint32_t id = 0;
    int32_t value = 0;

    bool operator==(const Control&) const = default;
};

/// One ioctl on a video node, a media node or a request.
struct Call {
    unsigned long request = 0;
    uint32_t type = 0;              ///< the buffer type or event type that it names, if any
    uint32_t command = 0;           ///< of VIDIOC_DECODER_CMD and VIDIOC_ENCODER_CMD
    std::vector<Control> controls;  ///< as written, before clamping; as read; or the id queried
    int error = 0;                  ///< its errno, or 0
    std::string text;               ///< its line of the trace: "VIDIOC_S_CTRL id=0x9909cf value=4000000 -> 0"
};

/// Makes ioctls fail without any effect. It applies to calls that match every field that is set. A refused
/// VIDIOC_S_EXT_CTRLS names the entry of the fault's control in error_idx, as a driver that refused its value does.
struct Fault {
    static constexpr uint32_t kAlways = std::numeric_limits<uint32_t>::max();

    std::optional<unsigned long> request;
    std::optional<uint32_t> type;
    std::optional<uint32_t> command;
    std::optional<uint32_t> control;  ///< read, written or queried
    int error = 22;                   ///< EINVAL
    uint32_t skip = 0;                ///< so many matching calls pass first
    uint32_t times = kAlways;
};

void inject(const Fault& fault);
/// The Nth ioctl from now (the next is 1) fails once with EIO.
void failNthIoctl(uint32_t n);
void failOpen(const std::string& path, int error, uint32_t times = Fault::kAlways);
void clearFaults();
/// How many calls were made to fail since the last reset.
uint32_t faultsFired();

/// Ioctls and the engines' steps now and then take up to `longest` more; a zero duration ends that.
void setRandomDelays(uint32_t seed, std::chrono::microseconds longest = std::chrono::microseconds(500));

/// Hooks run on the thread that made the ioctl, without any lock of the device held: they may block, to stage a race.
struct Hooks {
    /// A result other than 0 is the errno with which the call fails, without any effect.
    std::function<int(const Call&)> before;
    /// Answers in the device's place, which then sees nothing of the call: the errno, or 0. Nothing leaves the call to
    /// the device. For a device that never refuses, say, or that answers what this one cannot.
    std::function<std::optional<int>(unsigned long request, void* argument)> answer;
    /// May alter the answer of any ioctl that succeeded: a control's range, a format, an event.
    std::function<void(unsigned long request, void* argument)> after;
    /// May alter a dequeued buffer. `metadata` is the whole of a metadata buffer's memory, and empty for a frame.
    std::function<void(v4l2_buffer& buffer, std::span<uint8_t> metadata)> dequeued;
};

void setHooks(Hooks hooks);

/// An input as the device took it.
struct Input {
    uint32_t index = 0;
    int64_t timestamp = 0;  ///< in microseconds
    uint64_t tag = 0;
    uint32_t size = 0;           ///< bytes used, less the data offset
    std::vector<uint8_t> bytes;  ///< a decoder's bitstream
    bool codecConfig = false;
    bool forceKeyFrame = false;
    bool viaRequest = false;
    std::vector<Control> controls;  ///< its request's
    std::vector<Payload> payloads;  ///< all that its metadata held, enabled or not; of every sub-frame in turn

    /// The first of that type, or null.
    const Payload* payload(uint32_t type) const;
};

/// The records of all sessions, oldest first.
std::vector<Call> calls();
std::vector<Call> calls(unsigned long request);
/// What VIDIOC_S_CTRL and VIDIOC_S_EXT_CTRLS wrote with success.
std::vector<Control> controlsWritten();
std::vector<Input> inputs();
void clearRecords();

/// Checks `condition`, which may use this interface, again after every step of the device. Needs recording.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

/// Since the last reset, recording or not.
struct Counts {
    uint64_t ioctls = 0;
    uint64_t polls = 0;
    uint64_t mappings = 0;
};
Counts counts();

size_t openSessions();

// These mean the open session that was opened last, and throw std::logic_error when there is none.

/// The value in force.
int32_t control(uint32_t id);
/// The directions that the writes of a metadata control add up to, with kMetaOn; 0 when the kind is off.
uint32_t metadataEnabled(uint32_t id);
v4l2_format format(uint32_t type);
bool isStreaming(uint32_t type);
/// Buffers that were queued and not yet dequeued.
size_t buffersHeld(uint32_t type);
/// The session has done all that it can with what it was given, and waits for its client.
bool isIdle();
/// Delivers an event, subscribed or not.
void injectEvent(uint32_t type, uint32_t changes = 0);
/// From now on `poll` reports POLLERR and nothing more is coded.
void failSession();

}  // namespace kv2::emulator

#pragma GCC visibility pop
