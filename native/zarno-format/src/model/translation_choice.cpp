#include "model/translation_choice.hpp"

#include "model/locale_tag.hpp"

namespace zarno {

LocaleMatch match_locale(std::string_view locale, std::string_view wanted) noexcept {
    if (locale.empty() || locale_tags_equal(locale, wanted)) return LocaleMatch::Exact;
    if (same_primary_language(locale, wanted) && (is_primary_language_only(locale) || is_primary_language_only(wanted))) {
        return LocaleMatch::Language;
    }
    return LocaleMatch::None;
}

void TranslationChoice::offer(std::string_view locale, std::uint64_t index) {
    if (!first_) first_ = index;
    ++offered_;
    if (!wanted_ || exact_) return;
    switch (match_locale(locale, *wanted_)) {
        case LocaleMatch::Exact: exact_ = index; break;
        case LocaleMatch::Language:
            if (!language_) {
                language_ = index;
                language_locale_.assign(locale);
            } else if (!locale_tags_equal(locale, language_locale_)) {
                languages_differ_ = true;
            }
            break;
        case LocaleMatch::None: break;
    }
}

std::optional<std::uint64_t> TranslationChoice::chosen() const noexcept {
    if (!wanted_) return offered_ == 1 ? first_ : std::nullopt;
    if (exact_) return exact_;
    return languages_differ_ ? std::nullopt : language_;
}

}  // namespace zarno
