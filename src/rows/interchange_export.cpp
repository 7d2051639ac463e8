// The two interchange exports. Host objects are read with the lock held;
// export_base_interchange releases it for each batch of native units and for
// the footer, export_stream_interchange never does. Neither removes what it
// wrote: a failure after the file exists leaves it as far as it got.

#include "rows/interchange_export.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interchange/export_unit.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/interchange_writer.hpp"
#include "lib/bridge/export_header.hpp"
#include "lib/bridge/host_reading.hpp"
#include "lib/bridge/host_to_unit.hpp"
#include "lib/call_frame.hpp"
#include "lib/host_text_tally.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "model/unit_model.hpp"
#include "placeholder/placeholder_errors.hpp"
#include "placeholder/placeholder_restoration.hpp"
#include "text/xml_char_rule.hpp"

namespace tarvex {
namespace {

namespace ic = zarno::interchange;
using ic::InterchangeFormat;
using ic::InterchangeUnit;
using ic::InterchangeWriter;
using zarno::KeyedUnit;
using zarno::UnitData;

AttrName kDataAttr("data");
AttrName kItemsAttr("items");
AttrName kExtensionsAttr("extensions");

// Caps how many units are converted under one hold of the lock, and so how many are in memory at
// once before the writer gets them.
constexpr std::size_t kExportBatchUnits = 256;

// The result is the bare error arm, so one helper can end functions whose PyResult carries
// different value types.
std::unexpected<LazyException> raise_interchange(const zarno::io::InterchangeError& error) {
    return std::unexpected(interchange_error_to_python(error));
}

PyResult<InterchangeFormat> parse_output_format(std::string_view text) {
    auto format = ic::parse_interchange_format(text);
    if (!format) return raise_interchange(format.error());
    return *format;
}

// The exports call this after their header, language tag and datatype checks, because open_output
// may create the file. The header is written in the same step, so a writer that is returned is
// ready for units. If writing the header fails, the output is already open.
PyResult<InterchangeWriter> open_writer(const ExportOutputOpener& open_output, InterchangeFormat format,
                                        const ReaderHeader& header, std::string_view datatype) {
    auto output = open_output();
    if (!output) return raise_interchange(output.error());
    auto writer = ic::write_interchange_header(std::move(*output), format, header, datatype);
    if (!writer) return raise_interchange(writer.error());
    return std::move(*writer);
}

// ---- export_base_interchange -------------------------------------------------

// Documents the native writers take: a source locale, at most one target
// locale (its spellings count as one), and for XLIFF the target locale,
// unless an Office document states no target locale at all.
bool is_base_export_eligible(const ReaderHeader& header, bool xliff) {
    if (!header.source_locale || zarno::count_locales(header.target_locales, 2) > 1) return false;
    // Formats other than XLIFF need no target locale, so for them the locale count above is the
    // last test.
    if (!xliff || header.target_locale) return true;
    // Reached only for XLIFF without header.target_locale. A header that lists a target locale but
    // leaves target_locale unset is declined even for an Office document.
    return header.target_locales.empty() && ic::is_office_document(header);
}

// The file element's datatype: the "data_type" extension of the first unit
// only, else "plaintext".
PyResult<std::string> office_data_type(PyObject* data) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    if (!PyDict_Next(data, &position, &key, &value)) return std::string("plaintext");
    // PyDict_Next lends its references. The unit is held here because reading an attribute can run
    // Python code that drops it from the dict.
    Ref first = Ref::borrow(value);
    TRY_ASSIGN(Ref extensions, get_attr(first.get(), kExtensionsAttr));
    TRY_ASSIGN(ExtensionMap map, extract_header_extension_map(extensions.get()));
    const auto found = map.find(std::string_view("data_type"));
    if (found == map.end()) return std::string("plaintext");
    return std::move(found->second);
}

// The next units of the walk: 256, or fewer once their estimate reaches
// 16 MiB (the unit that reaches it stays) or the dict ends.
PyResult<void> fill_batch(DictCursor& cursor, std::vector<KeyedUnit>& batch) {
    // The estimate starts at zero on each call, while the size test below counts whatever batch
    // already holds, so the caller has to pass an empty batch.
    std::uint64_t estimate = 0;
    Ref key;
    Ref value;
    // The size is tested before the cursor moves. The other way round, a full batch would take a
    // unit from the walk and lose it.
    while (batch.size() < kExportBatchUnits && cursor.next(key, value)) {
        // A failed conversion returns with the earlier units still in batch; export_base_document
        // clears them and gives up the export.
        TRY_ASSIGN(std::string unit_id, extract_string(key.get()));
        TRY_ASSIGN(UnitData unit, extract_unit_data(value.get()));
        batch.push_back(KeyedUnit{std::move(unit_id), std::move(unit)});
        // The sum saturates, so a huge estimate cannot wrap to a small one and keep the batch
        // growing. With units estimated at 10 MiB each, the first leaves 10, the second makes 20,
        // and the batch closes with two units.
        estimate = zarno::saturating_add(estimate, zarno::keyed_unit_batch_size(batch.back()));
        if (estimate >= zarno::kBatchMemoryLimit) break;
    }
    return {};
}

// Hands what the writer buffered to the file and closes it, without the lock.
void drop_writer(std::optional<InterchangeWriter>& writer) {
    run_unlocked([&] { writer.reset(); });
}

}  // namespace

