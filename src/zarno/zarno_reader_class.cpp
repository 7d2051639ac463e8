// ZarnoReader: the native document read in batches of host Data objects.
// Reading and decoding run with the interpreter lock released; only the
// building of host objects holds it. A reading error met after some units
// of a batch were read is held back, so that those units still arrive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/text_key_map.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "model/unit_model.hpp"
#include "parser/document_reader.hpp"
#include "zarno/document_reader_bridge.hpp"

namespace tarvex {
namespace {

using zarno::KeyedUnit;
using zarno::UnitData;
using zarno::parser::DocumentParseError;
using zarno::parser::DocumentReader;

// Bounds only the first reservation: a batch_size of 1,000,000 reserves room for 256 units, and
// the vector grows if more are really read.
constexpr std::size_t kInitialBatchRoom = 256;

// Three situations matter: reader set and pending empty means open; both set means an error is
// waiting for the next read; reader empty means closed. The header is a separate copy, so it
// outlives the reader.
struct ReaderState {
    zarno::DocumentHeader header;
    std::optional<DocumentReader> reader;    // absent once closed
    std::optional<DocumentParseError> pending;  // held back from the last batch
};

using Self = Instance<ReaderState>;

// ---- folding one locale's target into the unit ------------------------------

// Replace-or-append, pair by pair, so later pairs of the source see earlier
// ones already merged. Long lists find their keys in a keyed table of first
// positions rather than by a walk of the destination per pair.
void merge_extensions(zarno::ExtensionList& destination, zarno::ExtensionList source) {
    // Limit on the product of both lengths, which approximates the key comparisons of the plain
    // walk. Eight existing pairs and eight new ones give 64 and are walked; eight and nine give 72
    // and use the table.
    constexpr std::size_t kFewComparisons = 64;
    auto& pairs = destination.pairs;
    if (pairs.size() * source.size() <= kFewComparisons) {
        for (auto& [key, value] : source.pairs) destination.set(key, std::move(value));
        return;
    }
    // Room for every pair up front, so the keys seen in place stay valid.
    pairs.reserve(pairs.size() + source.size());
    // The table's keys are views into the strings of the pairs themselves. Short strings are
    // commonly stored inside the string object, so moving the vector's elements would invalidate
    // the views.
    zarno::hash::TextKeyMap<std::string_view, std::size_t> first;
    first.reserve(pairs.size() + source.size());
    // try_emplace keeps the first position of a repeated key, so a later pair replaces that one.
    // Merging a=9 into a=1, b=2, a=3 gives a=9, b=2, a=3.
    for (std::size_t i = 0; i < pairs.size(); ++i) first.try_emplace(pairs[i].first, i);
    for (auto& [key, value] : source.pairs) {
        // The size before appending is the index the pair will get if its key is new: with three
        // pairs present, a new key is recorded at 3, and a repeat of it later in the source finds
        // that entry.
        const auto [at, added] = first.try_emplace(key, pairs.size());
        // The key is copied and not moved, because the entry just added to the table views the
        // source's string; emptying that string would spoil later lookups. The value is in no
        // table and can be moved.
        if (added) pairs.emplace_back(key, std::move(value));
        else pairs[at->second].second = std::move(value);
    }
}

// Changes only the target side of the unit's tags. A unit without tags stays without them when
// there is no set, so no empty tags object appears; a unit with tags has its target map and parts
// overwritten, or cleared when no set is given.
void replace_target_tag_set(UnitData& unit, std::optional<zarno::TargetTagSet> set) {
    if (!unit.tags) {
        if (!set) return;
        unit.tags.emplace();
        unit.tags->target_tag_map = std::move(set->tag_map);
        unit.tags->target_parts = std::move(set->parts);
        return;
    }
    if (set) {
        unit.tags->target_tag_map = std::move(set->tag_map);
        unit.tags->target_parts = std::move(set->parts);
    } else {
        unit.tags->target_tag_map.clear();
        unit.tags->target_parts.clear();
    }
}

// An absent source leaves the destination as it is, so a locale's entry can override a value of
// the unit but cannot erase it.
template <class T>
void take_if_present(std::optional<T>& destination, std::optional<T>& source) {
    if (source) destination = std::move(source);
}

// Text and target tags are replaced whatever the entry holds. Status, plural, the meta values and
// comments change only when the entry supplies them, and both extension lists are merged key by
// key, so the unit's own values serve as defaults.
void fold_target_entry(UnitData& unit, zarno::TargetEntry entry) {
    unit.target = std::move(entry.text);
    // Unknown is treated as no status given, which keeps the status the unit already had.
    if (entry.status != zarno::UnitStatus::Unknown) unit.status = entry.status;
    take_if_present(unit.plural, entry.plural);
    zarno::UnitMeta& meta = unit.meta;
    take_if_present(meta.usage_count, entry.meta.usage_count);
    take_if_present(meta.max_length, entry.meta.max_length);
    take_if_present(meta.min_length, entry.meta.min_length);
    take_if_present(meta.last_used, entry.meta.last_used);
    take_if_present(meta.first_used, entry.meta.first_used);
    take_if_present(meta.created, entry.meta.created);
    take_if_present(meta.updated, entry.meta.updated);
    merge_extensions(meta.extensions, std::move(entry.meta.extensions));
    if (!entry.comments.empty()) unit.comments = std::move(entry.comments);
    merge_extensions(unit.extensions, std::move(entry.extensions));
    // Passed on even when absent, so that tags belonging to the replaced text do not remain beside
    // the new one.
    replace_target_tag_set(unit, std::move(entry.tags));
}

// The locales are views of the call's argument text, so a choice must not be kept beyond the read
// call it was built for.
struct TargetChoice {
    std::string_view locale;
    std::optional<std::string_view> legacy_locale;
    bool include_missing = true;
};

// The unit as read_target_batch hands it out, or nothing when it is skipped.
bool select_target(UnitData& unit, const TargetChoice& choice) {
    // Taking the list out first leaves the unit with no targets on every path, and lets an entry
    // be moved into the unit without changing a list the unit still owns.
    std::vector<zarno::TargetEntry> targets = std::exchange(unit.targets, {});
    for (zarno::TargetEntry& entry : targets) {
        // The first entry for the locale wins; any later one with the same locale is dropped along
        // with the other languages.
        if (entry.locale == choice.locale) {
            fold_target_entry(unit, std::move(entry));
            return true;
        }
    }
    // Without an entry, the unit's own target counts only if legacy_locale names the requested
    // locale. For locale "de", a target is kept as it stands with legacy_locale "de", but removed
    // below with "fr" or None, since an empty optional never equals a value.
    if (choice.legacy_locale == choice.locale && unit.target) return true;
    unit.target.reset();
    replace_target_tag_set(unit, std::nullopt);
    return choice.include_missing;
}

// ---- the batch loop -----------------------------------------------------------

struct Batch {
    // Units and an error can both be present: the units are those read before the error occurred.
    std::vector<KeyedUnit> units;
    std::optional<DocumentParseError> error;
};

// Reads up to batch_size units, ending early once the estimate reaches the
// memory limit (the unit that reaches it stays). No Python object touched.
Batch read_units(DocumentReader& reader, std::uint64_t batch_size, const TargetChoice* choice) {
    Batch batch;
    batch.units.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, kInitialBatchRoom)));
    std::uint64_t estimate = 0;
    // Both limits are tested before a read, so a single unit larger than the memory limit is still
    // delivered and the caller always moves forward through the document.
    while (batch.units.size() < batch_size && estimate < zarno::kBatchMemoryLimit) {
        auto next = zarno::parser::read_next_unit(reader);
        if (!next) {
            batch.error = std::move(next.error());
            break;
        }
        // A successful result without a unit marks the end of the document, which ends the batch
        // without an error.
        if (!next->has_value()) break;
        KeyedUnit& keyed = **next;
        // Skipped units count toward neither limit, so one call may read through a long stretch of
        // the document. With a batch_size above zero, an empty batch without an error therefore
        // means the end was reached, not that nothing matched nearby.
        if (choice != nullptr && !select_target(keyed.unit, *choice)) continue;
        // Measured before the unit is moved away. The saturating sum stays at its maximum on
        // overflow; a wrapped sum would look small and let the loop run past the limit.
        estimate = zarno::saturating_add(estimate, zarno::keyed_unit_batch_size(keyed));
        batch.units.push_back(std::move(keyed));
    }
    return batch;
}

