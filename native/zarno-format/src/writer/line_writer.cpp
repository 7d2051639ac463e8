/*
 * Builds document lines as bytes in a buffered output: indentation, quoted strings, block headers,
 * closing braces and properties. A property or header writer first adds up the length its line
 * will have, with sums that stick at the maximum, and checks it against the limit before it emits
 * anything. The property writers share one template that takes the value's length and a callback
 * that writes the value. Measuring and quoting read the same escape table, so the announced length
 * matches the bytes that follow. Output errors are turned into document write errors, and the
 * first failure is returned at once.
 */
#include "writer/line_writer.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "parser/document_limits.hpp"

namespace zarno::writer {
namespace {

// How each byte is written inside a quoted string: the escape text, or empty
// for a byte written as itself.
struct EscapeTable {
    // Six bytes fit the longest escape, a backslash, `u` and four hex digits. Shorter escapes
    // leave the rest as zeros, so the text must be cut to `length`.
    std::array<std::array<char, 6>, 256> text{};
    // Zero marks a byte that needs no escape. Entries the builder doesn't touch keep this value,
    // including those for 0x7F and above.
    std::array<std::uint8_t, 256> length{};
};

constexpr EscapeTable make_escape_table() {
    EscapeTable table{};
    constexpr char kHex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
        table.text[c] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        table.length[c] = 6;
    }
    const auto two = [&table](unsigned char c, char letter) {
        table.text[c] = {'\\', letter, 0, 0, 0, 0};
        table.length[c] = 2;
    };
    two('"', '"');
    two('\\', '\\');
    two('\b', 'b');
    two('\t', 't');
    two('\n', 'n');
    two('\f', 'f');
    two('\r', 'r');
    return table;
}

constexpr EscapeTable kEscapes = make_escape_table();

io::Result<void> put(io::BufferedOutput& out, std::string_view bytes) { return out.write(bytes); }

// Wraps an output failure in the document error type, so that a writer can return either kind of
// failure through one result.
WriteResult lift(io::Result<void> result) {
    if (!result) return std::unexpected(DocumentWriteError::io(std::move(result.error())));
    return {};
}

// The returned view points into `storage`, which must outlive it. The longest value, the minimum
// with its sign, takes 20 characters.
std::string_view decimal(std::int64_t value, std::array<char, 24>& storage) {
    const auto [end, status] = std::to_chars(storage.data(), storage.data() + storage.size(), value);
    (void)status;  // 24 bytes hold every 64-bit value
    return std::string_view(storage.data(), static_cast<std::size_t>(end - storage.data()));
}

// "key = " then the value writer.
template <class WriteValue>
WriteResult write_property_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                std::uint64_t value_length, WriteValue&& write_value) {
    // Counts indentation, key, the three bytes of " = " and the value, but not the newline. Key
    // `count` with value 12 at depth 1 gives 2 + 5 + 3 + 2 = 12. The caller must pass exactly the
    // number of bytes `write_value` will write, or the check measures a different line.
    std::uint64_t length = saturating_add(2 * depth, key.size());
    length = saturating_add(length, 3);
    length = saturating_add(length, value_length);
    if (auto ok = check_line_length(length); !ok) return ok;
    if (auto ok = write_indentation(out, depth); !ok) return ok;
    if (auto ok = lift(put(out, key)); !ok) return ok;
    if (auto ok = lift(put(out, " = ")); !ok) return ok;
    if (auto ok = write_value(); !ok) return ok;
    return lift(put(out, "\n"));
}

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    // Unsigned addition wraps, and a wrapped sum is smaller than either operand: the maximum plus
    // 1 gives 0, which is below `a`, so the maximum is returned. An oversized line therefore can't
    // come out as a small length.
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

WriteResult check_line_length(std::uint64_t length) {
    // A line of exactly the limit is accepted.
    if (length > kDocumentLineLimit) {
        return std::unexpected(DocumentWriteError::line_too_long(length, kDocumentLineLimit));
    }
    return {};
}

WriteResult write_indentation(io::BufferedOutput& out, std::uint64_t depth) {
    static constexpr std::string_view kSpaces = "                                ";  // 32
    // Depth 20 needs 40 spaces and is written as a piece of 32 and a piece of 8. Depth 0 skips the
    // loop and writes nothing.
    std::uint64_t remaining = 2 * depth;
    while (remaining > 0) {
        const std::size_t take = remaining < kSpaces.size() ? remaining : kSpaces.size();
        if (auto ok = lift(put(out, kSpaces.substr(0, take))); !ok) return ok;
        remaining -= take;
    }
    return {};
}