// Works in two phases: checks that can still answer None or raise before any output exists, then a
// loop that fills a batch under the lock and writes it without. With 600 small units the batches
// hold 256, 256 and 88; a fourth fill finds nothing, the footer is written and 600 is returned.
PyResult<Ref> export_base_document(PyObject* document, std::string_view output_format,
                                   const ExportOutputOpener& open_output) {
    TRY_ASSIGN(const InterchangeFormat format, parse_output_format(output_format));
    const bool xliff = format == InterchangeFormat::Xliff;
    HostTextTally tally;
    // Declared after tally so that it is destroyed first, and kept alive to the end of the
    // function so that every extraction below is counted.
    ActiveHostTextTally counting(tally);  // the header and every batch
    TRY_ASSIGN(const ReaderHeader header, extract_export_header(document));
    if (!is_base_export_eligible(header, xliff)) return none();
    TRY_ASSIGN(Ref data, get_attr(document, kDataAttr));
    if (!PyDict_Check(data.get())) return std::unexpected(data_not_dict_error());
    std::string datatype;
    if (xliff) {
        TRY_ASSIGN(datatype, office_data_type(data.get()));
    }
    // Characters that XML does not permit give None, whereas a bad language tag on the next line
    // raises. Both come before open_writer, so neither leaves a file behind.
    if (!ic::check_header_xml_chars(header) || !zarno::text::is_xml_text(datatype)) return none();
    if (auto tags = ic::check_header_language_tags(header, format); !tags) return raise_interchange(tags.error());

    TRY_ASSIGN(InterchangeWriter opened, open_writer(open_output, format, header, datatype));
    // Held in an optional so that the writer can be destroyed at a chosen point, inside an
    // unlocked section, and not at scope exit with the lock held.
    std::optional<InterchangeWriter> writer(std::move(opened));
    DictCursor cursor(data.get());
    std::vector<KeyedUnit> batch;
    std::uint64_t total = 0;
    for (;;) {
        // Returning directly would leave the writer to the function's cleanup, which would flush
        // and close the file under the lock. The error is kept in filled until both are released.
        if (auto filled = fill_batch(cursor, batch); !filled) {
            batch.clear();
            drop_writer(writer);
            return std::unexpected(std::move(filled.error()));
        }
        // fill_batch adds at least one unit unless the walk has ended, so an empty batch means the
        // end. This relies on export_unit_items leaving batch empty; units left in it would keep
        // the loop from ending. An empty dict arrives here on the first pass and gives a header, a
        // footer and 0.
        if (batch.empty()) {
            auto finished = run_unlocked([&] {
                // Moved into a local and the optional emptied, so that what is left of the writer
                // is also destroyed before the lock is taken again.
                InterchangeWriter last = std::move(*writer);
                writer.reset();
                return ic::write_interchange_footer(std::move(last));
            });
            if (!finished) return raise_interchange(finished.error());
            return new_uint(total);
        }
        // The tally runs over the whole export, so its total is assigned, not added. It is set
        // before the write so that the writer sees the text of this batch included.
        writer->input_read = tally.total();
        auto outcome = run_unlocked([&] {
            auto written = ic::export_unit_items(*writer, batch, header, xliff);
            // On an error or a declined unit the writer is closed here, while the lock is still
            // released. After this the optional is empty, and both returns below leave the loop
            // before it could be used again.
            if (!written || !written->more) writer.reset();
            return written;
        });
        if (!outcome) return raise_interchange(outcome.error());
        // A unit was declined. The answer is None even when earlier batches are already in the
        // file, so None does not mean that nothing was written.
        if (!outcome->more) return none();
        total += outcome->count;
    }
}

