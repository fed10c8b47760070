// What turns inputs into outputs. An engine knows nothing of queues, events, tags or fences: the session does the
// protocol, and makes, calls and destroys its engine one call at a time, holding no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ControlValues.h"
#include "Emulator.h"
#include "ZdrvFrameLayout.h"

namespace kv2::emulator {

/// The number of a frame within its session. It rises by one with every frame taken.
using FrameId = uint64_t;

/// What decoded pictures and coded packets have in common.
struct Product {
    FrameId frame = 0;
    PictureType type = PictureType::Key;
    bool error = false;  ///< damaged
    bool empty = false;  ///< nothing to show for the frame; a picture's stream is then ignored
    bool more = false;   ///< further products of the same frame follow
    /// Whatever the engine can tell; the session passes on the kinds that are enabled. It adds the buffer tag, the
    /// timestamp, the sub-frame mark, the sequence header, the reorder depth and the reference list itself.
    std::vector<Payload> payloads;
};

struct Picture : Product {
    /// Sizes are even and within the decoder's limits. When it differs from the stream so far, the session raises a
    /// source change, and writes the picture once that is answered.
    Stream stream;
    bool startsSequence = false;  ///< raises a source change even if the stream is the same
    uint32_t reorderDepth = 0;
    uint32_t references = 1;             ///< how many of the latest outputs the reference list names
    std::optional<FrameId> secondField;  ///< another frame that this picture answers too
    bool secondTagFirst = false;
};

struct Packet : Product {
    std::span<const uint8_t> bytes;
    bool hasHeader = false;  ///< the bytes already hold the sequence header
};

/// A raw frame in a client's buffer. The memory is at least `layout.size` long.
template <typename Byte>
struct Image {
    std::span<Byte> memory;
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    v4l2::FrameLayout layout;
};

/// The calls that both kinds of engine answer. The session takes products until `next` has none before it gives the
/// engine another frame.
template <typename ProductType>
class Engine {
public:
    virtual ~Engine() = default;

    /// The next product in output order, or null when it needs more input or is drained. The product stays valid, and
    /// the engine is not fed, until the next call of `next` or `flush`; `drain` is only called after a null.
    /// A frame that never gets a product is answered with an empty output by the session, but late (at a drain, or
    /// once many later frames have passed): an engine that knows better yields an empty product itself.
    virtual const ProductType* next() = 0;
    /// Makes `next` yield all that is still inside. Input may follow after that, with or without a `flush`.
    virtual void drain() = 0;
    /// Discards all that is inside. A decoder keeps its parameter sets.
    virtual void flush() = 0;
};

/// The bytes are the client's: unpadded, possibly none, and valid only during the call that gets them.
using Bitstream = std::span<const uint8_t>;

class DecoderEngine : public Engine<Picture> {
public:
    /// Takes codec configuration; false flags the input ERROR.
    virtual bool configure(Bitstream bytes) = 0;
    /// Tells the stream from a first picture, without consuming it: it comes again through `decode` (unless it is
    /// flushed) and should then yield an equal stream. With nothing, the input is flagged ERROR and the next is tried.
    virtual std::optional<Stream> probe(FrameId frame, Bitstream bytes) = 0;
    /// Takes one whole picture. False flags the input ERROR, and products of that frame are then discarded.
    virtual bool decode(FrameId frame, Bitstream bytes) = 0;
    /// Copies the picture that `next` gave last. The image has its stream's coded size and a format of its bit depth:
    /// NV12, NV21 or Z12C; P010 or Z10C.
    virtual void write(const Image<uint8_t>& image) = 0;
};

struct DecoderSettings {
    uint32_t codec = 0;  ///< the input's fourcc: H264, HEVC, HEIC, VP9 or AV1
    uint32_t width = 0;  ///< as set on the input format
    uint32_t height = 0;
    /// Fence, low-latency or thumbnail mode: a picture that is not reordered must come out before the next goes in.
    bool lowLatency = false;
    int threads = 0;  ///< 0: the engine's choice
    ControlValues controls;
};

/// A frame to encode and all that is in force for it, valid only during the call. Sizes are even, and they and the
/// formats change only across a `flush` or a new engine.
struct RawFrame {
    FrameId id = 0;
    int64_t timestamp = 0;  ///< in microseconds; need not rise
    Image<const uint8_t> image;
    Rect crop;
    uint32_t codec = 0;  ///< H264, HEVC or HEIC
    /// The size to which the crop is scaled; for HEIC the size of a tile, of which each gives one packet.
    uint32_t codedWidth = 0;
    uint32_t codedHeight = 0;
    Colour colour;       ///< of the input format
    Colour codedColour;  ///< of the output format, all 0 unless the client asks for a conversion
    bool forceKeyFrame = false;
    /// The frame rate is V4L2_CID_MPEG_ZDRV_FRAME_RATE, in 16.16 fixed point.
    const ControlValues* controls = nullptr;
    std::span<const Payload> payloads;  ///< of the kinds enabled to be sent with inputs, less the buffer tag
};

/// After `drain` or `flush` it resumes with a key frame. Every output stream-on gets a new engine.
class EncoderEngine : public Engine<Packet> {
public:
    /// False flags the input ERROR.
    virtual bool encode(const RawFrame& frame) = 0;
    /// The sequence header, asked for once `next` has given the first packet. The session places it as the header
    /// mode says; repeating it ahead of key frames is the engine's task.
    virtual std::span<const uint8_t> header() const = 0;
};

/// The engines on libavcodec, in codec/. Never null: one that cannot work refuses every input.
std::unique_ptr<DecoderEngine> makeCodecDecoder(const DecoderSettings& settings);
std::unique_ptr<EncoderEngine> makeCodecEncoder(int threads);

}  // namespace kv2::emulator
