/*
 * Keeps several copies of one translation unit from becoming several Data objects, and afterwards
 * moves per-locale targets into a Data's own fields. build_target_merge_index enters the Data
 * already present into a TargetMergeIndex; merge_unit_targets then looks up each new unit's merge
 * key there, asks one of two searches for a candidate that fits, and either updates that
 * candidate's Python dicts or registers the unit as a new candidate. The searches rely on the
 * index agreeing with the data dict, so a unit answered with false must be stored under the
 * identifier passed in. fold_single_targets and take_requested_targets need no index: they walk
 * the finished dict and share take_target.
 */
#include "materialize/target_merge.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "lib/bridge/host_reading.hpp"
#include "lib/call_frame.hpp"
#include "lib/internal_fault.hpp"
#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"

namespace tarvex {
namespace {

using Fill = MergeCandidates::Fill;

// Shared by every attribute read and write below. attr_tags serves both a Data and a target entry,
// since each carries a tags attribute.
AttrName attr_target("target");
AttrName attr_targets("targets");
AttrName attr_extensions("extensions");
AttrName attr_source("source");
AttrName attr_status("status");
AttrName attr_tags("tags");
AttrName attr_text("text");
AttrName attr_tag_map("tag_map");
AttrName attr_parts("parts");
AttrName attr_target_tag_map("target_tag_map");
AttrName attr_target_parts("target_parts");
// Keys of the extensions dicts, interned like attribute names.
AttrName key_unit_id("unit_id");
AttrName key_resource("resource");
AttrName key_segment_id("segment_id");

// Appends the eight bytes of the number itself, in memory order, not a text of that size. It
// serves lengths, serials and candidate numbers alike. The strings built with it are only looked
// up in this process's tables, so byte order does not matter. The fixed width is what lets
// fit_by_locales overwrite a number in place.
void append_sized(std::string& out, std::uint64_t size) {
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
}

using Digest = TargetMergeIndex::Digest;

// The resource's digest and the other texts in one string: the digest has
// a fixed size and the identifiers carry theirs, so no two different
// quadruples give the same string.
std::string merge_key(Digest resource, std::string_view unit_id, std::string_view segment_id,
                      std::string_view source) {
    std::string key;
    key.reserve(3 * sizeof(std::uint64_t) + unit_id.size() + 1 + segment_id.size() + source.size());
    const auto digest = zarno::hash::wide_digest_bytes(resource);
    key.append(digest.data(), digest.size());
    // The size covers the colon too: "u1" and "s2" give 5. The source comes last and needs no
    // size, being whatever remains.
    append_sized(key, unit_id.size() + 1 + segment_id.size());
    key.append(unit_id).append(1, ':').append(segment_id);
    key.append(source);
    return key;
}

// Finds or creates the entry, so a key met for the first time comes back with an empty candidate
// list. The reference points into index.keys; callers finish with it before they look up another
// key.
MergeCandidates& candidates_of(TargetMergeIndex& index, std::string key) {
    auto [found, inserted] = index.keys.try_emplace(std::move(key));
    // The size is taken after the insertion, so the first key gets serial 1 and the second 2.
    // Serials stay distinct as long as no key is removed from the index.
    if (inserted) found->second.serial = index.keys.size();
    return found->second;
}

// Accepts dict subclasses as well. It has to come before PyDict_GET_SIZE and PyDict_Next, which
// expect a dict and do not raise a type error of their own.
PyResult<void> require_dict(PyObject* object) {
    if (PyDict_Check(object)) return {};
    return std::unexpected(type_mismatch_error(object, "dict"));
}

// object.name, which must be a dict.
PyResult<Ref> dict_attr(PyObject* object, AttrName& name) {
    TRY_ASSIGN(Ref value, get_attr(object, name));
    TRY(require_dict(value.get()));
    return value;
}

// A str value of an extensions dict, held while its text is used; the empty
// text when the key is absent.
struct HeldText {
    Ref object;
    std::string_view text;
};

// A null from the lookup means either an absent key or a raised error, and only PyErr_Occurred
// tells them apart. An absent key is not a failure here: the result has no object and an empty
// text.
PyResult<HeldText> extension_text(PyObject* extensions, AttrName& key) {
    Ref value = Ref::borrow(PyDict_GetItemWithError(extensions, key.get()));
    if (!value) {
        if (PyErr_Occurred()) return fail_fetched();
        return HeldText{};
    }
    TRY_ASSIGN(std::string_view text, extract_str(value.get()));
    return HeldText{std::move(value), text};
}

// The first extension with the key: its value, and the shared text standing
// in its place when there is one; an empty value when absent.
struct ExtensionValue {
    std::string_view text;
    const zarno::SharedText* shared = nullptr;
};

// Pairs are searched in order and the first match wins, even if the key occurs again. The returned
// text and pointer refer to storage reached through the unit, so they must be used before the
// unit's data is moved away.
ExtensionValue extension_value(const zarno::interchange::SharedKeyedUnit& unit, std::string_view key) {
    const auto& pairs = unit.keyed.unit.extensions.pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].first != key) continue;
        for (const zarno::SharedTextPlace& place : unit.shared) {
            // A shared place belongs to a pair by its position in the list, not by its key. A
            // place whose text is null is passed over, and the pair's own string is used.
            if (place.field == zarno::SharedTextPlace::Field::Extension && place.index == i && place.text) {
                return {*place.text, &place.text};
            }
        }
        return {pairs[i].second};
    }
    return {};
}

