#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kv2::host {

/// A plain file being written. Every call throws Failure.
class OutputFile {
public:
    explicit OutputFile(std::string path);

    void write(std::span<const uint8_t> bytes) { write(bytes.data(), bytes.size()); }
    void write(std::string_view text) { write(text.data(), text.size()); }
    /// Only now is it certain that all was written.
    void close();

private:
    struct Closer {
        void operator()(FILE* file) const { std::fclose(file); }
    };

    void write(const void* data, size_t size);
    void check(bool succeeded) const;

    const std::string mPath;
    std::unique_ptr<FILE, Closer> mFile;
};

/// Throws Failure if writing one of `outputs` would destroy `input` or another of them. Empty ones are skipped.
void checkDistinctFiles(const std::string& input, std::initializer_list<std::string> outputs);

}  // namespace kv2::host