// Prelude steps after the arguments: a held-back error closes the reader
// and is raised; a closed reader is an error.
PyResult<void> check_readable(ReaderState& state) {
    // Tested before the reader, which is still present while an error waits. The error is moved
    // out and both members are reset, so it is raised exactly once and later reads report a closed
    // reader.
    if (state.pending) {
        DocumentParseError error = std::move(*state.pending);
        state.pending.reset();
        state.reader.reset();
        return std::unexpected(reader_error_to_python(error));
    }
    if (!state.reader) return fail(PyExc_RuntimeError, "Zarno reader is closed");
    return {};
}

// Needs check_readable to have succeeded, because the reader is dereferenced without a test. The
// units are read unlocked and turned into host objects only after the lock is held again.
PyResult<Ref> read(ReaderState& state, std::uint64_t batch_size, const TargetChoice* choice) {
    Batch batch = run_unlocked([&] {
        Batch read = read_units(*state.reader, batch_size, choice);
        // An error with nothing read is raised now, and the reader goes.
        if (read.error && read.units.empty()) state.reader.reset();
        return read;
    });
    if (batch.error) {
        if (batch.units.empty()) return std::unexpected(reader_error_to_python(*batch.error));
        // The reader stays in place here. If unit 41 fails in a batch of 100, this call returns 40
        // units, the next one raises the error and closes the reader, and the one after that
        // raises RuntimeError.
        state.pending = std::move(batch.error);
    }
    return keyed_units_to_python(std::move(batch.units));
}