std::string_view extension_text(const zarno::interchange::SharedKeyedUnit& unit, std::string_view key) {
    return extension_value(unit, key).text;
}

// An absent resource is digested as the empty text, just as in the overload for host strings.
// Units from the projection and Data from Python therefore meet under the same key.
Digest resource_digest(TargetMergeIndex& index, const zarno::interchange::SharedKeyedUnit& unit) {
    const ExtensionValue resource = extension_value(unit, "resource");
    return index.resources.of(resource.text, resource.shared);
}

Digest resource_digest(TargetMergeIndex& index, HeldText& resource) {
    if (!resource.object) return index.resources.of(resource.text, nullptr);
    // Compares object identity, not text. The index keeps its own reference to the last str, so
    // that address cannot be reused by a different object while it is remembered. An equal text in
    // another str object is merely digested again.
    if (index.last_host_resource.get() != resource.object.get()) {
        // The reference moves into the index, which leaves resource.object empty; resource.text
        // stays valid because the index now keeps the str alive.
        index.last_host_resource = std::move(resource.object);
        index.last_host_digest = index.resources.of(resource.text, nullptr);
    }
    return index.last_host_digest;
}

// The targets dict of the Data registered as candidate i.
PyResult<Ref> candidate_targets(PyObject* data, const MergeCandidates& candidates, std::size_t i, Ref* candidate) {
    // A registered identifier has to be in the data dict by the time a later copy arrives. Its
    // absence without a Python error means the caller broke that rule, so it is thrown as an
    // internal fault instead of being returned as an ordinary error.
    Ref item = Ref::borrow(PyDict_GetItemWithError(data, candidates.list[i].id.get()));
    if (!item) {
        if (PyErr_Occurred()) return fail_fetched();
        throw InternalFault("registered unit");
    }
    TRY_ASSIGN(Ref targets, dict_attr(item.get(), attr_targets));
    if (candidate != nullptr) *candidate = std::move(item);
    return targets;
}

// The candidate's number and a locale's key: an entry of `held`.
std::string held_key(std::uint64_t number, std::string_view locale) {
    std::string key;
    append_sized(key, number);
    key.append(zarno::locale_key(locale));
    return key;
}

// Called for new candidates and after each fit, so that the next copy with one of these locales is
// sent to another candidate. Repeated locales do no harm, since held is a set.
void hold_locales(TargetMergeIndex& index, std::uint64_t number, const std::vector<zarno::TargetEntry>& targets) {
    for (const zarno::TargetEntry& target : targets) index.held.insert(held_key(number, target.locale));
}

// The distinct locales of the targets (by locale_key) in byte order, each
// after its size.
std::string locale_set(const std::vector<zarno::TargetEntry>& targets) {
    std::string set;
    std::vector<std::string> keys;
    keys.reserve(targets.size());
    for (const zarno::TargetEntry& target : targets) keys.push_back(zarno::locale_key(target.locale));
    // Sorting and dropping repeats makes the string depend only on which locales occur: copies
    // listing "de, fr" and "fr, de" share one cursor.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::string& key : keys) {
        append_sized(set, key.size());
        set.append(key);
    }
    return set;
}

// The cursor of copies of one key with these targets' set of locales.
std::size_t& cursor_of(TargetMergeIndex& index, MergeCandidates& candidates,
                       const std::vector<zarno::TargetEntry>& targets) {
    std::string set = locale_set(targets);
    // The first set of locales seen for a key takes the cursor stored in the candidates themselves
    // and owns it from then on. Later sets that differ go to index.cursors.
    if (!candidates.has_first_cursor) {
        candidates.has_first_cursor = true;
        candidates.first_locales = std::move(set);
        return candidates.first_cursor;
    }
    if (set == candidates.first_locales) return candidates.first_cursor;
    std::string key;
    // The serial keeps equal locale sets of different merge keys apart, since index.cursors is one
    // table for all keys.
    append_sized(key, candidates.serial);
    key.append(set);
    return index.cursors.try_emplace(std::move(key), 0).first->second;
}

