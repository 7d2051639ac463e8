#pragma once
// PO inputs over strings for the PO tests: opened as a file named `path`
// would be (the name decides mode auto and appears in messages), fed in
// chosen chunk sizes, and read out whole as entries or units.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "parser/document_fixture.hpp"
#include "po/po_input.hpp"
#include "po/po_line_reader.hpp"
#include "po/po_units.hpp"

namespace zarno::po::testing {

using zarno::testing::StringSource;

struct OpenOptions {
    std::string path = "t.po";
    PoMode mode = PoMode::Auto;
    std::optional<std::string> source_locale = std::nullopt;
    std::optional<std::string> target_locale = std::nullopt;
    std::size_t chunk = 65536;
};

inline io::InterchangeResult<std::unique_ptr<PoInput>> open_text(std::string text, OpenOptions options = {}) {
    return open_po_source(options.path, std::make_unique<StringSource>(std::move(text), options.chunk),
                          std::move(options.source_locale), std::move(options.target_locale), options.mode);
}

inline std::unique_ptr<PoInput> open_ok(std::string text, OpenOptions options = {}) {
    auto opened = open_text(std::move(text), std::move(options));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().display_text());
    return opened ? std::move(*opened) : nullptr;
}

// A bare input for the line reader: nothing read yet.
inline PoInput raw_input(std::string text, std::size_t chunk = 65536, std::string path = "t.po") {
    return PoInput(std::move(path), std::make_unique<StringSource>(std::move(text), chunk), PoMode::Gettext);
}

// Every entry to the end, or the text of the first error.
struct Entries {
    std::vector<PoEntry> entries;
    std::optional<std::string> error;
};

inline Entries read_all_entries(PoInput& input) {
    Entries out;
    for (;;) {
        auto next = read_po_entry(input);
        if (!next) {
            out.error = next.error().display_text();
            return out;
        }
        if (!*next) return out;
        out.entries.push_back(std::move(**next));
    }
}

inline Entries read_entries(std::string text, std::size_t chunk = 65536) {
    PoInput input = raw_input(std::move(text), chunk);
    return read_all_entries(input);
}

// Every unit to the end in batches of `batch`, or the first error.
struct Units {
    std::vector<KeyedUnit> units;
    std::optional<std::string> error;
};

inline Units read_all_units(PoInput& input, std::size_t batch = 256) {
    Units out;
    for (;;) {
        PoUnitBatch next = read_po_units(input, batch);
        for (KeyedUnit& unit : next.units) out.units.push_back(std::move(unit));
        if (next.error) {
            out.error = next.error->display_text();
            return out;
        }
        if (next.exhausted) return out;
        if (next.units.empty()) {
            ADD_FAILURE() << "an empty batch that is not exhausted";
            return out;
        }
    }
}

inline std::vector<std::string> unit_ids(const std::vector<KeyedUnit>& units) {
    std::vector<std::string> ids;
    for (const KeyedUnit& unit : units) ids.push_back(unit.unit_id);
    return ids;
}

inline const std::string* extension(const ExtensionList& list, std::string_view key) { return list.find(key); }

}  // namespace zarno::po::testing
