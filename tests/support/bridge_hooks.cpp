// Hooks into the object bridge: host objects through the unit model and
// back, a native header to a host document, the string cache of one call,
// and the export header and extension-map readers.

#include <algorithm>
#include <utility>
#include <vector>

#include "lib/bridge/export_header.hpp"
#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/host_to_unit.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/module_setup.hpp"
#include "testing_module.hpp"

namespace tarvex::testing {
namespace {

// Each hook runs its body inside entry_guard and passes failures along as PyResult values, with
// TRY_ASSIGN leaving the body at the first error. The arguments become native records first, then
// a HostClasses table is imported where Python objects have to be built from units or headers, and
// the records are moved into the conversion. A table lives for one call, so whatever it caches is
// shared within that call. The hooks reach Python through the functions array, which is handed to
// the HookTable at the end.
PyResult<Ref> optional_to_python(const std::optional<std::string>& text) { return text ? new_str(*text) : none(); }

// Builds a list of known length by filling its slots directly. It suits only a fresh list that no
// other code has seen.
Ref str_list(const std::vector<std::string>& texts) {
    // PyList_New leaves the slots null, so the loop has to fill each one before the list is
    // returned. PyList_SET_ITEM takes over the reference it is given, which is why the new string
    // is released into it.
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), new_str(texts[i]).release());
    return list;
}

// A dict of the map, keys inserted in sorted order so that tests see one order.
PyResult<Ref> extension_map_to_dict(const ExtensionMap& map) {
    // The pairs are copied out because the map's own order is not relied on. Keys b, a, c are
    // inserted as a, b, c, and a Python dict keeps insertion order.
    std::vector<std::pair<std::string, std::string>> pairs(map.begin(), map.end());
    std::sort(pairs.begin(), pairs.end());
    Ref dict = Ref::checked(PyDict_New());
    // PyDict_SetItem takes its own references, unlike PyList_SET_ITEM, so the temporary strings
    // are passed with get() and may die at the end of the statement.
    for (const auto& [key, value] : pairs)
        if (PyDict_SetItem(dict.get(), new_str(key).get(), new_str(value).get()) < 0) return fail_fetched();
    return dict;
}

// Host objects in, native records, host objects out: all in one table, as a
// batch read would convert them.
PyResult<Ref> round_trip(PyObject* items) {
    // A list or tuple comes back as the same object with a new reference, and another iterable is
    // copied into a list. A value that cannot be iterated gives a TypeError with this message.
    Ref sequence = Ref::steal(PySequence_Fast(items, "items must be a sequence"));
    if (!sequence) return fail_fetched();
    // All items are extracted before any host object is built, so a bad third item fails the call
    // without converting the first two back.
    std::vector<zarno::UnitData> units;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence.get()); ++i) {
        TRY_ASSIGN(zarno::UnitData unit, extract_unit_data(PySequence_Fast_GET_ITEM(sequence.get(), i)));
        units.push_back(std::move(unit));
    }
    // One table serves the whole batch. Importing it inside the loop would give each unit its own
    // string cache.
    TRY_ASSIGN(HostClasses table, import_host_classes());
    Ref list = Ref::checked(PyList_New(0));
    // The loop takes the units by non-const reference because each one is moved into its
    // conversion. The vector must not be read for content afterwards.
    for (zarno::UnitData& unit : units) {
        TRY_ASSIGN(Ref object, unit_data_to_python(table, std::move(unit)));
        // PyList_Append adds its own reference, and the local one is dropped at the end of the
        // pass.
        if (PyList_Append(list.get(), object.get()) < 0) return fail_fetched();
    }
    return list;
}

// batch_round_trip(items): a list of converted Data, or the first error.
PyObject* batch_round_trip(PyObject*, PyObject* items) noexcept {
    return entry_guard([&]() -> PyResult<Ref> { return round_trip(items); });
}