struct Fit {
    std::size_t index = MergeCandidates::kNone;  // kNone: no candidate fits
    Ref candidate;                               // the Data
    Ref targets;                                 // its targets dict
};

// A copy with targets fits the first candidate holding none of its locales.
PyResult<Fit> fit_by_locales(TargetMergeIndex& index, PyObject* data, MergeCandidates& candidates,
                             const std::vector<zarno::TargetEntry>& targets) {
    // The first copy of a key makes no cursor.
    if (candidates.list.empty()) return Fit{};
    // Built once per copy, with number 0 in the first eight bytes. The search below writes each
    // candidate's number over them, so trying a candidate neither allocates nor computes locale
    // keys again.
    std::vector<std::string> keys;  // held keys with the number left blank
    keys.reserve(targets.size());
    for (const zarno::TargetEntry& target : targets) keys.push_back(held_key(0, target.locale));
    // A reference, so that advancing it is remembered for the next copy with the same locales.
    // Nothing is inserted into the cursor table while it is in use.
    std::size_t& cursor = cursor_of(index, candidates, targets);
    // If candidate 0 holds "fr" and candidate 1 only "de", a copy with "fr" moves the cursor from
    // 0 to 1 and stops there. The merge then records "fr" for candidate 1, so the next such copy
    // steps past it. With no fit the cursor ends at the list's size, which is where the next
    // registered candidate will stand.
    for (; cursor < candidates.list.size(); ++cursor) {
        const std::uint64_t number = candidates.list[cursor].number;
        const bool fits = std::none_of(keys.begin(), keys.end(), [&](std::string& key) {
            std::memcpy(key.data(), &number, sizeof number);
            return index.held.contains(std::string_view(key));
        });
        if (fits) {
            Fit fit;
            TRY_ASSIGN(fit.targets, candidate_targets(data, candidates, cursor, &fit.candidate));
            fit.index = cursor;
            return fit;
        }
    }
    return Fit{};
}

// A copy without targets fits the first candidate that holds some.
PyResult<Fit> fit_by_filled(PyObject* data, MergeCandidates& candidates) {
    for (;;) {
        std::size_t i = MergeCandidates::kNone;
        // The shortcut holds only below scanned. With candidate 0 unknown and candidate 1 filled,
        // first_filled is 1 and scanned 0, so candidate 0 must still be looked at first. If it is
        // empty, the scan stops at 1 with scanned at 2, and the next copy takes 1 directly.
        if (candidates.first_filled < candidates.scanned) {
            i = candidates.first_filled;
        } else {
            for (; candidates.scanned < candidates.list.size(); ++candidates.scanned) {
                const std::size_t at = candidates.scanned;
                // Data registered by build_target_merge_index start out unknown; their targets
                // dict is measured only when a search gets this far.
                if (candidates.list[at].fill == Fill::Unknown) {
                    TRY_ASSIGN(Ref targets, candidate_targets(data, candidates, at, nullptr));
                    candidates.list[at].fill = PyDict_GET_SIZE(targets.get()) != 0 ? Fill::Filled : Fill::Empty;
                }
                if (candidates.list[at].fill == Fill::Filled) {
                    candidates.first_filled = std::min(candidates.first_filled, at);
                    i = at;
                    // The break skips the loop's own increment, so the candidate just examined is
                    // counted here.
                    ++candidates.scanned;
                    break;
                }
            }
        }
        if (i == MergeCandidates::kNone) return Fit{};
        Fit fit;
        TRY_ASSIGN(fit.targets, candidate_targets(data, candidates, i, &fit.candidate));
        // The recorded fill may be out of date, because the targets dict is a live Python object.
        // The size is checked again before the candidate is accepted.
        if (PyDict_GET_SIZE(fit.targets.get()) != 0) {
            fit.index = i;
            return fit;
        }
        // Emptied behind our back: look further.
        candidates.list[i].fill = Fill::Empty;
        // Without this reset the next pass would choose the same emptied candidate again and never
        // end. kNone is not below scanned, so the next pass goes on with the scan.
        if (candidates.first_filled == i) candidates.first_filled = MergeCandidates::kNone;
    }
}

PyResult<void> update_dict(PyObject* into, PyObject* from) {
    if (PyDict_Update(into, from) < 0) return fail_fetched();
    return {};
}

