/*
 * Keeps one name table per function signature; registering and finding with the same signature
 * reach the same map, and an unknown name yields null.
 */
#include "runtime/base_exports.h"

#include <unordered_map>

namespace recomp {

namespace {

// The static local is built on first use, so a registration made from another file's static
// initializer still finds a constructed map.
template <typename Func> std::unordered_map<std::string, Func*>& table() {
    static std::unordered_map<std::string, Func*> functions;
    return functions;
}

std::unordered_map<std::string, int64_t>& events() {
    static std::unordered_map<std::string, int64_t> names;
    return names;
}

// Uses find rather than operator[], which would insert a null entry for each unknown name asked
// for.
template <typename Func> Func* find_in(const std::string& name) {
    auto& functions = table<Func>();
    auto it = functions.find(name);
    return it == functions.end() ? nullptr : it->second;
}

} // namespace

void register_base_export(const std::string& name, GuestFunction* func) {
    table<GuestFunction>().emplace(name, func);
}

void register_indexed_base_export(const std::string& name, IndexedGuestFunction* func) {
    table<IndexedGuestFunction>().emplace(name, func);
}

GuestFunction* find_base_export(const std::string& name) {
    return find_in<GuestFunction>(name);
}

IndexedGuestFunction* find_indexed_base_export(const std::string& name) {
    return find_in<IndexedGuestFunction>(name);
}

int64_t find_base_event(const std::string& name) {
    auto it = events().find(name);
    return it == events().end() ? -1 : it->second;
}

size_t num_base_events() {
    return events().size();
}

} // namespace recomp
