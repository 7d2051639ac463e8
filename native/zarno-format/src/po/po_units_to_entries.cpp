#include "po/po_units_to_entries.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "hash/text_key_map.hpp"
#include "model/translation_choice.hpp"
#include "po/po_units.hpp"
#include "po/po_writer.hpp"
#include "text/quoted_form.hpp"
#include "text/utf8_error.hpp"
#include "text/xml_char_rule.hpp"

namespace zarno::po {
namespace {

using Fact = PoUnitFact;

constexpr std::array<std::string_view, 9> kFactKeys = {
    "po_entry_index", "gettext_index", "po_msgid",    "po_msgctxt",    "po_msgid_plural",
    "flags",          "references",    "po_previous", "zarno_unit_id",
};

std::optional<Fact> fact_of_key(std::string_view key) noexcept {
    for (std::size_t fact = 0; fact < kFactKeys.size(); ++fact) {
        if (key == kFactKeys[fact]) return static_cast<Fact>(fact);
    }
    return std::nullopt;
}

// The value of the first pair with `key`, or null; may be moved from.
std::string* find_pair(ExtensionList& extensions, std::string_view key) noexcept {
    for (auto& pair : extensions.pairs) {
        if (pair.first == key) return &pair.second;
    }
    return nullptr;
}

// The value of a fact, or null when the unit has none; may be moved from.
std::string* find_fact(PoEntryUnit& unit, Fact fact) noexcept {
    for (auto& [which, value] : unit.facts) {
        if (which == fact) return &value;
    }
    return nullptr;
}

// A translation and the status of the target it was taken from.
struct ChosenTranslation {
    std::string text;
    UnitStatus status = UnitStatus::Unknown;  // the unit's target has the unit's
};

// The target; else the per-locale target that stands for the target
// locale (TranslationChoice), or without one the only per-locale target
// with a text, when that text is not empty. A translation in another language
// leaves the entry untranslated: a catalogue holds one language.
ChosenTranslation take_translation(UnitData& unit, const std::optional<std::string>& target_locale) {
    if (unit.target) return {std::move(*unit.target)};
    TranslationChoice choice(target_locale ? std::optional<std::string_view>(*target_locale) : std::nullopt);
    for (std::size_t i = 0; i < unit.targets.size(); ++i) {
        if (unit.targets[i].text) choice.offer(unit.targets[i].locale, i);
    }
    const auto chosen = choice.chosen();
    if (!chosen) return {};
    TargetEntry& target = unit.targets[*chosen];
    if (!target_locale && target.text->empty()) return {};
    return {std::move(*target.text), target.status};
}

// A translation nobody has approved is carried as fuzzy, so that gettext
// does not ship it: a draft always (an entry read fuzzy stays fuzzy), a new
// or rejected one once it has a text. The chosen target's own status
// decides, the unit's where that is unknown.
bool is_fuzzy_translation(UnitStatus status, std::string_view translation) noexcept {
    switch (status) {
        case UnitStatus::Draft: return true;
        case UnitStatus::New:
        case UnitStatus::Rejected: return !translation.empty();
        default: return false;
    }
}

// The identifier up to its last "[" when it ends in a bracketed index.
std::string_view base_identifier(std::string_view identifier, bool has_trailing_index) {
    return has_trailing_index ? identifier.substr(0, identifier.rfind('[')) : identifier;
}

// The plural's "gettext_index" when it has the key, else the unit's; a
// value that is no number gives way to the identifier's trailing index.
std::optional<std::uint32_t> plural_index(PoEntryUnit& unit, std::optional<std::uint32_t> trailing_index) {
    const std::string* value = unit.plural_gettext_index ? &*unit.plural_gettext_index : nullptr;
    if (value == nullptr) value = find_fact(unit, Fact::GettextIndex);
    if (value != nullptr) {
        if (auto index = parse_po_u32(*value)) return index;
    }
    return trailing_index;
}

// ---- a new entry from its group's first unit ------------------------------------

// The identifier the entry's unit-id token carries: "zarno_unit_id", else
// the unit's own, cut to its entry's for a plural form.
std::string_view carried_identifier(PoEntryUnit& unit, bool has_trailing_index) {
    if (const std::string* carried = find_fact(unit, Fact::UnitId)) return *carried;
    return unit.has_plural ? base_identifier(unit.unit_id, has_trailing_index) : std::string_view(unit.unit_id);
}

// Whether the unit-id token of `identifier` reads back as that identifier:
// the reader takes any UTF-8 text.
bool token_readable(std::string_view identifier) noexcept { return text::is_valid_utf8(identifier); }

// Whether one of the unit's comments that become extracted comments reads
// as a unit-id token: reading takes the entry's first one.
bool has_token_comment(const PoEntryUnit& unit) {
    return std::any_of(unit.comments.begin(), unit.comments.end(), [](const PoEntryComment& comment) {
        return !comment.translator && decode_unit_id_token(comment.view()).has_value();
    });
}

// `number` is the entry's place among the entries; `has_token` tells
// whether it got its unit-id token.
PoEntry new_entry(PoEntryUnit& unit, PoMode mode, bool has_trailing_index, std::uint64_t number, bool& has_token) {
    has_token = false;
    PoEntry entry;
    entry.msgid_line = 1;
    const std::string_view identifier = unit.unit_id;
    std::string* msgid = find_fact(unit, Fact::Msgid);
    // An identifier "context U+0004 message" names both parts, as entries
    // read from PO by other tools are named, but only where the message is
    // the unit's source: otherwise the source stays the msgid.
    const std::size_t separator = identifier.find('\x04');
    const bool split = msgid == nullptr && separator != std::string_view::npos &&
                       identifier.substr(separator + 1) == unit.source;

    if (msgid != nullptr) {
        entry.msgid = std::move(*msgid);
    } else if (split) {
        entry.msgid = identifier.substr(separator + 1);
    } else if (mode == PoMode::TargetAsSource) {
        entry.msgid = identifier;
    } else {
        entry.msgid = std::move(unit.source);
    }

    if (std::string* msgctxt = find_fact(unit, Fact::Msgctxt)) {
        entry.msgctxt = std::move(*msgctxt);
    } else if (split) {
        entry.msgctxt.emplace(identifier.substr(0, separator));
    } else {
        for (const PoEntryComment& comment : unit.comments) {
            if (comment.context_key) {
                entry.msgctxt = *comment.context_key;
                break;
            }
        }
    }

    if (std::string* msgid_plural = find_fact(unit, Fact::MsgidPlural)) {
        entry.msgid_plural = std::move(*msgid_plural);
    } else if (unit.has_plural) {
        entry.msgid_plural = unit.plural_variant;
    }

    if (const std::string* flags = find_fact(unit, Fact::Flags)) {
        for (const std::string_view flag : split_po_flags(*flags)) entry.flag_list.emplace_back(flag);
    }
    if (std::string* references = find_fact(unit, Fact::References)) {
        std::replace(references->begin(), references->end(), ',', ' ');
        append_po_references(*references, entry.reference_list);
    }
    if (const std::string* previous = find_fact(unit, Fact::Previous)) {
        for (const std::string_view line : split_po_lines(*previous)) entry.previous_lines.emplace_back(line);
    }

    // The token, first among the extracted comments, so that no comment
    // that looks like one takes its place: wherever reading the entry would
    // not give the carried identifier by itself (its msgid, or "po-N" for
    // its number), or a comment would give another.
    const std::string_view carried = carried_identifier(unit, has_trailing_index);
    if ((!derives_po_identifier(entry, number, carried) || has_token_comment(unit)) && token_readable(carried)) {
        entry.extracted_comments.push_back(encode_unit_id_token(carried));
        has_token = true;
    }

    for (PoEntryComment& comment : unit.comments) {
        PoTextList& comments = comment.translator ? entry.translator_comments : entry.extracted_comments;
        if (comment.shared) {
            comments.push_back(std::move(comment.shared));
        } else {
            comments.push_back(comment.text);
        }
    }
    return entry;
}

}  // namespace

std::string empty_source_message(std::string_view unit_id) {
    std::string message = "unit ";
    append_quoted_form(message, unit_id);
    message += " has an empty source, which PO cannot carry";
    return message;
}

bool is_po_translator_comment(const UnitComment& comment) noexcept {
    const std::string* kind = comment.extensions.find("po_comment_kind");
    return kind != nullptr && *kind == "translator";
}

PoEntryUnit to_po_entry_unit(KeyedUnit keyed, const std::optional<std::string>& target_locale,
                             SharedTextPool* pool) {
    UnitData& unit = keyed.unit;
    PoEntryUnit taken;
    taken.unit_id = std::move(keyed.unit_id);
    ChosenTranslation chosen = take_translation(unit, target_locale);
    taken.translation = std::move(chosen.text);
    if (unit.plural) {
        taken.has_plural = true;
        taken.plural_variant = std::move(unit.plural->variant);
        if (std::string* index = find_pair(unit.plural->extensions, "gettext_index")) {
            taken.plural_gettext_index = std::move(*index);
        }
    }
    for (auto& [key, value] : unit.extensions.pairs) {
        const std::optional<Fact> fact = fact_of_key(key);
        if (!fact || find_fact(taken, *fact) != nullptr) continue;
        taken.facts.emplace_back(*fact, std::move(value));
    }
    // The source is the msgid only where "po_msgid" is missing.
    if (find_fact(taken, Fact::Msgid) == nullptr) taken.source = std::move(unit.source);
    taken.comments.reserve(unit.comments.size());
    for (UnitComment& comment : unit.comments) {
        PoEntryComment& kept = taken.comments.emplace_back();
        if (pool != nullptr && comment.context.size() >= kShareThreshold) kept.shared = pool->share(comment.context);
        if (!kept.shared) kept.text = std::move(comment.context);
        kept.context_key = std::move(comment.context_key);
        kept.translator = is_po_translator_comment(comment);
    }
    taken.fuzzy = is_fuzzy_translation(chosen.status != UnitStatus::Unknown ? chosen.status : unit.status,
                                       taken.translation);
    return taken;
}

struct PoEntryBuilder::DistinctComments {
    DistinctIndex translator;
    DistinctIndex extracted;
};

PoEntryBuilder::PoEntryBuilder(PoMode mode, std::optional<std::uint32_t> nplurals, std::size_t expected_units,
                               PoEntryOutput output)
    : mode_(mode), nplurals_(nplurals), output_(output) {
    entries_.reserve(expected_units);
    distinct_.reserve(expected_units);
}

PoEntryBuilder::~PoEntryBuilder() = default;

io::InterchangeResult<void> PoEntryBuilder::keep_key_distinct(PoEntry& entry, PoEntryUnit& unit,
                                                              bool has_trailing_index, bool has_token) {
    // The header's pair: no entry of a PO file has it, and a carrier's
    // entry with it cannot become one.
    if (!entry.msgctxt && entry.msgid.empty()) return {};
    const std::string_view carried = carried_identifier(unit, has_trailing_index);
    auto derived = written_.admit(entry, carried);
    if (!derived) return std::unexpected(std::move(derived.error()));
    // An entry with a context of its own never gives its identifier by
    // itself: the token, first among the extracted comments.
    if (*derived && !has_token && token_readable(carried)) {
        entry.extracted_comments.push_front(encode_unit_id_token(carried));
    }
    return {};
}

io::InterchangeResult<void> PoEntryBuilder::add(PoEntryUnit unit) {
    const std::optional<std::uint32_t> trailing_index = parse_msgstr_index(unit.unit_id);
    const std::uint32_t index = plural_index(unit, trailing_index).value_or(0);

    // Units group by entry number, else units with a plural by their base
    // identifier; a unit with neither is an entry of its own, whatever its
    // identifier looks like. The two kinds of key have a lead each, so that
    // no identifier can join a group of the other kind.
    registry::Registration registered{true, entries_.size()};
    const std::string* entry_index = find_fact(unit, Fact::EntryIndex);
    if (entry_index != nullptr || unit.has_plural) {
        if (entry_index != nullptr) {
            key_.assign("e");
            key_ += *entry_index;
        } else {
            key_.assign("p");
            key_ += base_identifier(unit.unit_id, trailing_index.has_value());
        }
        auto found = registry::register_unit_id(positions_, key_, entries_.size());
        if (!found) return io::fail_io(std::move(found.error()));
        registered = *found;
    }

    const bool first = registered.inserted;
    if (first) {
        bool has_token = false;
        PoEntry built = new_entry(unit, mode_, trailing_index.has_value(), entries_.size(), has_token);
        // Only the header has an empty msgid and no context.
        if (output_ == PoEntryOutput::PoFile && built.msgid.empty() && !built.msgctxt) {
            return io::fail_message(empty_source_message(unit.unit_id));
        }
        if (auto distinct = keep_key_distinct(built, unit, trailing_index.has_value(), has_token); !distinct) {
            return distinct;
        }
        if (output_ == PoEntryOutput::PoFile) {
            if (const auto length = first_oversized_po_line(built)) {
                return std::unexpected(po_line_too_long(unit.unit_id, *length));
            }
        }
        note_entry_unit(built, unit.unit_id);
        entries_.push_back(std::move(built));
        distinct_.emplace_back();
    }
    PoEntry& entry = entries_[registered.value];

    if (!unit.has_plural && entry.msgid_plural.empty()) {
        entry.msgstr = std::move(unit.translation);
    } else {
        if (entry.msgid_plural.empty()) entry.msgid_plural = unit.plural_variant;
        entry.msgstr_forms.insert_or_assign(index, std::move(unit.translation));
    }

    if (!first) {
        DistinctComments& lists = distinct_[registered.value];
        if (output_ == PoEntryOutput::PoFile) {
            PoLineCheck check;
            for (const PoEntryComment& comment : unit.comments) check.comment(comment.translator ? "#" : "#.", comment.view());
            if (check.oversized) return std::unexpected(po_line_too_long(unit.unit_id, *check.oversized));
        }
        for (PoEntryComment& comment : unit.comments) {
            DistinctIndex& index = comment.translator ? lists.translator : lists.extracted;
            PoTextList& comments = comment.translator ? entry.translator_comments : entry.extracted_comments;
            if (comment.shared) {
                index.push(comments, std::move(comment.shared));
            } else {
                index.push(comments, std::move(comment.text));
            }
        }
    }

    // The flags of the first unit never hold "fuzzy": only this mark puts
    // it there, at the front.
    if (unit.fuzzy && (entry.flag_list.empty() || entry.flag_list.front() != "fuzzy")) {
        entry.flag_list.push_front("fuzzy");
    }
    return {};
}

// Most identifiers are the msgid itself (every entry read from PO without
// a context): those are noted as the empty text, the others after a "+".
void PoEntryBuilder::note_entry_unit(const PoEntry& entry, std::string_view unit_id) {
    if (unit_id == entry.msgid) {
        entry_units_.push_back(std::string_view());
        return;
    }
    std::string noted = "+";
    noted += unit_id;
    entry_units_.push_back(noted);
}

io::InterchangeResult<void> PoEntryBuilder::check_entries() const {
    if (output_ != PoEntryOutput::PoFile) return {};
    return for_each_entry([&](const PoEntry& entry, std::uint64_t number, std::string_view unit_id) {
        return check_written_po_entry(entry, nplurals_, number, unit_id);
    });
}

io::InterchangeResult<std::vector<PoEntry>> units_to_po_entries(std::vector<KeyedUnit> units,
                                                                const std::optional<std::string>& target_locale,
                                                                PoMode mode) {
    PoEntryBuilder builder(mode, std::nullopt, units.size());
    for (KeyedUnit& unit : units) {
        // Taken out of the list, so that its memory goes as soon as it is used.
        auto added = builder.add(to_po_entry_unit(std::move(unit), target_locale));
        if (!added) return std::unexpected(std::move(added.error()));
    }
    return std::move(builder).take_entries();
}

}  // namespace zarno::po
