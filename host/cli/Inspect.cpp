/*
 * Builds the text for the commands that look at components without passing media through them. One
 * lists the plug-in's codecs; the other opens a session, tries the user's settings in order and
 * then renders each parameter as JSON or as a table. A setting that set() refuses does not end the
 * command: its status is kept and becomes part of the text. Nothing is printed here, since
 * execute() prints the returned string once the command has succeeded.
 */
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "KV2Utils.h"
#include "Plugin.h"
#include "ProgramLog.h"
#include "Session.h"
#include "Settings.h"

namespace kv2::host {
namespace {

using Json = nlohmann::ordered_json;

struct Result {
    std::string setting;
    uint32_t index;
    c2_status_t status;
};

// The generic lambda is instantiated for each type the variant can hold, so a number reaches JSON
// as its own type and not widened to a common one.
Json numberAsJson(const C2Value& value) {
    return std::visit([](auto number) { return Json(number); }, value.number);
}

Json supportedAsJson(const C2ParamFieldValues& supported) {
    Json entry{{"offset", supported.field.offset}};
    if (const auto* range = std::get_if<C2SupportedRange>(&supported.values)) {
        entry["range"] = {numberAsJson(range->min), numberAsJson(range->max), numberAsJson(range->step)};
    } else if (const auto* values = std::get_if<C2SupportedValueSet>(&supported.values)) {
        // Made before the loop, so that an empty set still prints as [] and does not lose its key.
        entry["values"] = Json::array();
        for (const C2Value& value : *values) entry["values"].push_back(numberAsJson(value));
    } else {
        entry["any"] = true;
    }
    return entry;
}

Json parameterAsJson(const Parameter& parameter) {
    Json entry{{"index", indexText(parameter.index())},
               {"name", parameter.name()},
               {"attributes", parameter.attributes()},
               {"hostFlags", parameter.hostFlags()},
               {"dependencies", Json::array()},
               {"default", toHex(parameter.defaultValue().payload())},
               {"value", toHex(parameter.value().payload())},
               {"supported", Json::array()}};
    for (uint32_t dependency : parameter.dependencies()) entry["dependencies"].push_back(indexText(dependency));
    for (const auto& supported : parameter.supportedValues()) entry["supported"].push_back(supportedAsJson(supported));
    return entry;
}

std::string asJson(const std::string& component, const std::vector<Result>& results,
                   const ParameterInterface& parameters) {
    Json all{{"component", component}, {"results", Json::array()}, {"parameters", Json::array()}};
    for (const Result& result : results) {
        // The setting's text is left out, so a reader matches results by index and order: two
        // settings for one parameter give two entries with the same index.
        all["results"].push_back({{"index", indexText(result.index)}, {"status", int32_t{result.status}}});
    }
    for (const auto& parameter : parameters.parameters()) all["parameters"].push_back(parameterAsJson(*parameter));
    return all.dump() + "\n";
}

std::string asTable(const std::vector<Result>& results, const ParameterInterface& parameters) {
    std::string table;
    for (const auto& parameter : parameters.parameters()) {
        // The width pads but does not cut: a name of 50 characters pushes its value 5 columns to
        // the right. The temporary strings live until the whole statement ends, so the c_str()
        // pointers hold during the call.
        table +=
            formatText("%s  %-45s  ", indexText(parameter->index()).c_str(), std::string(parameter->name()).c_str());
        table += describeValue(parameters, *parameter) + "\n";
    }
    for (const Result& result : results) {
        table += result.setting +
                 (result.status == C2_OK ? ": accepted\n" : formatText(": refused (status %d)\n", result.status));
    }
    return table;
}

}  // namespace

std::string listCommand(const Program& program, const Arguments& /*arguments*/) {
    std::string lines;
    for (const auto& [entry, factory] : program.plugin.codecs()) {
        lines += formatText("%-32s %s -> %s\n", entry.name.c_str(), entry.inputMediaType.c_str(),
                            entry.outputMediaType.c_str());
    }
    return lines;
}

std::string paramsCommand(const Program& program, const Arguments& arguments) {
    Session session(*program.plugin.codec(arguments.component).factory, {.callWatchdog = &program.watchdog});
    std::string text;
    session.configure([&](ParameterInterface& parameters) {
        std::vector<Result> results;
        for (const std::string& setting : arguments.settings) {
            // Cleared for each setting, so that if this one throws, the error lines shown with the
            // failure are not left from an earlier one.
            program.log.forgetErrors();
            const std::unique_ptr<C2Param> value = parseSetting(parameters, setting);
            // Braces evaluate from left to right, so the index is read before set() is called.
            results.push_back({setting, value->index(), parameters.set(*value).status()});
        }
        // Rendered inside the callback, where `parameters` is at hand, and after the loop, so the
        // values shown include the effect of all the settings.
        text = arguments.json ? asJson(arguments.component, results, parameters) : asTable(results, parameters);
    });
    return text;
}

}  // namespace kv2::host