// Registers a candidate; its number is returned.
std::uint64_t register_candidate(TargetMergeIndex& index, MergeCandidates& candidates, const Ref& unit_id, Fill fill) {
    const std::size_t at = candidates.list.size();
    // Unlike the position in the list, this number is unique across all merge keys, which is why
    // the entries of held use it.
    const std::uint64_t number = index.candidates++;
    candidates.list.push_back({unit_id, fill, number});
    if (fill == Fill::Filled) candidates.first_filled = std::min(candidates.first_filled, at);
    return number;
}

}  // namespace

PyResult<void> build_target_merge_index(TargetMergeIndex& index, PyObject* data) {
    TRY(walk_dict(data, [&](PyObject* unit_id, PyObject* item) -> PyResult<void> {
        TRY_ASSIGN(Ref target, get_attr(item, attr_target));
        // A Data with a target of its own is not a candidate; neither is one whose unit_id is
        // absent or empty. merge_unit_targets applies the same two conditions to incoming units.
        if (target.get() != Py_None) return {};
        TRY_ASSIGN(Ref extensions, dict_attr(item, attr_extensions));
        TRY_ASSIGN(HeldText id, extension_text(extensions.get(), key_unit_id));
        if (id.text.empty()) return {};
        TRY_ASSIGN(HeldText resource, extension_text(extensions.get(), key_resource));
        TRY_ASSIGN(HeldText segment_id, extension_text(extensions.get(), key_segment_id));
        TRY_ASSIGN(Ref source_object, get_attr(item, attr_source));
        TRY_ASSIGN(std::string_view source, extract_str(source_object.get()));
        MergeCandidates& candidates =
            candidates_of(index, merge_key(resource_digest(index, resource), id.text, segment_id.text, source));
        const std::uint64_t number = register_candidate(index, candidates, Ref::borrow(unit_id), Fill::Unknown);
        TRY_ASSIGN(Ref targets, dict_attr(item, attr_targets));
        return walk_dict(targets.get(), [&](PyObject* locale, PyObject*) -> PyResult<void> {
            TRY_ASSIGN(std::string_view text, extract_str(locale));
            index.held.insert(held_key(number, text));
            return {};
        });
    }));
    // Reached only when the whole walk succeeded; an early error return leaves the flag as it was.
    index.active = true;
    return {};
}

PyResult<bool> merge_unit_targets(TargetMergeIndex& index, PyObject* data, HostClasses& table, SharedStrs& strs,
                                  const Ref& unit_id, zarno::interchange::SharedKeyedUnit& unit) {
    const std::string_view id = extension_text(unit, "unit_id");
    // Such a unit is left out of the index altogether, so later copies cannot merge into it.
    if (unit.keyed.unit.target || id.empty()) return false;
    MergeCandidates& candidates = candidates_of(
        index, merge_key(resource_digest(index, unit), id, extension_text(unit, "segment_id"), unit.keyed.unit.source));
    const bool has_targets = !unit.keyed.unit.targets.empty();
    Fit fit;
    // A copy with targets needs a candidate free of its locales, while one without targets brings
    // only extensions and looks for a candidate that already has some.
    if (has_targets) {
        TRY_ASSIGN(fit, fit_by_locales(index, data, candidates, unit.keyed.unit.targets));
    } else {
        TRY_ASSIGN(fit, fit_by_filled(data, candidates));
    }
    if (fit.index == MergeCandidates::kNone) {
        // The identifier recorded here is the one candidate_targets later looks up in data, so the
        // caller has to store the unit under exactly this unit_id.
        const std::uint64_t number = register_candidate(index, candidates, unit_id, has_targets ? Fill::Filled : Fill::Empty);
        hold_locales(index, number, unit.keyed.unit.targets);
        return false;
    }
    // Must precede the conversion below, which moves the unit's contents, targets included, out of
    // it.
    hold_locales(index, candidates.list[fit.index].number, unit.keyed.unit.targets);
    // The converted copy is temporary: only its targets and extensions are carried over, and the
    // rest is dropped with it on return.
    TRY_ASSIGN(Ref copy, unit_data_to_python(table, std::move(unit.keyed.unit), unit.shared, strs));
    TRY_ASSIGN(Ref copy_targets, dict_attr(copy.get(), attr_targets));
    TRY(update_dict(fit.targets.get(), copy_targets.get()));
    TRY_ASSIGN(Ref extensions, dict_attr(fit.candidate.get(), attr_extensions));
    TRY_ASSIGN(Ref copy_extensions, dict_attr(copy.get(), attr_extensions));
    // Where both have an extension key, the later copy's value replaces the earlier one. The
    // targets update above meets no locale already recorded for this candidate, because the fit
    // excluded them.
    TRY(update_dict(extensions.get(), copy_extensions.get()));
    // The candidate may have been marked empty, or still be unknown, before it received these
    // targets. Recording it as filled lets a later copy without targets find it, even when the
    // scan has already passed it.
    if (has_targets) {
        candidates.list[fit.index].fill = Fill::Filled;
        candidates.first_filled = std::min(candidates.first_filled, fit.index);
    }
    return true;
}