// ---- entries ------------------------------------------------------------------

constexpr CallSignature kNew = make_signature("ZarnoReader", "__new__", {"path"}, 1);
// The trailing 0 is the number of required arguments, so read_batch() may be called with none.
constexpr CallSignature kReadBatch = make_signature("ZarnoReader", "read_batch", {"batch_size"}, 0);
constexpr CallSignature kReadTargetBatch = make_signature(
    "ZarnoReader", "read_target_batch", {"locale", "legacy_locale", "include_missing", "batch_size"}, 1);

// The path is converted to an owned string under the lock, because the file is then opened without
// it. A failure to open returns before any instance exists.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kNew, args, kwargs));
        TRY_ASSIGN(std::string path, convert_argument(bound, 0, extract_string));
        auto opened = run_unlocked([&] { return zarno::parser::open_document_reader(path); });
        if (!opened) return std::unexpected(reader_error_to_python(opened.error()));
        ReaderState state;
        // The header has to be copied before the reader is moved out of opened on the next line;
        // the copy is what the getters read, also after the reader is closed.
        state.header = opened->header;
        state.reader = std::move(*opened);
        return new_instance(type, std::move(state));
    });
}

PyObject* read_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<ReaderState, kReadBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, ReaderState& state) -> PyResult<Ref> {
            // Converted before check_readable, so a bad batch_size raises its own error and leaves
            // a held-back reading error waiting for the next valid call.
            TRY_ASSIGN(std::uint64_t batch_size, batch_size_argument(bound, 0));
            TRY(check_readable(state));
            return read(state, batch_size, nullptr);
        });
}

PyObject* read_target_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<ReaderState, kReadTargetBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, ReaderState& state) -> PyResult<Ref> {
            TargetChoice choice;
            TRY_ASSIGN(choice.locale, convert_argument(bound, 0, extract_str));
            TRY_ASSIGN(auto legacy, convert_optional_argument(bound, 1, extract_str));
            choice.legacy_locale = legacy;
            TRY_ASSIGN(choice.include_missing, convert_argument_or(bound, 2, extract_bool, true));
            // Every argument is converted before check_readable here too, since that call uses up
            // a held-back error.
            TRY_ASSIGN(std::uint64_t batch_size, batch_size_argument(bound, 3));
            TRY(check_readable(state));
            return read(state, batch_size, &choice);
        });
}

// May be called repeatedly. A held-back error is dropped along with the reader, so after closing,
// a read reports only that the reader is closed; the header remains readable.
PyObject* close(PyObject* self, PyObject*) noexcept {
    return method_entry<ReaderState>(self, [](ReaderState& state) -> PyResult<Ref> {
        state.reader.reset();
        state.pending.reset();
        return none();
    });
}

// ---- getters --------------------------------------------------------------------

// Keys and values that recur across documents of other origins are shared.
constexpr std::string_view kInternedKeys[] = {"unit_id", "resource", "json_path", "segment_id", "input_format"};
constexpr std::string_view kInternedFormats[] = {"csv", "tmx", "xliff", "json_i18n"};

// The array length is deduced from the argument, so one function serves both lists; they are short
// enough for a plain scan.
template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view text) {
    for (std::string_view name : names) {
        if (name == text) return true;
    }
    return false;
}

