#include "model/translation_choice.hpp"

#include <algorithm>
#include <utility>

#include "model/locale_tag.hpp"

namespace zarno {

LocaleMatch match_locale(std::string_view locale, std::string_view wanted) noexcept {
    if (locale.empty() || locale_tags_equal(locale, wanted)) return LocaleMatch::Exact;
    if (same_primary_language(locale, wanted) && (is_primary_language_only(locale) || is_primary_language_only(wanted))) {
        return LocaleMatch::Language;
    }
    return LocaleMatch::None;
}

bool same_stated_locale(std::string_view a, std::string_view b) noexcept {
    return !a.empty() && locale_tags_equal(a, b);
}

namespace {

// The offer into a slot that holds the last translation of one locale:
// false, leaving the slot, when the slot holds another locale's.
bool take_last(std::optional<std::uint64_t>& slot, std::string& slot_locale, std::string_view locale,
               std::uint64_t index) {
    if (!slot) {
        slot_locale.assign(locale);
    } else if (!same_stated_locale(locale, slot_locale)) {
        return false;
    }
    slot = index;
    return true;
}

}  // namespace

void TranslationChoice::offer(std::string_view locale, std::uint64_t index) {
    ++offered_;
    if (!wanted_) {
        if (!take_last(only_, only_locale_, locale, index)) locales_differ_ = true;
        return;
    }
    switch (match_locale(locale, *wanted_)) {
        case LocaleMatch::Exact:
            // Every stated one is a spelling of the wanted locale: the last
            // of those stands, and outranks one whose locale is not stated,
            // wherever the two stand; of the unstated, the first.
            if (!exact_ || !locale.empty()) exact_ = index;
            break;
        case LocaleMatch::Language:
            if (!take_last(language_, language_locale_, locale, index)) languages_differ_ = true;
            break;
        case LocaleMatch::None: break;
    }
}

std::optional<std::uint64_t> TranslationChoice::chosen() const noexcept {
    if (!wanted_) return locales_differ_ ? std::nullopt : only_;
    if (exact_) return exact_;
    return languages_differ_ ? std::nullopt : language_;
}

std::vector<bool> last_of_each_locale(const std::vector<std::string_view>& locales) {
    // The stated locales by their compared form, sorted: the translations
    // of one locale sit together, in their order, and all but the last give way.
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(locales.size());
    for (std::size_t i = 0; i < locales.size(); ++i) {
        if (!locales[i].empty()) keyed.emplace_back(locale_key(locales[i]), i);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<bool> stands(locales.size(), true);
    for (std::size_t k = 1; k < keyed.size(); ++k) {
        if (keyed[k - 1].first == keyed[k].first) stands[keyed[k - 1].second] = false;
    }
    return stands;
}

}  // namespace zarno
