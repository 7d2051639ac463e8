// The native document reader over any bytes. The input is read twice, in
// one piece and in reads of varying small sizes, and both reads must agree
// unit for unit and on the error. A document read whole is written back,
// must read back equal, and must write the same bytes again.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "parser/document_fixture.hpp"
#include "parser/document_reader.hpp"
#include "writer/document_writer.hpp"

namespace zarno::fuzz {
namespace {

// Hands out the input in reads whose sizes follow a generator seeded by the
// input itself, so a mutation also moves the read boundaries.
class VaryingSource final : public io::ByteSource {
public:
    VaryingSource(std::string_view text, std::uint64_t seed) : text_(text), state_(seed | 1) {}

    io::Result<std::size_t> read_some(std::span<char> buffer) override {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // Mostly tiny reads, so that lines and characters are split often.
        const std::size_t wanted = (state_ >> 60) < 12 ? 1 + (state_ >> 33) % 7 : 1 + (state_ >> 33) % 4099;
        const std::size_t take = std::min({buffer.size(), wanted, text_.size() - position_});
        if (take == 0) return take;
        std::memcpy(buffer.data(), text_.data() + position_, take);
        position_ += take;
        return take;
    }

private:
    std::string_view text_;
    std::uint64_t state_;
    std::size_t position_ = 0;
};

std::uint64_t seed_of(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char byte : text) hash = (hash ^ byte) * 1099511628211ULL;
    return hash;
}

// What one read of a document gives: the header, the units in order, and
// the error that ended it (none when the input ended cleanly).
struct Outcome {
    std::optional<DocumentHeader> header;
    std::vector<KeyedUnit> units;
    std::optional<std::string> error;

    bool operator==(const Outcome&) const = default;
};

void check_error(const parser::DocumentParseError& error, std::size_t input_size) {
    FUZZ_CHECK(!error.message.empty());
    FUZZ_CHECK(error.display_text().starts_with("ZRN"));
    FUZZ_CHECK(error.span.start_offset <= error.span.end_offset);
    FUZZ_CHECK(error.span.end_offset <= input_size);
    FUZZ_CHECK(error.span.start.offset == error.span.start_offset);
    FUZZ_CHECK(error.span.end.offset == error.span.end_offset);
    FUZZ_CHECK(error.span.start.line >= 1 && error.span.start.column >= 1);
    FUZZ_CHECK(error.kind != parser::ParseErrorKind::io);  // memory reads never fail
}

Outcome read_all(std::unique_ptr<io::ByteSource> source, std::size_t input_size) {
    Outcome outcome;
    auto reader = parser::open_document_reader(std::move(source));
    if (!reader) {
        check_error(reader.error(), input_size);
        outcome.error = reader.error().display_text();
        return outcome;
    }
    outcome.header = reader->header;
    for (;;) {
        auto next = parser::read_next_unit(*reader);
        if (!next) {
            check_error(next.error(), input_size);
            outcome.error = next.error().display_text();
            return outcome;
        }
        if (!next->has_value()) break;
        outcome.units.push_back(std::move(**next));
    }
    // The end is reported again without reading.
    auto again = parser::read_next_unit(*reader);
    FUZZ_CHECK(again.has_value() && !again->has_value());
    return outcome;
}

Outcome read_whole(std::string_view text) {
    return read_all(std::make_unique<testing::StringSource>(std::string(text)), text.size());
}

// The document written by the native writer, or nothing when a line would
// pass the line limit (the only refusal a document the reader accepted may
// meet: escapes can make a written line longer than the line read).
std::optional<std::string> write_all(const Outcome& outcome) {
    std::string bytes;
    writer::DocumentWriter out(std::make_unique<testing::StringSink>(bytes));
    const auto refused_as_too_long = [](const writer::DocumentWriteError& error) {
        FUZZ_CHECK(std::holds_alternative<writer::LineTooLong>(error.detail));
        return std::nullopt;
    };
    if (auto ok = out.write_header(*outcome.header); !ok) return refused_as_too_long(ok.error());
    for (const KeyedUnit& keyed : outcome.units) {
        if (auto ok = out.write_unit(keyed.unit_id, keyed.unit); !ok) return refused_as_too_long(ok.error());
    }
    FUZZ_CHECK(out.close().has_value());
    return bytes;
}

}  // namespace

ZARNO_FUZZ_TARGET(document_reader) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const Outcome whole = read_whole(text);
    const Outcome pieces = read_all(std::make_unique<VaryingSource>(text, seed_of(text)), text.size());
    FUZZ_CHECK(pieces == whole);
    if (whole.error) return;

    const auto written = write_all(whole);
    if (!written) return;
    const Outcome reread = read_whole(*written);
    FUZZ_CHECK(!reread.error);
    FUZZ_CHECK(reread == whole);
    FUZZ_CHECK(write_all(reread) == written);
}

}  // namespace zarno::fuzz
