#pragma once
// Which of a unit's translations stands for the language wanted. Every
// reader, writer and conversion picks by this one rule, so that a
// translation lands under its own language or nowhere, and a difference of
// spelling ("de_DE" against "de-DE", "de" against "de-DE") loses nothing.
//
// Locales are compared as tags: "_" reads as "-", ASCII case is ignored,
// and a gettext name is the tag it stands for ("sr@latin" is "sr-Latn").
// With a locale wanted, the translation of exactly that locale; else one
// whose locale and the wanted one differ only in that one of them is the
// other's primary language alone: "de" answers for "de-DE", and "de-DE"
// for "de" when the translations of that language are all of one locale
// ("de-AT" beside "de-CH" answers for neither). A sibling region or script
// never answers: "de-AT" is no "de-DE", "zh-TW" no "zh-CN", "sr-Cyrl" no
// "sr-Latn". A translation whose locale is not stated counts as one of the
// wanted locale, unless one stated in that locale is there. With no locale
// wanted, the only translation, when there is exactly one.
//
// A unit holds one translation per locale: of several in one stated
// locale (two variants of a memory unit, "de-DE" beside "de_de"), the last
// in order stands, and they count as that one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/locale_tag.hpp"

namespace zarno {

// How a translation's locale stands to the wanted one.
enum class LocaleMatch : std::uint8_t {
    None,      // another language, or a sibling locale of the same one
    Language,  // the same language, one of the two being its primary language alone
    Exact,     // the same locale, or one not stated
};

// `wanted` must be present; an empty primary language matches no language.
LocaleMatch match_locale(std::string_view locale, std::string_view wanted) noexcept;

// The rule, fed one translation at a time (in the order of the unit's
// translations, or of the copies of a unit in a file).
class TranslationChoice {
public:
    explicit TranslationChoice(std::optional<std::string_view> wanted) {
        if (wanted) wanted_.emplace(*wanted);
    }

    // The translation numbered `index` (a position, an ordinal: the caller's
    // numbering), of `locale`. The locale need not outlive the call.
    void offer(std::string_view locale, std::uint64_t index);

    // The last translation offered of the chosen locale, if one is chosen.
    std::optional<std::uint64_t> chosen() const noexcept;
    // Translations offered so far.
    std::uint64_t offered() const noexcept { return offered_; }

private:
    std::optional<std::string> wanted_;
    std::optional<std::uint64_t> exact_;     // the last of the wanted locale
    std::optional<std::uint64_t> language_;  // the last of the wanted language's one locale
    std::string language_locale_;            // the locale of `language_`
    bool languages_differ_ = false;          // the wanted language came in two locales
    std::optional<std::uint64_t> only_;      // no locale wanted: the last offer
    std::string only_locale_;                // the locale of the first offer
    bool locales_differ_ = false;            // no locale wanted: offers came in two locales
    std::uint64_t offered_ = 0;
};

// The position of the chosen translation in `targets`, `locale_of` giving
// each one's locale.
template <class Range, class LocaleOf>
std::optional<std::size_t> choose_translation(const Range& targets, LocaleOf locale_of,
                                              std::optional<std::string_view> wanted) {
    TranslationChoice choice(wanted);
    std::size_t index = 0;
    for (const auto& target : targets) choice.offer(locale_of(target), index++);
    const auto chosen = choice.chosen();
    return chosen ? std::optional<std::size_t>(static_cast<std::size_t>(*chosen)) : std::nullopt;
}

// Whether two translations are of one locale: both stated, and the same.
// Two whose locales are not stated may be of any two.
bool same_stated_locale(std::string_view a, std::string_view b) noexcept;

// Which of `locales` stand when each stated locale keeps only its last
// translation: false for one followed by another of its locale.
std::vector<bool> last_of_each_locale(const std::vector<std::string_view>& locales);

// Which of `items` a later one of its locale (`locale_of`) supersedes:
// empty when none is, else a flag for each.
template <class T, class LocaleOf>
std::vector<bool> superseded_translations(const std::vector<T>& items, LocaleOf locale_of) {
    // A unit's few translations are compared pairwise, without a table.
    constexpr std::size_t kPairwise = 8;
    std::vector<bool> superseded;
    if (items.size() < 2) return superseded;
    if (items.size() > kPairwise) {
        std::vector<std::string_view> locales;
        locales.reserve(items.size());
        for (const T& item : items) locales.push_back(locale_of(item));
        superseded = last_of_each_locale(locales);
        superseded.flip();
        return superseded;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (same_stated_locale(locale_of(items[i]), locale_of(items[j]))) {
                if (superseded.empty()) superseded.resize(items.size());
                superseded[i] = true;
                break;
            }
        }
    }
    return superseded;
}

