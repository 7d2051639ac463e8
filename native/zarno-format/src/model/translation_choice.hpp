#pragma once
// Which of a unit's translations stands for the language wanted. Every
// reader, writer and conversion picks by this one rule, so that a
// translation lands under its own language or nowhere, and a difference of
// spelling ("de_DE" against "de-DE", "de" against "de-DE") loses nothing.
//
// Locales are compared as tags: "_" reads as "-" and ASCII case is ignored.
// With a locale wanted, the translation of exactly that locale; else, when
// the translations of the wanted primary language are all of one locale,
// that one ("de-DE" answers for "de", "de" for "de-DE", but "de-AT" beside
// "de-CH" answers for neither); else none. A translation whose locale is
// not stated counts as one of the wanted locale. With no locale wanted,
// the only translation, when there is exactly one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarno {

// How a translation's locale stands to the wanted one.
enum class LocaleMatch : std::uint8_t {
    None,      // another language
    Language,  // the same primary language, another locale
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

    // The first translation offered of the chosen locale, if one is chosen.
    std::optional<std::uint64_t> chosen() const noexcept;
    // Translations offered so far.
    std::uint64_t offered() const noexcept { return offered_; }

private:
    std::optional<std::string> wanted_;
    std::optional<std::uint64_t> exact_;     // the first of the wanted locale
    std::optional<std::uint64_t> language_;  // the first of the wanted language
    std::string language_locale_;            // the locale of `language_`
    bool languages_differ_ = false;          // the wanted language came in two locales
    std::optional<std::uint64_t> first_;     // the first offer at all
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

}  // namespace zarno