// data_round_trip(data): one Data.
PyObject* data_round_trip(PyObject*, PyObject* data) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        // The single object is wrapped in a tuple so that it takes the same path as a batch.
        Ref items = Ref::checked(PyTuple_Pack(1, data));
        TRY_ASSIGN(Ref list, round_trip(items.get()));
        // Index 0 exists because round_trip returns one object for each input or an error.
        // PyList_GET_ITEM does not hand over a reference, so one is taken here before the list is
        // destroyed.
        return Ref::borrow(PyList_GET_ITEM(list.get(), 0));
    });
}

// Converter for the extensions argument of header_to_structure. Pairs are appended in input order
// without looking for equal keys, so (k, 1), (k, 2) stays two entries.
PyResult<zarno::ExtensionList> extension_pairs(PyObject* value) {
    Ref sequence = Ref::steal(PySequence_Fast(value, "extensions must be a sequence of pairs"));
    if (!sequence) return fail_fetched();
    zarno::ExtensionList list;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence.get()); ++i) {
        PyObject* pair = PySequence_Fast_GET_ITEM(sequence.get(), i);
        // PyTuple_GET_ITEM checks neither type nor bounds, so both are checked first. A two-item
        // list is refused as well, since only tuples and their subclasses pass.
        if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) return fail(PyExc_TypeError, "pair expected");
        TRY_ASSIGN(std::string key, extract_string(PyTuple_GET_ITEM(pair, 0)));
        TRY_ASSIGN(std::string text, extract_string(PyTuple_GET_ITEM(pair, 1)));
        list.append(std::move(key), std::move(text));
    }
    return list;
}

// The closing 11 makes every parameter required, including those read as optional, so a caller
// must pass something for each. The position of a name here is the index used to read it from the
// bound arguments.
constexpr CallSignature kHeaderToStructure = make_signature(
    nullptr, "header_to_structure",
    {"source_locale", "target_locale", "target_locales", "format_version", "export_origin", "export_timestamp",
     "source_language", "target_language", "target_languages", "extensions", "data"},
    11);

// header_to_structure(...): a native DocumentHeader of the arguments (the
// extensions as a sequence of pairs, so that keys may repeat) plus `data`.
PyObject* header_to_structure(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kHeaderToStructure, args, nargs, kwnames));
        zarno::DocumentHeader header;
        // The indexes follow the name order in kHeaderToStructure, so reordering one means
        // renumbering the other. Conversion stops at the first failure: if both source_locale and
        // extensions are bad, the error for source_locale is the one raised.
        TRY_ASSIGN(header.source_locale, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(header.target_locale, convert_optional_argument(bound, 1, extract_string));
        TRY_ASSIGN(header.target_locales, convert_argument(bound, 2, extract_str_sequence));
        TRY_ASSIGN(header.format_version, convert_argument(bound, 3, extract_string));
        TRY_ASSIGN(header.export_origin, convert_argument(bound, 4, extract_string));
        TRY_ASSIGN(header.export_timestamp, convert_argument(bound, 5, extract_string));
        TRY_ASSIGN(header.source_language, convert_optional_argument(bound, 6, extract_string));
        TRY_ASSIGN(header.target_language, convert_optional_argument(bound, 7, extract_string));
        TRY_ASSIGN(header.target_languages, convert_argument(bound, 8, extract_str_sequence));
        TRY_ASSIGN(header.extensions, convert_argument(bound, 9, extension_pairs));
        TRY_ASSIGN(HostClasses table, import_host_classes());
        // The data object is passed through unconverted, with a reference of its own, while the
        // header is moved and must not be used again.
        return document_to_python(table, std::move(header), Ref::borrow(bound[10]));
    });
}

