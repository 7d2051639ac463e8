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

// A module or attribute name as a str, made once per process and interned:
// the lookups of every call then hit the interpreter's attribute caches
// instead of hashing and comparing a fresh string each time.
class Name {
public:
    constexpr explicit Name(const char* text) noexcept : text_(text) {}
    PyObject* get() {
        if (object_ == nullptr) object_ = Ref::checked(PyUnicode_InternFromString(text_)).release();
        return object_;
    }

private:
    const char* text_;
    PyObject* object_ = nullptr;  // kept for the process
};

PyResult<Ref> import_module(Name& name) {
    Ref module = Ref::steal(PyImport_Import(name.get()));
    if (!module) return fail_fetched();
    return module;
}

PyResult<Ref> lookup(PyObject* owner, Name& name) {
    Ref value = Ref::steal(PyObject_GetAttr(owner, name.get()));
    if (!value) return fail_fetched();
    return value;
}

struct ClassEntry {
    Name name;
    Ref HostClasses::*slot;
};

constinit Name structure_module("zarno.data.structure");
constinit Name tag_types_module("zarno.data.tag_types");
constinit Name status_class_name("TranslationStatus");

constinit ClassEntry structure_classes_first[] = {
    {Name("AdjacentContext"), &HostClasses::adjacent_context},
    {Name("BaseStructure"), &HostClasses::base_structure},
    {Name("CodePart"), &HostClasses::code_part},
    {Name("Comment"), &HostClasses::comment},
    {Name("Data"), &HostClasses::data},
    {Name("Meta"), &HostClasses::meta},
    {Name("Origin"), &HostClasses::origin},
    {Name("Plural"), &HostClasses::plural},
    {Name("PluralCategory"), &HostClasses::plural_category},
};

struct StatusEntry {
    Name name;
    zarno::UnitStatus status;
};

constinit StatusEntry status_members[] = {
    {Name("APPROVED"), zarno::UnitStatus::Approved}, {Name("DRAFT"), zarno::UnitStatus::Draft},
    {Name("NEW"), zarno::UnitStatus::New},           {Name("REJECTED"), zarno::UnitStatus::Rejected},
    {Name("REVIEWED"), zarno::UnitStatus::Reviewed}, {Name("TRANSLATED"), zarno::UnitStatus::Translated},
    {Name("UNKNOWN"), zarno::UnitStatus::Unknown},
};
static_assert(std::size(status_members) == zarno::kUnitStatusNames.size());

constinit ClassEntry structure_classes_last[] = {
    {Name("Tags"), &HostClasses::tags},
    {Name("TargetData"), &HostClasses::target_data},
    {Name("TargetTags"), &HostClasses::target_tags},
    {Name("TextPart"), &HostClasses::text_part},
};

constinit ClassEntry tag_type_classes[] = {
    {Name("TieData"), &HostClasses::tie_data},
    {Name("TieType"), &HostClasses::tie_type},
};

PyResult<void> fill(HostClasses& table, PyObject* module, std::span<ClassEntry> entries) {
    for (ClassEntry& entry : entries) {
        TRY_ASSIGN(table.*entry.slot, lookup(module, entry.name));
    }
    return {};
}

}  // namespace

std::uint64_t StringCache::hash(std::string_view text) const noexcept {
    std::uint64_t h = seed_ ^ (text.size() * 0x9e3779b97f4a7c15ULL);
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + i, 8);
        h = splitmix64(h ^ chunk);
    }
    std::uint64_t tail = 0;
    if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
    return splitmix64(h ^ tail);
}

Ref StringCache::intern(std::string_view text) {
    InUse in_use(in_use_);
    // Both bounds are taken before the insertion.
    bool admissible = text.size() <= kMaxTextBytes && size_ <= kMaxEntries - 1;
    if (size_ == 0 && !admissible) return new_str(text);
    std::uint64_t h = hash(text);
    if (!slots_) slots_ = std::make_unique<Slot[]>(kSlots);
    std::size_t i = h % kSlots;
    for (; slots_[i].object; i = (i + 1) % kSlots) {
        const Slot& slot = slots_[i];
        if (slot.hash == h && slot.length == text.size() &&
            std::memcmp(texts_.data() + slot.offset, text.data(), text.size()) == 0)
            return slot.object;
    }
    Ref object = new_str(text);
    if (admissible) {
        Slot& slot = slots_[i];
        slot.hash = h;
        slot.offset = static_cast<std::uint32_t>(texts_.size());
        slot.length = static_cast<std::uint32_t>(text.size());
        slot.object = object;
        texts_.append(text);
        ++size_;
    }
    return object;
}

Ref intern_string(HostClasses& table, std::string_view text) { return table.strings.intern(text); }

PyResult<HostClasses> import_host_classes() {
    TRY_ASSIGN(Ref structure, import_module(structure_module));
    TRY_ASSIGN(Ref tag_types, import_module(tag_types_module));
    TRY_ASSIGN(Ref status_class, lookup(structure.get(), status_class_name));
    HostClasses table(next_table_seed());
    TRY(fill(table, structure.get(), structure_classes_first));
    for (StatusEntry& entry : status_members) {
        TRY_ASSIGN(table.statuses[static_cast<std::size_t>(entry.status)], lookup(status_class.get(), entry.name));
    }
    TRY(fill(table, structure.get(), structure_classes_last));
    TRY(fill(table, tag_types.get(), tag_type_classes));
    return table;
}

}  // namespace tarvex