// Interning may replace the pointer with that of an equal string already interned and adjusts the
// reference counts itself. Ownership is therefore released to a raw pointer first and taken back
// from whatever pointer results.
Ref interned_str(std::string_view text) {
    Ref object = new_str(text);
    PyObject* raw = object.release();
    PyUnicode_InternInPlace(&raw);
    return Ref::steal(raw);
}

// Builds a new dict on each access, so changes made to it in Python do not reach the header. Pairs
// go in by list order; for a repeated key the last value wins, while the key keeps its first
// place.
PyResult<Ref> extensions_dict(const zarno::ExtensionList& extensions) {
    Ref dict = Ref::checked(PyDict_New());
    for (const auto& [key, value] : extensions) {
        Ref key_object = listed(kInternedKeys, key) ? interned_str(key) : new_str(key);
        // A value is interned only under input_format: "csv" there becomes the shared string,
        // whereas "csv" under another key gets an ordinary new one.
        Ref value_object =
            key == "input_format" && listed(kInternedFormats, value) ? interned_str(value) : new_str(value);
        if (PyDict_SetItem(dict.get(), key_object.get(), value_object.get()) < 0) return fail_fetched();
    }
    return dict;
}

// Hands the reading function the header alone, without looking at the reader, which is why these
// properties keep working on a closed reader.
template <class Read>
PyObject* header_getter(PyObject* self, Read read) noexcept {
    return getter_entry<ReaderState>(self, [&](const ReaderState& state) -> PyResult<Ref> { return read(state.header); });
}

using Header = zarno::DocumentHeader;

// The null after each getter is the missing setter, which makes the properties read-only from
// Python.
PyGetSetDef getters[] = {
    {"closed",
     [](PyObject* self, void*) noexcept {
         return getter_entry<ReaderState>(self, [](const ReaderState& state) -> PyResult<Ref> {
             // Looks at the reader only, so it still gives False while an error is held back, and
             // turns True once that error has been raised.
             return new_bool(!state.reader.has_value());
         });
     },
     nullptr, nullptr, nullptr},
    {"source_locale",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_str(h.source_locale); });
     },
     nullptr, nullptr, nullptr},
    {"target_locale",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_optional_str(h.target_locale); });
     },
     nullptr, nullptr, nullptr},
    {"target_locales",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_str_list(h.target_locales); });
     },
     nullptr, nullptr, nullptr},
    {"format_version",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_str(h.format_version); });
     },
     nullptr, nullptr, nullptr},
    {"export_origin",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_str(h.export_origin); });
     },
     nullptr, nullptr, nullptr},
    {"export_timestamp",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_str(h.export_timestamp); });
     },
     nullptr, nullptr, nullptr},
    {"source_language",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_optional_str(h.source_language); });
     },
     nullptr, nullptr, nullptr},
    {"target_language",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_optional_str(h.target_language); });
     },
     nullptr, nullptr, nullptr},
    {"target_languages",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) -> PyResult<Ref> { return new_str_list(h.target_languages); });
     },
     nullptr, nullptr, nullptr},
    {"extensions",
     [](PyObject* self, void*) noexcept {
         return header_getter(self, [](const Header& h) { return extensions_dict(h.extensions); });
     },
     nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// close already has the two-argument shape of a PyCFunction and needs no cast; the batch methods
// take the fastcall arguments with keywords and go through as_cfunction.
PyMethodDef methods[] = {
    {"read_batch", as_cfunction(read_batch), METH_FASTCALL | METH_KEYWORDS,
     "read_batch($self, batch_size=...)\n--\n\n"},
    {"read_target_batch", as_cfunction(read_target_batch), METH_FASTCALL | METH_KEYWORDS,
     "read_target_batch($self, locale, legacy_locale=None, include_missing=True, batch_size=...)\n--\n\n"},
    {"close", close, METH_NOARGS, "close($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Self is the instance type wrapping ReaderState, so the size given here has to match what
// construct creates and what dealloc_instance<ReaderState> releases.
const ClassSpec spec = {
    "ZarnoReader", "zarno._tarvex.ZarnoReader", "ZarnoReader(path)\n--\n\n",
    sizeof(Self), construct, dealloc_instance<ReaderState>, methods, getters,
};

TypeCell cell;

}  // namespace

// Uses the file's single cell, so every caller asks for the type with the same spec.
PyResult<PyObject*> zarno_reader_type() { return cell.get(spec); }

}  // namespace tarvex
