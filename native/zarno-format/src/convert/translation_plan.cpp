/*
 * Decides, for each unit of an interchange file, which of its translations goes into a catalogue
 * of one locale, and which of several copies of the unit carries it. The planning step reads the
 * file through fresh readers, a second time only if a unit key repeats, and files its findings in
 * a registry under a kind letter and a group id. The placing step then runs over one more reading.
 * It must see the same units in the same order, because the registry names units by ordinal, and
 * it must count copies exactly as the plan did to arrive at the same group ids.
 */
#include "convert/translation_plan.hpp"

#include <algorithm>
#include <utility>

#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"

namespace zarno::convert {
namespace {

using interchange::InterchangeReader;
using interchange::InterchangeTarget;
using interchange::InterchangeUnit;

// Units fetched per batch. read_all holds a single batch at a time, so this limits how many units
// a planning reading keeps in memory.
constexpr std::size_t kPlanBatch = 256;
// The file's locales named in the message that none is the requested one.
constexpr std::size_t kNamedLocales = 10;

// The translations of a unit as the catalogue may take them: its own target
// first, as one of no stated locale, then its per-locale targets.
template <class Visit>
void for_each_translation(const InterchangeUnit& unit, Visit visit) {
    // The unit's own target takes index 0 only when it is present, and the per-locale targets
    // follow. With an own target and two others the indexes are 0, 1, 2; without it the same two
    // are 0 and 1.
    std::uint64_t index = 0;
    if (unit.target) visit(std::string_view(), std::string_view(*unit.target), index++);
    for (const InterchangeTarget& target : unit.targets) visit(target.locale, target.text, index++);
}

// Undoes the numbering of for_each_translation. The index must come from a walk over this same
// unit, as no range is checked here, and the view returned lives no longer than the unit.
std::string_view translation_text(const InterchangeUnit& unit, std::uint64_t index) {
    if (unit.target) {
        if (index == 0) return *unit.target;
        --index;
    }
    return unit.targets[static_cast<std::size_t>(index)].text;
}

// Hashes the length before the text, as eight bytes with the lowest first, so that neighbouring
// parts cannot run together: "ab" then "c" hashes differently from "a" then "bc". A length of 258
// goes in as 2, 1 and six zeros.
void write_part(hash::SipHasher<2, 4>& hasher, std::string_view part) {
    std::uint64_t length = part.size();
    char bytes[8];
    for (char& byte : bytes) {
        byte = static_cast<char>(length & 0xff);
        length >>= 8;
    }
    hasher.write(std::string_view(bytes, sizeof bytes));
    hasher.write(part);
}

// The width is fixed at eight bytes, so every group id has the same length and whatever group_id
// appends after it cannot be mistaken for a part of the number.
void append_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>(value & 0xff));
        value >>= 8;
    }
}

// Callers read `inserted` in the result to tell the first entry of an id from a repeat. Only an
// I/O failure of the registry is an error.
io::InterchangeResult<registry::Registration> enter(registry::UnitIdRegistry& registry, std::string_view id,
                                                    std::uint64_t value) {
    auto registered = registry::register_unit_id(registry, id, value);
    if (!registered) return io::fail_io(std::move(registered.error()));
    return *registered;
}

// Two levels of result: the outer one fails on I/O, the inner one is empty when the id was not
// entered, which is a normal answer.
io::InterchangeResult<std::optional<std::uint64_t>> look_up(registry::UnitIdRegistry& registry, std::string_view id) {
    auto found = registry::lookup_unit_id(registry, id);
    if (!found) return io::fail_io(std::move(found.error()));
    return *found;
}

