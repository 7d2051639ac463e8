#include "model/translation_choice.hpp"

#include "model/locale_tag.hpp"

namespace zarno {
namespace {

constexpr bool is_separator(char c) noexcept { return c == '-' || c == '_'; }
constexpr char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The primary language subtag: up to the first separator.
std::string_view language_of(std::string_view locale) noexcept {
    std::size_t end = 0;
    while (end < locale.size() && !is_separator(locale[end])) ++end;
    return locale.substr(0, end);
}

bool same_language(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

LocaleMatch match_locale(std::string_view locale, std::string_view wanted) noexcept {
    if (locale.empty() || locale_tags_equal(locale, wanted)) return LocaleMatch::Exact;
    const std::string_view language = language_of(wanted);
    if (!language.empty() && same_language(language_of(locale), language)) return LocaleMatch::Language;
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
