// ZarnoWriter: host Data objects written as a native document. Host objects
// are read under the interpreter lock; files are written without it. Any
// failure after the argument checks tears the writer down and deletes its
// output; argument errors leave it as it was.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/bridge/host_to_unit.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "model/unit_model.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_restoration.hpp"
#include "zarno/document_writer_bridge.hpp"
#include "zarno/zarno_writer_state.hpp"

namespace tarvex {

// ---- state --------------------------------------------------------------------

ZarnoWriterState::ZarnoWriterState(std::string output_path,
                                   std::unique_ptr<zarno::writer::DocumentWriter> open_writer)
    : path(std::move(output_path)), writer(std::move(open_writer)) {
    // Copied out now because the output is removed after the writer is gone, when it can no longer
    // be asked for its identity.
    if (writer) identity = writer->identity();
}

// A writer still present at this point was neither closed nor aborted, so the output is incomplete
// and is deleted. After a successful close the pointer is null and the file stays.
ZarnoWriterState::~ZarnoWriterState() {
    if (writer) tear_down_writer(*this);
}

// Destroys the writer before deleting, so that nothing still writes to the output. It is noexcept
// because it also runs from destructors, during the unwinding of another exception, and it touches
// no Python object, which lets callers run it unlocked.
void tear_down_writer(ZarnoWriterState& state) noexcept {
    state.writer.reset();
    state.aborted = true;
    zarno::writer::remove_output_file(state.path, state.identity);
}

// Meant for a state without a writer. A failed write or close sets only aborted and gives
// "aborted"; a successful close gives "closed", which takes precedence if both flags are set.
LazyException absent_writer_error(const ZarnoWriterState& state) {
    const char* word = !state.closed && state.aborted ? "aborted" : "closed";
    return LazyException::message(PyExc_RuntimeError, std::string("Zarno writer is ") + word);
}

// Without a writer this succeeds and does nothing, so closing twice, or closing after an abort,
// raises no error.
PyResult<void> close_zarno_writer(ZarnoWriterState& state) {
    if (!state.writer) return {};
    // Taken out of the state first, so the state counts as having no writer whatever the outcome,
    // even while the lock is released.
    auto writer = std::move(state.writer);
    // The final close(2) counts like the flush: a document whose last bytes
    // may be lost is not reported as written.
    auto closed = run_unlocked([&] {
        auto result = writer->close();
        // The writer is destroyed after its result is taken but before the output is removed.
        writer.reset();
        if (!result) zarno::writer::remove_output_file(state.path, state.identity);
        return result;
    });
    if (!closed) {
        // closed stays false on this path, so later writes report an aborted writer and not a
        // closed one.
        state.aborted = true;
        return std::unexpected(writer_error_to_python(closed.error()));
    }
    state.closed = true;
    return {};
}

// Does nothing once the writer is gone, so calling abort after a successful close keeps the
// finished document.
PyResult<void> abort_zarno_writer(ZarnoWriterState& state) {
    if (!state.writer) return {};
    auto writer = std::move(state.writer);
    // Set before the deletion is attempted, so the writer counts as aborted even when deleting
    // fails and that failure is raised.
    state.aborted = true;
    auto removed = run_unlocked([&] {
        writer.reset();
        // Unlike the removal in tear_down_writer, this one returns a result, because the caller
        // asked for the deletion and is told if it fails.
        return zarno::writer::discard_output_file(state.path, state.identity);
    });
    if (!removed) return std::unexpected(io_error_to_python(removed.error(), std::nullopt));
    return {};
}

namespace {

using zarno::KeyedUnit;
using zarno::UnitData;
using State = ZarnoWriterState;
using Self = Instance<State>;

constexpr std::size_t kInitialChunkRoom = 256;

// Reading host objects can also end in an internal fault, which leaves by
// exception; the writer is torn down on that way out too.
class TearDownOnFault {
public:
    // Remembers how many exceptions are in flight at the start. With 0 here, a scope left by an
    // exception sees 1 in the destructor and tears down; a normal return, including one that
    // carries an error value, sees 0 and does nothing.
    explicit TearDownOnFault(State& state) noexcept : state_(state), exceptions_(std::uncaught_exceptions()) {}
    TearDownOnFault(const TearDownOnFault&) = delete;
    ~TearDownOnFault() {
        // The writer test avoids a second teardown when a failing step has already done it. The
        // guard keeps a reference, so the state has to outlive it.
        if (std::uncaught_exceptions() > exceptions_ && state_.writer) tear_down_writer(state_);
    }

private:
    State& state_;
    int exceptions_;
};

// ---- write_batch pieces ---------------------------------------------------------

struct BatchItem {
    std::string unit_id;
    Ref data;  // released as soon as it is converted
};

// items as (identifier, object) pairs, all checked before anything is
// written; the objects are not read yet.
PyResult<std::vector<BatchItem>> extract_batch_items(PyObject* items) {
    TRY(check_sequence(items));
    std::vector<BatchItem> collected;
    Ref iterator = Ref::steal(PyObject_GetIter(items));
    if (!iterator) return fail_fetched();
    // PyIter_Next returns null both at the end and on an error, so the loop stops for either and
    // the PyErr_Occurred check after it tells them apart.
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        TRY(extract_tuple_of_length(item.get(), 2));
        PyObject* id = PyTuple_GET_ITEM(item.get(), 0);
        TRY_ASSIGN(std::string unit_id, extract_string(id));
        // The tuple only lends its items and is released at the end of this turn, so the data
        // object needs a reference of its own; the iterator may have made the tuple just for this
        // step.
        collected.push_back({std::move(unit_id), Ref::borrow(PyTuple_GET_ITEM(item.get(), 1))});
    }
    if (PyErr_Occurred()) return fail_fetched();
    return collected;
}

// A chunk stops at its first failure: a placeholder error's message, or the
// writer's error.
using ChunkError = std::variant<std::string, zarno::writer::DocumentWriteError>;

// Restores (or literalizes) the projected placeholders of one unit before it
// is written.
std::expected<UnitData, std::string> prepare_placeholders(UnitData unit, bool resolve) {
    // The unit is moved through the chosen function and comes back prepared, or is replaced by the
    // text of the placeholder error.
    auto prepared = resolve ? zarno::placeholder::resolve_unit_placeholders(std::move(unit))
                            : zarno::placeholder::literalize_unit_placeholders(std::move(unit));
    if (!prepared) return std::unexpected(zarno::placeholder::format_placeholder_error(prepared.error()));
    return std::move(*prepared);
}

// Runs without the interpreter lock, so failures stay plain C++ values until chunk_error_to_python
// converts them. Units before the failing one have already gone to the writer; the caller has to
// tear it down.
std::expected<void, ChunkError> write_chunk(zarno::writer::DocumentWriter& writer, std::vector<KeyedUnit> chunk,
                                            bool resolve) {
    for (KeyedUnit& keyed : chunk) {
        // Only the unit is moved out of keyed; its unit_id stays intact for the write below.
        auto prepared = prepare_placeholders(std::move(keyed.unit), resolve);
        if (!prepared) return std::unexpected(ChunkError(std::move(prepared.error())));
        auto written = writer.write_unit(keyed.unit_id, *prepared);
        if (!written) return std::unexpected(ChunkError(std::move(written.error())));
    }
    return {};
}

LazyException chunk_error_to_python(const ChunkError& error) {
    if (const auto* message = std::get_if<std::string>(&error)) {
        return LazyException::message(PyExc_ValueError, *message);
    }
    return writer_error_to_python(std::get<zarno::writer::DocumentWriteError>(error));
}

// A unit and its identifier read for writing, their texts counted in the
// writer's tally (active on this thread).
PyResult<UnitData> read_unit(State& state, std::size_t id_bytes, PyObject* data) {
    // Added by hand because both callers convert the identifier before the tally becomes active:
    // an id of "u-17" adds 4 bytes here, while the texts of the data are counted as they are
    // extracted.
    state.tally.add(id_bytes);
    return extract_unit_data(data);
}

// Hands the writer the text read so far, before what was read from it is
// written.
void pass_input(State& state) { state.writer->set_input(state.tally.total()); }

// Writes one chunk without the lock; a failure tears the writer down there.
PyResult<void> flush_chunk(State& state, std::vector<KeyedUnit> chunk, bool resolve) {
    // The total is cumulative over the writer's life, not per chunk, and is handed over before the
    // chunk it covers is written.
    pass_input(state);
    auto written = run_unlocked([&] {
        // The chunk is moved into write_chunk, so its units are also freed while the lock is
        // released.
        auto result = write_chunk(*state.writer, std::move(chunk), resolve);
        if (!result) tear_down_writer(state);
        return result;
    });
    if (!written) return std::unexpected(chunk_error_to_python(written.error()));
    return {};
}

// Alternates between reading host objects under the lock and writing without it. Units gather
// until their estimated size reaches the memory limit: if each takes 0.4 of it, the third brings
// the sum to 1.2 and all three are written together.
PyResult<void> write_items(State& state, std::vector<BatchItem> items, bool resolve) {
    std::vector<KeyedUnit> chunk;
    chunk.reserve(std::min(items.size(), kInitialChunkRoom));
    std::uint64_t estimate = 0;
    // Covers exceptions only; the error returns below tear the writer down themselves.
    TearDownOnFault on_fault(state);
    for (BatchItem& item : items) {
        auto unit = read_unit(state, item.unit_id.size(), item.data.get());
        if (!unit) {
            // Units read but not yet written are discarded, and the remaining host references are
            // dropped while the lock is held. Clearing items also ends the life of item, so
            // nothing after this may use it.
            chunk.clear();
            items.clear();
            run_unlocked([&] { tear_down_writer(state); });
            return std::unexpected(std::move(unit.error()));
        }
        // Drops the host object once converted, so a large batch need not hold both forms of every
        // unit until its end.
        item.data = nullptr;
        chunk.push_back(KeyedUnit{std::move(item.unit_id), std::move(*unit)});
        // Measures the unit in its new place, since the local one has been moved from.
        estimate = zarno::saturating_add(estimate, zarno::keyed_unit_batch_size(chunk.back()));
        if (estimate >= zarno::kBatchMemoryLimit) {
            // exchange leaves chunk empty and ready for the next units. On failure this returns at
            // once, with the writer already torn down by flush_chunk.
            TRY(flush_chunk(state, std::exchange(chunk, {}), resolve));
            chunk.reserve(kInitialChunkRoom);
            estimate = 0;
        }
    }
    // Also runs with an empty chunk, when there were no items or the last one had just triggered a
    // flush; it then only passes on the text total.
    return flush_chunk(state, std::move(chunk), resolve);
}

// ---- entries --------------------------------------------------------------------

constexpr CallSignature kNew = make_signature(
    "ZarnoWriter", "__new__",
    {"path", "source_locale", "target_locale", "target_locales", "format_version", "export_origin",
     "export_timestamp", "source_language", "target_language", "target_languages", "extensions"},
    11);
constexpr CallSignature kWrite = make_signature("ZarnoWriter", "write", {"unit_id", "data"}, 2);
// Only items is required; resolve_placeholders falls back to true where write_batch converts it.
constexpr CallSignature kWriteBatch = make_signature("ZarnoWriter", "write_batch", {"items", "resolve_placeholders"}, 1);

// Converts every argument before open_document_writer runs, so a bad one creates no file. The
// positions 0 to 10 follow the order of names in kNew.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kNew, args, kwargs));
        zarno::DocumentHeader header;
        TRY_ASSIGN(std::string path, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(header.source_locale, convert_argument(bound, 1, extract_string));
        TRY_ASSIGN(header.target_locale, convert_optional_argument(bound, 2, extract_string));
        TRY_ASSIGN(header.target_locales, convert_argument(bound, 3, extract_str_sequence));
        TRY_ASSIGN(header.format_version, convert_argument(bound, 4, extract_string));
        TRY_ASSIGN(header.export_origin, convert_argument(bound, 5, extract_string));
        TRY_ASSIGN(header.export_timestamp, convert_argument(bound, 6, extract_string));
        TRY_ASSIGN(header.source_language, convert_optional_argument(bound, 7, extract_string));
        TRY_ASSIGN(header.target_language, convert_optional_argument(bound, 8, extract_string));
        TRY_ASSIGN(header.target_languages, convert_argument(bound, 9, extract_str_sequence));
        // The extensions are passed on as the raw Python object, because open_document_writer
        // reads them into the header itself.
        TRY_ASSIGN(auto writer, open_document_writer(path, std::move(header), bound[10]));
        // Should the instance not come about, the state's release deletes
        // the output again.
        return new_instance(type, State(std::move(path), std::move(writer)));
    });
}

