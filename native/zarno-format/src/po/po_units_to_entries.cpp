#include "po/po_units_to_entries.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "hash/text_key_map.hpp"
#include "po/po_units.hpp"
#include "registry/unit_id_registry.hpp"
#include "text/xml_char_rule.hpp"

namespace zarno::po {
namespace {

// ---- what a unit says about its entry ---------------------------------------

enum Fact : std::size_t {
    kEntryIndex,    // "po_entry_index": units with the same value form one entry
    kGettextIndex,  // "gettext_index": the plural index, when the plural has none
    kMsgid,         // "po_msgid"
    kMsgctxt,       // "po_msgctxt", present even when empty
    kMsgidPlural,   // "po_msgid_plural"
    kFlags,         // "flags", separated by commas
    kReferences,    // "references", separated by commas or white space
    kPrevious,      // "po_previous", one line each
    kUnitId,        // "zarno_unit_id": the identifier a token is to carry
    kFactCount,
};

constexpr std::array<std::string_view, kFactCount> kFactKeys = {
    "po_entry_index", "gettext_index", "po_msgid",    "po_msgctxt",    "po_msgid_plural",
    "flags",          "references",    "po_previous", "zarno_unit_id",
};

// The value of each fact's key, the first pair with it winning; null where
// the unit has none. The values are the unit's and may be moved from.
using UnitFacts = std::array<std::string*, kFactCount>;

UnitFacts read_unit_facts(ExtensionList& extensions) {
    UnitFacts facts{};
    for (auto& [key, value] : extensions.pairs) {
        for (std::size_t fact = 0; fact < kFactCount; ++fact) {
            if (key == kFactKeys[fact]) {
                if (facts[fact] == nullptr) facts[fact] = &value;
                break;
            }
        }
    }
    return facts;
}

// The identifier up to its last "[" when it ends in a bracketed index.
std::string_view base_identifier(std::string_view identifier, bool has_trailing_index) {
    return has_trailing_index ? identifier.substr(0, identifier.rfind('[')) : identifier;
}

// The plural's "gettext_index" when it has the key, else the unit's; a
// value that is no number gives way to the identifier's trailing index.
std::optional<std::uint32_t> plural_index(const UnitData& unit, const UnitFacts& facts,
                                          std::optional<std::uint32_t> trailing_index) {
    const std::string* value = unit.plural ? unit.plural->extensions.find("gettext_index") : nullptr;
    if (value == nullptr) value = facts[kGettextIndex];
    if (value != nullptr) {
        if (auto index = parse_po_u32(*value)) return index;
    }
    return trailing_index;
}

// ---- comment lists that stay distinct -----------------------------------------

// Later units of a group add only comments not in the list yet. A group of
// many units with many comments would make that quadratic, so a list that
// grows past a few texts gets an index of them beside it.
constexpr std::size_t kIndexedCommentCount = 16;

struct DistinctComments {
    std::unique_ptr<hash::TextKeySet<std::string>> translator;
    std::unique_ptr<hash::TextKeySet<std::string>> extracted;
};

void push_distinct_indexed(std::vector<std::string>& list, std::unique_ptr<hash::TextKeySet<std::string>>& index,
                           std::string text) {
    if (!index) {
        if (list.size() < kIndexedCommentCount) return push_distinct(list, std::move(text));
        index = std::make_unique<hash::TextKeySet<std::string>>(list.begin(), list.end());
    }
    if (index->insert(text).second) list.push_back(std::move(text));
}

// ---- a new entry from its group's first unit ------------------------------------

PoEntry new_entry(KeyedUnit& keyed, UnitFacts& facts, PoMode mode, bool has_trailing_index) {
    PoEntry entry;
    entry.msgid_line = 1;
    UnitData& unit = keyed.unit;
    const std::string_view identifier = keyed.unit_id;
    // An identifier "context U+0004 message" names both parts.
    const std::size_t separator = identifier.find('\x04');
    const bool split = separator != std::string_view::npos;
    const bool has_msgid_fact = facts[kMsgid] != nullptr;

    if (has_msgid_fact) {
        entry.msgid = std::move(*facts[kMsgid]);
    } else if (split) {
        entry.msgid = identifier.substr(separator + 1);
    } else if (mode == PoMode::TargetAsSource) {
        entry.msgid = identifier;
    } else {
        entry.msgid = std::move(unit.source);
    }

    if (facts[kMsgctxt] != nullptr) {
        entry.msgctxt = std::move(*facts[kMsgctxt]);
    } else if (split) {
        entry.msgctxt.emplace(identifier.substr(0, separator));
    } else {
        for (const UnitComment& comment : unit.comments) {
            if (comment.context_key) {
                entry.msgctxt = *comment.context_key;
                break;
            }
        }
    }

    if (facts[kMsgidPlural] != nullptr) {
        entry.msgid_plural = std::move(*facts[kMsgidPlural]);
    } else if (unit.plural) {
        entry.msgid_plural = unit.plural->variant;
    }

    if (facts[kFlags] != nullptr) {
        for (const std::string_view flag : split_po_flags(*facts[kFlags])) entry.flag_list.emplace_back(flag);
    }
    if (facts[kReferences] != nullptr) {
        std::string& references = *facts[kReferences];
        std::replace(references.begin(), references.end(), ',', ' ');
        entry.reference_list = parse_po_references(references);
    }
    if (facts[kPrevious] != nullptr) {
        for (const std::string_view line : split_po_lines(*facts[kPrevious])) entry.previous_lines.emplace_back(line);
    }

    for (UnitComment& comment : unit.comments) {
        auto& list = is_po_translator_comment(comment) ? entry.translator_comments : entry.extracted_comments;
        list.push_back(std::move(comment.context));
    }

    // The token: always for a carried "zarno_unit_id"; never for a unit read
    // from PO without one; otherwise for the unit's own identifier (the
    // entry's for a plural form). Not when reading the entry gives the
    // identifier anyway: its msgid, with no msgctxt, in XML characters only.
    const std::string* carried_id = facts[kUnitId];
    if (carried_id != nullptr || !has_msgid_fact) {
        const std::string_view carried =
            carried_id != nullptr ? std::string_view(*carried_id)
                                  : (unit.plural ? base_identifier(identifier, has_trailing_index) : identifier);
        const bool derivable = !entry.msgctxt && !entry.msgid.empty() && carried == entry.msgid &&
                               text::is_xml_text(entry.msgid);
        if (!derivable) entry.extracted_comments.push_back(encode_unit_id_token(carried));
    }
    return entry;
}

// The target; else the first per-locale target of the target locale that
// has a text; else the only per-locale target when its text is not empty.
std::string take_translation(UnitData& unit, const std::optional<std::string>& target_locale) {
    if (unit.target) return std::move(*unit.target);
    if (target_locale) {
        for (TargetEntry& target : unit.targets) {
            if (target.text && target.locale == *target_locale) return std::move(*target.text);
        }
    }
    if (unit.targets.size() == 1 && unit.targets.front().text && !unit.targets.front().text->empty()) {
        return std::move(*unit.targets.front().text);
    }
    return {};
}

void set_group_key(std::string& key, std::string_view identifier, const UnitFacts& facts, bool has_trailing_index) {
    if (facts[kEntryIndex] != nullptr) {
        key.assign("po-entry-");
        key += *facts[kEntryIndex];
    } else {
        key.assign(base_identifier(identifier, has_trailing_index));
    }
}

}  // namespace

bool is_po_translator_comment(const UnitComment& comment) noexcept {
    const std::string* kind = comment.extensions.find("po_comment_kind");
    return kind != nullptr && *kind == "translator";
}

interchange::InterchangeResult<std::vector<PoEntry>> units_to_po_entries(std::vector<KeyedUnit> units,
                                                                         const std::optional<std::string>& target_locale,
                                                                         PoMode mode,
                                                                         std::optional<std::uint32_t> nplurals) {
    // Group key -> position of its entry; continues on disk when large.
    registry::UnitIdRegistry positions;
    std::vector<PoEntry> entries;
    std::vector<DistinctComments> distinct;  // beside `entries`
    std::string key;
    for (KeyedUnit& item : units) {
        // Taken out of the list, so that its memory goes at the end of the turn.
        KeyedUnit keyed = std::move(item);
        UnitData& unit = keyed.unit;
        UnitFacts facts = read_unit_facts(unit.extensions);
        const std::optional<std::uint32_t> trailing_index = parse_msgstr_index(keyed.unit_id);
        const std::uint32_t index = plural_index(unit, facts, trailing_index).value_or(0);
        if (unit.plural && nplurals && index >= *nplurals) continue;

        set_group_key(key, keyed.unit_id, facts, trailing_index.has_value());
        auto registered = registry::register_unit_id(positions, key, entries.size());
        if (!registered) return interchange::fail_io(std::move(registered.error()));

        const bool first = registered->inserted;
        if (first) {
            entries.push_back(new_entry(keyed, facts, mode, trailing_index.has_value()));
            distinct.emplace_back();
        }
        PoEntry& entry = entries[registered->value];

        std::string translation = take_translation(unit, target_locale);
        if (!unit.plural && entry.msgid_plural.empty()) {
            entry.msgstr = std::move(translation);
        } else {
            if (entry.msgid_plural.empty()) entry.msgid_plural = unit.plural->variant;
            entry.msgstr_forms.insert_or_assign(index, std::move(translation));
        }

        if (!first) {
            DistinctComments& lists = distinct[registered->value];
            for (UnitComment& comment : unit.comments) {
                if (is_po_translator_comment(comment)) {
                    push_distinct_indexed(entry.translator_comments, lists.translator, std::move(comment.context));
                } else {
                    push_distinct_indexed(entry.extracted_comments, lists.extracted, std::move(comment.context));
                }
            }
        }

        if (unit.status == UnitStatus::Draft &&
            std::find(entry.flag_list.begin(), entry.flag_list.end(), "fuzzy") == entry.flag_list.end()) {
            entry.flag_list.insert(entry.flag_list.begin(), "fuzzy");
        }
    }
    return entries;
}

}  // namespace zarno::po
