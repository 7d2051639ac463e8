#pragma once
// Writes a native document as a stream: the header once, then one unit
// block per call, then the buffered rest. Repeated unit identifiers and
// repeated keys inside a unit are refused before anything of the unit is
// written.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "io/byte_output.hpp"
#include "io/file.hpp"
#include "io/output_bound.hpp"
#include "model/unit_model.hpp"
#include "registry/unit_id_registry.hpp"
#include "writer/document_write_error.hpp"
#include "writer/line_writer.hpp"

namespace zarno::writer {

enum class WriterState : std::uint8_t {
    New,       // created, header not yet written
    Open,      // header written; units may be written
    Finished,  // finish succeeded
    Failed,    // an output, registry or flush failure made the document unusable
};

// "new", "open", "finished", "failed".
std::string_view writer_state_name(WriterState state) noexcept;

class DocumentWriter {
public:
    // A writer in state new over `sink`. `identity` is the output file's
    // device and inode, when the sink is a file.
    explicit DocumentWriter(std::unique_ptr<io::ByteSink> sink,
                            std::optional<io::FileIdentity> identity = std::nullopt);
    // Writes out what is still buffered and closes the output, failures
    // ignored (call finish and close to learn about them).
    ~DocumentWriter();
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    // new -> open: the magic line and the document block. The header's
    // extension keys are checked first ("document.extensions"). Any failure
    // makes the writer failed.
    WriteResult write_header(const DocumentHeader& header);
    // Appends one unit block (open only). A repeated identifier, a repeated
    // key inside the unit and a failure of a validation registry leave the
    // writer open with nothing written; a failure of the written-identifier
    // registry or of the emission makes it failed. So does a block that
    // takes the unit blocks written past the bound on their output
    // (io::OutputBound) against the input added so far: "Zarno document:
    // output exceeds 100 times the input".
    WriteResult write_unit(std::string_view unit_id, const UnitData& unit);
    // Sets what the unit blocks are measured against: all the text the
    // units were made from so far (for host objects, a text for every
    // reference to it), before they are written. The header is written
    // once and measured by nothing.
    void set_input(std::uint64_t total) noexcept { input_ = total; }
    // open -> finished: hands the buffered bytes to the output. A write that
    // accepts no bytes is "failed to write the buffered data".
    WriteResult finish();
    // Finishes when still open, then closes the output and reports a failing
    // close(2) as the I/O variant, since the data may not have reached the
    // file. The output is released either way; a second close does nothing.
    WriteResult close();

    WriterState state() const noexcept { return state_; }
    const std::optional<io::FileIdentity>& identity() const noexcept { return identity_; }

private:
    WriteResult fail(DocumentWriteError error);

    io::BufferedOutput out_;                         // the output behind its 64 KiB buffer
    io::OutputBound bound_;                          // on the unit blocks
    std::uint64_t input_ = 0;                        // what they are measured against (set_input)
    std::uint64_t header_bytes_ = 0;                 // of the output, before the first unit block
    registry::UnitIdRegistry written_ids_;       // identifiers of the units written so far
    WriterState state_ = WriterState::New;
    std::optional<io::FileIdentity> identity_;   // the output file's device and inode
    bool closed_ = false;                        // the output was released by close()
};

// Creates or truncates the file at `path` (mode 0666 before the umask, in
// place), records its identity and writes the header. When the header
// fails the writer is dropped and the file deleted; when the file cannot be
// opened nothing is deleted. Runs without touching Python.
std::expected<std::unique_ptr<DocumentWriter>, DocumentWriteError> create_document_writer(
    std::string_view path, const DocumentHeader& header);

// Discards the output at `path` only when it is still the regular file that
// was opened (`identity`): a device or a pipe given as output, or a file put
// in its place since, is left alone. The file is emptied before the path is
// removed, so that no begun document stays readable under another name (the
// file a symbolic link at `path` leads to, a second hard link). A path that
// leads nowhere any more counts as removed; emptying is done as far as it
// can be, and a failure to examine or remove the path is returned.
io::Result<void> discard_output_file(std::string_view path, const std::optional<io::FileIdentity>& identity);
// The same with every failure ignored.
void remove_output_file(std::string_view path, const std::optional<io::FileIdentity>& identity);

}  // namespace zarno::writer