// Drops from `items` every one that a later one of its locale supersedes,
// keeping the order of the rest.
template <class T, class LocaleOf>
void keep_last_of_each_locale(std::vector<T>& items, LocaleOf locale_of) {
    const std::vector<bool> superseded = superseded_translations(items, locale_of);
    if (superseded.empty()) return;
    std::size_t at = 0;
    std::erase_if(items, [&](const T&) { return superseded[at++]; });
}

// The same where some items are no candidates (`is_candidate` of its
// position false: a variant without a text of its own): such an item
// gives way to every candidate of its locale, and stands, the last of its
// kind, only for a locale that no candidate holds.
template <class T, class LocaleOf, class IsCandidate>
void keep_last_of_each_locale(std::vector<T>& items, LocaleOf locale_of, IsCandidate is_candidate) {
    std::size_t others = 0;
    for (std::size_t i = 0; i < items.size(); ++i) others += !is_candidate(i);
    if (others == 0) {
        keep_last_of_each_locale(items, locale_of);
        return;
    }
    // The others first, then the candidates, each in their order: the last
    // of a locale in that order is the one that stands.
    std::vector<std::size_t> order;
    order.reserve(items.size());
    for (const bool candidates : {false, true}) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (static_cast<bool>(is_candidate(i)) == candidates) order.push_back(i);
        }
    }
    const std::vector<bool> superseded_in_order =
        superseded_translations(order, [&](std::size_t i) -> std::string_view { return locale_of(items[i]); });
    if (superseded_in_order.empty()) return;
    std::vector<bool> superseded(items.size());
    for (std::size_t k = 0; k < order.size(); ++k) superseded[order[k]] = superseded_in_order[k];
    std::size_t at = 0;
    std::erase_if(items, [&](const T&) { return superseded[at++]; });
}

// The roles of the variants of one unit that carries each language apart
// (a translation memory unit), by their stated locales, in document order,
// leaving out the variants spelled as the source locale: those are the
// source whenever there is one (`source_spelled`). The source is otherwise
// the locale that answers the source locale by the rule above, among the
// variants not of `not_source` (the target locale the caller wants); the
// target, with a target locale wanted, the locale that answers it among
// the variants that are not the source. A variant without a locale takes
// neither role. Each as the position of its last variant.
struct VariantRoles {
    std::optional<std::size_t> source;
    std::optional<std::size_t> target;
};
template <class Range, class LocaleOf>
VariantRoles choose_variant_roles(const Range& variants, LocaleOf locale_of, std::string_view source_locale,
                                  bool source_spelled, std::optional<std::string_view> target_locale,
                                  std::optional<std::string_view> not_source) {
    VariantRoles roles;
    if (!source_spelled && !source_locale.empty()) {
        TranslationChoice source(source_locale);
        std::size_t index = 0;
        for (const auto& variant : variants) {
            const std::string_view locale = locale_of(variant);
            if (!locale.empty() && (!not_source || !locale_tags_equal(locale, *not_source))) source.offer(locale, index);
            ++index;
        }
        if (const auto chosen = source.chosen()) roles.source = static_cast<std::size_t>(*chosen);
    }
    if (target_locale) {
        TranslationChoice target(*target_locale);
        std::optional<std::string_view> source;
        if (roles.source) {
            std::size_t index = 0;
            for (const auto& variant : variants) {
                if (index++ == *roles.source) source = locale_of(variant);
            }
        }
        std::size_t index = 0;
        for (const auto& variant : variants) {
            const std::string_view locale = locale_of(variant);
            if (!locale.empty() && (!source || !locale_tags_equal(locale, *source))) target.offer(locale, index);
            ++index;
        }
        if (const auto chosen = target.chosen()) roles.target = static_cast<std::size_t>(*chosen);
    }
    return roles;
}

}  // namespace zarno
