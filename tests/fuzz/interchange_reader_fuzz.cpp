// Arbitrary bytes as an XLIFF and as a TMX document, read in each mode to
// the end in batches. The answer must not depend on how the bytes arrive
// (whole, or a few at a time) nor on the batch size; identifiers must be
// unique; the mode changes status and semantic data but never texts,
// identifiers or the error; every raw fragment must read again as XML.

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "interchange/interchange_reader.hpp"
#include "native/xml/xml_fixture.hpp"
#include "text/utf8_error.hpp"
#include "xml/xml_source.hpp"
#include "xml/xml_tokenizer.hpp"

namespace {

using namespace zarno;
using namespace zarno::interchange;

struct Outcome {
    std::vector<InterchangeUnit> units;
    std::optional<std::string> error;
    std::optional<ReaderHeader> header;
    bool operator==(const Outcome&) const = default;
};

Outcome read_everything(std::string_view bytes, InterchangeFormat format, InterchangeMode mode,
                        const std::optional<std::string>& target, std::size_t chunk, std::size_t batch) {
    Outcome outcome;
    std::unique_ptr<xml::ChunkSource> source;
    if (chunk == 0) {
        source = std::make_unique<xml::MemorySource>(std::span<const char>(bytes.data(), bytes.size()));
    } else {
        source = std::make_unique<xml::fixture::SlicedSource>(std::string(bytes), chunk);
    }
    auto opened = open_interchange_reader(std::move(source), format, std::nullopt, target, mode, false);
    if (!opened) {
        outcome.error = opened.error().display_text();
        return outcome;
    }
    std::unique_ptr<InterchangeReader> reader = std::move(*opened);
    for (int guard = 0;; ++guard) {
        FUZZ_CHECK(guard < 1000000);
        UnitBatch read = read_unit_batch(*reader, batch);
        FUZZ_CHECK(read.units.size() <= batch);
        for (InterchangeUnit& unit : read.units) outcome.units.push_back(std::move(unit));
        if (read.error) {
            outcome.error = read.error->display_text();
            break;
        }
        if (read.exhausted) break;
        FUZZ_CHECK(!read.units.empty());
    }
    ReaderHeader header;
    close_interchange_reader(reader, header);
    outcome.header = std::move(header);
    return outcome;
}

bool valid_utf8(std::string_view text) { return !text::find_utf8_fault(text); }

void check_units(const Outcome& outcome) {
    std::set<std::string> ids;
    for (const InterchangeUnit& unit : outcome.units) {
        FUZZ_CHECK(ids.insert(unit.unit_id).second);
        FUZZ_CHECK(valid_utf8(unit.unit_id) && valid_utf8(unit.source));
        FUZZ_CHECK(!unit.raw || unit.has_semantic_data);
        if (unit.raw) {
            FUZZ_CHECK(unit.raw->starts_with("<zarno-fragment") && unit.raw->ends_with("</zarno-fragment>"));
            // The fragment is a document of its own that reads to its end.
            xml::Tokenizer tokenizer(std::make_unique<xml::MemorySource>(std::span<const char>(*unit.raw)));
            for (;;) {
                auto event = tokenizer.next();
                FUZZ_CHECK(event.has_value());
                if (event->kind == xml::EventKind::EndOfInput) break;
            }
            FUZZ_CHECK(tokenizer.depth() == 0);
        }
    }
}

// What the mode must not change.
std::vector<std::string> texts(const Outcome& outcome) {
    std::vector<std::string> out;
    for (const InterchangeUnit& unit : outcome.units) {
        std::string line = unit.unit_id + '\x1f' + unit.source + '\x1f' + unit.target.value_or("\x1e");
        for (const InterchangeTarget& target : unit.targets) line += '\x1f' + target.locale + '=' + target.text;
        out.push_back(std::move(line));
    }
    out.push_back(outcome.error.value_or(""));
    return out;
}

}  // namespace

ZARNO_FUZZ_TARGET(interchange_reader) {
    const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t chunk = input.empty() ? 1 : 1 + static_cast<unsigned char>(input.back()) % 7;
    // With a requested target language or without: TMX targets take other paths.
    const std::optional<std::string> target = input.size() % 2 == 1 ? std::optional<std::string>("de") : std::nullopt;
    for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        std::optional<std::vector<std::string>> first_texts;
        for (const InterchangeMode mode : {InterchangeMode::Full, InterchangeMode::Text, InterchangeMode::TextStatus}) {
            const Outcome whole = read_everything(input, format, mode, target, 0, 256);
            check_units(whole);
            FUZZ_CHECK(read_everything(input, format, mode, target, chunk, 1 + chunk % 3) == whole);
            if (!first_texts) {
                first_texts = texts(whole);
            } else {
                FUZZ_CHECK(texts(whole) == *first_texts);
            }
        }
    }
}
