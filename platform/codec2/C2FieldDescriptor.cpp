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
