#pragma once
// Reads a native document as a stream: the opening (magic line and document
// block), then one unit block per call, with repeated unit identifiers
// refused. Memory stays bounded: one line, one unit, and a registry of the
// identifiers seen that continues on disk.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "io/byte_source.hpp"
#include "io/io_error.hpp"
#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::parser {

struct DocumentReader {
    LineReader lines;                  // the input and the line state
    DocumentHeader header;             // decoded from the document block
    registry::UnitIdRegistry unit_ids; // identifiers of the units read so far
    bool at_end = false;               // end of input met; every later read says so again
};

// The file could not be opened; carries the path for the OSError.
struct DocumentOpenFailure {
    io::IoError error;
    std::string path;
};

// Either sort of failure of opening a document, kept apart up to the
// boundary.
using DocumentReadError = std::variant<DocumentOpenFailure, DocumentParseError>;

// Opens the file and reads the magic line and the document block. On any
// failure the file is closed before the error is returned.
std::expected<DocumentReader, DocumentReadError> open_document_reader(std::string_view path);
// The same over any byte source (tests feed strings through it).
ParseResult<DocumentReader> open_document_reader(std::unique_ptr<io::ByteSource> input);

// The next unit, or none at the end of the input (and on every call after
// that, without reading). After an error the reader must not be used again.
ParseResult<std::optional<KeyedUnit>> read_next_unit(DocumentReader& reader);

}  // namespace zarno::parser
