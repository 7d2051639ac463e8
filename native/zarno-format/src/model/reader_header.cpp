#include "model/reader_header.hpp"

#include <algorithm>
#include <utility>

#include "model/locale_tag.hpp"

namespace zarno {

void record_source_locale(ReaderHeader& header, std::string locale) {
    if (locale.empty() || locale == "*all*" || header.source_locale) return;
    std::string normalized = normalize_locale_tag_owned(std::move(locale));
    header.source_language = primary_language(normalized);
    header.source_locale = std::move(normalized);
}

void record_target_locale(ReaderHeader& header, std::string locale) {
    if (locale.empty()) return;
    std::string normalized = normalize_locale_tag_owned(std::move(locale));
    auto& locales = header.target_locales;
    if (std::find(locales.begin(), locales.end(), normalized) == locales.end()) {
        header.target_languages.push_back(primary_language(normalized));
        locales.push_back(std::move(normalized));
    }
    if (locales.size() == 1) {
        header.target_locale = locales.front();
        header.target_language = primary_language(locales.front());
    } else {
        header.target_locale.reset();
        header.target_language.reset();
    }
}

}  // namespace zarno