// Reads every unit of a fresh reading but the ignorables, in order.
template <class Visit>
io::InterchangeResult<void> read_all(const ReaderOpener& open, Visit visit, bool capture_raw = false) {
    // Each pass opens a reader of its own, so it starts again at the first unit.
    auto opened = open();
    if (!opened) return std::unexpected(std::move(opened.error()));
    InterchangeReader& reader = **opened;
    reader.capture_raw = capture_raw;  // only the plain fields count here, unless an observer reads more
    reader.assemble_data = false;
    for (;;) {
        interchange::UnitBatch batch = interchange::read_unit_batch(reader, kPlanBatch);
        // The units of a batch are visited before its error is looked at, so those read ahead of
        // the failure still count, and an error from the visitor is returned first.
        for (const InterchangeUnit& unit : batch.units) {
            // Ignorables never reach the visitor, so the ordinals counted there leave them out.
            // The caller of place must leave them out too, or the ordinals no longer agree.
            if (unit.ignorable) continue;
            if (auto visited = visit(reader, unit); !visited) return visited;
        }
        if (batch.error) return std::unexpected(std::move(*batch.error));
        if (batch.units.empty() || batch.exhausted) return {};
        // The units go back to the reader here, so a visitor must not keep views into them.
        interchange::recycle_unit_batch(reader, std::move(batch.units));
    }
}

// The XLIFF file elements (by their "resource_index") that hold targets of
// the catalogue's locale, where an untranslated unit is best placed: beside
// the translated units of its file, a plural form beside its siblings.
class FileSet {
public:
    io::InterchangeResult<void> note(const InterchangeUnit& unit) {
        const std::string* index = unit.metadata.value("resource_index");
        // Neighbouring units mostly share their file element. Remembering the last index spares a
        // registry access for each of them.
        if (index == nullptr || *index == last_noted_) return {};
        last_noted_ = *index;
        auto entered = enter(files_, *index, 0);
        if (!entered) return std::unexpected(std::move(entered.error()));
        return {};
    }
    // The answer for the last index is cached, which holds good only while nothing more is noted:
    // make notes in its first reading and asks in its second. A unit without an index is in no
    // file of the set.
    io::InterchangeResult<bool> holds(const InterchangeUnit& unit) {
        const std::string* index = unit.metadata.value("resource_index");
        if (index == nullptr) return false;
        if (*index != last_asked_) {
            auto found = look_up(files_, *index);
            if (!found) return std::unexpected(std::move(found.error()));
            last_asked_ = *index;
            last_held_ = found->has_value();
        }
        return last_held_;
    }

private:
    registry::UnitIdRegistry files_;
    std::string last_noted_ = "-";  // no index: the cache is empty
    std::string last_asked_ = "-";
    bool last_held_ = false;
};

}  // namespace

ReaderOpener plan_readings(ConversionSource& source, interchange::InterchangeFormat format,
                           std::optional<std::string> source_language, std::optional<std::string> target_language,
                           interchange::InterchangeMode mode) {
    // The source is captured by reference and the languages by value. The opener runs once per
    // reading, so it passes the languages on without moving them out.
    return [&source, format, source_language = std::move(source_language),
            target_language = std::move(target_language),
            mode]() -> io::InterchangeResult<std::unique_ptr<InterchangeReader>> {
        auto reading = source.reading();
        if (!reading) return std::unexpected(std::move(reading.error()));
        const bool reader_target = format == interchange::InterchangeFormat::Xliff;
        auto opened = interchange::open_interchange_reader(std::move(*reading), format, source_language,
                                                           reader_target ? target_language : std::nullopt, mode, false);
        if (opened && !reader_target) (*opened)->chosen_elsewhere_target = target_language;
        return opened;
    };
}

// Both digests are built from digest_keys_, which must therefore stay declared before them. The
// keys are drawn once per plan, so equal units get equal copy keys in the planning readings and in
// place.
TranslationPlan::TranslationPlan()
    : digest_keys_(hash::take_table_hash_keys()), resource_digest_(digest_keys_), unit_id_digest_(digest_keys_) {}
TranslationPlan::TranslationPlan(TranslationPlan&&) noexcept = default;
TranslationPlan& TranslationPlan::operator=(TranslationPlan&&) noexcept = default;
TranslationPlan::~TranslationPlan() = default;

