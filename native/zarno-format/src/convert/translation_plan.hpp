#pragma once
// Which translation of each unit a catalogue gets, settled by reading the
// file once before the catalogue is written. A PO file holds one language:
// the caller's target language, else the first target locale of the file.
// A unit's translation is chosen by the one rule of TranslationChoice.
//
// The same unit may stand in a file several times, once per language (one
// XLIFF file element per locale, a TMX tuid repeated for each language).
// Copies of a unit (same resource, unit and segment identifiers, and
// source) in different locales are one unit and make one entry, written
// where the copy holding the chosen translation stands, or where the first
// copy in a file element of the catalogue's locale (else the first copy)
// stands when none holds one; copies in one locale stay units of their own. The first reading notes whether any unit comes twice; only then
// does a second one settle the copies, so a file without copies is read
// twice in all, one with copies three times. What the readings note is
// kept in unit-ID registries, which continue in temporary files: memory
// stays bounded whatever the size of the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_source.hpp"
#include "hash/sip_hash.hpp"
#include "hash/text_key_map.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_unit.hpp"
#include "io/interchange_error.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::convert {

// The one locale of the catalogue a conversion writes.
struct PoTargetLocale {
    std::optional<std::string> locale;  // normalised; absent when the file names no target locale
    bool given = false;                 // the caller named it
};

// What the writing reading does with one unit.
struct UnitTranslation {
    bool skip = false;  // another copy of the unit stands for it
    std::optional<std::string_view> text;  // the chosen translation, a view into the unit
    // Without a chosen translation: the locale of one the unit (or a copy
    // of it) has in another language, normalised.
    std::optional<std::string> other_locale;
    bool several = false;  // no locale known, and the unit has several translations
};

// Opens the file afresh for one reading.
using ReaderOpener = std::function<io::InterchangeResult<std::unique_ptr<interchange::InterchangeReader>>()>;

// The readings of `source` that a plan for `target_language` and a writing
// that follows it take (markup not validated). An XLIFF reader is given the
// language: a file without a target-language of its own takes it, as in
// every reading. A TMX reader given it would keep only the variants that may
// stand for it, while the plan chooses among all of them and names the
// file's locales when none will do: it reads every variant, told that the
// language is chosen elsewhere (its variants are no source candidates).
// `source` outlives the opener.
ReaderOpener plan_readings(ConversionSource& source, interchange::InterchangeFormat format,
                           std::optional<std::string> source_language, std::optional<std::string> target_language,
                           interchange::InterchangeMode mode);

// Shown each unit of the first reading, its raw fragment included, by a
// caller that needs to know the whole file before it writes.
using UnitObserver = std::function<io::InterchangeResult<void>(const interchange::InterchangeUnit&)>;

class TranslationPlan {
public:
    // Reads the file through readers from `open` (one, or two when units
    // come in copies). `requested` is the caller's target language. Fails
    // with the readers' errors, the registries' I/O errors, and, when the
    // file holds translations but none in the requested language, with
    // "no translation in {locale}: the file's translations are in {locales};
    // select one of them as the target language".
    // Without `merge_copies` every unit stands alone (a conversion that
    // writes every unit as it is). `observe`, when given, fails the plan
    // with its error. Without `by_caller`, `requested` is the file's own
    // locale, taken as the catalogue's as if the caller had named it, while
    // the plan refuses what it refuses without a request.
    static io::InterchangeResult<TranslationPlan> make(const ReaderOpener& open,
                                                       const std::optional<std::string>& requested,
                                                       bool merge_copies = true, const UnitObserver& observe = {},
                                                       bool by_caller = true);

    TranslationPlan(TranslationPlan&&) noexcept;
    TranslationPlan& operator=(TranslationPlan&&) noexcept;
    ~TranslationPlan();

    const PoTargetLocale& locale() const noexcept { return locale_; }
    // An XLIFF file element without a target locale came before the
    // catalogue's locale was known, and units come in copies: its units'
    // translations were of no stated locale, while a reading that requests
    // the file's locale gives them that one (a file element without a
    // language of its own takes the requested one), and keeps their copies
    // in that locale apart as units of their own.
    bool needs_file_locale() const noexcept { return copies_ && unstated_ && !locale_.given && locale_.locale; }

    // For each unit of the writing reading, in document order (ignorables
    // excluded, as in the planning readings).
    io::InterchangeResult<UnitTranslation> place(const interchange::InterchangeUnit& unit);

private:
    TranslationPlan();

    // The unit's copy key into key_: a 128-bit keyed digest of its
    // resource, unit and segment identifiers and source. False for a unit
    // that has no identifier of its own in the file: it has no copies.
    bool copy_key(const interchange::InterchangeUnit& unit);
    // The unit's group of copies into group_, counting its locales in `counts`.
    io::InterchangeResult<void> group_of(const interchange::InterchangeUnit& unit, registry::UnitIdRegistry& counts);
    // What the unit's translations tell about its group.
    io::InterchangeResult<void> note_copies(const interchange::InterchangeUnit& unit, std::uint64_t ordinal);
    void note_locales(const interchange::InterchangeUnit& unit);
    // Whether the unit has a target of the catalogue's locale (any target,
    // while no locale is known).
    bool in_locale(const interchange::InterchangeUnit& unit) const;
    // The index (as for_each_translation counts) of the translation the
    // rule picks among the unit's own, and how many it was offered.
    std::optional<std::uint64_t> chosen_index(const interchange::InterchangeUnit& unit,
                                              std::uint64_t* offered = nullptr) const;
    // The rule over the unit's own translations.
    UnitTranslation own_choice(const interchange::InterchangeUnit& unit) const;
    std::uint64_t locale_index(std::string_view locale);
    std::string locale_at(std::uint64_t index) const;
    // A groups_ key of the unit's group: a kind letter, group_, then `rest`.
    const std::string& group_id(char kind, std::string_view rest = {});
    io::InterchangeResult<void> check_requested() const;

    PoTargetLocale locale_;
    hash::SipKeys digest_keys_;
    std::string key_;    // the unit's copy key (digest)
    // A value that units share (the file's resource, an XLIFF 2 unit's
    // identifier) is digested once for all of them.
    SharedTextDigest resource_digest_;
    SharedTextDigest unit_id_digest_;
    std::string group_;  // the unit's group: the key and its copy number
    std::string id_;     // a registry identifier being built
    bool copies_ = false;  // some unit comes in copies: grouping applies
    bool unstated_ = false;  // some XLIFF unit's translation had no locale
    registry::UnitIdRegistry groups_;  // what the copies of each group hold
    registry::UnitIdRegistry counts_;  // the writing reading's copy counts per locale
    std::uint64_t ordinal_ = 0;        // units placed so far
    // The distinct locales of the file's translations, normalised, in order.
    std::vector<std::string> locales_;
    std::unique_ptr<hash::TextKeyMap<std::string, std::uint64_t>> locale_numbers_;
    bool translated_ = false;  // some unit holds a translation (a text not empty)
    bool matched_ = false;     // some unit gets one in the catalogue's locale
    std::uint64_t matched_groups_ = 0;  // groups of copies one locale of the language stands for
};

}  // namespace zarno::convert
