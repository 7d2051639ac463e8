// The CSV record source against a reference model written the other way
// round: the input cut into physical lines first (each with its CR, LF or
// CR LF), then walked character by character with an end-of-line mark after
// each line, as line-oriented CSV readers do. The first input byte picks how
// many bytes each read hands out, so records cross reads at every position.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_record_source.hpp"
#include "fuzz/fuzz_target.hpp"
#include "parser/document_fixture.hpp"
#include "text/utf8_error.hpp"

namespace {

using Record = std::vector<std::string>;

// ---- the reference model -------------------------------------------------------

std::vector<std::string_view> physical_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A CR directly before an LF stays in one line with it, while a lone CR ends its own:
    // "a\r\nb\rc" gives "a\r\n", "b\r" and "c".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            lines.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        } else if (text[i] == '\r') {
            lines.push_back(text.substr(start, i + 2 - start));
            start = i + 2;
            ++i;
        }
    }
    // Only an unterminated tail is added here, so input ending in a line break gains no empty last
    // line.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// State, field and fields outlive each line, which lets a quoted field run over several lines. A
// record is complete once a line's end mark brings the state back to StartRecord.
std::vector<Record> reference_records(std::string_view text) {
    enum State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted, EatLineEnd };
    constexpr int kEndOfLine = -1;
    std::vector<Record> records;
    Record fields;
    std::string field;
    State state = StartRecord;
    auto save = [&] { fields.push_back(std::exchange(field, {})); };
    // A CR or LF saves the last field but leaves the record open until the mark. For "a\r\n" the
    // CR saves "a", the LF is swallowed in EatLineEnd, and the mark returns to StartRecord.
    auto line_end = [&](int c) {
        save();
        state = c == kEndOfLine ? StartRecord : EatLineEnd;
    };
    auto feed = [&](int c) {
        const bool newline = c == '\n' || c == '\r';
        switch (state) {
            case StartRecord:
                if (c == kEndOfLine) return;
                // A blank line saves no field, so it yields no record.
                if (newline) {
                    state = EatLineEnd;
                    return;
                }
                state = StartField;
                [[fallthrough]];
            case StartField:
                // A field ending before any character is saved empty: "a," gives "a" and "".
                if (newline || c == kEndOfLine) line_end(c);
                else if (c == '"') state = InQuoted;
                else if (c == ',') save();
                else {
                    field.push_back(static_cast<char>(c));
                    state = InField;
                }
                return;
            case InField:
                if (newline || c == kEndOfLine) line_end(c);
                else if (c == ',') {
                    save();
                    state = StartField;
                } else field.push_back(static_cast<char>(c));
                return;
            case InQuoted:
                if (c == '"') state = QuoteInQuoted;
                else if (c != kEndOfLine) field.push_back(static_cast<char>(c));
                return;
            case QuoteInQuoted:
                if (c == '"') {
                    field.push_back('"');
                    state = InQuoted;
                } else if (c == ',') {
                    save();
                    state = StartField;
                } else if (newline || c == kEndOfLine) line_end(c);
                else {
                    // Text after a closing quote continues the same field: "a"b reads as ab, and
                    // quotes from here on are literal.
                    field.push_back(static_cast<char>(c));
                    state = InField;
                }
                return;
            case EatLineEnd:
                if (c == kEndOfLine) state = StartRecord;
                return;
        }
    };
    for (std::string_view line : physical_lines(text)) {
        // Without the unsigned cast, byte 0xFF could arrive as -1 and pass for the end-of-line
        // mark.
        for (char c : line) feed(static_cast<unsigned char>(c));
        feed(kEndOfLine);
        if (state == StartRecord && !fields.empty()) records.push_back(std::exchange(fields, {}));
    }
    // Input that ends inside quotes still gives a record, even with an empty last field: a,"
    // yields "a" and "".
    if (state == InQuoted || !field.empty()) {
        save();
        records.push_back(std::exchange(fields, {}));
    }
    return records;
}

// Each field is checked alone because joining can hide a fault: C3 ending one field and A9
// starting the next form a valid character together.
bool all_fields_utf8(const Record& record) {
    std::string content;
    for (const std::string& field : record) {
        if (zarno::text::find_utf8_fault(field)) return false;
        content += field;
    }
    return !zarno::text::find_utf8_fault(content);
}

}  // namespace

ZARNO_FUZZ_TARGET(csv_record_source) {
    // A first byte below 0x80 gives reads of 1 to 17 bytes, so 0x7F (127) gives 1 + 8 = 9; other
    // inputs use 65536.
    const std::size_t chunk = bytes.empty() ? 65536 : (bytes[0] & 0x80) != 0 ? 65536 : 1 + bytes[0] % 17;
    const std::string_view text = bytes.empty() ? std::string_view()
                                                : std::string_view(reinterpret_cast<const char*>(bytes.data()) + 1,
                                                                   bytes.size() - 1);
    const std::vector<Record> expected = reference_records(text);

    zarno::csv::CsvRecordSource source(std::make_unique<zarno::testing::StringSource>(std::string(text), chunk));
    for (std::size_t i = 0;; ++i) {
        auto next = source.read_record();
        if (!next) {
            // Small inputs never reach the size limits: only the UTF-8 rule
            // refuses a record, and only one the model finds ill-formed.
            FUZZ_CHECK(next.error().display_text().starts_with(zarno::csv::kRowInvalidUtf8));
            // The refusal must fall on the very record the model holds at i, and the comparison
            // stops there.
            FUZZ_CHECK(i < expected.size() && !all_fields_utf8(expected[i]));
            return;
        }
        if (!next->has_value()) {
            // Ending early fails here; a surplus record fails the bounds check below, which must
            // precede the indexing.
            FUZZ_CHECK(i == expected.size());
            return;
        }
        FUZZ_CHECK(i < expected.size());
        FUZZ_CHECK((*next)->fields() == expected[i]);
        // This is the other half of the UTF-8 rule: an ill-formed record that was accepted fails.
        FUZZ_CHECK(all_fields_utf8(expected[i]));
    }
}
