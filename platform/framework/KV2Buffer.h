#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Bundle.h"
#include "C2Config.h"
#include "C2Param.h"
#include "DmaBuffer.h"
#include "KV2Status.h"
#include "UniqueFd.h"
#include "ZdrvFrameLayout.h"

namespace kv2 {

/// The bits of a buffer's flag word.
struct BufferFlag {
    static constexpr uint64_t CodecConfig = 0x1;
    static constexpr uint64_t KeyFrame = 0x4;
    static constexpr uint64_t PFrame = 0x8;
    static constexpr uint64_t BFrame = 0x10;
    static constexpr uint64_t Corrupt = 0x20;
    static constexpr uint64_t InputPending = 0x40;   ///< more output follows for the same input
    static constexpr uint64_t Empty = 0x80;          ///< nothing to show
    static constexpr uint64_t OwnTimestamp = 0x200;  ///< the output's timestamp holds, not its input's
    static constexpr uint64_t EndOfStream = 0x400;
};

/// The fences of one output: each becomes readable when its share of the pixels is written. They are closed when
/// the last holder lets go.
struct OutputFenceHolder : Bundle::Storable {
    std::vector<UniqueFd> fds;
};

/// Takes a buffer's memory back when the buffer dies, on whichever thread that is.
class BufferRecycler {
public:
    virtual ~BufferRecycler() = default;
    virtual void recycle(std::unique_ptr<DmaBuffer> memory) = 0;
};

/// A bitstream or a frame, with all that is known about it. It has no lock: it changes hands through lists and
/// events, and only its present holder writes to it.
class KV2Buffer {
public:
    enum class Kind : uint32_t { None = 0, Linear = 1, Graphic = 3 };
    enum class ScanType : uint32_t { Progressive = 0, Fields = 1, Interleaved = 2 };

    /// The input index of an output that answers no input.
    static constexpr uint64_t kNoIndex = 0xFFFFFFFF;

    /// The whole of a buffer's memory, for as long as the buffer lives. Taking one costs no system call after the
    /// memory's first.
    class Mapping {
    public:
        explicit Mapping(std::span<uint8_t> bytes = {}) : mBytes(bytes) {}

        bool valid() const { return !mBytes.empty(); }
        uint8_t* data() const { return mBytes.data(); }
        uint32_t capacity() const { return static_cast<uint32_t>(mBytes.size()); }
        std::span<uint8_t> bytes() const { return mBytes; }

    private:
        std::span<uint8_t> mBytes;
    };

    /// What linear and graphic blocks have in common.
    class Block {
    public:
        explicit Block(DmaBuffer& memory) : mMemory(memory) {}

        int fd() const { return mMemory.fd(); }
        uint32_t capacity() const { return mMemory.size(); }
        Mapping map() const { return Mapping(mMemory.map()); }

    private:
        DmaBuffer& mMemory;
    };

    class Linear : public Block {
    public:
        using Block::Block;

        uint32_t offset() const { return mOffset; }
        uint32_t size() const { return mSize; }
        /// KV2_BAD_VALUE, and no change, for a range that leaves the block.
        KV2Status setRange(uint32_t offset, uint32_t size);
        /// The bytes of the range; empty when the block cannot be mapped.
        std::span<uint8_t> content() const;

    private:
        uint32_t mOffset = 0;
        uint32_t mSize = 0;
    };

    class Graphic : public Block {
    public:
        struct Geometry {
            uint32_t format = 0;  ///< a PixFormat
            uint32_t width = 0;
            uint32_t height = 0;
            v4l2::FrameLayout layout;
            uint32_t offset = 0;  ///< of the first plane

            /// The geometry that the pools give a frame.
            static Geometry Of(uint32_t format, uint32_t width, uint32_t height);
        };

        // Every format is aligned alike.
        static uint32_t GetAlignedWidth(uint32_t width, uint32_t /*format*/) {
            return v4l2::FrameLayout::AlignedWidth(width);
        }
        static uint32_t GetAlignedHeight(uint32_t height, uint32_t /*format*/) {
            return v4l2::FrameLayout::AlignedHeight(height);
        }

        Graphic(DmaBuffer& memory, const Geometry& geometry);

        uint32_t format() const { return mGeometry.format; }
        uint32_t width() const { return mGeometry.width; }
        uint32_t height() const { return mGeometry.height; }
        uint32_t stride() const { return mGeometry.layout.stride; }
        uint32_t scanline() const { return mGeometry.layout.scanlines; }
        uint32_t offset() const { return mGeometry.offset; }
        const v4l2::FrameLayout& layout() const { return mGeometry.layout; }

        /// The visible rectangle as it was reported; at first the whole block.
        const C2Rect& crop() const { return mCrop; }
        void setCrop(const C2Rect& crop) { mCrop = crop; }

