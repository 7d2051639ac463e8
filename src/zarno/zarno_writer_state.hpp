#pragma once
// The native state of a ZarnoWriter and the steps that end it. A document
// that was not closed successfully must not stay on disk, but only the file
// this writer opened may ever be deleted: the path is checked against the
// device and inode recorded at open, so a file renamed or created in its
// place since, or a relative path that names another file after a change of
// directory, is left alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/file.hpp"
#include "lib/host_text_tally.hpp"
#include "lib/lazy_exception.hpp"
#include "writer/document_writer.hpp"

namespace tarvex {

struct ZarnoWriterState {
    std::string path;                                      // as given, for deleting the output
    std::unique_ptr<zarno::writer::DocumentWriter> writer;  // absent once closed, aborted or torn down
    std::optional<zarno::io::FileIdentity> identity;        // of the file opened at path
    // The text of the units read over the writer's life, which the
    // writer's output is measured against.
    HostTextTally tally;
    bool closed = false;
    bool aborted = false;

    ZarnoWriterState() = default;
    ZarnoWriterState(std::string output_path, std::unique_ptr<zarno::writer::DocumentWriter> open_writer);
    ZarnoWriterState(ZarnoWriterState&&) noexcept = default;
    ZarnoWriterState& operator=(ZarnoWriterState&&) = delete;
    // A writer released while still open leaves nothing behind.
    ~ZarnoWriterState();
};

// Drops the writer (buffered bytes written out, file closed, failures
// ignored), marks the state aborted and empties and deletes the output when
// the path still names it. Touches no Python object.
void tear_down_writer(ZarnoWriterState& state) noexcept;

// RuntimeError "Zarno writer is closed" or "... is aborted".
LazyException absent_writer_error(const ZarnoWriterState& state);

// ZarnoWriter.close: flushes and closes with the lock released. A failed
// flush or a failed close(2) deletes the output and is raised; a second
// close does nothing.
PyResult<void> close_zarno_writer(ZarnoWriterState& state);

// ZarnoWriter.abort: drops the writer and discards the output. A path that
// leads nowhere by now (missing, a directory on the way replaced, a link
// loop), or that names another file, counts as deleted; any other failure
// is raised as an OSError without a file name.
PyResult<void> abort_zarno_writer(ZarnoWriterState& state);

}  // namespace tarvex
