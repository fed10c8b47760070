/*
 * Adapts libav to C++ ownership and exceptions: contexts are freed by a deleter, and negative
 * results become a Failure with libav's own text. InputFile builds on both and sorts the errors of
 * opening into unsuitable content and everything else.
 */
#include "AvSupport.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "Failure.h"

namespace kv2::host {

// Only a container opened for reading has an `iformat`, and closing it also closes its file.
// Otherwise the file must be closed first, because freeing the context does not do that and loses
// the pointer to it.
void AvDeleter::operator()(AVFormatContext* container) const {
    if (container->iformat != nullptr) return avformat_close_input(&container);
    avio_closep(&container->pb);
    avformat_free_context(container);
}

std::string errorText(int error) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    return av_make_error_string(text.data(), text.size(), error);
}

void checkAv(int result, const char* action, const std::string& name) {
    if (result < 0) throw Failure("cannot " + std::string(action) + " " + name + ": " + errorText(result));
}

std::string fileUrl(const std::string& path) {
    return "file:" + path;
}

void setExtradata(AVCodecParameters& parameters, std::span<const uint8_t> bytes) {
    // Pointer and size are cleared together, so they still agree if the allocation fails. `bytes`
    // must not point into the old extradata, which is freed here before the copy.
    av_freep(&parameters.extradata);
    parameters.extradata_size = 0;
    // Libav's parsers may read beyond the end, so zeroed padding follows the bytes. It is not
    // counted in `extradata_size`.
    parameters.extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (parameters.extradata == nullptr) throw std::bad_alloc();
    std::ranges::copy(bytes, parameters.extradata);
    parameters.extradata_size = static_cast<int>(bytes.size());
}

InputFile::InputFile(const std::string& path, const AVInputFormat* format)
    : name(path == "-" ? "standard input" : path) {
    std::error_code error;
    // On an error file_size returns the largest value, not 0, so a missing file goes on to
    // avformat_open_input, which gives the real reason.
    if (path != "-" && std::filesystem::file_size(path, error) == 0) throw Failure(name + " is empty");

    AVFormatContext* opened = nullptr;
    const int result = avformat_open_input(&opened, path == "-" ? "pipe:0" : fileUrl(path).c_str(), format, nullptr);
    if (result == AVERROR_INVALIDDATA || result == AVERROR(EINVAL) || result == AVERROR_EOF) {
        throw Failure(name + " is not a readable " + (format != nullptr ? format->long_name : "video file"));
    }
    checkAv(result, "read", name);
    container.reset(opened);
}

}  // namespace kv2::host
