/*
 * Runs shell commands in the test's temporary folder and turns what they leave behind into values
 * that a test can compare. The other helpers build on run: it stores the output in files, reads
 * them back into an Outcome, and succeed, generate and probe add their own expectations. Since a
 * later run overwrites those files, results are kept in the Outcome.
 */
#include "ProgramFixture.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kv2::test {

// Pairs are separated by white space, so a value ends at the first blank. The "=" belongs to the
// comparison: "frames" does not match "framesize=3". The first match wins.
std::string Outcome::value(const std::string& key) const {
    std::istringstream pairs(out);
    for (std::string pair; pairs >> pair;) {
        if (pair.starts_with(key + "=")) return pair.substr(key.size() + 1);
    }
    return "";
}

Outcome ProgramTest::run(const std::string& command) {
    // The folder of the running test binary goes to the front of PATH, which is how `kv2host` is
    // found.
    const std::string programs = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // A script file spares the command a second round of quoting. The temporary stream closes at
    // the end of the statement, so the text is on disk before the shell reads it.
    std::ofstream(mFolder.path() / "command.sh") << command;
    // An empty standard input keeps ffmpeg from reading the terminal; a command that exceeds 60 s
    // ends with timeout's status 124.
    const std::string script = "cd '" + mFolder.path().string() + "' && PATH='" + programs +
                               "':$PATH timeout 60 sh command.sh </dev/null >stdout.txt 2>stderr.txt";
    const int status = std::system(script.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contentOf("stdout.txt"), contentOf("stderr.txt")};
}

Outcome ProgramTest::succeed(const std::string& command) {
    Outcome outcome = run(command);
    EXPECT_EQ(outcome.status, 0) << command;
    EXPECT_EQ(outcome.errors, "") << command;
    return outcome;
}

void ProgramTest::generate(const std::string& size, int frames, const std::string& options) {
    // The source makes only even sizes.
    const std::string source = "testsrc2=size=160x128:rate=25,trim=end_frame=" + std::to_string(frames);
    const Outcome outcome = run("ffmpeg -v error -f lavfi -i " + source + ",scale=" + size + " " + options);
    // ASSERT leaves only this function, so the calling test goes on after a failure.
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
}

std::vector<std::string> ProgramTest::probe(const std::string& file, const std::string& entries) {
    std::vector<std::string> lines =
        linesOf(succeed("ffprobe -v error -select_streams v -of csv=p=0 -show_entries " + entries + " " + file).out);
    // Side data leaves empty lines and columns behind.
    std::erase(lines, "");
    // Unused columns at the end go too: "K__,," becomes "K__".
    for (std::string& line : lines) line.erase(line.find_last_not_of(',') + 1);
    return lines;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A final newline adds no empty line, but blank lines in between are kept.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace kv2::test
