/*
 * Looks up the host classes for one call and implements the two str caches that travel with them.
 * import_host_classes fills the table; afterwards intern_string asks the StringCache, while
 * extension_value asks RecurringValues first, which falls back on the same StringCache. Attribute
 * names live as long as the process and spare cache storage as long as its thread, but classes and
 * cached strs go with the table. The caches and names have no locking of their own and rely on the
 * interpreter lock.
 */
#include "lib/bridge/host_classes.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <span>
#include <utility>

#include "lib/call_frame.hpp"
#include "lib/internal_fault.hpp"

namespace tarvex {

namespace {

// Each step can be undone, so different inputs give different outputs. The unsigned arithmetic is
// meant to wrap.
constexpr std::uint64_t splitmix64(std::uint64_t x) noexcept {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A different seed for every table: one draw from the system's random source
// per process, then a counter through a mixer.
std::uint64_t next_table_seed() {
    // The initializer runs once, even with several threads arriving together; if it throws, the
    // next call tries again. Two 32-bit draws fill the upper and lower half.
    static const std::uint64_t base = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    // Distinct counter values stay distinct through both mixers. Relaxed order is enough, since
    // only the uniqueness of the count matters.
    return splitmix64(base ^ splitmix64(counter.fetch_add(1, std::memory_order_relaxed)));
}

// Marks the cache busy for one scope and refuses a nested use. When the constructor throws, its
// destructor does not run, so the flag stays set for the outer user.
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
        // The pointer is stored only after the check, so a failed creation leaves it null and a
        // later call tries again.
        if (object_ == nullptr) object_ = Ref::checked(PyUnicode_InternFromString(text_)).release();
        return object_;
    }

private:
    const char* text_;
    PyObject* object_ = nullptr;  // kept for the process
};

PyResult<Ref> import_module(Name& name) {
    // For a dotted name this gives the last module, not the top package, so classes can be looked
    // up on it directly.
    Ref module = Ref::steal(PyImport_Import(name.get()));
    if (!module) return fail_fetched();
    return module;
}

PyResult<Ref> lookup(PyObject* owner, Name& name) {
    Ref value = Ref::steal(PyObject_GetAttr(owner, name.get()));
    if (!value) return fail_fetched();
    return value;
}

// Pairs a name with the member of HostClasses that receives the class; the pointer to member lets
// one static list serve every table.
struct ClassEntry {
    Name name;
    Ref HostClasses::*slot;
};

constinit Name structure_module("zarno.data.structure");
constinit Name tag_types_module("zarno.data.tag_types");
constinit Name status_class_name("TranslationStatus");

// The order of the entries is the order of lookup and so decides which missing name is reported
// first. The status members are looked up between this list and structure_classes_last.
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
// Only the counts are compared, so each status must be listed once; one left out would leave a
// null Ref in statuses.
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

std::uint64_t load8(const char* bytes) noexcept {
    std::uint64_t word;
    // memcpy allows any alignment. The result depends on byte order, which is harmless for a hash
    // that stays within the process.
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t load4(const char* bytes) noexcept {
    std::uint32_t half;
    std::memcpy(&half, bytes, sizeof half);
    return half;
}

// The two halves of the full product folded together: one multiplication
// mixes sixteen bytes.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) noexcept {
    // For example, 2^32 times 2^32 is 2^64: the low half is 0, the high half 1, and the fold gives
    // 1.
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A keyed hash of a short text: the seed decides every bit.
std::uint64_t text_hash(std::uint64_t seed, std::string_view text) noexcept {
    constexpr std::uint64_t k1 = 0xa0761d6478bd642fULL;
    constexpr std::uint64_t k2 = 0xe7037ed1a0b428dbULL;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t h = seed ^ (n * k1);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n > 16) {
        std::size_t i = 0;
        // The strict comparison leaves 1 to 16 bytes for the two loads after the loop, which may
        // overlap bytes already mixed. With n = 40 the rounds start at 0 and 16, and the last
        // loads at 24 and 32, so bytes 24 to 31 count twice.
        for (; i + 16 < n; i += 16) h = fold_multiply(load8(p + i) ^ k1, load8(p + i + 8) ^ h);
        a = load8(p + n - 16);
        b = load8(p + n - 8);
    } else if (n >= 8) {
        // The two loads overlap below 16 bytes: with n = 10 they cover bytes 0 to 7 and 2 to 9.
        a = load8(p);
        b = load8(p + n - 8);
    } else if (n >= 4) {
        a = load4(p);
        b = load4(p + n - 4);
    } else if (n > 0) {
        // Covers every byte of 1 to 3: n = 1 takes the byte three times, n = 2 takes bytes 0, 1,
        // 1. The length mixed in below keeps such repeats apart from longer texts.
        a = (static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
            (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
            static_cast<unsigned char>(p[n - 1]);
    }
    return fold_multiply(a ^ k2 ^ n, fold_multiply(a ^ k1, b ^ h));
}

// Storage of caches that ended on this thread, for the next ones.
thread_local std::unique_ptr<StringCache::Storage> spare_storage[2];

// A spare comes back with all its slots free, because the cache's destructor clears those it used.
// Moving it out leaves its place empty for give_back.
std::unique_ptr<StringCache::Storage> take_storage() {
    for (auto& spare : spare_storage) {
        if (spare) return std::move(spare);
    }
    // Only the slots need a value: a text is read only through its slot.
    auto storage = std::unique_ptr<StringCache::Storage>(new StringCache::Storage);
    for (StringCache::Slot& slot : storage->slots) slot.object = nullptr;
    return storage;
}

// Keeps at most two spares per thread; with both places taken, the storage is freed when the
// parameter ends.
void give_back(std::unique_ptr<StringCache::Storage> storage) noexcept {
    for (auto& spare : spare_storage) {
        if (!spare) {
            spare = std::move(storage);
            return;
        }
    }
}

}  // namespace

StringCache::StringCache() : StringCache(next_table_seed()) {}

// The seed moves with the storage, since the slot positions were computed from it. The source is
// left empty and without storage, and the new cache starts as not in use.
StringCache::StringCache(StringCache&& other) noexcept
    : seed_(other.seed_), storage_(std::move(other.storage_)), texts_size_(other.texts_size_), size_(other.size_) {
    std::copy_n(other.used_, size_, used_);
    other.size_ = 0;
    other.texts_size_ = 0;
}

StringCache::~StringCache() {
    if (!storage_) return;
    for (std::size_t k = 0; k < size_; ++k) {
        Slot& slot = storage_->slots[used_[k]];
        release_reference(slot.object);
        // Restores the all-free state that take_storage counts on; a pointer left here would reach
        // the next cache as a released str.
        slot.object = nullptr;
    }
    give_back(std::move(storage_));
}

std::uint64_t StringCache::hash(std::string_view text) const noexcept { return text_hash(seed_, text); }

Ref StringCache::intern(std::string_view text) {
    InUse in_use(in_use_);
    // A longer text is never cached.
    if (text.size() > kMaxTextBytes) return new_str(text);
    if (!storage_) storage_ = take_storage();
    const std::uint64_t h = hash(text);
    Slot* const slots = storage_->slots;
    // kSlots is 512, a power of two, so the mask keeps the low nine bits and a probe past slot 511
    // goes on at 0. At most 256 slots are ever filled, so the probe always meets a free one.
    std::size_t i = static_cast<std::size_t>(h) & (kSlots - 1);
    for (; slots[i].object != nullptr; i = (i + 1) & (kSlots - 1)) {
        const Slot& slot = slots[i];
        if (slot.hash == h && slot.length == text.size() &&
            std::memcmp(storage_->texts + slot.offset, text.data(), text.size()) == 0)
            return Ref::borrow(slot.object);
    }
    Ref object = new_str(text);
    // The entry bound is taken before the insertion.
    if (size_ < kMaxEntries) {
        // The probe stopped at this free slot. The slot gets a reference of its own beside the
        // caller's. 256 texts of at most 128 bytes just fit the text area, so the copy needs no
        // bound check.
        slots[i] = Slot{h, texts_size_, static_cast<std::uint32_t>(text.size()), Ref(object).release()};
        std::memcpy(storage_->texts + texts_size_, text.data(), text.size());
        texts_size_ += static_cast<std::uint32_t>(text.size());
        used_[size_++] = static_cast<std::uint16_t>(i);
    }
    return object;
}

Ref intern_string(HostClasses& table, std::string_view text) { return table.strings.intern(text); }

RecurringValues::RecurringValues(RecurringValues&& other) noexcept : size_(other.size_) {
    // The pointers change owner without touching a reference count; clearing the source keeps its
    // destructor from releasing them again.
    std::copy(std::begin(other.slots_), std::end(other.slots_), slots_);
    std::fill(std::begin(other.slots_), std::end(other.slots_), Slot{});
    other.size_ = 0;
}

RecurringValues::~RecurringValues() {
    for (Slot& slot : slots_) {
        if (slot.key == nullptr) continue;
        release_reference(slot.key);
        release_reference(slot.value);
    }
}

namespace {

// The text of a compact ASCII str is its bytes.
bool same_ascii_text(PyObject* object, std::string_view text) noexcept {
    // The length counts characters, which equals bytes only for ASCII, so object must be a compact
    // ASCII str. A text with other bytes simply never matches.
    return static_cast<std::size_t>(PyUnicode_GET_LENGTH(object)) == text.size() &&
           std::memcmp(PyUnicode_DATA(object), text.data(), text.size()) == 0;
}

}  // namespace

Ref RecurringValues::get(std::string_view key, PyObject* key_object, std::string_view value, StringCache& strings) {
    // A str's hash cannot fail, and it stays on the str for the dict.
    const Py_hash_t hash = PyObject_Hash(key_object);
    // At most 48 of the 64 slots are filled, so the probe ends at the key or at a free slot.
    std::size_t i = static_cast<std::size_t>(hash) & (kSlots - 1);
    while (slots_[i].key != nullptr && slots_[i].key != key_object &&
           !(slots_[i].hash == hash && same_ascii_text(slots_[i].key, key)))
        i = (i + 1) & (kSlots - 1);
    Slot& slot = slots_[i];
    if (slot.key != nullptr && same_ascii_text(slot.value, value)) return Ref::borrow(slot.value);
    Ref object = strings.intern(value);
    // A value outside ASCII is returned but not remembered, and the earlier value under the key
    // stays.
    if (!PyUnicode_IS_COMPACT_ASCII(object.get())) return object;
    if (slot.key != nullptr) {
        // The new value is in the slot before the old one is released. With values "a", "a", "b",
        // "a" under one key, the second is shared from the slot, the third replaces it, and the
        // fourth goes to the string cache again.
        release_reference(std::exchange(slot.value, Ref(object).release()));
    } else if (size_ < kMaxKeys && PyUnicode_IS_COMPACT_ASCII(key_object)) {
        // The slot owns its key as well as its value. Once 48 keys are held, values under a new
        // key come from the string cache each time.
        Py_INCREF(key_object);
        slot = Slot{hash, key_object, Ref(object).release()};
        ++size_;
    }
    return object;
}

Ref extension_value(HostClasses& table, std::string_view key, const Ref& key_object, std::string_view value) {
    return table.values.get(key, key_object.get(), value, table.strings);
}

PyResult<HostClasses> import_host_classes() {
    TRY_ASSIGN(Ref structure, import_module(structure_module));
    TRY_ASSIGN(Ref tag_types, import_module(tag_types_module));
    TRY_ASSIGN(Ref status_class, lookup(structure.get(), status_class_name));
    // The table is a local, so a failed lookup below destroys it together with the references
    // found so far.
    HostClasses table(next_table_seed());
    TRY(fill(table, structure.get(), structure_classes_first));
    for (StatusEntry& entry : status_members) {
        TRY_ASSIGN(table.statuses[static_cast<std::size_t>(entry.status)], lookup(status_class.get(), entry.name));
    }
    TRY(fill(table, structure.get(), structure_classes_last));
    TRY(fill(table, tag_types.get(), tag_type_classes));
    // Returning moves the table into the result, which is where the move constructors of both
    // caches are needed.
    return table;
}

}  // namespace tarvex