// A unit whose keyed lists repeat keys, which no host dict can express.
zarno::UnitData unit_with_repeats() {
    zarno::UnitData unit;
    unit.source = "source";
    zarno::TargetEntry first;
    first.locale = "de";
    first.text = "erste";
    zarno::TargetEntry other;
    other.locale = "fr";
    other.text = "autre";
    zarno::TargetEntry second;
    second.locale = "de";
    second.text = "zweite";
    second.status = zarno::UnitStatus::Approved;
    // The repeated locale is split by another one: de, fr, de. A result can therefore show both
    // which de entry won and which position the key took.
    unit.targets = {first, other, second};
    // The same pattern as the targets, with keys k, j, k and a distinct text for each entry.
    unit.extensions.append("k", "first");
    unit.extensions.append("j", "other");
    unit.extensions.append("k", "last");
    zarno::UnitTags tags;
    zarno::InlineTag tag;
    tag.key = "t";
    tag.id = "first";
    // push_back stores a copy, so the one tag variable can be changed and pushed again. Fields
    // that are not reassigned carry over into the next entry.
    tags.source_tag_map.push_back(tag);
    tag.key = "u";
    tag.id = "other";
    tags.source_tag_map.push_back(tag);
    tag.key = "t";
    tag.id = "last";
    // The type and position are set only for the last entry, so the two entries with key t differ
    // in more than their id.
    tag.type = zarno::TagKind::BrStandalone;
    tag.position = -3;
    tags.source_tag_map.push_back(tag);
    unit.tags = std::move(tags);
    return unit;
}

PyObject* repeated_keys_data(PyObject*, PyObject*) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(HostClasses table, import_host_classes());
        return unit_data_to_python(table, unit_with_repeats());
    });
}

// intern_strings(texts): (the str objects, entries in the cache), all from
// one table.
PyObject* intern_strings(PyObject*, PyObject* texts) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        // The texts are extracted before the table is imported, so a bad argument fails without
        // touching the host classes.
        TRY_ASSIGN(std::vector<std::string> items, extract_str_sequence(texts));
        TRY_ASSIGN(HostClasses table, import_host_classes());
        Ref list = Ref::checked(PyList_New(0));
        for (const std::string& text : items) {
            // The list gets one entry per input text, repeats included, while the count comes from
            // the table. For a, b, a the list has three entries, and comparing the first and third
            // by identity shows whether the cache was used.
            Ref object = intern_string(table, text);
            if (PyList_Append(list.get(), object.get()) < 0) return fail_fetched();
        }
        // Read after the loop, so that it covers what interning the texts added.
        Ref size = new_uint(table.strings.size());
        return Ref::checked(PyTuple_Pack(2, list.get(), size.get()));
    });
}

// host_classes(): the 22 entries in lookup order.
PyObject* host_classes(PyObject*, PyObject*) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(HostClasses table, import_host_classes());
        using zarno::UnitStatus;
        // The statuses are picked by enumerator, so this order does not depend on their numeric
        // values. The array holds pointers, and no reference is taken until the tuple is filled.
        const Ref* entries[] = {
            &table.adjacent_context, &table.base_structure, &table.code_part, &table.comment, &table.data,
            &table.meta, &table.origin, &table.plural, &table.plural_category,
            &table.statuses[static_cast<std::size_t>(UnitStatus::Approved)],
            &table.statuses[static_cast<std::size_t>(UnitStatus::Draft)],
            &table.statuses[static_cast<std::size_t>(UnitStatus::New)],
            &table.statuses[static_cast<std::size_t>(UnitStatus::Rejected)],
            &table.statuses[static_cast<std::size_t>(UnitStatus::Reviewed)],
            &table.statuses[static_cast<std::size_t>(UnitStatus::Translated)],
            &table.statuses[static_cast<std::size_t>(UnitStatus::Unknown)],
            &table.tags, &table.target_data, &table.target_tags, &table.text_part, &table.tie_data, &table.tie_type,
        };
        Ref tuple = Ref::checked(PyTuple_New(std::size(entries)));
        // Copying the Ref creates a second reference, which release() gives to the tuple, while
        // the table keeps the one it owns. Each slot must be filled, since PyTuple_New leaves them
        // null.
        for (std::size_t i = 0; i < std::size(entries); ++i)
            PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), Ref(*entries[i]).release());
        return tuple;
    });
}

