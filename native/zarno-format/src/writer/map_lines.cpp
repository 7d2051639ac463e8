/*
 * Writes each key and value of a list as one line with both sides quoted, in the order the list
 * holds them. Each line is measured just before it is written, so an oversized pair leaves no
 * bytes of its own line behind. An empty list writes nothing and succeeds. Repeated keys are
 * written as they come.
 */
#include "writer/map_lines.hpp"

namespace zarno::writer {

WriteResult write_extension_lines(io::BufferedOutput& out, std::uint64_t depth, std::string_view name,
                                  const ExtensionList& list) {
    for (const auto& [key, value] : list) {
        // Name `extension` with key `a` and value `b` at depth 1 gives 2 + 9 + 1 + 3 + 3 + 3 = 21.
        std::uint64_t length = saturating_add(2 * depth, name.size());
        length = saturating_add(length, 1);
        length = saturating_add(length, quoted_length(key));
        length = saturating_add(length, 3);
        length = saturating_add(length, quoted_length(value));
        if (auto ok = check_line_length(length); !ok) return ok;
        if (auto ok = write_indentation(out, depth); !ok) return ok;
        for (const std::string_view piece : {name, std::string_view(" ")}) {
            if (auto written = out.write(piece); !written) {
                return std::unexpected(DocumentWriteError::io(std::move(written.error())));
            }
        }
        if (auto ok = write_quoted_string(out, key); !ok) return ok;
        if (auto written = out.write(" = "); !written) {
            return std::unexpected(DocumentWriteError::io(std::move(written.error())));
        }
        if (auto ok = write_quoted_string(out, value); !ok) return ok;
        if (auto written = out.write("\n"); !written) {
            return std::unexpected(DocumentWriteError::io(std::move(written.error())));
        }
    }
    return {};
}

}  // namespace zarno::writer
