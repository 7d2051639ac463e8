/*
 * Drives the writing of a document through its states: the header opens the writer, units are
 * appended while it is open, and finishing flushes the buffer. Failures passed through fail() end
 * the writer for good, while errors returned directly leave its state as it was, so a caller may
 * go on after a refused unit. The functions at the end tie a writer to a file on disk and delete a
 * begun file, using the identity recorded at opening to avoid touching another one.
 */
#include "writer/document_writer.hpp"

#include <array>
#include <string>
#include <utility>

#include "text/quoted_form.hpp"
#include "writer/document_block_writer.hpp"
#include "writer/unit_block_writer.hpp"
#include "writer/unit_key_validation.hpp"

namespace zarno::writer {
namespace {

// Indexed by the numeric value of WriterState, so the order must match the enum.
constexpr std::array<std::string_view, 4> kStateNames = {"new", "open", "finished", "failed"};

// Identifiers are registered with the next numbered suffix, as everywhere.
constexpr std::uint64_t kFirstSuffix = 2;

constexpr std::string_view kUnitsPath = "document.units";

// The base of every path inside a unit: unit "<id>".
std::string unit_label(std::string_view unit_id) {
    std::string label = "unit ";
    append_quoted_form(label, unit_id);
    return label;
}

// Only builds the error; the writer's state is not changed by a call made at the wrong time.
DocumentWriteError wrong_state(std::string_view operation, WriterState state) {
    return DocumentWriteError::wrong_state(std::string(operation), std::string(writer_state_name(state)));
}

}  // namespace

std::string_view writer_state_name(WriterState state) noexcept {
    return kStateNames[static_cast<std::size_t>(state)];
}

DocumentWriter::DocumentWriter(std::unique_ptr<io::ByteSink> sink, std::optional<io::FileIdentity> identity)
    : out_(std::move(sink)), identity_(identity) {}

DocumentWriter::~DocumentWriter() {
    // After close() the sink is already released and must not be flushed or closed again.
    if (closed_) return;
    (void)out_.flush();
    (void)out_.sink().close();
}

WriteResult DocumentWriter::fail(DocumentWriteError error) {
    state_ = WriterState::Failed;
    return std::unexpected(std::move(error));
}

WriteResult DocumentWriter::write_header(const DocumentHeader& header) {
    if (state_ != WriterState::New) return std::unexpected(wrong_state("write the header", state_));
    // Checked before the first byte goes out, so a repeated key leaves no partial header behind.
    if (auto ok = find_duplicate_extension_key(header.extensions, "document.extensions"); !ok) {
        return fail(std::move(ok.error()));
    }
    if (auto ok = write_magic_line(out_); !ok) return fail(std::move(ok.error()));
    if (auto ok = emit_document_block(out_, header); !ok) return fail(std::move(ok.error()));
    // Taken as the baseline for the output bound: with 200 header bytes and 1200 in total,
    // write_unit charges 1000.
    header_bytes_ = out_.total_written();
    state_ = WriterState::Open;
    return {};
}

WriteResult DocumentWriter::write_unit(std::string_view unit_id, const UnitData& unit) {
    if (state_ != WriterState::Open) return std::unexpected(wrong_state("write a unit", state_));
    // A repeated identifier is reported before a repeated key inside the
    // unit. When the unit cannot hold one, the registration below finds the
    // repeat alone, which spares a probe of the registry's disk table.
    if (may_repeat_keys(unit)) {
        auto known = registry::lookup_unit_id(written_ids_, unit_id);
        if (!known) return fail(DocumentWriteError::io(std::move(known.error())));
        if (known->has_value()) {
            return std::unexpected(DocumentWriteError::duplicate_key(std::string(kUnitsPath), std::string(unit_id)));
        }
        // Runs before the identifier is registered, so a unit refused for its keys does not use up
        // its identifier and can be written again once corrected.
        if (auto ok = validate_unit_keys(unit, unit_label(unit_id)); !ok) return ok;
    }
    auto registered = registry::register_unit_id(written_ids_, unit_id, kFirstSuffix);
    if (!registered) return fail(DocumentWriteError::io(std::move(registered.error())));
    // Registration doubles as the duplicate test for units that skipped the lookup above. Nothing
    // has been emitted yet, so the writer stays open.
    if (!registered->inserted) {
        return std::unexpected(DocumentWriteError::duplicate_key(std::string(kUnitsPath), std::string(unit_id)));
    }
    if (auto ok = emit_unit_block(unit_id, unit, out_); !ok) return fail(std::move(ok.error()));
    // The block is measured after it was emitted, so the one that passes the bound has already
    // gone to the output when the writer fails.
    if (auto charged = bound_.check_total(out_.total_written() - header_bytes_, input_, "Zarno document"); !charged) {
        return fail(DocumentWriteError::output_exceeded(charged.error().message_text()));
    }
    return {};
}

WriteResult DocumentWriter::finish() {
    if (state_ != WriterState::Open) return std::unexpected(wrong_state("finish", state_));
    auto flushed = out_.flush();
    if (!flushed) {
        io::IoError error = std::move(flushed.error());
        // A write that took nothing has no system error to show.
        if (error.kind == io::ErrorKind::WriteZero && !error.has_errno()) {
            error = io::IoError::with_message(io::ErrorKind::WriteZero, "failed to write the buffered data");
        }
        return fail(DocumentWriteError::io(std::move(error)));
    }
    state_ = WriterState::Finished;
    return {};
}

WriteResult DocumentWriter::close() {
    if (closed_) return {};
    // In state new or failed, finish() refuses, and close() returns that refusal, such as "cannot
    // finish while writer is failed", after still releasing the output.
    WriteResult finished = state_ == WriterState::Finished ? WriteResult{} : finish();
    if (!finished) (void)out_.flush();  // the rest is written out, as on release
    // Set before the sink is closed, so that neither a second close() nor the destructor repeats a
    // close that failed.
    closed_ = true;
    auto closed = out_.sink().close();
    // An error from finishing takes precedence over one from closing.
    if (!finished) return finished;
    if (!closed) return fail(DocumentWriteError::io(std::move(closed.error())));
    return {};
}

std::expected<std::unique_ptr<DocumentWriter>, DocumentWriteError> create_document_writer(
    std::string_view path, const DocumentHeader& header) {
    auto file = io::open_for_writing(path);
    if (!file) return std::unexpected(DocumentWriteError::io(std::move(file.error())));
    // Read before the file is moved into the sink below.
    auto identity = file->identity();
    auto writer = std::make_unique<DocumentWriter>(std::make_unique<io::FileSink>(std::move(*file)),
                                                   identity ? std::optional(*identity) : std::nullopt);
    // Without an identity no header is written, and the identity error takes the path of a failed
    // header.
    WriteResult written = identity ? writer->write_header(header)
                                   : WriteResult(std::unexpected(DocumentWriteError::io(std::move(identity.error()))));
    if (!written) {
        // Drop first (writing out and closing), then delete what was begun.
        const std::optional<io::FileIdentity> opened = writer->identity();
        // The identity was copied first because this destroys the writer that holds it.
        writer.reset();
        remove_output_file(path, opened);
        return std::unexpected(std::move(written.error()));
    }
    return writer;
}

io::Result<void> discard_output_file(std::string_view path, const std::optional<io::FileIdentity>& identity) {
    // With no recorded identity there is nothing to compare the path with, so it is left untouched
    // and reported as success.
    if (!identity || !identity->regular) return {};
    auto current = io::identity_of_path(path);
    if (!current) {
        if (io::path_is_gone(current.error())) return {};
        return std::unexpected(std::move(current.error()));
    }
    if (*current != *identity) return {};
    (void)io::empty_if_same_file(path, *identity);
    auto removed = io::remove_file(path);
    // The path may vanish between the identity check and the removal, which counts as removed too.
    if (!removed && io::path_is_gone(removed.error())) return {};
    return removed;
}

void remove_output_file(std::string_view path, const std::optional<io::FileIdentity>& identity) {
    (void)discard_output_file(path, identity);
}

}  // namespace zarno::writer
