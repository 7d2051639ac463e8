// Arbitrary bytes as an XLIFF and as a TMX document, read in each mode to
// the end in batches. The answer must not depend on how the bytes arrive
// (whole, or a few at a time) nor on the batch size; identifiers must be
// unique; the mode changes status and semantic data but never texts,
// identifiers or the error; every raw fragment must read again as XML.
// Assembled unit data must agree with the plain fields and with itself:
// parts spell the texts, tags are numbered and placed in order, shared texts
// fill what texts made per unit hold, and keyed units and rows follow. A
// reading without unit data must agree on everything else. Without a
// requested target language, every locale a translation is named by is one
// the header lists.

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
#include "interchange/keyed_unit.hpp"
#include "interchange/row_matching.hpp"
#include "model/locale_tag.hpp"
#include "model/shared_text.hpp"
#include "native/xml/xml_fixture.hpp"
#include "text/utf8_error.hpp"
#include "xml/xml_source.hpp"
#include "xml/xml_tokenizer.hpp"

namespace {

using namespace zarno;
using namespace zarno::interchange;

constexpr std::uint64_t kHarnessAncestorDataFloor = 64 * 1024;
constexpr std::uint64_t kHarnessAncestorDataRatio = 10;

struct Outcome {
    std::vector<InterchangeUnit> units;
    std::optional<std::string> error;
    std::optional<ReaderHeader> header;
    bool operator==(const Outcome&) const = default;
};

Outcome read_everything(std::string_view bytes, InterchangeFormat format, InterchangeMode mode,
                        const std::optional<std::string>& target, std::size_t chunk, std::size_t batch,
                        bool share = true, bool assemble = true) {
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
    reader->share_ancestor_texts = share;
    reader->assemble_data = assemble;
    // The bound on what units take from their ancestors, at the scale of
    // fuzz inputs: reached as the product reaches it, by an input a
    // thousand times smaller, so that every reading here stays small.
    reader->ancestor_data_floor = kHarnessAncestorDataFloor;
    reader->ancestor_data_ratio = kHarnessAncestorDataRatio;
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

std::int64_t scalar_count(std::string_view text) {
    std::int64_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// One parsed segment as assembly leaves it: the text parts spell the text,
// each tag has one code part, in order, keys and orders count from c0, and
// positions never go back nor past the text.
void check_segment(std::string_view text, const std::vector<InlineTag>& tags, const std::vector<SegmentPart>& parts) {
    FUZZ_CHECK(valid_utf8(text));
    std::string spelled;
    std::size_t code = 0;
    std::int64_t position = 0;
    for (const SegmentPart& part : parts) {
        if (part.kind == SegmentPartKind::Text) {
            spelled += part.value;
            position += scalar_count(part.value);
            continue;
        }
        FUZZ_CHECK(code < tags.size());
        const InlineTag& tag = tags[code];
        FUZZ_CHECK(part.value == tag.key && tag.key == "c" + std::to_string(code) && tag.id == tag.key);
        FUZZ_CHECK(tag.order == static_cast<std::int64_t>(code) && tag.position == position);
        FUZZ_CHECK(!tag.pair_id || tag.pair_id->starts_with("p"));
        ++code;
    }
    FUZZ_CHECK(code == tags.size());
    // Parts exist only with tags somewhere in the unit; then they spell the text.
    if (!parts.empty() || !tags.empty()) FUZZ_CHECK(spelled == text);
}

void check_data(const InterchangeUnit& unit, const UnitData& data) {
    FUZZ_CHECK(valid_utf8(data.source));
    if (data.tags) {
        FUZZ_CHECK(!data.tags->source_tag_map.empty() || !data.tags->target_tag_map.empty());
        check_segment(data.source, data.tags->source_tag_map, data.tags->source_parts);
        if (data.target) check_segment(*data.target, data.tags->target_tag_map, data.tags->target_parts);
    }
    for (const TargetEntry& entry : data.targets) {
        FUZZ_CHECK(valid_utf8(entry.locale));
        if (entry.tags) {
            FUZZ_CHECK(entry.text.has_value() && !entry.tags->tag_map.empty());
            check_segment(*entry.text, entry.tags->tag_map, entry.tags->parts);
        }
    }
    for (const SharedTextPlace& place : unit.shared_texts) {
        FUZZ_CHECK(place.text && place.text->size() >= kShareThreshold);
        switch (place.field) {
            case SharedTextPlace::Field::Extension:
                FUZZ_CHECK(place.index < data.extensions.size() && data.extensions.pairs[place.index].second.empty());
                break;
            case SharedTextPlace::Field::CommentContext:
                FUZZ_CHECK(place.index < data.comments.size() && data.comments[place.index].context.empty());
                break;
            case SharedTextPlace::Field::CommentExtension:
                FUZZ_CHECK(place.index < data.comments.size() &&
                           place.item < data.comments[place.index].extensions.size());
                break;
        }
    }
}

// What the views make of a unit.
void check_views(const InterchangeUnit& unit, InterchangeFormat format, const ReaderHeader& header) {
    InterchangeUnit copy;
    copy.unit_id = unit.unit_id;
    copy.source = unit.source;
    copy.targets = unit.targets;
    copy.status = unit.status;
    copy.target = unit.target;
    copy.metadata = unit.metadata;
    if (unit.data) copy.data = std::make_unique<UnitData>(*unit.data);
    copy.shared_texts = unit.shared_texts;
    copy.has_semantic_data = unit.has_semantic_data;
    const SharedKeyedUnit keyed = interchange_unit_to_keyed_unit(std::move(copy), format, "d");
    FUZZ_CHECK(keyed.keyed.unit_id == unit.unit_id);
    FUZZ_CHECK(keyed.keyed.unit.extensions.find("unit_id") != nullptr);
    // Metadata values that units share stay shared in the keyed unit.
    for (const auto& [key, value] : unit.metadata) {
        if (!value.shared() || key.starts_with(zarno::interchange::kUnitNotePrefix)) continue;
        FUZZ_CHECK(std::any_of(keyed.shared.begin(), keyed.shared.end(), [&](const SharedTextPlace& place) {
            return place.text == value.shared() && keyed.keyed.unit.extensions.pairs[place.index].first == key;
        }));
    }
    // A row's value is the text the unit holds, or the shared text standing for it.
    const UnitRowFacts facts = unit_row_facts(keyed.keyed.unit, keyed.shared);
    const auto& pairs = keyed.keyed.unit.extensions.pairs;
    std::optional<std::string_view> resource;
    for (std::size_t i = 0; i < pairs.size() && !resource; ++i) {
        if (pairs[i].first != "resource") continue;
        resource = pairs[i].second;
        for (const SharedTextPlace& place : keyed.shared) {
            if (place.field == SharedTextPlace::Field::Extension && place.index == i) resource = *place.text;
        }
    }
    std::string scratch;
    for (const std::string_view query : {"", "de", "de-DE"}) {
        const RowContext context = make_row_context(header, "", query, "");
        for (const RowChoice& row : choose_rows(context, keyed.keyed.unit)) {
            // A region query takes the language alone from a unit without its locale.
            FUZZ_CHECK(row_locale_matches(row.locale, query) || (row.own_target && !header.target_locale) ||
                       (zarno::is_primary_language_only(row.locale) && zarno::same_primary_language(row.locale, query)));
            for (std::uint8_t field = 0; field <= static_cast<std::uint8_t>(RowField::TargetLanguage); ++field) {
                const RowValue value = row_value_view(context, keyed.keyed, row, static_cast<RowField>(field), facts, scratch);
                FUZZ_CHECK(value.shared == nullptr || (*value.shared)->size() >= kShareThreshold);
                if (static_cast<RowField>(field) == RowField::Resource) {
                    FUZZ_CHECK(value.text == resource.value_or(""));
                }
            }
        }
    }
}

// Without a requested target language, every locale a unit's translation
// is named by is one of the header's target locales, as spelled.
void check_named_locales(const Outcome& outcome) {
    if (!outcome.header) return;
    const std::vector<std::string>& listed = outcome.header->target_locales;
    const std::set<std::string_view> known(listed.begin(), listed.end());
    for (const InterchangeUnit& unit : outcome.units) {
        for (const InterchangeTarget& pair : unit.targets) FUZZ_CHECK(pair.locale.empty() || known.contains(pair.locale));
        if (!unit.data) continue;
        for (const TargetEntry& entry : unit.data->targets) FUZZ_CHECK(entry.locale.empty() || known.contains(entry.locale));
    }
}

void check_units(const Outcome& outcome, InterchangeFormat format) {
    std::set<std::string> ids;
    for (const InterchangeUnit& unit : outcome.units) {
        FUZZ_CHECK(ids.insert(unit.unit_id).second);
        FUZZ_CHECK((unit.data != nullptr) == unit.has_semantic_data);
        if (unit.data) check_data(unit, *unit.data);
        check_views(unit, format, outcome.header.value_or(ReaderHeader{}));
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

// The same units but for their assembled data.
bool same_plain_fields(const InterchangeUnit& a, const InterchangeUnit& b) {
    return a.unit_id == b.unit_id && a.source == b.source && a.targets == b.targets && a.status == b.status &&
           a.target == b.target && a.raw == b.raw && a.metadata == b.metadata &&
           a.has_semantic_data == b.has_semantic_data;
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

// The bound on what units take from their ancestors counts the units whose
// data is assembled: a reading that assembles fewer of them (another mode,
// or none) reads on past the unit where the bounded one stopped (to the end,
// or to a later unit where what it builds passes the bound too), and agrees
// with it up to there. Both are given as texts().
bool stopped_earlier(const std::vector<std::string>& bounded, const std::vector<std::string>& other) {
    if (bounded.back() != kAncestorDataExceeded || other == bounded) return false;
    return other.size() >= bounded.size() && std::equal(bounded.begin(), bounded.end() - 1, other.begin());
}

}  // namespace

ZARNO_FUZZ_TARGET(interchange_reader) {
    const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t chunk = input.empty() ? 1 : 1 + static_cast<unsigned char>(input.back()) % 7;
    // With a requested target language or without: TMX targets take other paths.
    const std::optional<std::string> target = input.size() % 2 == 1 ? std::optional<std::string>("de") : std::nullopt;
    for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        std::optional<std::vector<std::string>> first_texts;  // the full mode's, which assembles the most
        for (const InterchangeMode mode : {InterchangeMode::Full, InterchangeMode::Text, InterchangeMode::TextStatus}) {
            const Outcome whole = read_everything(input, format, mode, target, 0, 256);
            check_units(whole, format);
            if (!target) check_named_locales(whole);
            if (mode == InterchangeMode::Full) {
                // Texts made per unit are what the shared ones stand for.
                // Those copies are charged, so that reading may stop sooner.
                const Outcome own = read_everything(input, format, mode, target, 0, 256, false);
                if (own.error != kAncestorDataExceeded) {
                    FUZZ_CHECK(own.units.size() == whole.units.size() && own.error == whole.error);
                }
                FUZZ_CHECK(own.units.size() <= whole.units.size());
                for (std::size_t i = 0; i < own.units.size(); ++i) {
                    FUZZ_CHECK(own.units[i].shared_texts.empty());
                    if (!own.units[i].data) continue;
                    UnitData filled = *whole.units[i].data;
                    fill_shared_texts(filled, whole.units[i].shared_texts);
                    FUZZ_CHECK(filled == *own.units[i].data);
                }
            }
            FUZZ_CHECK(read_everything(input, format, mode, target, chunk, 1 + chunk % 3) == whole);
            // A reading without unit data gives the same units and the same
            // error: its check of the allowance agrees with assembly.
            const Outcome lean = read_everything(input, format, mode, target, 0, 256, true, false);
            if (!stopped_earlier(texts(whole), texts(lean))) {
                FUZZ_CHECK(lean.error == whole.error && lean.header == whole.header);
                FUZZ_CHECK(lean.units.size() == whole.units.size());
            }
            for (std::size_t i = 0; i < lean.units.size() && i < whole.units.size(); ++i) {
                FUZZ_CHECK(same_plain_fields(lean.units[i], whole.units[i]));
            }
            if (!first_texts) {
                first_texts = texts(whole);
            } else if (!stopped_earlier(*first_texts, texts(whole))) {
                FUZZ_CHECK(texts(whole) == *first_texts);
            }
        }
    }
}