io::InterchangeResult<TranslationPlan> TranslationPlan::make(const ReaderOpener& open,
                                                             const std::optional<std::string>& requested,
                                                             bool merge_copies, const UnitObserver& observe,
                                                             bool by_caller) {
    TranslationPlan plan;
    // `given` is set only for a caller's own request. Without it check_requested never fails, even
    // though the locale is fixed from the start.
    if (requested) {
        plan.locale_.locale = normalize_locale_tag(*requested);
        plan.locale_.given = by_caller;
    }
    // The first reading: the catalogue's locale (the first target locale
    // met), the file's translations, whether any unit comes twice, and the
    // XLIFF file elements of the catalogue's locale.
    FileSet locale_files;
    {
        registry::UnitIdRegistry keys;
        std::uint64_t ordinal = 0;
        auto read = read_all(open, [&](const InterchangeReader& reader,
                                       const InterchangeUnit& unit) -> io::InterchangeResult<void> {
            // Checked at each unit, before anything below compares locales, because the header may
            // name its first target locale only after some units have passed.
            if (!plan.locale_.locale && !reader.header.target_locales.empty()) {
                plan.locale_.locale = reader.header.target_locales.front();
            }
            if (unit.target && reader.format == interchange::InterchangeFormat::Xliff) plan.unstated_ = true;
            plan.note_locales(unit);
            if (merge_copies && plan.in_locale(unit)) {
                if (auto noted = locale_files.note(unit); !noted) return noted;
            }
            // One repeated key is enough to call for the second reading, so hashing and
            // registering stop as soon as copies_ is set. The registry of keys is dropped at the
            // end of this block.
            if (merge_copies && !plan.copies_ && plan.copy_key(unit)) {
                auto registered = enter(keys, plan.key_, ordinal);
                if (!registered) return std::unexpected(std::move(registered.error()));
                plan.copies_ = !registered->inserted;
            }
            // After a repeat is found this result is not needed: the second reading starts
            // matched_ afresh.
            if (!plan.copies_ && plan.chosen_index(unit)) plan.matched_ = true;
            ++ordinal;
            if (observe) return observe(unit);
            return {};
        }, static_cast<bool>(observe));
        if (!read) return std::unexpected(std::move(read.error()));
    }
    // Copies: a second reading settles what each group of them holds,
    // against the locale now known. (A unit with a translation of a stated
    // locale has had that locale recorded before it comes, so the first
    // reading could measure none against another locale than this one.)
    if (plan.copies_) {
        // The first reading judged units one by one. A copy that would do by itself may stand for
        // nothing once its group holds a second locale of the language, so the verdict is taken
        // again by group.
        plan.matched_ = false;
        // These counts serve this reading alone. The placing step counts from zero in counts_, so
        // the same copy gets the same group number in both.
        registry::UnitIdRegistry counts;
        std::uint64_t ordinal = 0;
        auto read = read_all(open, [&](const InterchangeReader&, const InterchangeUnit& unit) -> io::InterchangeResult<void> {
            if (plan.copy_key(unit)) {
                if (auto grouped = plan.group_of(unit, counts); !grouped) return grouped;
                if (auto noted = plan.note_copies(unit, ordinal); !noted) return noted;
                auto in_file = locale_files.holds(unit);
                if (!in_file) return std::unexpected(std::move(in_file.error()));
                // Records a copy that stands in a file element of the catalogue's locale. place
                // uses it only for a group in which no translation was found.
                if (*in_file) {
                    if (auto entered = enter(plan.groups_, plan.group_id('P'), ordinal); !entered) {
                        return std::unexpected(std::move(entered.error()));
                    }
                }
            } else if (plan.chosen_index(unit)) {
                plan.matched_ = true;
            }
            ++ordinal;
            return {};
        });
        if (!read) return std::unexpected(std::move(read.error()));
        if (plan.matched_groups_ != 0) plan.matched_ = true;
    }
    if (auto checked = plan.check_requested(); !checked) return std::unexpected(std::move(checked.error()));
    return plan;
}

