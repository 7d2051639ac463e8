/*
 * Turns the identifiers read from TMX and XLIFF units into ones not yet in the registry, by trying
 * to insert a text and falling back to a longer one when it is taken. The TMX and XLIFF entry
 * points choose the preferred text, and the claim either takes it or yields a suffix from which a
 * shared loop tries numbered candidates. All state between calls sits in the registry and the
 * caller's counter, so the order of calls decides which unit keeps the plain form.
 */
#include "registry/unit_id_resolution.hpp"

#include <utility>

namespace zarno::registry {

namespace {

// The first numbered candidate of a taken identifier that is free, from the
// suffix its claim handed out.
io::Result<std::string> resolve_taken_id(UnitIdRegistry& registry, std::string_view preferred,
                                         std::uint64_t suffix) {
    std::string candidate;
    for (;;) {
        // Rebuilt from preferred on every pass, since appending to the last candidate would give
        // a#2#3 instead of a#3.
        candidate.assign(preferred);
        candidate += '#';
        candidate += std::to_string(suffix);
        // Registering is both the test and the reservation. If the input itself held a#2, this
        // insert fails and the loop asks for another suffix of a, not of a#2.
        auto taken = register_unit_id(registry, candidate, 2);
        if (!taken) return std::unexpected(taken.error());
        if (taken->inserted) return candidate;
        auto next = next_unit_id_suffix(registry, preferred);
        if (!next) return std::unexpected(next.error());
        suffix = *next;
    }
}

}  // namespace

io::Result<std::string> resolve_unique_id(UnitIdRegistry& registry, std::string_view preferred) {
    auto first = claim_unit_id(registry, preferred, 2);
    if (!first) return std::unexpected(first.error());
    if (first->inserted) return std::string(preferred);
    return resolve_taken_id(registry, preferred, first->suffix);
}

io::Result<std::string> resolve_owned_unique_id(UnitIdRegistry& registry, std::string&& preferred) {
    auto first = claim_unit_id(registry, preferred, 2);
    if (!first) return std::unexpected(first.error());
    // Moved from only on this path; the taken path below still reads preferred.
    if (first->inserted) return std::move(preferred);
    return resolve_taken_id(registry, preferred, first->suffix);
}

io::Result<std::string> resolve_tmx_id(UnitIdRegistry& registry, std::uint64_t& counter, std::string_view raw) {
    if (!raw.empty()) return resolve_unique_id(registry, raw);
    std::string generated = "auto_" + std::to_string(counter);
    ++counter;
    // Generated names can collide too: with counter 0 and auto_0 already registered, the result is
    // a numbered form such as auto_0#2.
    return resolve_unique_id(registry, generated);
}

std::string xliff_id_candidate(std::string_view raw, std::string_view parent, std::uint64_t resource, bool v2) {
    if (v2 && !raw.empty() && !parent.empty()) {
        std::string joined;
        joined.reserve(parent.size() + 1 + raw.size());
        joined.append(parent).append(":").append(raw);
        return joined;
    }
    if (!raw.empty()) return std::string(raw);
    if (v2 && !parent.empty()) return std::string(parent);
    return std::to_string(resource);
}

io::Result<std::string> resolve_xliff_id(UnitIdRegistry& registry, std::string_view candidate,
                                         std::uint64_t resource) {
    auto qualified = [&] {
        std::string text = std::to_string(resource);
        text += ':';
        text.append(candidate);
        return text;
    };
    // Files joined into one number their units alike, so after a taken
    // candidate the next is likely taken too: its qualified form's first
    // reads then start while the candidate is searched.
    std::string taken_form;
    // The flag left by the previous call is only a hint: it decides whether the prefetch happens,
    // not which identifier comes out.
    if (registry.xliff_candidate_taken_) {
        taken_form = qualified();
        prefetch_unit_id(registry, taken_form);
    }
    auto first = register_unit_id(registry, candidate, 2);
    if (!first) return std::unexpected(first.error());
    registry.xliff_candidate_taken_ = !first->inserted;
    if (first->inserted) return std::string(candidate);
    // Empty means not built yet, as a built form has at least a digit and the colon, such as 3:a
    // for resource 3.
    if (taken_form.empty()) taken_form = qualified();
    return resolve_owned_unique_id(registry, std::move(taken_form));
}

}  // namespace zarno::registry
