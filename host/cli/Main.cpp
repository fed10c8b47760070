/*
 * Parses the command line, runs the chosen command and turns its outcome into an exit status. The
 * subcommands bind their options to one shared Arguments, and their callbacks only note which
 * function to call. That function runs later, from execute(), when the whole line has been parsed
 * and the log, the watchdog and the plug-in exist. A command returns its text or throws; execute()
 * prints the one and reports the other.
 */
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <CLI/CLI.hpp>

#include "CallWatchdog.h"
#include "Commands.h"
#include "KV2Utils.h"
#include "Plugin.h"
#include "ProgramLog.h"
#include "Session.h"

namespace kv2::host {
namespace {

// Kept apart from EXIT_FAILURE, so a script can tell a line that did not parse from a run that
// failed.
constexpr int kWrongUsage = 2;

struct CommandLine {
    // Null until a subcommand's callback sets it. require_subcommand(1) makes parsing fail without
    // one, so execute() may call it unchecked.
    std::string (*command)(const Program&, const Arguments&) = nullptr;
    Arguments arguments;
    int verbosity = 0;
};

// "12:a.b=3" yields frame 12 and the setting "a.b=3"; only the first colon counts. Without digits
// in front, with a minus sign or with a number beyond 64 bits, from_chars reports an error. For
// "12" alone, `stop` is at the string's terminating null, which may be read and is no colon.
// Settings for the same frame keep their order.
void addFrameSettings(const std::vector<std::string>& texts, Arguments& arguments) {
    for (const std::string& text : texts) {
        uint64_t frame = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), frame);
        if (error != std::errc() || *stop != ':') throw CLI::ValidationError("--at", "expected N:S, not " + text);
        arguments.settingsByFrame[frame].emplace_back(stop + 1);
    }
}

// For CLI11 an empty result means that the value is accepted, and other text is the error message.
std::string checkOutputName(const std::string& path) {
    return path.empty() || path == "-" ? "expected the name of a file" : "";
}

void defineCommands(CLI::App& app, CommandLine& line) {
    Arguments& arguments = line.arguments;
    // The callback runs during parse(), after this function has returned. It therefore copies
    // `command` and refers only to `line`, which must outlive `app`.
    const auto addCommand = [&](const char* name, const char* description, auto command) {
        return app.add_subcommand(name, description)->callback([&line, command] { line.command = command; });
    };
    addCommand("list", "List the plug-in's codecs", listCommand);
    CLI::App* params = addCommand("params", "Show a component's parameters", paramsCommand);
    CLI::App* decode = addCommand("decode", "Decode a container or a raw stream", decodeCommand);
    CLI::App* encode = addCommand("encode", "Encode a Y4M file", encodeCommand);

    params->add_option("COMPONENT", arguments.component, "As `list` names it")->required();
    params->add_flag("--json", arguments.json, "Print JSON, not a table");
    decode->add_option("INPUT", arguments.input, "The file to decode")->required();
    decode->add_option("-o", arguments.output, "Write the frames as planar 4:2:0")->check(checkOutputName);
    decode->add_flag("--md5", arguments.md5, "Print the digest of the frames");
    encode->add_option("INPUT", arguments.input, "8-bit or 10-bit 4:2:0; - is standard input")->required();
    encode->add_option("-o", arguments.output, "A .h264, .hevc, .mp4 or .mkv file")->required()->check(checkOutputName);
    // An option that fills a vector would go on taking the words after it, so `--at 3:a.b=1
    // clip.y4m` would swallow the input's name. With extra arguments off, each `--at` takes one
    // word and may be repeated.
    encode
        ->add_option_function<std::vector<std::string>>(
            "--at", [&](const auto& texts) { addFrameSettings(texts, arguments); },
            "N:S sends the setting S with frame N")
        ->allow_extra_args(false);
    for (CLI::App* command : {decode, encode}) {
        command->add_option("--component", arguments.component, "In place of the one that fits the input");
        command->add_option("--frames", arguments.framesFile, "Describe each output in a line of JSON")
            ->check(checkOutputName);
    }
    for (CLI::App* command : {params, decode, encode}) {
        command->add_option("--set", arguments.settings, "NAME.FIELD=VALUE or 0xINDEX=HEX")->allow_extra_args(false);
    }
}

void print(const std::string& text) {
    // fputs may only fill the buffer. Flushing here brings out an error such as a full disk while
    // it can still change the exit status.
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) == EOF) {
        throw Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
}

int execute(const CommandLine& line) {
    // Declared outside the try block, so it is still there for the handler. The plug-in and the
    // watchdog are gone by then, destroyed in that order.
    ProgramLog log(line.verbosity);
    try {
        // _Exit runs no destructors and no exit handlers, which could wait for the very call that
        // hangs. The report has to come first, as nothing runs afterwards.
        CallWatchdog watchdog(kStallTimeout, [&log](const char* call) {
            log.reportFailure(formatText("no progress: the component's %s does not return", call));
            std::_Exit(EXIT_FAILURE);
        });
        installTargetDescription();
        const Plugin plugin;
        const std::string result = line.command({plugin, log, watchdog}, line.arguments);
        // The command has succeeded, so a failure to print must not be shown with the component's
        // old error lines.
        log.forgetErrors();
        print(result);
        return EXIT_SUCCESS;
    } catch (const std::exception& failure) {
        log.reportFailure(failure.what());
        return EXIT_FAILURE;
    }
}

}  // namespace
}  // namespace kv2::host

int main(int argc, char** argv) {
    // A closed pipe and a file at its size limit are failures to write, and are reported as such.
    std::signal(SIGPIPE, SIG_IGN);
    // With the signals ignored, the write itself fails with EPIPE or EFBIG, and the checks on it
    // find the reason in errno.
    std::signal(SIGXFSZ, SIG_IGN);

    kv2::host::CommandLine line;
    CLI::App app("Runs the codec components of the plug-in.", "kv2host");
    // Subcommands inherit fallthrough when they are created, so this has to come before
    // defineCommands(). It lets `decode -v` reach the flag of the main program.
    app.require_subcommand(1)->fallthrough();
    app.add_flag("-v", line.verbosity, "Print the log; -vv adds the debug lines");
    kv2::host::defineCommands(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as a ParseError, but its exit code is 0, so it counts as
        // success.
        return app.exit(error) == 0 ? EXIT_SUCCESS : kv2::host::kWrongUsage;
    }
    return kv2::host::execute(line);
}