// Leaves the key in key_ for group_of, and leaves the previous one there when it returns false, so
// key_ may be used only after true.
bool TranslationPlan::copy_key(const InterchangeUnit& unit) {
    const auto found = [&](std::string_view key) -> const interchange::MetadataValue* {
        const auto entry = unit.metadata.find(key);
        return entry == unit.metadata.end() ? nullptr : &entry->second;
    };
    const interchange::MetadataValue* id = found("unit_id");
    if (id == nullptr || id->empty()) return false;
    const std::string* segment = unit.metadata.value("segment_id");
    hash::SipHasher<2, 4> hasher(digest_keys_, /*wide=*/true);
    // An absent value is digested as empty text. A shared value is passed with its handle, which
    // lets the digest be reused for the next unit holding the same one.
    const auto part_digest = [](const interchange::MetadataValue* value, SharedTextDigest& digest) {
        if (value == nullptr) return digest.of({}, nullptr);
        const SharedText& shared = value->shared();
        return shared ? digest.of(*shared, &shared) : digest.of(value->str(), nullptr);
    };
    // Resource and unit identifier enter as digests of fixed size and need no length. The segment
    // identifier is prefixed with its length, and the source comes last, where nothing follows
    // that it could run into.
    for (const auto& part : {part_digest(found("resource"), resource_digest_), part_digest(id, unit_id_digest_)}) {
        const auto bytes = hash::wide_digest_bytes(part);
        hasher.write(std::string_view(bytes.data(), bytes.size()));
    }
    write_part(hasher, segment != nullptr ? std::string_view(*segment) : std::string_view());
    hasher.write(unit.source);
    const auto digest = hash::wide_digest_bytes(hasher.finish_wide());
    key_.assign(digest.data(), digest.size());
    return true;
}

io::InterchangeResult<void> TranslationPlan::group_of(const InterchangeUnit& unit, registry::UnitIdRegistry& counts) {
    // The k-th copy of the unit in a locale joins the k-th group: a copy in
    // another locale joins the first, two copies in one locale stay apart.
    // A copy without any target counts as one of its own kind.
    std::uint64_t group = 0;
    auto count = [&](std::string_view slot) -> io::InterchangeResult<void> {
        // The letter keeps these slots apart from the 'W' ids that place enters in the same
        // counts_ registry.
        id_.assign("s");
        id_ += key_;
        id_ += slot;
        auto claimed = registry::claim_unit_id(counts, id_, 1);
        if (!claimed) return io::fail_io(std::move(claimed.error()));
        // A unit with several locales takes the highest copy number among them. With copies in fr,
        // de and fr, the first two find their slots free and share group 0, while the third finds
        // fr taken and gets its group from the suffix.
        if (!claimed->inserted) group = std::max(group, claimed->suffix);
        return {};
    };
    io::InterchangeResult<void> counted;
    bool any = false;
    for_each_translation(unit, [&](std::string_view locale, std::string_view, std::uint64_t) {
        any = true;
        if (counted) counted = count(locale.empty() ? std::string_view() : std::string_view(locale_key(locale)));
    });
    // This slot differs from the empty one used for a target of no stated locale, so units with
    // and without a target are counted apart.
    if (!any) counted = count("\x01");
    if (!counted) return counted;
    group_.assign(key_);
    append_u64(group_, group);
    return {};
}

