#include "Bundle.h"

namespace kv2 {

Bundle::Storable::~Storable() = default;

bool Bundle::emplace(std::string_view key, Item item) {
    if (find(key) != nullptr) return false;
    mItems.emplace_back(key, std::move(item));
    return true;
}

void Bundle::erase(std::string_view key) {
    std::erase_if(mItems, [key](const auto& entry) { return entry.first == key; });
}

const Bundle::Item* Bundle::find(std::string_view key) const {
    for (const auto& [name, item] : mItems) {
        if (name == key) return &item;
    }
    return nullptr;
}

}  // namespace kv2