        /// The size of the picture in the block; the setters refuse 0 and more than the block holds.
        uint32_t frameWidth() const { return mFrameWidth; }
        uint32_t frameHeight() const { return mFrameHeight; }
        KV2Status setFrameWidth(uint32_t width);
        KV2Status setFrameHeight(uint32_t height);

        uint32_t compressedSize() const { return mCompressedSize; }
        void setCompressedSize(uint32_t bytes) { mCompressedSize = bytes; }
        ScanType scanType() const { return mScanType; }
        void setScanType(ScanType type) { mScanType = type; }

        /// The rows of `area` in the first plane, then those of the interleaved chroma plane. None when the area
        /// leaves the block or the block cannot be mapped.
        std::vector<std::span<uint8_t>> rows(const C2Rect& area) const;

    private:
        Geometry mGeometry;
        C2Rect mCrop{};
        uint32_t mFrameWidth;
        uint32_t mFrameHeight;
        uint32_t mCompressedSize = 0;
        ScanType mScanType = ScanType::Progressive;
    };

    /// A buffer without memory, such as an end-of-stream marker.
    KV2Buffer() = default;
    /// A linear buffer, its range empty.
    explicit KV2Buffer(std::unique_ptr<DmaBuffer> memory, std::shared_ptr<BufferRecycler> recycler = nullptr);
    /// A graphic buffer.
    KV2Buffer(std::unique_ptr<DmaBuffer> memory, const Graphic::Geometry& geometry,
              std::shared_ptr<BufferRecycler> recycler = nullptr);
    ~KV2Buffer();

    Kind kind() const { return mLinear ? Kind::Linear : mGraphic ? Kind::Graphic : Kind::None; }
    // Null for a buffer of another kind.
    Linear* linear() { return mLinear ? &*mLinear : nullptr; }
    const Linear* linear() const { return mLinear ? &*mLinear : nullptr; }
    Graphic* graphic() { return mGraphic ? &*mGraphic : nullptr; }
    const Graphic* graphic() const { return mGraphic ? &*mGraphic : nullptr; }

    /// Names the memory, so it is the same each time a pool hands that out; 0 without memory.
    uint64_t uid() const { return mMemory ? mMemory->uid() : 0; }

    uint64_t flags() const { return mFlags; }
    /// Whether all of `flags` are set.
    bool has(uint64_t flags) const { return (mFlags & flags) == flags; }
    void setFlags(uint64_t flags) { mFlags = flags; }

    /// The host's frame index.
    uint64_t inputIndex() const { return mInputIndex; }
    void setInputIndex(uint64_t index) { mInputIndex = index; }
    uint64_t outputIndex() const { return mOutputIndex; }
    void setOutputIndex(uint64_t index) { mOutputIndex = index; }
    /// In microseconds.
    int64_t timestamp() const { return mTimestamp; }
    void setTimestamp(int64_t timestamp) { mTimestamp = timestamp; }
    uint64_t customOrdinal() const { return mCustomOrdinal; }
    void setCustomOrdinal(uint64_t ordinal) { mCustomOrdinal = ordinal; }

    /// With `replace`, the info takes the place of an earlier one of its index; otherwise both stay.
    void addInfo(std::shared_ptr<C2Info> info, bool replace = true);
    /// The first of that index, or null.
    std::shared_ptr<C2Info> getInfo(C2Param::Index index) const;
    const std::vector<std::shared_ptr<C2Info>>& infos() const { return mInfos; }
    void clearInfos() { mInfos.clear(); }

    /// Key-value items; the output fences are one of them.
    Bundle& items() { return mItems; }

    /// Marks an output that was handed to the host while the device still writes it.
    void setAsFencedBuffer(bool fenced) { mFenced = fenced; }
    bool isFencedBuffer() const { return mFenced; }
    void setOutputFenceFd(std::shared_ptr<OutputFenceHolder> fences);
    /// Null when there are none.
    std::shared_ptr<OutputFenceHolder> outputFenceFd() const;

    /// One line for the log, of at most 127 characters.
    std::string AsString() const;

private:
    std::unique_ptr<DmaBuffer> mMemory;
    std::shared_ptr<BufferRecycler> mRecycler;
    std::optional<Linear> mLinear;
    std::optional<Graphic> mGraphic;

    uint64_t mFlags = 0;
    uint64_t mInputIndex = kNoIndex;
    uint64_t mOutputIndex = 0;
    int64_t mTimestamp = 0;
    uint64_t mCustomOrdinal = 0;
    bool mFenced = false;
    std::vector<std::shared_ptr<C2Info>> mInfos;
    Bundle mItems;
};

}  // namespace kv2