// Relies on group_ as group_of has just set it for this unit. After a failure the remaining
// translations are passed over and that first error is returned.
io::InterchangeResult<void> TranslationPlan::note_copies(const InterchangeUnit& unit, std::uint64_t ordinal) {
    io::InterchangeResult<void> noted;
    for_each_translation(unit, [&](std::string_view locale, std::string_view text, std::uint64_t) {
        if (!noted) return;
        // While no locale is known, every translation counts as an exact match.
        const LocaleMatch match = locale_.locale ? match_locale(locale, *locale_.locale) : LocaleMatch::Exact;
        auto step = [&]() -> io::InterchangeResult<void> {
            switch (match) {
                case LocaleMatch::Exact: {
                    matched_ = true;
                    auto exact = enter(groups_, group_id('E'), ordinal);
                    if (!exact) return std::unexpected(std::move(exact.error()));
                    return {};
                }
                case LocaleMatch::Language: {
                    auto exact = look_up(groups_, group_id('E'));
                    if (!exact) return std::unexpected(std::move(exact.error()));
                    if (*exact) return {};
                    auto first = enter(groups_, group_id('L'), ordinal);
                    if (!first) return std::unexpected(std::move(first.error()));
                    // One 'M' entry per locale tells a second locale of the language from the same
                    // one met again, which must not make the group ambiguous.
                    auto seen = enter(groups_, group_id('M', locale_key(locale)), 0);
                    if (!seen) return std::unexpected(std::move(seen.error()));
                    // Groups that one locale of the language stands for, so
                    // far (one with the locale itself counts apart).
                    if (first->inserted) {
                        ++matched_groups_;
                    } else if (seen->inserted) {
                        // A second locale of the language: it stands for neither.
                        auto differ = enter(groups_, group_id('X'), 0);
                        if (!differ) return std::unexpected(std::move(differ.error()));
                        if (differ->inserted) --matched_groups_;
                    }
                    return {};
                }
                case LocaleMatch::None: {
                    // An empty target in another language is no translation, so it is not reported
                    // as one.
                    if (text.empty()) return {};
                    auto other = enter(groups_, group_id('O'), locale_index(normalize_locale_tag(locale)));
                    if (!other) return std::unexpected(std::move(other.error()));
                    return {};
                }
            }
            return {};
        };
        noted = step();
    });
    return noted;
}

// Kinds: 'E' exact match, 'L' language match, 'M' a locale seen, 'X' more than one such locale,
// 'O' another language, 'P' place for an untranslated unit, 'W' group already written. The
// reference is to id_, which the next call overwrites, so it must be used at once.
const std::string& TranslationPlan::group_id(char kind, std::string_view rest) {
    id_.assign(1, kind);
    id_ += group_;
    id_ += rest;
    return id_;
}

bool TranslationPlan::in_locale(const InterchangeUnit& unit) const {
    bool in = false;
    for_each_translation(unit, [&](std::string_view locale, std::string_view, std::uint64_t) {
        // A match by language alone does not count here: only an exact one marks a file element as
        // belonging to the locale.
        if (!locale_.locale || match_locale(locale, *locale_.locale) == LocaleMatch::Exact) in = true;
    });
    return in;
}

void TranslationPlan::note_locales(const InterchangeUnit& unit) {
    for_each_translation(unit, [&](std::string_view locale, std::string_view text, std::uint64_t) {
        // An empty text neither counts as a translation nor names its locale. A text of no stated
        // locale counts, but adds no name to the list.
        if (text.empty()) return;
        translated_ = true;
        if (!locale.empty()) locale_index(normalize_locale_tag(locale));
    });
}

std::uint64_t TranslationPlan::locale_index(std::string_view locale) {
    if (!locale_numbers_) locale_numbers_ = std::make_unique<hash::TextKeyMap<std::string, std::uint64_t>>();
    // One number per locale, named as first met.
    const auto [at, inserted] = locale_numbers_->try_emplace(locale_key(locale), locales_.size());
    if (inserted) locales_.emplace_back(locale);
    return at->second;
}

std::string TranslationPlan::locale_at(std::uint64_t index) const {
    return index < locales_.size() ? locales_[static_cast<std::size_t>(index)] : std::string();
}

// Puts every translation to the choice in index order, empty ones included. `offered` is filled
// even when nothing is chosen, which own_choice needs to tell several candidates from none.
std::optional<std::uint64_t> TranslationPlan::chosen_index(const InterchangeUnit& unit, std::uint64_t* offered) const {
    TranslationChoice choice(locale_.locale ? std::optional<std::string_view>(*locale_.locale) : std::nullopt);
    for_each_translation(unit, [&](std::string_view locale, std::string_view, std::uint64_t index) {
        choice.offer(locale, index);
    });
    if (offered != nullptr) *offered = choice.offered();
    return choice.chosen();
}

