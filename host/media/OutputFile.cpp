/*
 * Writes files through buffered stdio, where each failed step becomes a Failure with the path and
 * the system's reason. checkDistinctFiles() belongs before the first OutputFile is made, since the
 * constructor already truncates.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Failure.h"

namespace kv2::host {
namespace {

namespace fs = std::filesystem;

/// Of files that exist already or are yet to be made; a device or a pipe loses nothing by being named twice.
bool isSameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // equivalent() compares the files and not their names, so it also sees through links.
    if (fs::exists(a, error)) return fs::is_regular_file(a, error) && fs::equivalent(a, b, error);
    // A file yet to be made can only be compared by path: "out/../a.mp4" and "a.mp4" resolve to
    // the same one if "out" is a plain directory.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(a), error);
    return !error && resolved == fs::weakly_canonical(fs::absolute(b), error);
}

}  // namespace

// `mPath` is declared before `mFile`, so it is ready when fopen uses it. The "e" keeps child
// processes from inheriting the file.
OutputFile::OutputFile(std::string path) : mPath(std::move(path)), mFile(std::fopen(mPath.c_str(), "wbe")) {
    check(mFile != nullptr);
}

void OutputFile::write(const void* data, size_t size) {
    check(std::fwrite(data, 1, size, mFile.get()) == size);
}

void OutputFile::close() {
    // fclose flushes the rest, so a late write error shows here. The pointer is released first
    // because the file may not be closed twice, even after an error; no write may follow.
    check(std::fclose(mFile.release()) == 0);
}

void OutputFile::check(bool succeeded) const {
    if (!succeeded) throw Failure("cannot write " + mPath + ": " + std::strerror(errno));
}

void checkDistinctFiles(const std::string& input, std::initializer_list<std::string> outputs) {
    // Through /dev/stdin, a file redirected to standard input is also recognised when it is named
    // as an output.
    const fs::path inputFile = input == "-" ? "/dev/stdin" : input;
    std::vector<fs::path> earlier;
    for (const std::string& output : outputs) {
        if (output.empty()) continue;
        if (isSameFile(inputFile, output)) throw Failure("cannot write " + output + ": it is the input");
        for (const fs::path& other : earlier) {
            if (isSameFile(other, output)) throw Failure("cannot write " + output + ": two outputs would share it");
        }
        earlier.emplace_back(output);
    }
}

}  // namespace kv2::host
