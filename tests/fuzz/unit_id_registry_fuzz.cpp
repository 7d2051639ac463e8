// The unit-ID registry against a plain map, driven by an operation
// script: registrations, look-ups, suffix counters and unique resolutions,
// with runs of generated identifiers and very long ones that carry the
// registry across its move to disk and the growths of its disk table, and
// moves of the registry object itself. Every answer must be the map's.

#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/fuzz_target.hpp"
#include "registry/unit_id_registry.hpp"
#include "registry/unit_id_registry_view.hpp"
#include "registry/unit_id_resolution.hpp"

namespace zarno::fuzz {
namespace {

using registry::UnitIdRegistry;

#ifdef ZARNO_LIBFUZZER
// What is fuzzed is the disk phase, not the device: on a memory file system
// an input does not wait for the device to allocate and discard its files'
// blocks, which on a busy machine took several times its own CPU time. A
// TMPDIR set by the caller is kept.
[[maybe_unused]] const bool temporary_files_in_memory = [] {
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 0);
    return true;
}();
#endif

// Small memory bounds and a 1 KiB disk table budget, so that an input
// reaches the disk phase within a few hundred identifiers and its batches
// and presence filter work at their tightest; the registry's own tests
// cover the real bounds and further growths. Either bound can start the
// move: 257 short identifiers, or one identifier of about the byte bound.
// Enough generated identifiers follow to grow the disk table once (its
// 1,024 slots take 716 entries). Inputs of even length get a 24 KiB budget
// instead: batches of 128, and a few dozen entries that searches found
// kept in memory with their counters, through the growth.
constexpr std::uint64_t kEntryLimit = 256;
constexpr std::uint64_t kByteLimit = 4096;
constexpr std::uint64_t kCacheBudget = 1024;
constexpr std::uint64_t kKeepingCacheBudget = 24 << 10;
constexpr std::uint64_t kGeneratedBudget = 800;
constexpr int kLongIdBudget = 1;

constexpr std::uint64_t kSuffixLimit = static_cast<std::uint64_t>(INT64_MAX);

class Model {
public:
    // The registration the registry must report, applied to the model.
    registry::Registration registration(const std::string& id, std::uint64_t value) {
        auto [it, inserted] = entries_.try_emplace(id, value);
        if (inserted) {
            order_.push_back(id);
            // The registration that passes either bound of the memory table
            // moves the registry to disk, once and for good.
            if (!on_disk_ && (entries_.size() > kEntryLimit || memory_bytes_ + id.size() > kByteLimit))
                on_disk_ = true;
            if (!on_disk_) memory_bytes_ += id.size();
        }
        return {inserted, it->second};
    }

    std::optional<std::uint64_t> lookup(const std::string& id) const {
        auto it = entries_.find(id);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }

    // The suffix the registry must hand out, nothing when it must refuse.
    std::optional<std::uint64_t> next_suffix(const std::string& id) {
        auto it = entries_.find(id);
        if (it == entries_.end() || it->second >= kSuffixLimit) return std::nullopt;
        return it->second++;
    }

    // An identifier seen before, for scripts that come back to one.
    const std::string& known(std::uint64_t choice) const { return order_[choice % order_.size()]; }
    bool empty() const { return order_.empty(); }
    std::size_t size() const { return entries_.size(); }
    bool on_disk() const { return on_disk_; }
    std::uint64_t memory_bytes() const { return on_disk_ ? 0 : memory_bytes_; }

private:
    std::unordered_map<std::string, std::uint64_t> entries_;
    std::vector<std::string> order_;  // identifiers in order of registration
    std::uint64_t memory_bytes_ = 0;  // identifier bytes while in memory
    bool on_disk_ = false;
};

// The registry's view must match the model's size and mode.
void check_shape(const UnitIdRegistry& registry, const Model& model) {
    const auto view = registry::inspect_unit_id_registry(registry);
    FUZZ_CHECK(!view.unavailable && !view.disk_unavailable);
    FUZZ_CHECK(view.on_disk == model.on_disk());
    if (view.on_disk) {
        FUZZ_CHECK(view.memory_entries == 0);
        FUZZ_CHECK(view.disk_entries == model.size());
        FUZZ_CHECK((view.disk_capacity & (view.disk_capacity - 1)) == 0);
        FUZZ_CHECK(view.disk_entries * 10 <= view.disk_capacity * 7);
    } else {
        FUZZ_CHECK(view.memory_entries == model.size());
        FUZZ_CHECK(view.memory_bytes == model.memory_bytes());
    }
}

std::string choose_id(FuzzInput& input, const Model& model) {
    if (!model.empty() && input.flag()) return model.known(input.number(0xffff));
    return std::string(input.text(24));
}

std::uint64_t choose_value(FuzzInput& input) {
    switch (input.number(3)) {
        case 0: return 2;
        case 1: return input.number(255);
        case 2: return kSuffixLimit - input.number(2);
        default: return input.number(UINT64_MAX);
    }
}

std::unique_ptr<UnitIdRegistry> small_registry(std::uint64_t cache_budget) {
    auto registry = std::make_unique<UnitIdRegistry>();
    registry::set_unit_id_registry_memory_limits(*registry, kEntryLimit, kByteLimit);
    registry::set_unit_id_registry_cache_budget(*registry, cache_budget);
    return registry;
}

void register_and_check(UnitIdRegistry& registry, Model& model, const std::string& id, std::uint64_t value) {
    const auto got = registry::register_unit_id(registry, id, value);
    FUZZ_CHECK(got.has_value());
    FUZZ_CHECK(*got == model.registration(id, value));
}

}  // namespace

