#pragma once

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace kv2::test {

struct Outcome {
    int status = 0;
    std::string out;
    std::string errors;

    /// Of a `key=value` pair on standard output; empty if there is none.
    std::string value(const std::string& key) const;
};

/// Runs kv2host, ffmpeg and ffprobe as a user would, in a folder of the test's own.
class ProgramTest : public testing::Test {
protected:
    /// A line for the shell, in which `kv2host` is the program that was built with this test.
    Outcome run(const std::string& command);
    /// As run, and expects it to succeed quietly.
    Outcome succeed(const std::string& command);

    /// Writes a test clip; `options` are ffmpeg's for the output and end with the file's name.
    void generate(const std::string& size, int frames, const std::string& options);
    /// The values of ffprobe's `entries` for the video of `file`, a line for each stream, packet or frame.
    std::vector<std::string> probe(const std::string& file, const std::string& entries);

    std::string contentOf(const std::string& file) const { return readFile(mFolder.path() / file); }

    TemporaryFolder mFolder;
};

std::vector<std::string> linesOf(const std::string& text);

}  // namespace kv2::test