PyObject* write(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<State, kWrite>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, State& state) -> PyResult<Ref> {
            // A bad identifier returns before the guard and before any teardown, so the writer
            // stays usable. It is also reported ahead of a closed or aborted writer.
            TRY_ASSIGN(std::string unit_id, convert_argument(bound, 0, extract_string));
            if (!state.writer) return std::unexpected(absent_writer_error(state));
            TearDownOnFault on_fault(state);
            // Has to be in place before read_unit, so that the texts extracted from the data
            // object are counted.
            ActiveHostTextTally counting(state.tally);
            auto unit = read_unit(state, unit_id.size(), bound[1]);
            if (!unit) {
                // A data object that cannot be read ends the whole document, not just this unit:
                // the output is deleted and later writes report an aborted writer.
                run_unlocked([&] { tear_down_writer(state); });
                return std::unexpected(std::move(unit.error()));
            }
            pass_input(state);
            auto written = run_unlocked([&] {
                // The unit is written as extracted, without the placeholder step that write_batch
                // applies through write_chunk.
                auto result = state.writer->write_unit(unit_id, *unit);
                if (!result) tear_down_writer(state);
                return result;
            });
            if (!written) return std::unexpected(writer_error_to_python(written.error()));
            return none();
        });
}

PyObject* write_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<State, kWriteBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, State& state) -> PyResult<Ref> {
            // Every pair is checked before the first unit is written, so a malformed one at the
            // end of the list leaves the writer and its output untouched.
            TRY_ASSIGN(std::vector<BatchItem> items, convert_argument(bound, 0, extract_batch_items));
            TRY_ASSIGN(bool resolve, convert_argument_or(bound, 1, extract_bool, true));
            if (!state.writer) return std::unexpected(absent_writer_error(state));
            // Started after the items were extracted, since read_unit adds each identifier's
            // length itself and would otherwise count it twice.
            ActiveHostTextTally counting(state.tally);
            TRY(write_items(state, std::move(items), resolve));
            return none();
        });
}