std::uint64_t quoted_length(std::string_view text) noexcept {
    // Starts with the two quotes. The text `a` followed by a newline gives 2 + 1 + 2 = 5.
    std::uint64_t length = 2;
    for (const char byte : text) {
        const std::uint8_t escaped = kEscapes.length[static_cast<unsigned char>(byte)];
        length += escaped == 0 ? 1 : escaped;
    }
    return length;
}

WriteResult write_quoted_string(io::BufferedOutput& out, std::string_view text) {
    if (auto ok = lift(put(out, "\"")); !ok) return ok;
    // Start of the stretch of plain bytes not yet written. Plain bytes are passed on in whole
    // runs, and only an escaped byte ends a run.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters where `char` is signed: a byte of 0x80 or more would otherwise become a
        // negative index.
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const std::uint8_t escaped = kEscapes.length[byte];
        if (escaped == 0) continue;
        if (auto ok = lift(put(out, text.substr(run_start, i - run_start))); !ok) return ok;
        if (auto ok = lift(put(out, std::string_view(kEscapes.text[byte].data(), escaped))); !ok) return ok;
        // Skips the escaped byte itself, so it isn't written a second time in its raw form. For
        // `ab`, newline, `cd`, the writes are `ab`, the escape, and then `cd` after the loop.
        run_start = i + 1;
    }
    if (auto ok = lift(put(out, text.substr(run_start))); !ok) return ok;
    return lift(put(out, "\""));
}

WriteResult write_block_header_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view name,
                                    std::optional<std::string_view> key) {
    // The 2 stands for " {". A key adds one space and its quoted form: name `target` with key `de`
    // at depth 1 gives 2 + 6 + 2 + 1 + 4 = 15.
    std::uint64_t length = saturating_add(saturating_add(2 * depth, name.size()), 2);
    if (key) length = saturating_add(length, saturating_add(1, quoted_length(*key)));
    if (auto ok = check_line_length(length); !ok) return ok;
    if (auto ok = write_indentation(out, depth); !ok) return ok;
    if (auto ok = lift(put(out, name)); !ok) return ok;
    if (key) {
        if (auto ok = lift(put(out, " ")); !ok) return ok;
        if (auto ok = write_quoted_string(out, *key); !ok) return ok;
    }
    return lift(put(out, " {\n"));
}

// Needs no measuring after a header written at the same depth: the brace line is one byte past the
// indentation, while that header has already passed the check with at least two.
WriteResult write_block_end_line(io::BufferedOutput& out, std::uint64_t depth) {
    if (auto ok = write_indentation(out, depth); !ok) return ok;
    return lift(put(out, "}\n"));
}

WriteResult write_string_property_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                       std::string_view text) {
    return write_property_line(out, depth, key, quoted_length(text),
                               [&] { return write_quoted_string(out, text); });
}

WriteResult write_integer_property_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                        std::int64_t value) {
    std::array<char, 24> storage;
    // The digits are made first because their count is part of the measured length. The callback
    // only borrows them, and `storage` lives until the line is written.
    const std::string_view digits = decimal(value, storage);
    return write_property_line(out, depth, key, digits.size(), [&] { return lift(put(out, digits)); });
}

// Writes the value without quotes or escapes, so the caller must pass text that may stand bare in
// a line.
WriteResult write_raw_property_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                    std::string_view raw) {
    return write_property_line(out, depth, key, raw.size(), [&] { return lift(put(out, raw)); });
}

WriteResult write_string_array_line(io::BufferedOutput& out, std::string_view key,
                                    std::span<const std::string> texts) {
    // key = [ ... ] at depth 1: 2 + key + 3 + "[" + "]".
    std::uint64_t value_length = 2;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        value_length = saturating_add(value_length, quoted_length(texts[i]));
        // Each text after the first adds two bytes for ", ". The texts `a` and `b` give 2 + 3 + 3
        // + 2 = 10, the size of `["a", "b"]`.
        if (i > 0) value_length = saturating_add(value_length, 2);
    }
    return write_property_line(out, 1, key, value_length, [&]() -> WriteResult {
        if (auto ok = lift(put(out, "[")); !ok) return ok;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) {
                if (auto ok = lift(put(out, ", ")); !ok) return ok;
            }
            if (auto ok = write_quoted_string(out, texts[i]); !ok) return ok;
        }
        return lift(put(out, "]"));
    });
}

}  // namespace zarno::writer
