// The four commands. Each returns what goes to standard output, or throws Failure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv2::host {

class CallWatchdog;
class Plugin;
class ProgramLog;

struct Arguments {
    std::string input;
    std::string output;
    std::string component;  ///< empty: the one that fits the input
    std::vector<std::string> settings;
    std::map<uint64_t, std::vector<std::string>> settingsByFrame;
    std::string framesFile;
    bool md5 = false;
    bool json = false;
};

/// What the program sets up for every command.
struct Program {
    const Plugin& plugin;
    ProgramLog& log;
    CallWatchdog& watchdog;
};

std::string listCommand(const Program& program, const Arguments& arguments);
std::string paramsCommand(const Program& program, const Arguments& arguments);
std::string decodeCommand(const Program& program, const Arguments& arguments);
std::string encodeCommand(const Program& program, const Arguments& arguments);

}  // namespace kv2::host
