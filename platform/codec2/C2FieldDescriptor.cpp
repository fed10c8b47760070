#include "C2FieldDescriptor.h"

#include <algorithm>

C2FieldDescriptor::NamedValues C2FieldDescriptor::sanitizeEnumValueNames(std::span<const C2Enumerator> enumerators) {
    NamedValues named;
    named.reserve(enumerators.size());
    for (const C2Enumerator& enumerator : enumerators) {
        std::string_view name = enumerator.text.substr(0, enumerator.text.find_first_of(" ="));
        if (const size_t scope = name.rfind(':'); scope != std::string_view::npos) name.remove_prefix(scope + 1);
        named.emplace_back(name, enumerator.value);
    }
    return named;
}

C2FieldDescriptor::NamedValues C2FieldDescriptor::parseEnumDeclaration(std::string_view declaration) {
    std::vector<C2Enumerator> enumerators;
    for (int64_t value = 0; !declaration.empty(); ++value) {
        const std::string_view text = declaration.substr(0, declaration.find(','));
        if (const size_t equals = text.find('='); equals != std::string_view::npos) {
            value = std::stoll(std::string(text.substr(equals + 1)), nullptr, 0);
        }
        enumerators.emplace_back(text.substr(text.find_first_not_of(' ')), value);
        declaration.remove_prefix(std::min(text.size() + 1, declaration.size()));
    }
    return sanitizeEnumValueNames(enumerators);
}
