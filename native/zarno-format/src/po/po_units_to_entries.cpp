#include "po/po_units_to_entries.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "hash/sip_hash.hpp"
#include "hash/text_key_map.hpp"
#include "model/translation_choice.hpp"
#include "po/po_entry_lines.hpp"
#include "po/po_units.hpp"
#include "text/quoted_form.hpp"
#include "text/utf8_error.hpp"
#include "text/white_space.hpp"
#include "text/xml_char_rule.hpp"

namespace zarno::po {

// What a unit names of its entry, and whether it declares that pair: a
// "po_msgctxt", or a "po_msgid" without one (a unit read from PO holds the
// pair it was read with).
struct PoEntryIdentity {
    std::string msgid;
    std::optional<std::string> msgctxt;
    bool declares = false;
};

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

// The text as the way from XLIFF and TMX to PO writes a segment: each
// code's original text in its place (nothing for a code without one). Only
// where the parts hold a code, their text parts joined are `text` (a text
// the host changed after reading is written as it stands) and every code
// names a tag of the map; else nothing.
std::optional<std::string> text_with_codes(std::string_view text, const std::vector<SegmentPart>& parts,
                                           const std::vector<InlineTag>& tags) {
    bool any_code = false;
    std::size_t at = 0;
    std::uint64_t codes = 0;  // bytes the codes add
    for (const SegmentPart& part : parts) {
        if (part.kind == SegmentPartKind::Code) {
            any_code = true;
            continue;
        }
        if (text.substr(at, part.value.size()) != part.value) return std::nullopt;
        at += part.value.size();
    }
    if (!any_code || at != text.size()) return std::nullopt;
    // Codes mostly name the tags in the map's order; a map of keys serves
    // the others, made once.
    std::optional<hash::TextKeyMap<std::string_view, const InlineTag*>> by_key;
    std::size_t next = 0;
    std::vector<const InlineTag*> found;
    found.reserve(parts.size());
    for (const SegmentPart& part : parts) {
        if (part.kind != SegmentPartKind::Code) continue;
        const InlineTag* tag = nullptr;
        if (next < tags.size() && tags[next].key == part.value) {
            tag = &tags[next++];
        } else {
            if (!by_key) {
                by_key.emplace();
                by_key->reserve(tags.size());
                for (const InlineTag& each : tags) by_key->try_emplace(each.key, &each);
            }
            const auto known = by_key->find(std::string_view(part.value));
            if (known == by_key->end()) return std::nullopt;
            tag = known->second;
        }
        if (tag->original_text) codes += tag->original_text->size();
        found.push_back(tag);
    }
    std::string written;
    written.reserve(text.size() + codes);
    auto tag = found.begin();
    for (const SegmentPart& part : parts) {
        if (part.kind == SegmentPartKind::Text) {
            written += part.value;
        } else if (const InlineTag* code = *tag++; code->original_text) {
            written += *code->original_text;
        }
    }
    return written;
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
    if (unit.target) {
        if (unit.tags) {
            if (auto coded = text_with_codes(*unit.target, unit.tags->target_parts, unit.tags->target_tag_map)) {
                return {std::move(*coded)};
            }
        }
        return {std::move(*unit.target)};
    }
    TranslationChoice choice(target_locale ? std::optional<std::string_view>(*target_locale) : std::nullopt);
    for (std::size_t i = 0; i < unit.targets.size(); ++i) {
        if (unit.targets[i].text) choice.offer(unit.targets[i].locale, i);
    }
    const auto chosen = choice.chosen();
    if (!chosen) return {};
    TargetEntry& target = unit.targets[*chosen];
    if (!target_locale && target.text->empty()) return {};
    if (target.tags) {
        if (auto coded = text_with_codes(*target.text, target.tags->parts, target.tags->tag_map)) {
            return {std::move(*coded), target.status};
        }
    }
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

// The source becomes the msgid, moved unless `keep_source` (a later plural
// form, whose source may still give the plural text).
PoEntryIdentity identity_of(PoEntryUnit& unit, PoMode mode, bool keep_source) {
    PoEntryIdentity identity;
    const std::string_view identifier = unit.unit_id;
    std::string* msgid = find_fact(unit, Fact::Msgid);
    std::string* msgctxt = find_fact(unit, Fact::Msgctxt);
    identity.declares = msgid != nullptr || msgctxt != nullptr;
    // An identifier "context U+0004 message" names both parts, as entries
    // read from PO by other tools are named, but only where the message is
    // the unit's source: otherwise the source stays the msgid.
    const std::size_t separator = identifier.find('\x04');
    const bool split = msgid == nullptr && separator != std::string_view::npos &&
                       identifier.substr(separator + 1) == unit.source;

    if (msgid != nullptr) {
        identity.msgid = std::move(*msgid);
    } else if (split) {
        identity.msgid = identifier.substr(separator + 1);
    } else if (mode == PoMode::TargetAsSource) {
        identity.msgid = identifier;
    } else if (keep_source) {
        identity.msgid = unit.source;
    } else {
        identity.msgid = std::move(unit.source);
    }

    if (msgctxt != nullptr) {
        identity.msgctxt = std::move(*msgctxt);
    } else if (split) {
        identity.msgctxt.emplace(identifier.substr(0, separator));
    } else {
        for (const PoEntryComment& comment : unit.comments) {
            if (comment.context_key) {
                identity.msgctxt = *comment.context_key;
                break;
            }
        }
    }
    return identity;
}

// The entry of a group's first unit, without its plural text (which the
// group's units settle) and without a token (which its final form settles).
PoEntry new_entry(PoEntryUnit& unit, PoEntryIdentity identity) {
    PoEntry entry;
    entry.msgid_line = 1;
    entry.msgid = std::move(identity.msgid);
    entry.msgctxt = std::move(identity.msgctxt);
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

// Where an entry's msgid_plural comes from, the later rules giving way to
// the earlier: "po_msgid_plural", the form-0 unit's plural variant, the
// first variant that is not empty, the source of the lowest form from 1 on.
enum class PluralText : std::uint8_t { None, LowestSource, FirstVariant, FirstFormVariant, Declared };

std::string quoted(std::string_view text) {
    std::string out;
    append_short_quoted_form(out, text);
    return out;
}

std::string form_tail(std::uint64_t index) { return "[" + std::to_string(index) + "]"; }

// visit(index, present) for each form from msgstr[1] that a plural entry
// writes: those present up to the last written, and empty ones in the gaps
// where they may stand (an entry that needs one elsewhere is refused), in
// order, until a visit fails.
template <class Visit>
io::InterchangeResult<void> for_each_later_form(const PoEntry& entry, std::optional<std::uint32_t> nplurals,
                                                Visit visit) {
    const std::uint64_t last = po_last_written_form(entry, nplurals);
    const std::uint64_t empty_end = po_empty_form_end(nplurals);
    std::uint64_t next = 1;
    for (const auto& [index, text] : entry.msgstr_forms) {
        if (index == 0) continue;
        if (index > last) break;
        for (; next < index && next < empty_end; ++next) {
            if (auto done = visit(next, false); !done) return done;
        }
        if (auto done = visit(std::uint64_t{index}, true); !done) return done;
        next = std::uint64_t{index} + 1;
    }
    for (; next <= last && next < empty_end; ++next) {
        if (auto done = visit(next, false); !done) return done;
    }
    return {};
}

// ---- the family a plural form joins --------------------------------------------

// A unit is a form of a plural family when it has a plural, or declares a
// plural text (an empty one is none) or a plural index; any other unit is
// an entry of its own.
bool is_plural_member(PoEntryUnit& unit) {
    const std::string* plural_text = find_fact(unit, Fact::MsgidPlural);
    return unit.has_plural || (plural_text != nullptr && !plural_text->empty()) ||
           find_fact(unit, Fact::GettextIndex) != nullptr;
}

using KeyDigest = std::pair<std::uint64_t, std::uint64_t>;

KeyDigest key_digest(const hash::SipKeys& keys, std::string_view text) {
    hash::SipHasher13 hasher(keys, true);
    hasher.write(text);
    return hasher.finish_wide();
}

// A family key: `lead`, then each part after its length (an absent one as
// "-"), so that no two lists of parts meet; a long list as "=", the lead
// and the sixteen bytes of its keyed hash.
void encode_family_key(std::string& key, char lead, std::initializer_list<std::optional<std::string_view>> parts,
                       const hash::SipKeys& keys) {
    constexpr std::size_t kVerbatimLimit = 256;
    std::size_t size = 0;
    for (const auto& part : parts) size += part ? part->size() : 0;
    std::string length;
    if (size <= kVerbatimLimit) {
        key.assign(1, lead);
        for (const auto& part : parts) {
            if (!part) {
                key += '-';
                continue;
            }
            key += std::to_string(part->size());
            key += ':';
            key += *part;
        }
        return;
    }
    hash::SipHasher13 hasher(keys, true);
    for (const auto& part : parts) {
        if (!part) {
            hasher.write("-");
            continue;
        }
        length = std::to_string(part->size());
        hasher.write(length);
        hasher.write(":");
        hasher.write(*part);
    }
    const auto digest = hash::wide_digest_bytes(hasher.finish_wide());
    key.assign(1, '=');
    key += lead;
    key.append(digest.data(), digest.size());
}

// The digest of a context, an absent one apart from every text.
KeyDigest context_digest(const hash::SipKeys& keys, std::optional<std::string_view> msgctxt) {
    hash::SipHasher13 hasher(keys, true);
    hasher.write(msgctxt ? "+" : "-");
    if (msgctxt) hasher.write(*msgctxt);
    return hasher.finish_wide();
}

// A comment reading would take for a unit-id token: written under "#.",
// every line of it is read with its leading white space cut, and a line
// that decodes is taken for the entry's identifier (the first) or dropped.
std::optional<std::string_view> token_line(const PoEntryComment& comment) {
    const std::string_view text = comment.view();
    if (comment.translator || text.find(kUnitIdTokenPrefix) == std::string_view::npos) return std::nullopt;
    std::optional<std::string_view> found;
    for_each_comment_piece(text, [&](std::string_view piece) {
        if (!found && decode_unit_id_token(text::trim_white_space_start(piece))) found = piece;
    });
    return found;
}

}  // namespace

// How reading names the forms of a family: form 0 by the family's
// identifier, form i by that and "[i]". A form-0 unit keyed "x[0]", as
// other tools name it, belongs to the family "x" when forms keyed "x[i]"
// come with it.
struct PoEntryBuilder::FormKey {
    std::string_view base;  // the identifier of its family, as its key names it
    bool as_form = true;    // its key names its plural index as reading does
    bool zero_tail = false; // form 0 keyed "x[0]"

    FormKey(std::string_view unit_id, std::optional<std::uint32_t> trailing_index, std::uint32_t index) {
        base = unit_id;
        if (!trailing_index) {
            as_form = index == 0;
            return;
        }
        const std::size_t bracket = unit_id.rfind('[');
        const std::string_view tail = unit_id.substr(bracket);
        if (index == 0) {
            zero_tail = tail == "[0]";
            return;
        }
        base = unit_id.substr(0, bracket);
        as_form = tail == form_tail(index);
    }
};

// What is known of a family's message: all of it from its form-0 unit,
// what the others declare before that one comes.
struct PoEntryBuilder::FamilyMessage {
    std::optional<KeyDigest> msgid;
    std::optional<KeyDigest> msgctxt;  // context_digest

    // Whether a unit that names `said` of its message is of this one.
    bool admits(const FamilyMessage& said) const noexcept {
        return !(msgid && said.msgid && *msgid != *said.msgid) &&
               !(msgctxt && said.msgctxt && *msgctxt != *said.msgctxt);
    }
    void learn(const FamilyMessage& said) noexcept {
        if (said.msgid) msgid = said.msgid;
        if (said.msgctxt) msgctxt = said.msgctxt;
    }
};

// What the builder keeps of a family beside its entry.
struct PoEntryBuilder::FamilyFacts {
    KeyDigest base{};        // the identifier its units are keyed after
    FamilyMessage message;
    std::optional<KeyDigest> group;  // its entry number
    // A family opened by a form-0 unit keyed "x[0]" may yet be "x": where
    // its identifier would be cut then, until a later form decides.
    std::size_t cut = std::string_view::npos;
};

// What the builder keeps of an entry beside it until it is finished.
struct PoEntryBuilder::EntryState {
    DistinctIndex translator;
    DistinctIndex extracted;
    // The first unit's identifier up to here is the entry's own: a plural
    // form's, cut at its trailing index, names its family.
    std::size_t own_length = std::string_view::npos;
    std::uint32_t plural_source = 0;  // the form whose source gave msgid_plural
    PluralText plural_text = PluralText::None;
    bool settled = false;        // the msgid is its final unit's: form 0, or a unit that is no plural form
    bool declares = false;       // it holds its pair wherever it stands
    bool token_comment = false;  // a comment of its units reads as a unit-id token
    bool family = false;         // some unit is a plural form
    std::unique_ptr<FamilyFacts> facts;  // of an entry opened by a plural form
};

// The identifiers reading gives the units of the entries written, resolved
// as the reader resolves them (one taken already gets "#2", "#3", ...).
// Each is kept as WrittenPoKeys keeps a pair: a short one as it is, a long
// one as a 128-bit keyed hash, so that long msgids are not held again; the
// hash of an entry's identifier is taken once for all its forms.
class PoEntryBuilder::ReadBack {
public:
    ReadBack() : keys_(hash::take_table_hash_keys()), base_hash_(keys_, true) {}

    // The identifier reading gives the entry itself: its first token, else
    // what it derives, made unique; in `storage` unless it is the msgid.
    io::InterchangeResult<std::string_view> entry(const PoEntry& entry, std::uint64_t number, std::string& storage) {
        std::string_view read;
        if (std::optional<std::string> token = first_unit_id_token(entry)) {
            storage = std::move(*token);
            read = storage;
        } else if (derives_po_identifier(entry, number, entry.msgid)) {
            read = entry.msgid;
        } else {
            storage = derived_po_identifier(entry, number);
            read = storage;
        }
        begin(read);
        auto suffix = resolve({});
        if (!suffix) return std::unexpected(std::move(suffix.error()));
        if (*suffix == 0) return read;
        if (read.data() != storage.data()) storage.assign(read);
        storage += "#" + std::to_string(*suffix);
        return std::string_view(storage);
    }
    // The identifier reading would give an entry that carries `identifier`
    // next, without taking it. The numbers found taken on the way are
    // passed for good, as reading passes them, so that no later look
    // walks them again.
    io::InterchangeResult<std::string> peek(std::string_view identifier) {
        begin(identifier);
        encode(key_, {}, {});
        auto found = registry::lookup_unit_id(ids_, key_);
        if (!found) return io::fail_io(std::move(found.error()));
        if (!*found) return std::string(identifier);
        for (std::uint64_t suffix = **found;;) {
            const std::string numbered = "#" + std::to_string(suffix);
            encode(numbered_, {}, numbered);
            auto taken = registry::lookup_unit_id(ids_, numbered_);
            if (!taken) return io::fail_io(std::move(taken.error()));
            if (!*taken) return std::string(identifier) + numbered;
            auto passed = registry::next_unit_id_suffix(ids_, key_);
            if (!passed) return io::fail_io(std::move(passed.error()));
            suffix = *passed + 1;
        }
    }
    // Whether reading gave an earlier unit `identifier`.
    io::InterchangeResult<bool> taken(std::string_view identifier) {
        begin(identifier);
        return taken_tail({});
    }

    // The identifier whose forms are asked for next; it stays the caller's.
    void begin(std::string_view base) {
        base_ = base;
        if (base.size() > kVerbatimLimit) {
            base_hash_ = hash::SipHasher13(keys_, true);
            base_hash_.write(base);
        }
    }
    // The "#n" reading adds to the identifier base + tail (0: none).
    io::InterchangeResult<std::uint64_t> resolve(std::string_view tail) {
        encode(key_, tail, {});
        auto claimed = registry::claim_unit_id(ids_, key_, 2);
        if (!claimed) return io::fail_io(std::move(claimed.error()));
        if (claimed->inserted) return 0;
        std::uint64_t suffix = claimed->suffix;
        for (;;) {
            encode(numbered_, tail, "#" + std::to_string(suffix));
            auto numbered = registry::register_unit_id(ids_, numbered_, 2);
            if (!numbered) return io::fail_io(std::move(numbered.error()));
            if (numbered->inserted) return suffix;
            auto next = registry::next_unit_id_suffix(ids_, key_);
            if (!next) return io::fail_io(std::move(next.error()));
            suffix = *next;
        }
    }
    // Whether reading gave an earlier unit base + tail.
    io::InterchangeResult<bool> taken_tail(std::string_view tail) {
        encode(key_, tail, {});
        auto found = registry::lookup_unit_id(ids_, key_);
        if (!found) return io::fail_io(std::move(found.error()));
        return found->has_value();
    }

private:
    static constexpr std::size_t kVerbatimLimit = 256;

    void encode(std::string& key, std::string_view tail, std::string_view suffix) const {
        if (base_.size() + tail.size() + suffix.size() <= kVerbatimLimit) {
            key.assign("v");
            key += base_;
            key += tail;
            key += suffix;
            return;
        }
        hash::SipHasher13 hasher = base_hash_;
        if (base_.size() <= kVerbatimLimit) {
            hasher = hash::SipHasher13(keys_, true);
            hasher.write(base_);
        }
        hasher.write(tail);
        hasher.write(suffix);
        const auto digest = hash::wide_digest_bytes(hasher.finish_wide());
        key.assign("h");
        key.append(digest.data(), digest.size());
    }

    registry::UnitIdRegistry ids_;
    hash::SipKeys keys_;
    std::string_view base_;
    hash::SipHasher13 base_hash_;  // of a long base
    std::string key_;
    std::string numbered_;
};

std::string empty_identifier_message() { return "unit \"\" has an empty identifier, which PO cannot carry"; }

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

io::InterchangeError po_form_taken(std::string_view unit_id, std::uint32_t index) {
    return PoEntryName::unit(unit_id).refusal(" is plural form " + std::to_string(index) +
                                              " of an entry that has a unit of that form already");
}

namespace {

// A plural form keyed otherwise than reading names it.
io::InterchangeError po_form_read_back(std::string_view unit_id, std::uint32_t index, std::string_view read) {
    return PoEntryName::unit(unit_id).refusal(" is plural form " + std::to_string(index) +
                                              " of its entry and would be read back as " + quoted(read));
}

}  // namespace

io::InterchangeResult<bool> settle_po_family(PoEntry& entry, std::string_view unit_id) {
    if (!entry.msgstr_forms.contains(0)) {
        return std::unexpected(
            PoEntryName::unit(unit_id).refusal(" is a plural form of an entry without a unit of form 0"));
    }
    if (!entry.msgid_plural.empty()) return false;
    if (entry.msgstr_forms.size() > 1) {
        return std::unexpected(PoEntryName::unit(unit_id).refusal(
            " is a plural form of an entry whose forms from msgstr[1] on have no plural text"));
    }
    // Form 0 alone without a plural text is a singular entry: it keeps its translation.
    entry.msgstr = std::move(entry.msgstr_forms.begin()->second);
    entry.msgstr_forms.clear();
    return true;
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
    // The source is the msgid only where "po_msgid" is missing, and the
    // plural text of a plural form that brings none of its own; its codes
    // stay in it, as in the translation.
    const std::string* msgid_plural = find_fact(taken, Fact::MsgidPlural);
    if (find_fact(taken, Fact::Msgid) == nullptr ||
        (taken.has_plural && taken.plural_variant.empty() && (msgid_plural == nullptr || msgid_plural->empty()))) {
        std::optional<std::string> coded;
        if (unit.tags) coded = text_with_codes(unit.source, unit.tags->source_parts, unit.tags->source_tag_map);
        taken.source = coded ? std::move(*coded) : std::move(unit.source);
    }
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

PoEntryBuilder::PoEntryBuilder(PoMode mode, std::optional<std::uint32_t> nplurals, std::size_t expected_units,
                               PoEntryOutput output, std::uint64_t memory_limit)
    : mode_(mode), nplurals_(nplurals), output_(output), family_keys_(hash::take_table_hash_keys()),
      entries_(memory_limit) {
    entries_.reserve(expected_units);
    states_.reserve(expected_units);
}

PoEntryBuilder::~PoEntryBuilder() = default;

io::InterchangeResult<void> PoEntryBuilder::add(PoEntryUnit unit) {
    const std::uint64_t size = po_entry_unit_size(unit);
    if (output_ == PoEntryOutput::PoFile) {
        // Reading gives no unit the empty identifier, and takes a comment
        // line shaped like a token for the identifier (or drops it).
        if (unit.unit_id.empty()) return io::fail_message(empty_identifier_message());
        for (const PoEntryComment& comment : unit.comments) {
            if (const auto line = token_line(comment)) {
                return std::unexpected(PoEntryName::unit(unit.unit_id).refusal(
                    " has a comment line that reads back as a unit-id token: " + quoted(*line)));
            }
        }
    }
    const std::optional<std::uint32_t> trailing_index = parse_msgstr_index(unit.unit_id);
    const bool member = is_plural_member(unit);
    const std::uint32_t index = member ? plural_index(unit, trailing_index).value_or(0) : 0;
    const FormKey key(unit.unit_id, trailing_index, index);

    // A plural form joins its family; any other unit is an entry of its
    // own, whatever entry number it carries: two units at one number, from
    // two catalogues merged into one document, are two messages.
    FamilyPlace place{entries_.size(), true, true};
    std::optional<PoEntryIdentity> identity;
    FamilyMessage said;
    if (member) {
        auto found = family_of(unit, key, index, identity, said);
        if (!found) return std::unexpected(std::move(found.error()));
        place = *found;
    }

    const bool first = place.fresh;
    const bool token_comment = has_token_comment(unit);
    if (first) {
        EntryState state;
        if (const std::string* carried = find_fact(unit, Fact::UnitId)) {
            carried_.emplace_back(entries_.size(), *carried);
        }
        if (!identity) identity = identity_of(unit, mode_, member && index != 0);
        if (member) {
            state.own_length = key.base.size();
            state.facts = std::make_unique<FamilyFacts>();
            state.facts->base = key_digest(family_keys_, key.base);
            state.facts->message = said;
            if (const std::string* group = find_fact(unit, Fact::EntryIndex)) {
                state.facts->group = key_digest(family_keys_, *group);
            }
            if (key.zero_tail) {
                // Alone, "x[0]" reads back as "x", unless its msgid is
                // "x[0]" itself, which reading gives it by itself.
                state.facts->cut = key.base.rfind('[');
                if (identity->msgid != key.base) state.own_length = state.facts->cut;
            }
        }
        state.declares = identity->declares;
        // A later form-0 unit gives a family the msgid it opened with.
        state.settled = !member || index == 0;
        PoEntry built = new_entry(unit, std::move(*identity));
        identity.reset();
        note_entry_unit(built, unit.unit_id, state.settled);
        entries_.push_back(std::move(built));
        states_.push_back(std::move(state));
    }
    auto changed = entries_.change(place.position);
    if (!changed) return std::unexpected(std::move(changed.error()));
    PoEntry& entry = **changed;
    EntryState& state = states_[place.position];
    state.token_comment = state.token_comment || token_comment;

    if (!first) {
        if (output_ == PoEntryOutput::PoFile) {
            PoLineCheck check;
            for (const PoEntryComment& comment : unit.comments) check.comment(comment.translator ? "#" : "#.", comment.view());
            if (check.oversized) {
                return std::unexpected(po_line_too_long(PoEntryName::unit(unit.unit_id), *check.oversized));
            }
        }
    }

    if (!member) {
        entry.msgstr = std::move(unit.translation);
    } else {
        if (auto placed = add_form(entry, state, unit, index, identity); !placed) return placed;
        // The family reads back as its identifier, form i under that and
        // "[i]": a unit keyed otherwise would come back under another name.
        if (first && index != 0 && !key.as_form) {
            // Which family it comes back in shows once one has a form 0.
            Misfit& misfit = misfits_.emplace_back(Misfit{place.position, unit.unit_id, index, {}, {}});
            if (const std::string* group = find_fact(unit, Fact::EntryIndex)) misfit.group = *group;
            // The msgid it declares is the one of the entry it opened.
            if (said.msgid) misfit.msgid = entry.msgid;
        } else if (!key.as_form || !place.keyed) {
            std::string read = first ? std::string(key.base) : family_base(place.position, entry);
            if (index != 0) read += form_tail(index);
            return std::unexpected(po_form_read_back(unit.unit_id, index, read));
        }
    }

    if (!first) {
        for (PoEntryComment& comment : unit.comments) {
            DistinctIndex& index = comment.translator ? state.translator : state.extracted;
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

    // Entries that went to disk need no index of their comments there: it
    // is made again from the list should a later unit bring one.
    if (auto grown = entries_.grew(place.position, size,
                                   [&](std::size_t number) {
                                       states_[number].translator = DistinctIndex();
                                       states_[number].extracted = DistinctIndex();
                                   });
        !grown) {
        return grown;
    }
    return {};
}

io::InterchangeResult<PoEntryBuilder::FamilyPlace> PoEntryBuilder::family_of(PoEntryUnit& unit, const FormKey& key,
                                                                           std::uint32_t index,
                                                                           std::optional<PoEntryIdentity>& identity,
                                                                           FamilyMessage& said) {
    // The group: the entry number, else the identifier the unit is keyed after.
    const std::string* entry_index = find_fact(unit, Fact::EntryIndex);
    const std::optional<std::string_view> group =
        entry_index != nullptr ? std::optional<std::string_view>(*entry_index) : std::nullopt;
    // The message: a form-0 unit's, or what a later form declares of it.
    if (index == 0) {
        identity = identity_of(unit, mode_, false);
        said.msgid = key_digest(family_keys_, identity->msgid);
        said.msgctxt = context_digest(family_keys_, identity->msgctxt);
    } else {
        if (const std::string* msgid = find_fact(unit, Fact::Msgid)) said.msgid = key_digest(family_keys_, *msgid);
        if (const std::string* msgctxt = find_fact(unit, Fact::Msgctxt)) {
            said.msgctxt = context_digest(family_keys_, std::string_view(*msgctxt));
        }
    }
    const auto lookup = [&]() -> io::InterchangeResult<std::optional<std::size_t>> {
        auto found = registry::lookup_unit_id(families_, key_);
        if (!found) return io::fail_io(std::move(found.error()));
        if (!*found) return std::nullopt;
        return static_cast<std::size_t>(**found);
    };
    // By the name its units are keyed after ("b"), or by the msgid of its
    // form 0 at its entry number ("m").
    const auto find = [&](std::string_view name) {
        encode_family_key(key_, 'b', {group ? "e" : "p", group, name}, family_keys_);
        return lookup();
    };
    // The latest family of a message at an entry number: merged documents
    // hold several, and a form follows the one it belongs to.
    const auto by_message = [&](std::string_view msgid) { return find_latest(*group, msgid); };
    const auto note_message = [&](std::size_t position) -> io::InterchangeResult<void> {
        if (index != 0 || !group) return {};
        return note_latest(*group, identity->msgid, position);
    };
    const auto keyed_as = [&](std::size_t position, std::string_view name) {
        return key_digest(family_keys_, name) == states_[position].facts->base;
    };
    // A family keyed after a name, when this unit joins it: one that has
    // its form 0 takes a form-0 unit only to refuse it.
    const auto joins = [&](std::size_t position) {
        const EntryState& state = states_[position];
        if (index == 0 && state.settled) return true;
        return state.facts->message.admits(said);
    };
    const auto joined = [&](std::size_t position, bool keyed) -> io::InterchangeResult<FamilyPlace> {
        states_[position].facts->message.learn(said);
        if (!states_[position].settled) {
            if (auto noted = note_message(position); !noted) return std::unexpected(std::move(noted.error()));
        }
        return FamilyPlace{position, false, keyed};
    };

    // The family keyed after the identifier the unit's key names.
    auto named = find(key.base);
    if (!named) return std::unexpected(std::move(named.error()));
    if (*named && joins(**named)) {
        const std::size_t position = **named;
        FamilyFacts& facts = *states_[position].facts;
        if (index != 0 && facts.cut != std::string_view::npos) {
            // "x[0][i]": the family of form 0 "x[0]" is "x[0]".
            facts.cut = std::string_view::npos;
            states_[position].own_length = std::string_view::npos;
        }
        return joined(position, keyed_as(position, key.base));
    }
    if (index == 0) {
        // "x" and "x[0]" name one form 0: the family of either is found by
        // the other, a form-0 unit keyed "x[0]" joining the later forms
        // "x[i]".
        std::string other;
        if (key.zero_tail) {
            other = key.base.substr(0, key.base.rfind('['));
        } else {
            other = std::string(key.base) + "[0]";
        }
        auto found = find(other);
        if (!found) return std::unexpected(std::move(found.error()));
        if (*found) {
            const std::size_t position = **found;
            const EntryState& state = states_[position];
            if (state.settled) return joined(position, true);
            if (key.zero_tail && state.facts->message.admits(said)) return joined(position, keyed_as(position, other));
        }
    } else if (key.as_form) {
        // "x[i]" beside a form 0 keyed "x[0]" that no later form decided yet.
        auto found = find(std::string(key.base) + "[0]");
        if (!found) return std::unexpected(std::move(found.error()));
        if (*found && states_[**found].facts->cut != std::string_view::npos && joins(**found)) {
            // The family is "x" from here on, and found by that name.
            const std::size_t position = **found;
            FamilyFacts& facts = *states_[position].facts;
            states_[position].own_length = facts.cut;
            facts.base = key_digest(family_keys_, key.base);
            facts.cut = std::string_view::npos;
            encode_family_key(key_, 'b', {group ? "e" : "p", group, key.base}, family_keys_);
            if (auto registered = registry::register_unit_id(families_, key_, position); !registered) {
                return io::fail_io(std::move(registered.error()));
            }
            return joined(position, true);
        }
    } else if (said.msgid && group) {
        // A form keyed otherwise joins the family of the message it
        // declares, to be refused by the name it would be read back under
        // (one that declares none is placed as its entry settles: finish).
        auto found = by_message(*find_fact(unit, Fact::Msgid));
        if (!found) return std::unexpected(std::move(found.error()));
        if (*found && joins(**found)) return joined(**found, keyed_as(**found, key.base));
    }

    // A family of its own, found by its name unless another holds that.
    const std::size_t next = entries_.size();
    encode_family_key(key_, 'b', {group ? "e" : "p", group, key.base}, family_keys_);
    if (auto registered = registry::register_unit_id(families_, key_, next); !registered) {
        return io::fail_io(std::move(registered.error()));
    }
    if (auto noted = note_message(next); !noted) return std::unexpected(std::move(noted.error()));
    return FamilyPlace{next, true, true};
}

// A family is filed under its (entry number, msgid) itself; only a second
// one under that pair opens a count, and the families from the second on
// are filed under the count's numbers.
io::InterchangeResult<std::optional<std::size_t>> PoEntryBuilder::find_latest(std::string_view group,
                                                                            std::string_view msgid) {
    encode_family_key(key_, 'M', {group, msgid}, family_keys_);
    auto next = registry::lookup_unit_id(families_, key_);
    if (!next) return io::fail_io(std::move(next.error()));
    if (*next) {
        encode_family_key(key_, 'M', {group, msgid, std::to_string(**next - 1)}, family_keys_);
    } else {
        encode_family_key(key_, 'm', {group, msgid}, family_keys_);
    }
    auto found = registry::lookup_unit_id(families_, key_);
    if (!found) return io::fail_io(std::move(found.error()));
    if (!*found) return std::nullopt;
    return static_cast<std::size_t>(**found);
}

io::InterchangeResult<void> PoEntryBuilder::note_latest(std::string_view group, std::string_view msgid,
                                                        std::size_t position) {
    encode_family_key(key_, 'm', {group, msgid}, family_keys_);
    auto first = registry::register_unit_id(families_, key_, position);
    if (!first) return io::fail_io(std::move(first.error()));
    if (first->inserted) return {};
    encode_family_key(key_, 'M', {group, msgid}, family_keys_);
    // The count holds the next number; the second family is number 2.
    auto claimed = registry::claim_unit_id(families_, key_, 3);
    if (!claimed) return io::fail_io(std::move(claimed.error()));
    const std::uint64_t number = claimed->inserted ? 2 : claimed->suffix;
    encode_family_key(key_, 'M', {group, msgid, std::to_string(number)}, family_keys_);
    if (auto filed = registry::register_unit_id(families_, key_, position); !filed) {
        return io::fail_io(std::move(filed.error()));
    }
    return {};
}

io::InterchangeResult<void> PoEntryBuilder::add_form(PoEntry& entry, EntryState& state, PoEntryUnit& unit,
                                                     std::uint32_t index, std::optional<PoEntryIdentity>& identity) {
    state.family = true;
    if (!entry.msgstr_forms.try_emplace(index, std::move(unit.translation)).second) {
        return std::unexpected(po_form_taken(unit.unit_id, index));
    }
    // The family opened with a later form: its singular is this unit's.
    if (index == 0 && !state.settled) {
        if (!identity) identity = identity_of(unit, mode_, false);
        entry.msgid = std::move(identity->msgid);
        entry.msgctxt = std::move(identity->msgctxt);
        state.declares = state.declares || identity->declares;
        state.settled = true;
    }

    // The plural text by the first rule that gives one.
    std::string* declared = find_fact(unit, Fact::MsgidPlural);
    if (declared != nullptr && !declared->empty()) {
        if (state.plural_text < PluralText::Declared) {
            entry.msgid_plural = std::move(*declared);
            state.plural_text = PluralText::Declared;
        }
    } else if (unit.has_plural && !unit.plural_variant.empty()) {
        const PluralText rule = index == 0 ? PluralText::FirstFormVariant : PluralText::FirstVariant;
        if (state.plural_text < rule) {
            entry.msgid_plural = std::move(unit.plural_variant);
            state.plural_text = rule;
        }
    } else if (index != 0 && !unit.source.empty()) {
        if (state.plural_text < PluralText::LowestSource ||
            (state.plural_text == PluralText::LowestSource && index < state.plural_source)) {
            entry.msgid_plural = std::move(unit.source);
            state.plural_text = PluralText::LowestSource;
            state.plural_source = index;
        }
    }
    return {};
}

std::string PoEntryBuilder::family_base(std::size_t position, const PoEntry& entry) const {
    auto noted = entry_units_.begin();
    std::advance(noted, position);
    const std::string_view unit = *noted;
    const std::string_view first = unit.empty() ? std::string_view(entry.msgid) : unit.substr(1);
    return std::string(first.substr(0, states_[position].own_length));
}

// Most identifiers are the msgid itself (every entry read from PO without
// a context): those are noted as the empty text, the others after a "+".
// An entry whose msgid a later unit gives notes its identifier in full.
void PoEntryBuilder::note_entry_unit(const PoEntry& entry, std::string_view unit_id, bool settled) {
    if (settled && unit_id == entry.msgid) {
        entry_units_.push_back(std::string_view());
        return;
    }
    std::string noted = "+";
    noted += unit_id;
    entry_units_.push_back(noted);
}

std::string PoEntryBuilder::entry_unit(std::size_t number) const {
    auto noted = entry_units_.begin();
    std::advance(noted, number);
    const std::string_view unit = *noted;
    if (!unit.empty()) return std::string(unit.substr(1));
    PoEntry scratch;
    auto entry = entries_.read(number, scratch);
    return entry ? (*entry)->msgid : std::string();
}

io::InterchangeResult<void> PoEntryBuilder::finish(const EntryVisit& settled_visit,
                                                   std::optional<io::InterchangeError>& told) {
    // A form keyed otherwise that opened a family comes back under the name
    // of that family, once it found its form 0, else of the family of its
    // message (or the latest) at its entry number; one of neither is
    // refused for want of a form 0 as its family settles.
    std::vector<std::pair<KeyDigest, std::size_t>> by_group;  // settled families, made once when asked
    bool grouped = false;
    const auto latest_at = [&](const std::string& group) -> std::optional<std::size_t> {
        if (!grouped) {
            grouped = true;
            for (std::size_t number = 0; number < states_.size(); ++number) {
                const EntryState& state = states_[number];
                if (state.settled && state.facts && state.facts->group) by_group.emplace_back(*state.facts->group, number);
            }
            std::sort(by_group.begin(), by_group.end());
        }
        const KeyDigest digest = key_digest(family_keys_, group);
        const auto after = std::upper_bound(by_group.begin(), by_group.end(), std::pair(digest, SIZE_MAX));
        if (after == by_group.begin() || std::prev(after)->first != digest) return std::nullopt;
        return std::prev(after)->second;
    };
    for (const Misfit& misfit : misfits_) {
        std::size_t position = misfit.position;
        if (!states_[position].settled) {
            if (!misfit.group) continue;
            std::optional<std::size_t> found;
            if (misfit.msgid) {
                auto latest = find_latest(*misfit.group, *misfit.msgid);
                if (!latest) return std::unexpected(std::move(latest.error()));
                found = *latest;
            } else {
                found = latest_at(*misfit.group);
            }
            if (!found || !states_[*found].settled) continue;
            position = *found;
        }
        PoEntry scratch;
        auto read = entries_.read(position, scratch);
        if (!read) return std::unexpected(std::move(read.error()));
        return std::unexpected(
            po_form_read_back(misfit.unit_id, misfit.index, family_base(position, **read) + form_tail(misfit.index)));
    }
    // Declared pairs are held against entries that declare none and against
    // a later unit declaring a pair taken already, which is given a derived
    // context.
    const bool declaring = std::any_of(states_.begin(), states_.end(), [](const EntryState& state) { return state.declares; });
    PoEntry scratch;
    if (declaring) {
        for (std::size_t number = 0; number < entries_.size(); ++number) {
            if (!states_[number].declares) continue;
            auto read = entries_.read(number, scratch);
            if (!read) return std::unexpected(std::move(read.error()));
            const PoEntry& entry = **read;
            if (!entry.msgctxt && entry.msgid.empty()) continue;
            if (auto declared = written_.declare(entry.msgctxt, entry.msgid); !declared) return declared;
        }
    }
    auto reading_renames = may_rename();
    if (!reading_renames) return std::unexpected(std::move(reading_renames.error()));
    std::optional<ReadBack> read_back;
    if (*reading_renames) read_back.emplace();
    auto noted = entry_units_.begin();
    auto carried = carried_.begin();
    for (std::size_t number = 0; number < entries_.size(); ++number) {
        const std::string_view unit = *noted++;
        std::optional<std::string_view> carried_fact;
        if (carried != carried_.end() && carried->first == number) carried_fact = (carried++)->second;
        auto settled = entries_.update(number, [&](PoEntry& entry) {
            // The msgid it may stand for stays as it is while the entry settles.
            const std::string_view unit_id = unit.empty() ? std::string_view(entry.msgid) : unit.substr(1);
            auto changed = settle(entry, number, unit_id, carried_fact, read_back ? &*read_back : nullptr);
            if (changed && settled_visit && !told) {
                const std::string_view family = unit_id.substr(0, states_[number].own_length);
                if (auto visited = settled_visit(entry, number, unit_id, family); !visited) {
                    told = std::move(visited.error());
                }
            }
            return changed;
        });
        if (!settled) return settled;
        states_[number] = EntryState();
    }
    return {};
}

io::InterchangeResult<bool> PoEntryBuilder::may_rename() const {
    // Where a unit carries the identifier it was read with, reading may give
    // it its own only through that: the whole reading decides.
    auto noted = entry_units_.begin();
    auto carried = carried_.begin();
    bool families = false;
    PoEntry scratch;
    for (std::size_t number = 0; number < entries_.size(); ++number, ++noted) {
        families = families || states_[number].family;
        if (carried == carried_.end() || carried->first != number) continue;
        std::string_view unit_id = *noted;
        if (unit_id.empty()) {
            auto read = entries_.read(number, scratch);
            if (!read) return std::unexpected(std::move(read.error()));
            unit_id = (*read)->msgid;
        } else {
            unit_id.remove_prefix(1);
        }
        if ((carried++)->second != unit_id.substr(0, states_[number].own_length)) return true;
    }
    if (!families) return false;
    // Otherwise every entry reads back under its own identifier first, a
    // family's forms under that and "[N]": none is renamed unless a family
    // takes an identifier another entry takes too.
    ReadBack names;
    std::string own;
    const auto take = [&](std::string_view tail) -> io::InterchangeResult<bool> {
        auto resolved = names.resolve(tail);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        return *resolved != 0;
    };
    noted = entry_units_.begin();
    for (std::size_t number = 0; number < entries_.size(); ++number, ++noted) {
        if (!states_[number].family) continue;
        auto read = entries_.read(number, scratch);
        if (!read) return std::unexpected(std::move(read.error()));
        const PoEntry& entry = **read;
        if (!entry.msgctxt && entry.msgid.empty()) continue;
        const std::string_view unit = *noted;
        own.assign((unit.empty() ? std::string_view(entry.msgid) : unit.substr(1)).substr(0, states_[number].own_length));
        names.begin(own);
        auto taken = take({});
        if (!taken) return taken;
        if (*taken) return true;
        if (entry.msgid_plural.empty()) continue;
        bool clash = false;
        auto walked = for_each_later_form(entry, nplurals_, [&](std::uint64_t index, bool) -> io::InterchangeResult<void> {
            auto form = take(form_tail(index));
            if (!form) return std::unexpected(std::move(form.error()));
            clash = clash || *form;
            return {};
        });
        if (!walked) return std::unexpected(std::move(walked.error()));
        if (clash) return true;
    }
    noted = entry_units_.begin();
    for (std::size_t number = 0; number < entries_.size(); ++number, ++noted) {
        if (states_[number].family) continue;
        auto read = entries_.read(number, scratch);
        if (!read) return std::unexpected(std::move(read.error()));
        const PoEntry& entry = **read;
        if (!entry.msgctxt && entry.msgid.empty()) continue;
        const std::string_view unit = *noted;
        auto taken = names.taken(unit.empty() ? std::string_view(entry.msgid) : unit.substr(1));
        if (!taken) return taken;
        if (*taken) return true;
    }
    return false;
}

io::InterchangeResult<bool> PoEntryBuilder::settle(PoEntry& entry, std::size_t number, std::string_view unit_id,
                                                   std::optional<std::string_view> carried_fact,
                                                   ReadBack* read_back) {
    EntryState& state = states_[number];
    bool changed = false;
    if (state.family) {
        auto settled = settle_po_family(entry, unit_id);
        if (!settled) return std::unexpected(std::move(settled.error()));
        changed = *settled;
    }
    // Only the header has an empty msgid and no context.
    const bool header_pair = !entry.msgctxt && entry.msgid.empty();
    if (output_ == PoEntryOutput::PoFile && header_pair) return io::fail_message(empty_source_message(unit_id));

    // The token, first among the extracted comments, so that no comment
    // that looks like one takes its place: wherever reading the entry would
    // not give the carried identifier by itself (its msgid, or "po-N" for
    // its number), or a comment would give another.
    // The token carries the unit's own identifier, or the "zarno_unit_id"
    // it was read with where reading gives it its own through that (a token
    // read twice from one file comes back numbered, as it was read).
    const std::string_view own = unit_id.substr(0, state.own_length);
    std::string_view carried = own;
    if (carried_fact && *carried_fact != own) {
        auto through = read_back->peek(*carried_fact);
        if (!through) return std::unexpected(std::move(through.error()));
        if (*through == own) carried = *carried_fact;
    }
    bool has_token = false;
    if ((!derives_po_identifier(entry, number, carried) || state.token_comment) && token_readable(carried)) {
        entry.extracted_comments.push_front(encode_unit_id_token(carried));
        has_token = true;
        changed = true;
    }
    // An entry whose (msgctxt, msgid) is taken or declared by another gets
    // a context of its own, which never gives its identifier by itself: the
    // token. The header's pair: no entry of a PO file has it, and a
    // carrier's entry with it cannot become one.
    if (!header_pair) {
        auto derived = written_.admit(entry, carried, state.declares);
        if (!derived) return std::unexpected(std::move(derived.error()));
        changed = changed || *derived;
        if (*derived && !has_token && token_readable(carried)) {
            entry.extracted_comments.push_front(encode_unit_id_token(carried));
        }
    }
    if (output_ == PoEntryOutput::PoFile) {
        if (const auto length = first_oversized_po_line(entry)) {
            return std::unexpected(po_line_too_long(PoEntryName::unit(unit_id), *length));
        }
    }
    if (header_pair || read_back == nullptr) return changed;
    if (auto read = read_back_entry(entry, number, own, unit_id, *read_back); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return changed;
}

io::InterchangeResult<void> PoEntryBuilder::read_back_entry(const PoEntry& entry, std::size_t number,
                                                            std::string_view own, std::string_view unit_id,
                                                            ReadBack& read_back) const {
    std::string storage;
    auto read = read_back.entry(entry, number, storage);
    if (!read) return std::unexpected(std::move(read.error()));
    // Renamed because of another unit: its own identifier went to an
    // earlier entry. (A carried identifier that is not the unit's own, say
    // "a" of the unit "a#2" read from a PO file that holds "a" twice, comes
    // back numbered as it was read.)
    const auto refuse = [&](std::string_view unit, std::string_view wanted, std::string_view given) {
        return std::unexpected(PoEntryName::unit(unit).refusal(" would be read back as " + quoted(given) +
                                                               ", since the entry of unit " +
                                                               quoted(reader_of(wanted, number)) + " is read back as " +
                                                               quoted(wanted) + " before it"));
    };
    if (*read != own) {
        auto taken = read_back.taken(own);
        if (!taken) return std::unexpected(std::move(taken.error()));
        if (*taken) return refuse(unit_id, own, *read);
    }
    if (entry.msgid_plural.empty()) return {};
    read_back.begin(*read);
    std::string tail;
    return for_each_later_form(entry, nplurals_, [&](std::uint64_t index, bool present) -> io::InterchangeResult<void> {
        tail = form_tail(index);
        auto numbered = read_back.resolve(tail);
        if (!numbered) return std::unexpected(std::move(numbered.error()));
        // A padded form has no unit to rename; the forms of a family read
        // back under another name are not its units' own anyway.
        if (*numbered == 0 || !present || *read != own) return {};
        const std::string wanted = std::string(*read) + tail;
        return refuse(wanted, wanted, wanted + "#" + std::to_string(*numbered));
    });
}

std::string PoEntryBuilder::reader_of(std::string_view identifier, std::size_t before) const {
    // The entries before it read again, as reading the file would.
    ReadBack read_back;
    PoEntry scratch;
    for (std::size_t number = 0; number < before; ++number) {
        auto held = entries_.read(number, scratch);
        if (!held) break;
        const PoEntry& entry = **held;
        if (!entry.msgctxt && entry.msgid.empty()) continue;
        std::string storage;
        auto read = read_back.entry(entry, number, storage);
        if (!read) break;
        if (*read == identifier) return entry_unit(number);
        if (entry.msgid_plural.empty()) continue;
        read_back.begin(*read);
        bool found = false;
        auto walked = for_each_later_form(entry, nplurals_, [&](std::uint64_t index, bool) -> io::InterchangeResult<void> {
            const std::string tail = form_tail(index);
            auto numbered = read_back.resolve(tail);
            if (!numbered) return std::unexpected(std::move(numbered.error()));
            std::string form = std::string(*read) + tail;
            if (*numbered != 0) form += "#" + std::to_string(*numbered);
            found = form == identifier;
            if (found) return io::fail_message({});  // stops the walk
            return {};
        });
        if (found) return entry_unit(number);
        if (!walked) break;
    }
    return entry_unit(before);
}

void PoEntryFeed::add(std::vector<PoEntryUnit>& units) {
    for (PoEntryUnit& unit : units) {
        if (refusal_) break;
        // Taken out of the list, so that its memory goes as soon as it is used.
        if (auto added = builder_.add(std::move(unit)); !added) refusal_ = std::move(added.error());
    }
    units.clear();
}

std::uint64_t po_entry_unit_size(const PoEntryUnit& unit) noexcept {
    // Each text at its length, and a little for the record that holds it.
    constexpr std::uint64_t kItem = 16;
    std::uint64_t size = unit.unit_id.size() + unit.source.size() + unit.translation.size() +
                         unit.plural_variant.size() + 4 * kItem;
    if (unit.plural_gettext_index) size += unit.plural_gettext_index->size() + kItem;
    for (const auto& fact : unit.facts) size = saturating_add(size, fact.second.size() + kItem);
    for (const PoEntryComment& comment : unit.comments) {
        size = saturating_add(size, comment.text.size() + kItem);
        if (comment.context_key) size = saturating_add(size, comment.context_key->size());
    }
    return size;
}

io::InterchangeResult<std::vector<PoEntry>> units_to_po_entries(std::vector<KeyedUnit> units,
                                                                const std::optional<std::string>& target_locale,
                                                                PoMode mode, std::uint64_t memory_limit) {
    PoEntryBuilder builder(mode, std::nullopt, units.size(), PoEntryOutput::Carrier, memory_limit);
    for (KeyedUnit& unit : units) {
        // Taken out of the list, so that its memory goes as soon as it is used.
        auto added = builder.add(to_po_entry_unit(std::move(unit), target_locale));
        if (!added) return std::unexpected(std::move(added.error()));
    }
    if (auto finished = builder.finish(); !finished) return std::unexpected(std::move(finished.error()));
    return std::move(builder).take_entries();
}

}  // namespace zarno::po
