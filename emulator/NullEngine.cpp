/*
 * Stands in for real codecs by turning each input frame into the outputs a script lists for it.
 * decode and encode look the frame up by id, call begin and then append one item per output to a
 * line, from which next takes them in order. Begin has to come first, because append stamps items
 * with the frame it sets. The decoder also tracks the stream's dimensions and the start of the
 * sequence, the encoder the distance from the last key frame.
 */
#include "NullEngine.h"

#include "Harness.h"

namespace kv2::emulator {
namespace {

constexpr uint8_t kHeader[] = {0, 0, 0, 1, 'h', 'e', 'a', 'd'};
constexpr uint8_t kPicture[] = {0, 0, 0, 1, 'p', 'i', 'c', 't', 'u', 'r', 'e', '.'};

/// What both null engines are: a line of products, in which a script may keep the latest frames back.
template <typename Interface, typename Item>
class Scripted : public Interface {
public:
    const Item* next() override {
        // With a delay of 2, an item of frame 5 waits until frame 7 has begun: 5 + 2 > 6 holds it
        // back, 5 + 2 > 7 doesn't. Draining releases everything.
        if (mLine.empty() || (!mIsDraining && mLine.front().frame + mScript.get().delay > mLatest)) return nullptr;
        mCurrent = std::move(mLine.front());
        mLine.erase(mLine.begin());
        // Points at a member that the next successful call overwrites, so the caller must be done
        // with the item by then.
        return &mCurrent;
    }

    void drain() override { mIsDraining = true; }
    void flush() override { mLine.clear(); }

protected:
    void begin(FrameId frame) {
        mLatest = frame;
        // A new frame ends the drain, and the script's delay holds again.
        mIsDraining = false;
    }

    // The reference lasts only until the next append, which may move the line's storage. A type
    // given by the script wins over the caller's.
    Item& append(const Output& output, PictureType type, bool more) {
        Item& item = mLine.emplace_back();
        static_cast<Product&>(item) = {mLatest,        output.type.value_or(type), output.error, output.empty, more,
                                       output.payloads};
        return item;
    }

    ScriptView mScript;

private:
    std::vector<Item> mLine;
    Item mCurrent;
    FrameId mLatest = 0;
    bool mIsDraining = false;
};

class NullDecoder : public Scripted<DecoderEngine, Picture> {
public:
    explicit NullDecoder(const DecoderSettings& settings) : mStream{settings.width, settings.height} {}

    bool configure(Bitstream) override { return true; }

    std::optional<Stream> probe(FrameId id, Bitstream) override {
        const Stream first = mScript.get().stream;
        const Frame& frame = mScript.frame(id);
        if (frame.error) return std::nullopt;
        adopt(frame.change.value_or(first));
        // Remembered so that decode of this same frame doesn't take the change just adopted for a
        // new one.
        mFirstOfSequence = id;
        return mStream;
    }

    bool decode(FrameId id, Bitstream) override {
        const Script& script = mScript.get();
        const uint32_t reorderDepth = script.reorderDepth;
        const uint32_t references = script.references;
        const Frame& frame = mScript.frame(id);
        if (frame.error) return false;
        const bool changes = frame.change && id != mFirstOfSequence;
        if (changes) {
            adopt(*frame.change);
            mFirstOfSequence = id;
        }

        begin(id);
        for (const Output& output : frame.outputs) {
            Picture& picture = append(output, id == mFirstOfSequence ? PictureType::Key : PictureType::P,
                                      &output != &frame.outputs.back());
            picture.stream = mStream;
            // Marks just the first output of a frame whose change decode itself found, not the
            // sequence that probe announced.
            picture.startsSequence = changes && &output == &frame.outputs.front();
            picture.reorderDepth = reorderDepth;
            picture.references = references;
            picture.secondTagFirst = output.secondTagFirst;
            // A pair takes up two ids: decoded as frame 7, it gets secondField 7 and frame 6. next
            // measures the delay from the lower one.
            if (output.paired) picture.secondField = picture.frame--;
        }
        return true;
    }

    void write(const Image<uint8_t>&) override {}

private:
    // Zeros mean "as before": 1920x0 after 1280x720 becomes 1920x720. The visible area is filled
    // last, because its default is the completed size.
    void adopt(Stream stream) {
        if (stream.width == 0) stream.width = mStream.width;
        if (stream.height == 0) stream.height = mStream.height;
        if (stream.visible.width == 0) stream.visible = {0, 0, stream.width, stream.height};
        mStream = stream;
    }

    Stream mStream;
    FrameId mFirstOfSequence = 0;
};

// `bytes` may view `storage`. A move takes the vector's buffer along and the view stays good, but
// a copy's view would still point into the packet it was copied from.
struct OwningPacket : Packet {
    std::vector<uint8_t> storage;
};

class NullEncoder : public Scripted<EncoderEngine, OwningPacket> {
public:
    bool encode(const RawFrame& raw) override {
        const Frame& frame = mScript.frame(raw.id);
        if (frame.error) return false;
        const PictureType type = chooseType(raw);
        begin(raw.id);
        // The whole list of outputs is repeated for each tile, and `more` stays set until the last
        // output of the last tile.
        for (uint32_t tilesLeft = tilesOf(raw); tilesLeft > 0; --tilesLeft) {
            for (const Output& output : frame.outputs) {
                OwningPacket& packet = append(output, type, tilesLeft > 1 || &output != &frame.outputs.back());
                packet.storage = output.bytes;
                // Taken after the copy into storage, since the view must point at the packet's own
                // bytes. Outputs without bytes get the fixed picture.
                packet.bytes = packet.storage.empty() ? Bitstream(kPicture) : packet.storage;
            }
        }
        return true;
    }

    std::span<const uint8_t> header() const override { return kHeader; }

    void drain() override {
        Scripted::drain();
        // The first frame after a drain or a flush is thus a key frame.
        mSinceKeyFrame.reset();
    }

    void flush() override {
        Scripted::flush();
        mSinceKeyFrame.reset();
    }

private:
    static uint32_t tilesOf(const RawFrame& raw) {
        if (raw.codec != V4L2_PIX_FMT_HEIC) return 1;
        // Rounds up in both directions: a 1000x512 crop in 512x512 tiles gives (999 / 512 + 1) *
        // (511 / 512 + 1) = 2.
        return ((raw.crop.width - 1) / raw.codedWidth + 1) * ((raw.crop.height - 1) / raw.codedHeight + 1);
    }

    PictureType chooseType(const RawFrame& raw) {
        // The empty counter is tested first, so the later reads of it always find a value. A GOP
        // size of 0 makes every frame a key frame.
        const bool isKey = !mSinceKeyFrame || raw.forceKeyFrame || raw.codec == V4L2_PIX_FMT_HEIC ||
                           *mSinceKeyFrame >= (*raw.controls)[V4L2_CID_MPEG_VIDEO_GOP_SIZE];
        mSinceKeyFrame = isKey ? 0 : *mSinceKeyFrame + 1;
        return isKey ? PictureType::Key : PictureType::P;
    }

    std::optional<int32_t> mSinceKeyFrame;
};

}  // namespace

std::unique_ptr<DecoderEngine> makeNullDecoder(const DecoderSettings& settings) {
    return std::make_unique<NullDecoder>(settings);
}

std::unique_ptr<EncoderEngine> makeNullEncoder() {
    return std::make_unique<NullEncoder>();
}

}  // namespace kv2::emulator
