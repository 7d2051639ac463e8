#pragma once
// The interchange reader over documents in memory for the engine tests:
// opened with chosen languages, mode and chunk size, read to the end in
// batches, units written out as one comparable line each.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/interchange_reader.hpp"
#include "model/shared_text.hpp"
#include "native/xml/xml_fixture.hpp"

namespace zarno::interchange::testing {

struct ReadOptions {
    InterchangeFormat format = InterchangeFormat::Xliff;
    InterchangeMode mode = InterchangeMode::Full;
    std::optional<std::string> source = std::nullopt;
    std::optional<std::string> target = std::nullopt;
    bool validate_markup = false;
    std::size_t chunk = SIZE_MAX;  // bytes per source chunk
    std::size_t batch = 256;
    bool share = true;  // the reader shares the texts of the elements around units
    bool assemble = true;  // units with semantic data carry their assembled data
    bool raw = true;       // units with semantic data carry their raw fragment
    bool every_variant = false;  // TMX: every variant of a locale stays a target of its own
};

inline ReadOptions tmx(ReadOptions options = {}) {
    options.format = InterchangeFormat::Tmx;
    return options;
}

inline io::InterchangeResult<std::unique_ptr<InterchangeReader>> open_text(std::string_view text,
                                                                      const ReadOptions& options = {}) {
    return open_interchange_reader(xml::fixture::sliced(text, options.chunk), options.format, options.source,
                                   options.target, options.mode, options.validate_markup);
}

// Everything a reader gives: the units, the error that ended it, the header
// at the end, and how the units came in batches.
struct Reading {
    std::vector<InterchangeUnit> units;
    std::optional<std::string> error;  // display text
    ReaderHeader header;
    std::vector<std::size_t> batches;
    bool sources_apart = false;  // file elements declared source locales apart
};

inline Reading read_all(std::string_view text, const ReadOptions& options = {}) {
    Reading out;
    auto opened = open_text(text, options);
    if (!opened) {
        out.error = opened.error().display_text();
        return out;
    }
    std::unique_ptr<InterchangeReader> reader = std::move(*opened);
    reader->share_ancestor_texts = options.share;
    reader->assemble_data = options.assemble;
    reader->capture_raw = options.raw;
    reader->keep_every_variant = options.every_variant;
    for (int guard = 0; guard < 1000000; ++guard) {
        UnitBatch batch = read_unit_batch(*reader, options.batch);
        out.batches.push_back(batch.units.size());
        for (InterchangeUnit& unit : batch.units) out.units.push_back(std::move(unit));
        if (batch.error) {
            out.error = batch.error->display_text();
            break;
        }
        if (batch.exhausted) break;
    }
    out.sources_apart = reader->declared_sources_apart;
    close_interchange_reader(reader, out.header);
    return out;
}

// The error of a document that fails, or "" when it reads to the end.
inline std::string error_of(std::string_view text, const ReadOptions& options = {}) {
    return read_all(text, options).error.value_or("");
}

inline std::optional<std::string> meta(const InterchangeUnit& unit, std::string_view key) {
    const auto found = unit.metadata.find(key);
    if (found == unit.metadata.end()) return std::nullopt;
    return found->second;
}

// "id|source|target or -|locale=text,...|status|semantic" without metadata
// and fragment: the fields most tests look at.
inline std::string line(const InterchangeUnit& unit) {
    std::string out = unit.unit_id + "|" + unit.source + "|" + (unit.target ? *unit.target : "-") + "|";
    for (std::size_t i = 0; i < unit.targets.size(); ++i) {
        if (i > 0) out += ",";
        out += unit.targets[i].locale + "=" + unit.targets[i].text;
    }
    out += "|" + unit.status + (unit.has_semantic_data ? "|semantic" : "|plain");
    return out;
}

inline std::vector<std::string> lines(const Reading& reading) {
    std::vector<std::string> out;
    for (const InterchangeUnit& unit : reading.units) out.push_back(line(unit));
    return out;
}

inline std::string xliff12(std::string_view body, std::string_view file_attributes = "target-language=\"de\"") {
    return "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"
           "<file original=\"f\" source-language=\"en\" " +
           std::string(file_attributes) + "><body>" + std::string(body) + "</body></file></xliff>";
}

inline std::string tmx14(std::string_view body, std::string_view header = "<header srclang=\"en\"/>") {
    return "<tmx version=\"1.4\">" + std::string(header) + "<body>" + std::string(body) + "</body></tmx>";
}

// The data of a unit made whole: its shared texts copied in.
inline UnitData whole_data(const InterchangeUnit& unit) {
    UnitData data = *unit.data;
    fill_shared_texts(data, unit.shared_texts);
    return data;
}

// The assembled data of every unit with semantic data, whole. Reading with
// shared texts must give what reading with texts made per unit gives.
inline std::vector<UnitData> assembled(std::string_view text, ReadOptions options = {}) {
    options.share = true;
    const Reading shared = read_all(text, options);
    options.share = false;
    const Reading own = read_all(text, options);
    EXPECT_EQ(shared.error, own.error);
    std::vector<UnitData> out;
    for (std::size_t i = 0; i < shared.units.size(); ++i) {
        EXPECT_EQ(shared.units[i].data != nullptr, shared.units[i].has_semantic_data);
        if (!shared.units[i].data) continue;
        out.push_back(whole_data(shared.units[i]));
        EXPECT_TRUE(own.units[i].shared_texts.empty());
        if (i < own.units.size() && own.units[i].data) {
            EXPECT_EQ(out.back(), *own.units[i].data);
        }
    }
    return out;
}

// The single unit's assembled data.
inline UnitData assembled_one(std::string_view text, const ReadOptions& options = {}) {
    std::vector<UnitData> units = assembled(text, options);
    EXPECT_EQ(units.size(), 1u) << text;
    return units.empty() ? UnitData{} : std::move(units.front());
}

inline std::string extension_text(const ExtensionList& extensions) {
    std::string out;
    for (const auto& [key, value] : extensions.pairs) out += key + "=" + value + ";";
    return out;
}

}  // namespace zarno::interchange::testing
