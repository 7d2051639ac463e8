// Arbitrary texts written as XLIFF and as TMX and read back by the
// interchange reader: every completed file must read without error, unit for
// unit, with identifiers, sources, targets and (in TMX) statuses unchanged,
// whatever line ends, tabs, markup characters or astral characters the texts
// hold. Bytes that are not UTF-8 or not XML characters are dropped first,
// as the exporters refuse them before writing.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_writer.hpp"
#include "io/byte_output.hpp"
#include "native/parser/document_fixture.hpp"
#include "text/utf8_error.hpp"
#include "text/xml_char_rule.hpp"
#include "xml/xml_source.hpp"

namespace {

using namespace zarno;
using namespace zarno::interchange;

// The bytes with every bad UTF-8 sequence, then every refused character,
// removed.
std::string xml_text(std::string_view bytes) {
    std::string utf8;
    while (const auto fault = text::find_utf8_fault(bytes)) {
        utf8.append(bytes.substr(0, fault->index));
        bytes.remove_prefix(fault->index + std::max<std::size_t>(fault->length, 1));
    }
    utf8.append(bytes);
    std::string out;
    std::string_view rest = utf8;
    while (const auto refused = text::find_non_xml_char(rest)) {
        out.append(rest.substr(0, refused->offset));
        const char32_t c = refused->code_point;
        rest.remove_prefix(refused->offset + (c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4));
    }
    out.append(rest);
    return out;
}

constexpr std::array<std::string_view, 7> kStatuses = {"new",      "draft",    "translated", "reviewed",
                                                       "approved", "rejected", "unknown"};

// Fields separated by 0xFF; four per unit: identifier, source, target (the
// first byte 0 meaning none), metadata "space".
std::vector<InterchangeUnit> units_from(std::string_view input) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || static_cast<unsigned char>(input[i]) == 0xFF) {
            fields.push_back(std::string(input.substr(start, i - start)));
            start = i + 1;
        }
    }
    std::vector<InterchangeUnit> units;
    for (std::size_t i = 0; i + 3 < fields.size() && units.size() < 64; i += 4) {
        InterchangeUnit unit;
        // Unique and non-empty, so that no reader renames one.
        unit.unit_id = std::to_string(units.size()) + ":" + xml_text(fields[i]);
        unit.source = xml_text(fields[i + 1]);
        if (fields[i + 2].empty() || fields[i + 2][0] != '\0') unit.target = xml_text(fields[i + 2]);
        unit.status = std::string(kStatuses[fields[i + 3].size() % kStatuses.size()]);
        unit.metadata.insert_or_assign("unit_id", unit.unit_id);
        if (const std::string space = xml_text(fields[i + 3]); !space.empty()) {
            unit.metadata.insert_or_assign("space", space);
        }
        units.push_back(std::move(unit));
    }
    return units;
}

std::string write_all(InterchangeFormat format, const ReaderHeader& header,
                      const std::vector<InterchangeUnit>& units) {
    std::string file;
    auto writer = write_interchange_header(testing::output_into(file), format, header,
                                           "plaintext");
    FUZZ_CHECK(writer.has_value());
    for (const InterchangeUnit& unit : units) {
        FUZZ_CHECK(write_interchange_unit(*writer, unit, true, header).has_value());
    }
    FUZZ_CHECK(write_interchange_footer(std::move(*writer)).has_value());
    return file;
}

std::vector<InterchangeUnit> read_all(std::string_view file, InterchangeFormat format) {
    auto opened = open_interchange_reader(std::make_unique<xml::MemorySource>(std::span<const char>(file)), format,
                                          std::nullopt, std::nullopt, InterchangeMode::Full, false);
    FUZZ_CHECK(opened.has_value());
    std::vector<InterchangeUnit> units;
    for (int guard = 0;; ++guard) {
        FUZZ_CHECK(guard < 100000);
        UnitBatch batch = read_unit_batch(**opened, 256);
        FUZZ_CHECK(!batch.error);
        for (InterchangeUnit& unit : batch.units) units.push_back(std::move(unit));
        if (batch.exhausted) break;
    }
    return units;
}

// The target as a reader gives it back: its own, else the first pair's.
std::optional<std::string> target_of(const InterchangeUnit& unit) {
    if (unit.target) return unit.target;
    if (!unit.targets.empty()) return unit.targets.front().text;
    return std::nullopt;
}

}  // namespace

ZARNO_FUZZ_TARGET(interchange_writer) {
    const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<InterchangeUnit> units = units_from(input);
    ReaderHeader header;
    header.source_locale = "en";
    header.target_locale = "de";
    for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        const std::string file = write_all(format, header, units);
        FUZZ_CHECK(file.ends_with(">\n"));
        const std::vector<InterchangeUnit> read = read_all(file, format);
        FUZZ_CHECK(read.size() == units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            FUZZ_CHECK(read[i].unit_id == units[i].unit_id);
            FUZZ_CHECK(read[i].source == units[i].source);
            std::optional<std::string> expected = units[i].target;
            std::optional<std::string> got = target_of(read[i]);
            if (format == InterchangeFormat::Tmx && expected && expected->empty()) expected.reset();
            if (format == InterchangeFormat::Tmx && got && got->empty()) got.reset();
            FUZZ_CHECK(got == expected);
            if (format == InterchangeFormat::Tmx) FUZZ_CHECK(read[i].status == units[i].status);
        }
    }
}