// ---- export_stream_interchange -------------------------------------------------

namespace {

// A converted unit with the datatype found on its source data. Only the first item's data_type
// reaches the file, through the header.
struct OfficeStreamItem {
    InterchangeUnit unit;
    std::string data_type;
};

// Narrower than the base export: only XLIFF, only Office documents. No target locale at all
// passes; exactly one passes only if header.target_locale is set; two or more are declined.
bool is_stream_export_eligible(const ReaderHeader& header, bool xliff) {
    if (!xliff || !ic::is_office_document(header) || !header.source_locale) return false;
    const std::size_t locales = zarno::count_locales(header.target_locales, 2);
    if (locales > 1 || (locales == 1 && !header.target_locale)) return false;
    return ic::check_header_xml_chars(header);
}

// Turns one (unit_id, Data) tuple into a unit ready to write. Unlike the base export, a unit that
// cannot be represented raises an error naming its id and does not give None, since by then
// earlier items may have been written.
PyResult<OfficeStreamItem> read_office_stream_item(PyObject* item, const ReaderHeader& header, bool xliff) {
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
        return fail(PyExc_ValueError, "Office stream items must be (unit_id, Data) tuples");
    }
    TRY_ASSIGN(std::string unit_id, extract_string(PyTuple_GET_ITEM(item, 0)));
    TRY_ASSIGN(UnitData data, extract_unit_data(PyTuple_GET_ITEM(item, 1)));
    auto restored = zarno::placeholder::resolve_unit_placeholders(std::move(data));
    if (!restored) return std::unexpected(placeholder_error_to_python(restored.error()));
    // Has to come before the conversion, which moves restored away together with its extensions.
    std::string data_type = ic::data_type_or_default(ic::find_data_type_extension(restored->extensions));
    auto unit = ic::interchange_unit_from_data(unit_id, std::move(*restored), header, xliff);
    if (!unit) {
        return fail(PyExc_ValueError, "Office unit " + unit_id + " cannot be represented by the native XLIFF exporter");
    }
    if (!ic::check_unit_xml_chars(*unit)) {
        return fail(PyExc_ValueError, "Office unit " + unit_id + " contains a character not permitted in XML 1.0");
    }
    return OfficeStreamItem{std::move(*unit), std::move(data_type)};
}

// The next item of the iterator as an Office unit, nothing at its end.
PyResult<std::optional<OfficeStreamItem>> take_office_stream_item(PyObject* iterator, const ReaderHeader& header) {
    // PyIter_Next returns null both at the end and on an error; only the pending Python exception
    // tells them apart. Without that test a failing generator would look like a complete export.
    Ref item = Ref::steal(PyIter_Next(iterator));
    if (!item) {
        if (PyErr_Occurred()) return fail_fetched();
        return std::optional<OfficeStreamItem>();
    }
    TRY_ASSIGN(OfficeStreamItem taken, read_office_stream_item(item.get(), header, true));
    return std::optional<OfficeStreamItem>(std::move(taken));
}

}  // namespace

