#include "lib/bridge/host_classes.hpp"

#include <atomic>
#include <cstring>
#include <random>
#include <span>

#include "lib/call_frame.hpp"
#include "lib/internal_fault.hpp"

namespace tarvex {

namespace {

constexpr std::uint64_t splitmix64(std::uint64_t x) noexcept {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A different seed for every table: one draw from the system's random source
// per process, then a counter through a mixer.
std::uint64_t next_table_seed() {
    static const std::uint64_t base = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    return splitmix64(base ^ splitmix64(counter.fetch_add(1, std::memory_order_relaxed)));
}

struct InUse {
    bool& flag;
    explicit InUse(bool& f) : flag(f) {
        if (flag) throw InternalFault("string cache already in use");
        flag = true;
    }
    ~InUse() { flag = false; }
};

PyResult<Ref> import_module(const char* name) {
    Ref text = new_str(name);
    Ref module = Ref::steal(PyImport_Import(text.get()));
    if (!module) return fail_fetched();
    return module;
}

PyResult<Ref> lookup(PyObject* owner, const char* name) {
    Ref text = new_str(name);
    Ref value = Ref::steal(PyObject_GetAttr(owner, text.get()));
    if (!value) return fail_fetched();
    return value;
}

struct ClassEntry {
    const char* name;
    Ref HostClasses::*slot;
};

constexpr ClassEntry kStructureClassesFirst[] = {
    {"AdjacentContext", &HostClasses::adjacent_context},
    {"BaseStructure", &HostClasses::base_structure},
    {"CodePart", &HostClasses::code_part},
    {"Comment", &HostClasses::comment},
    {"Data", &HostClasses::data},
    {"Meta", &HostClasses::meta},
    {"Origin", &HostClasses::origin},
    {"Plural", &HostClasses::plural},
    {"PluralCategory", &HostClasses::plural_category},
};

struct StatusEntry {
    const char* name;
    zarno::UnitStatus status;
};

constexpr StatusEntry kStatusMembers[] = {
    {"APPROVED", zarno::UnitStatus::Approved}, {"DRAFT", zarno::UnitStatus::Draft},
    {"NEW", zarno::UnitStatus::New},           {"REJECTED", zarno::UnitStatus::Rejected},
    {"REVIEWED", zarno::UnitStatus::Reviewed}, {"TRANSLATED", zarno::UnitStatus::Translated},
    {"UNKNOWN", zarno::UnitStatus::Unknown},
};
static_assert(std::size(kStatusMembers) == zarno::kUnitStatusNames.size());

constexpr ClassEntry kStructureClassesLast[] = {
    {"Tags", &HostClasses::tags},
    {"TargetData", &HostClasses::target_data},
    {"TargetTags", &HostClasses::target_tags},
    {"TextPart", &HostClasses::text_part},
};

constexpr ClassEntry kTagTypeClasses[] = {
    {"TieData", &HostClasses::tie_data},
    {"TieType", &HostClasses::tie_type},
};

PyResult<void> fill(HostClasses& table, PyObject* module, std::span<const ClassEntry> entries) {
    for (const ClassEntry& entry : entries) {
        TRY_ASSIGN(table.*entry.slot, lookup(module, entry.name));
    }
    return {};
}

}  // namespace

std::size_t StringCache::Hash::operator()(std::string_view text) const noexcept {
    std::uint64_t h = seed ^ (text.size() * 0x9e3779b97f4a7c15ULL);
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + i, 8);
        h = splitmix64(h ^ chunk);
    }
    std::uint64_t tail = 0;
    if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
    return static_cast<std::size_t>(splitmix64(h ^ tail));
}

Ref StringCache::intern(std::string_view text) {
    InUse in_use(in_use_);
    if (!entries_.empty()) {
        if (auto found = entries_.find(text); found != entries_.end()) return found->second;
    }
    Ref object = new_str(text);
    // Both bounds are taken before the insertion.
    if (text.size() <= kMaxTextBytes && entries_.size() <= kMaxEntries - 1)
        entries_.emplace(std::string(text), object);
    return object;
}

Ref intern_string(HostClasses& table, std::string_view text) { return table.strings.intern(text); }

PyResult<HostClasses> import_host_classes() {
    TRY_ASSIGN(Ref structure, import_module("zarno.data.structure"));
    TRY_ASSIGN(Ref tag_types, import_module("zarno.data.tag_types"));
    TRY_ASSIGN(Ref status_class, lookup(structure.get(), "TranslationStatus"));
    HostClasses table(next_table_seed());
    TRY(fill(table, structure.get(), kStructureClassesFirst));
    for (const StatusEntry& entry : kStatusMembers) {
        TRY_ASSIGN(table.statuses[static_cast<std::size_t>(entry.status)], lookup(status_class.get(), entry.name));
    }
    TRY(fill(table, structure.get(), kStructureClassesLast));
    TRY(fill(table, tag_types.get(), kTagTypeClasses));
    return table;
}

}  // namespace tarvex