PyObject* close(PyObject* self, PyObject*) noexcept {
    return method_entry<State>(self, [](State& state) -> PyResult<Ref> {
        TRY(close_zarno_writer(state));
        return none();
    });
}

PyObject* abort(PyObject* self, PyObject*) noexcept {
    return method_entry<State>(self, [](State& state) -> PyResult<Ref> {
        TRY(abort_zarno_writer(state));
        return none();
    });
}

PyGetSetDef getters[] = {
    {"closed",
     [](PyObject* self, void*) noexcept {
         // Tests only for a writer, so it is True after an abort or a failed write as well as
         // after a successful close.
         return getter_entry<State>(self, [](const State& state) -> PyResult<Ref> { return new_bool(!state.writer); });
     },
     nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"write", as_cfunction(write), METH_FASTCALL | METH_KEYWORDS, "write($self, unit_id, data)\n--\n\n"},
    {"write_batch", as_cfunction(write_batch), METH_FASTCALL | METH_KEYWORDS,
     "write_batch($self, items, resolve_placeholders=True)\n--\n\n"},
    {"close", close, METH_NOARGS, "close($self)\n--\n\n"},
    {"abort", abort, METH_NOARGS, "abort($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The signature text repeats the argument names of kNew in the same order and has to change
// together with them.
const ClassSpec spec = {
    "ZarnoWriter",
    "zarno._tarvex.ZarnoWriter",
    "ZarnoWriter(path, source_locale, target_locale, target_locales, format_version, export_origin, "
    "export_timestamp, source_language, target_language, target_languages, extensions)\n--\n\n",
    sizeof(Self),
    construct,
    dealloc_instance<State>,
    methods,
    getters,
};

TypeCell cell;

}  // namespace

// Returns the type through the one cell, or the error met in providing it.
PyResult<PyObject*> zarno_writer_type() { return cell.get(spec); }

}  // namespace tarvex
