#pragma once
// The per-locale targets of an XLIFF document while it is materialised.
// Merging, once the document names two or more target locales: a copy of an
// earlier unit (same resource, unit and segment identifiers, same source)
// that carries other locales (by the locale rule: another spelling of one
// is that one) adds its targets and extensions to the earlier Data instead
// of becoming one of its own. Folding, when the document names
// exactly one target locale: a Data with a single per-locale target takes it
// into its own fields. Both work on the host objects the call built, with
// the lock held; TMX documents use neither.

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/sip_hash.hpp"
#include "hash/text_key_map.hpp"
#include "interchange/keyed_unit.hpp"
#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/lazy_exception.hpp"
#include "lib/py_ref.hpp"

namespace tarvex {

// The identifiers registered under one merge key, in registration order,
// and where the next copy's search may begin. Candidates' targets only grow
// during a call, so a candidate that holds one of a copy's locales never
// fits a later copy with those locales again, and a candidate that holds
// targets never stops holding them: each search resumes where the last one
// of its kind stopped instead of walking the whole list again.
struct MergeCandidates {
    enum class Fill : std::uint8_t { Unknown, Empty, Filled };
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    struct Candidate {
        Ref id;                     // its key in the data dict
        Fill fill = Fill::Unknown;  // what is known of its targets
        std::uint64_t number = 0;   // its number among all keys' candidates
    };

    std::uint64_t serial = 0;  // tells this key's cursors from other keys'
    std::vector<Candidate> list;
    // The cursor of the first set of locales met, kept here: most keys see
    // one (the index holds the others).
    std::string first_locales;
    std::size_t first_cursor = 0;
    bool has_first_cursor = false;
    std::size_t scanned = 0;   // leading candidates a copy without targets has looked at
    std::size_t first_filled = kNone;  // least candidate known to hold targets
};

struct TargetMergeIndex {
    // Merge key (resource, composite identifier, source) to its candidates.
    zarno::hash::TextKeyMap<std::string, MergeCandidates> keys;
    // Key serial and set of locales to the first candidate that may still
    // fit a copy with exactly those locales (past a key's first set).
    zarno::hash::TextKeyMap<std::string, std::size_t> cursors;
    // The locales each candidate holds targets in, by candidate number and
    // locale_key: spellings of one locale ("sr@latin", "sr-Latn") are one,
    // so that no Data holds two translations of one locale.
    zarno::hash::TextKeySet<std::string> held;
    std::uint64_t candidates = 0;  // numbers handed out
    bool active = false;

    // A key holds a keyed digest of the resource, not its text: the units
    // of a file share one resource, however long. The one met last is
    // digested once for the units that follow it.
    using Digest = zarno::SharedTextDigest::Digest;
    zarno::SharedTextDigest resources{zarno::hash::take_table_hash_keys()};
    Ref last_host_resource;  // the str of a Data's extensions, digested last
    Digest last_host_digest{};
};

// Registers the eligible Data already in `data` and activates the index.
PyResult<void> build_target_merge_index(TargetMergeIndex& index, PyObject* data);

// Offers a projected unit, to be stored under `unit_id`. True: it went into
// an earlier copy (its data is consumed) and must not be stored. False: the
// caller stores it; when eligible, it is registered already.
PyResult<bool> merge_unit_targets(TargetMergeIndex& index, PyObject* data, HostClasses& table, SharedStrs& strs,
                                  const Ref& unit_id, zarno::interchange::SharedKeyedUnit& unit);

// Moves the lone target of each Data that has exactly one into its fields.
PyResult<void> fold_single_targets(PyObject* data);

// For a requested target locale: each Data without a target of its own
// takes the target that answers the request (TranslationChoice) into its
// fields; the targets keep every locale, that one included, unless it was
// the only target and of the requested locale itself, or of none stated
// (as folding leaves it): a translation of another spelling keeps its own
// label there.
PyResult<void> take_requested_targets(PyObject* data, std::string_view requested);

}  // namespace tarvex