namespace {

// The target's text, status and tags into the unit's fields; with
// `only`, its targets dict becomes empty.
PyResult<void> take_target(PyObject* item, PyObject* target, bool only) {
    TRY_ASSIGN(Ref text, get_attr(target, attr_text));
    if (PyObject_SetAttr(item, attr_target.get(), text.get()) < 0) return fail_fetched();
    TRY_ASSIGN(Ref status, get_attr(target, attr_status));
    if (PyObject_SetAttr(item, attr_status.get(), status.get()) < 0) return fail_fetched();
    TRY_ASSIGN(Ref unit_tags, get_attr(item, attr_tags));
    TRY_ASSIGN(Ref target_tags, get_attr(target, attr_tags));
    // Tag data is copied only when both sides have tags; otherwise the unit's tags object, if
    // there is one, stays as it is.
    if (unit_tags.get() != Py_None && target_tags.get() != Py_None) {
        TRY_ASSIGN(Ref tag_map, get_attr(target_tags.get(), attr_tag_map));
        if (PyObject_SetAttr(unit_tags.get(), attr_target_tag_map.get(), tag_map.get()) < 0) return fail_fetched();
        TRY_ASSIGN(Ref parts, get_attr(target_tags.get(), attr_parts));
        if (PyObject_SetAttr(unit_tags.get(), attr_target_parts.get(), parts.get()) < 0) return fail_fetched();
    }
    if (!only) return {};
    // A new dict is put in place instead of clearing the old one, so other holders of the old
    // dict, such as the callers here, still see its entry.
    Ref empty = Ref::checked(PyDict_New());
    if (PyObject_SetAttr(item, attr_targets.get(), empty.get()) < 0) return fail_fetched();
    return {};
}

}  // namespace

PyResult<void> fold_single_targets(PyObject* data) {
    return walk_dict(data, [&](PyObject*, PyObject* item) -> PyResult<void> {
        TRY_ASSIGN(Ref targets, dict_attr(item, attr_targets));
        // Data with no targets or with several are left untouched.
        if (PyDict_GET_SIZE(targets.get()) != 1) return {};
        Py_ssize_t position = 0;
        PyObject* only = nullptr;
        if (!PyDict_Next(targets.get(), &position, nullptr, &only)) throw InternalFault("one target");
        // Keeps the entry alive through the attribute writes in take_target, which can run Python
        // code and replace the dict it came from.
        Ref target = Ref::borrow(only);
        return take_target(item, target.get(), true);
    });
}

PyResult<void> take_requested_targets(PyObject* data, std::string_view requested) {
    return walk_dict(data, [&](PyObject*, PyObject* item) -> PyResult<void> {
        TRY_ASSIGN(Ref own, get_attr(item, attr_target));
        if (own.get() != Py_None) return {};
        TRY_ASSIGN(Ref targets, dict_attr(item, attr_targets));
        zarno::TranslationChoice choice(requested);
        std::vector<Ref> entries;  // held while the choice is made
        std::vector<std::string_view> locales;  // theirs, held by the dict's keys
        TRY(walk_dict(targets.get(), [&](PyObject* locale, PyObject* entry) -> PyResult<void> {
            TRY_ASSIGN(std::string_view text, extract_str(locale));
            // The size before the push is the position the entry is about to get, so the number
            // handed to the choice indexes both entries and locales: the first offer is 0, the
            // second 1.
            choice.offer(text, entries.size());
            entries.push_back(Ref::borrow(entry));
            locales.push_back(text);
            return {};
        }));
        const auto chosen = choice.chosen();
        // When no target answers the request, the Data keeps its empty target field and all its
        // per-locale targets.
        if (!chosen) return {};
        const auto at = static_cast<std::size_t>(*chosen);
        // Folded away only where it is of the request's own locale (or of
        // none stated): a translation of another spelling ("fi" for
        // "fi-FI") keeps its own label.
        const bool only =
            entries.size() == 1 && zarno::match_locale(locales[at], requested) == zarno::LocaleMatch::Exact;
        return take_target(item, entries[at].get(), only);
    });
}

}  // namespace tarvex