ZARNO_FUZZ_TARGET(unit_id_registry) {
    FuzzInput input(bytes);
    const std::uint64_t cache_budget = bytes.size() % 2 != 0 ? kCacheBudget : kKeepingCacheBudget;
    auto registry = small_registry(cache_budget);
    Model model;
    std::uint64_t generated = 0;
    int long_ids = 0;

    while (!input.empty()) {
        switch (input.number(7)) {
            case 0: {  // register one identifier
                const std::string id = choose_id(input, model);
                register_and_check(*registry, model, id, choose_value(input));
                break;
            }
            case 1: {  // look one up
                const std::string id = choose_id(input, model);
                const auto got = registry::lookup_unit_id(*registry, id);
                FUZZ_CHECK(got.has_value());
                FUZZ_CHECK(*got == model.lookup(id));
                break;
            }
            case 2: {  // take its next suffix
                const std::string id = choose_id(input, model);
                const auto expected = model.next_suffix(id);
                const auto got = registry::next_unit_id_suffix(*registry, id);
                FUZZ_CHECK(got.has_value() == expected.has_value());
                if (got) FUZZ_CHECK(*got == *expected);
                else FUZZ_CHECK(got.error().message == (model.lookup(id) ? registry::kSuffixOverflow
                                                                           : registry::kNotRegistered));
                break;
            }
            case 3: {  // resolve a preferred identifier to a unique one
                const std::string preferred = choose_id(input, model);
                if (model.lookup(preferred).value_or(0) >= kSuffixLimit) break;  // would count forever
                const bool was_taken = model.lookup(preferred).has_value();
                const auto got = registry::resolve_unique_id(*registry, preferred);
                FUZZ_CHECK(got.has_value());
                // The answer is new, registered with 2, and is the preferred
                // identifier itself exactly when that was free; the model
                // follows the same suffix counter to stay in step.
                FUZZ_CHECK((*got == preferred) == !was_taken);
                if (was_taken) {
                    std::string candidate;
                    do {
                        const auto suffix = model.next_suffix(preferred);
                        FUZZ_CHECK(suffix.has_value());
                        candidate = preferred + "#" + std::to_string(*suffix);
                    } while (model.lookup(candidate));
                    FUZZ_CHECK(*got == candidate);
                }
                FUZZ_CHECK(model.registration(*got, 2) == (registry::Registration{true, 2}));
                break;
            }
            case 4: {  // a run of generated identifiers
                const std::string prefix(input.text(8));
                const std::uint64_t count = 1 + input.number(1023);
                for (std::uint64_t i = 0; i < count && generated < kGeneratedBudget; ++i, ++generated)
                    register_and_check(*registry, model, prefix + std::to_string(i), i);
                break;
            }
            case 5: {  // an identifier near the size of the memory table's byte bound
                if (long_ids >= kLongIdBudget) break;
                ++long_ids;
                const std::uint64_t length = kByteLimit - 2 + input.number(4);
                const std::string id(length, static_cast<char>(input.byte()));
                register_and_check(*registry, model, id, choose_value(input));
                break;
            }
            case 6: {  // move the registry object, constructing or assigning
                if (input.flag()) {
                    registry = std::make_unique<UnitIdRegistry>(std::move(*registry));
                } else {
                    auto other = small_registry(cache_budget);
                    *other = std::move(*registry);
                    registry = std::move(other);
                }
                break;
            }
            default:
                check_shape(*registry, model);
                break;
        }
    }
    check_shape(*registry, model);
}

}  // namespace zarno::fuzz
