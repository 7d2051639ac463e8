/*
 * Emits the opening of a document: the magic line, then the document block, one property per line
 * in a fixed order. Each line goes straight to the buffered output, and the first error is
 * returned to the caller at once. Lines written before an error are not taken back, so the caller
 * has to treat the output as unusable after one.
 */
#include "writer/document_block_writer.hpp"

#include "parser/document_opening.hpp"
#include "writer/map_lines.hpp"

namespace zarno::writer {

WriteResult write_magic_line(io::BufferedOutput& out) {
    for (const std::string_view piece : {parser::kMagicLine, std::string_view("\n")}) {
        if (auto written = out.write(piece); !written) {
            // The output reports a plain I/O error, which is wrapped here into the writer's own
            // error type.
            return std::unexpected(DocumentWriteError::io(std::move(written.error())));
        }
    }
    return {};
}

WriteResult emit_document_block(io::BufferedOutput& out, const DocumentHeader& header) {
    if (auto ok = write_block_header_line(out, 0, "document", std::nullopt); !ok) return ok;
    if (auto ok = write_string_property_line(out, 1, "source_locale", header.source_locale); !ok) return ok;
    // A value that is present is written even if it is an empty string, whereas export_origin and
    // export_timestamp below are left out when empty.
    if (header.target_locale) {
        if (auto ok = write_string_property_line(out, 1, "target_locale", *header.target_locale); !ok) return ok;
    }
    // Tested independently of target_locale, so a header that has both gets both lines.
    if (!header.target_locales.empty()) {
        if (auto ok = write_string_array_line(out, "target_locales", header.target_locales); !ok) return ok;
    }
    // A header with format version "0.1" gets no line; any other value is written out.
    if (header.format_version != "0.1") {
        if (auto ok = write_string_property_line(out, 1, "format_version", header.format_version); !ok) return ok;
    }
    if (!header.export_origin.empty()) {
        if (auto ok = write_string_property_line(out, 1, "export_origin", header.export_origin); !ok) return ok;
    }
    if (!header.export_timestamp.empty()) {
        if (auto ok = write_string_property_line(out, 1, "export_timestamp", header.export_timestamp); !ok) {
            return ok;
        }
    }
    if (header.source_language) {
        if (auto ok = write_string_property_line(out, 1, "source_language", *header.source_language); !ok) {
            return ok;
        }
    }
    if (header.target_language) {
        if (auto ok = write_string_property_line(out, 1, "target_language", *header.target_language); !ok) {
            return ok;
        }
    }
    if (!header.target_languages.empty()) {
        if (auto ok = write_string_array_line(out, "target_languages", header.target_languages); !ok) return ok;
    }
    if (auto ok = write_extension_lines(out, 1, "extension", header.extensions); !ok) return ok;
    return write_block_end_line(out, 0);
}

}  // namespace zarno::writer