// extract_export_header(document): the ReaderHeader's fields in order.
PyObject* export_header(PyObject*, PyObject* document) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(ReaderHeader header, extract_export_header(document));
        // An absent optional field becomes None, which keeps it distinct from an empty string.
        TRY_ASSIGN(Ref source_locale, optional_to_python(header.source_locale));
        TRY_ASSIGN(Ref target_locale, optional_to_python(header.target_locale));
        TRY_ASSIGN(Ref source_language, optional_to_python(header.source_language));
        TRY_ASSIGN(Ref target_language, optional_to_python(header.target_language));
        TRY_ASSIGN(Ref extensions, extension_map_to_dict(header.extensions));
        Ref version = new_str(header.version);
        Ref target_locales = str_list(header.target_locales);
        Ref target_languages = str_list(header.target_languages);
        Ref export_origin = new_str(header.export_origin);
        Ref export_timestamp = new_str(header.export_timestamp);
        // The tuple has fixed positions: five plain fields, then the four optional ones, then the
        // extensions. The leading 10 must equal the number of objects that follow, because
        // PyTuple_Pack reads that many. It takes its own references, so the locals can be dropped.
        return Ref::checked(PyTuple_Pack(10, version.get(), target_locales.get(), target_languages.get(),
                                         export_origin.get(), export_timestamp.get(), source_locale.get(),
                                         target_locale.get(), source_language.get(), target_language.get(),
                                         extensions.get()));
    });
}

// extension_map(value): the ExtensionMap as a dict in sorted key order.
PyObject* extension_map(PyObject*, PyObject* value) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(ExtensionMap map, extract_extension_map(value));
        return extension_map_to_dict(map);
    });
}

// extension_list(value, name): the ExtensionList as a list of pairs.
PyObject* extension_list(PyObject*, PyObject* args) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        PyObject* value = nullptr;
        const char* name = nullptr;
        // Neither result is owned: value is a borrowed reference and name points into the argument
        // string, so both are valid only while args is alive.
        if (!PyArg_ParseTuple(args, "Os", &value, &name)) return fail_fetched();
        TRY_ASSIGN(zarno::ExtensionList list, extract_extensions(value, name));
        Ref result = Ref::checked(PyList_New(0));
        // Pairs are copied in list order, so repeated keys stay visible, which a dict would hide.
        for (const auto& [key, text] : list.pairs) {
            Ref pair = Ref::checked(PyTuple_Pack(2, new_str(key).get(), new_str(text).get()));
            if (PyList_Append(result.get(), pair.get()) < 0) return fail_fetched();
        }
        return result;
    });
}

PyObject* raise_data_not_dict(PyObject*, PyObject*) noexcept {
    return entry_guard([&]() -> PyResult<Ref> { return std::unexpected(data_not_dict_error()); });
}

// Python sees the names in the strings, which may differ from the C++ ones: export_header is
// published as extract_export_header. Functions that take keywords have another C signature and
// need as_cfunction with matching flags. The null entry ends the table.
PyMethodDef functions[] = {
    {"data_round_trip", data_round_trip, METH_O, nullptr},
    {"batch_round_trip", batch_round_trip, METH_O, nullptr},
    {"header_to_structure", as_cfunction(header_to_structure), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"repeated_keys_data", repeated_keys_data, METH_NOARGS, nullptr},
    {"intern_strings", intern_strings, METH_O, nullptr},
    {"host_classes", host_classes, METH_NOARGS, nullptr},
    {"extract_export_header", export_header, METH_O, nullptr},
    {"extract_extension_map", extension_map, METH_O, nullptr},
    {"extract_extensions", extension_list, METH_VARARGS, nullptr},
    {"data_not_dict_error", raise_data_not_dict, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Function objects keep pointers to their PyMethodDef entries, so the array has static storage.
const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