UnitTranslation TranslationPlan::own_choice(const InterchangeUnit& unit) const {
    UnitTranslation out;
    std::uint64_t offered = 0;
    if (const auto chosen = chosen_index(unit, &offered)) {
        out.text = translation_text(unit, *chosen);
        return out;
    }
    // With no locale to compare against, all that can be reported is whether there were several to
    // choose from.
    if (!locale_.locale) {
        out.several = offered > 1;
        return out;
    }
    for_each_translation(unit, [&](std::string_view locale, std::string_view text, std::uint64_t) {
        // Names the first translation with text in a different language. One that matches by
        // language but was not chosen is not reported as foreign.
        if (!out.other_locale && !text.empty() && match_locale(locale, *locale_.locale) == LocaleMatch::None) {
            out.other_locale = normalize_locale_tag(locale);
        }
    });
    return out;
}

io::InterchangeResult<UnitTranslation> TranslationPlan::place(const InterchangeUnit& unit) {
    // Taken before any return, so that units without a copy key advance the count as they do in
    // make.
    const std::uint64_t ordinal = ordinal_++;
    if (!copies_ || !copy_key(unit)) return own_choice(unit);
    if (auto grouped = group_of(unit, counts_); !grouped) return std::unexpected(std::move(grouped.error()));
    auto chosen = look_up(groups_, group_id('E'));
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    // An exact match decides for the group. A language match is used only in its absence, and only
    // if no second locale of the language was noted.
    if (!*chosen) {
        auto language = look_up(groups_, group_id('L'));
        if (!language) return std::unexpected(std::move(language.error()));
        auto differ = look_up(groups_, group_id('X'));
        if (!differ) return std::unexpected(std::move(differ.error()));
        if (!*differ) *chosen = *language;
    }
    UnitTranslation out;
    if (*chosen) {
        // Only the recorded copy is written: if the group names ordinal 7, the copy at 3 is
        // skipped and the one at 7 gives its own choice.
        if (**chosen != ordinal) {
            out.skip = true;
            return out;
        }
        return own_choice(unit);
    }
    // No copy holds a translation for the catalogue: the first copy in a
    // file of the catalogue's locale stands for the unit, untranslated,
    // else the first copy.
    auto placed = look_up(groups_, group_id('P'));
    if (!placed) return std::unexpected(std::move(placed.error()));
    if (*placed) {
        out.skip = **placed != ordinal;
    } else {
        // The first copy to arrive enters the mark and is kept; later ones find it and are
        // skipped. The mark goes in counts_, which belongs to the writing reading, and not among
        // the plan's findings.
        auto first = enter(counts_, group_id('W'), 0);
        if (!first) return std::unexpected(std::move(first.error()));
        out.skip = !first->inserted;
    }
    if (out.skip) return out;
    // The copy that stands for the group may hold no foreign translation itself, so the locale
    // comes from what the plan noted for any copy.
    auto other = look_up(groups_, group_id('O'));
    if (!other) return std::unexpected(std::move(other.error()));
    if (*other) out.other_locale = locale_at(**other);
    return out;
}

// Passes when the caller named no locale, when the file has no translated text at all, or when
// some unit is matched. `given` is set only along with the locale, so reading the locale below is
// valid.
io::InterchangeResult<void> TranslationPlan::check_requested() const {
    if (!locale_.given || !translated_ || matched_) return {};
    std::string message = "no translation in " + *locale_.locale + ": the file's translations are in ";
    // Twelve locales give ten names and an ellipsis; three give all three and none.
    const std::size_t named = std::min(locales_.size(), kNamedLocales);
    for (std::size_t i = 0; i < named; ++i) {
        if (i != 0) message += ", ";
        message += locales_[i];
    }
    if (locales_.size() > named) message += ", …";
    message += "; select one of them as the target language";
    return io::fail_message(std::move(message));
}

}  // namespace zarno::convert