PyResult<Ref> export_stream_document(PyObject* document, std::string_view output_format,
                                     const ExportOutputOpener& open_output) {
    TRY_ASSIGN(const InterchangeFormat format, parse_output_format(output_format));
    HostTextTally tally;
    ActiveHostTextTally counting(tally);  // the header and every item
    TRY_ASSIGN(const ReaderHeader header, extract_export_header(document));
    if (!is_stream_export_eligible(header, format == InterchangeFormat::Xliff)) return none();
    if (auto tags = ic::check_header_language_tags(header, format); !tags) return raise_interchange(tags.error());
    TRY_ASSIGN(Ref items, get_attr(document, kItemsAttr));
    Ref iterator = Ref::steal(PyObject_GetIter(items.get()));
    if (!iterator) return fail_fetched();
    // The first item is read before the output is opened, because the file header needs its
    // datatype. As a result, a faulty first item raises before any file exists.
    TRY_ASSIGN(std::optional<OfficeStreamItem> first, take_office_stream_item(iterator.get(), header));
    // Moves only the string out of first; its unit stays whole and is written in the first pass of
    // the loop.
    const std::string datatype = first ? std::move(first->data_type) : std::string("plaintext");
    if (!zarno::text::is_xml_text(datatype)) {
        return fail(PyExc_ValueError, "Office XLIFF datatype contains a character not permitted in XML 1.0");
    }
    TRY_ASSIGN(InterchangeWriter writer, open_writer(open_output, format, header, datatype));
    std::uint64_t count = 0;
    std::optional<OfficeStreamItem> item = std::move(first);
    for (;;) {
        // Empty only in the first pass, when the iterator yielded nothing; later passes break
        // before coming back here. Such a document still gets its header and footer, and the count
        // is 0.
        if (item) {
            writer.input_read = tally.total();
            auto written = ic::write_interchange_unit(writer, item->unit, true, header);
            if (!written) return raise_interchange(written.error());
            ++count;
        }
        // Replaces the unit just written, so one item is held at a time. An error here ends the
        // export with the units before it already handed to the writer.
        TRY_ASSIGN(item, take_office_stream_item(iterator.get(), header));
        if (!item) break;
    }
    auto finished = ic::write_interchange_footer(std::move(writer));
    if (!finished) return raise_interchange(finished.error());
    return new_uint(count);
}

// ---- module functions ---------------------------------------------------------------

namespace {

// No class name, as these are module functions; the closing 3 makes all three parameters required.
constexpr CallSignature kExportBase =
    make_signature(nullptr, "export_base_interchange", {"document", "target_path", "output_format"}, 3);
constexpr CallSignature kExportStream =
    make_signature(nullptr, "export_stream_interchange", {"document", "target_path", "output_format"}, 3);

using ExportDocument = PyResult<Ref> (*)(PyObject*, std::string_view, const ExportOutputOpener&);

// Shared body of both module functions. Arguments are converted in order, so a bad target_path is
// reported before a bad output_format. The path goes into a callback and is not opened here, so a
// document declined by the early checks leaves the target untouched. The callback holds a view of
// the caller's string and must not outlive this call.
PyResult<Ref> export_to_path(const CallSignature& signature, ExportDocument export_document, PyObject* const* args,
                             Py_ssize_t nargs, PyObject* kwnames) {
    TRY_ASSIGN(BoundArguments bound, parse_call_arguments(signature, args, nargs, kwnames));
    TRY_ASSIGN(std::string_view path, convert_argument(bound, 1, extract_str));
    TRY_ASSIGN(std::string_view output_format, convert_argument(bound, 2, extract_str));
    return export_document(bound[0], output_format, [path] { return ic::create_interchange_output(path); });
}

// Called from C, so no exception may leave it, hence noexcept; entry_guard turns the PyResult into
// the object or null that Python expects.
PyObject* export_base_interchange(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&] { return export_to_path(kExportBase, export_base_document, args, nargs, kwnames); });
}

PyObject* export_stream_interchange(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&] { return export_to_path(kExportStream, export_stream_document, args, nargs, kwnames); });
}

}  // namespace

// The flags must match the four-parameter form of the function: an argument array, its count and
// the keyword names. Python reads the docstring up to the "--" line as the text signature, so its
// name and parameters should stay in step with kExportBase.
PyMethodDef export_base_interchange_def = {"export_base_interchange", as_cfunction(&export_base_interchange),
                                           METH_FASTCALL | METH_KEYWORDS,
                                           "export_base_interchange(document, target_path, output_format)\n--\n\n"};
PyMethodDef export_stream_interchange_def = {
    "export_stream_interchange", as_cfunction(&export_stream_interchange), METH_FASTCALL | METH_KEYWORDS,
    "export_stream_interchange(document, target_path, output_format)\n--\n\n"};

}  // namespace tarvex
