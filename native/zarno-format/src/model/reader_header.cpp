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

namespace {

void append_target_locale(ReaderHeader& header, std::string normalized) {
    header.target_languages.push_back(primary_language(normalized));
    header.target_locales.push_back(std::move(normalized));
}

void update_single_target(ReaderHeader& header) {
    const auto& locales = header.target_locales;
    if (locales.size() == 1) {
        header.target_locale = locales.front();
        header.target_language = primary_language(locales.front());
    } else {
        header.target_locale.reset();
        header.target_language.reset();
    }
}

}  // namespace

void record_target_locale(ReaderHeader& header, std::string locale) {
    if (locale.empty()) return;
    std::string normalized = normalize_locale_tag_owned(std::move(locale));
    const auto& locales = header.target_locales;
    if (std::none_of(locales.begin(), locales.end(),
                     [&](const std::string& known) { return locale_tags_equal(known, normalized); })) {
        append_target_locale(header, std::move(normalized));
    }
    update_single_target(header);
}

void TargetLocaleIndex::record(ReaderHeader& header, std::string locale) {
    if (locale.empty()) return;
    std::string normalized = normalize_locale_tag_owned(std::move(locale));
    if (known_.size() != header.target_locales.size()) {
        // Locales that reached the header another way.
        known_.clear();
        for (const std::string& known : header.target_locales) known_.insert(locale_key(known));
    }
    if (known_.insert(locale_key(normalized)).second) append_target_locale(header, std::move(normalized));
    update_single_target(header);
}

void TargetLocaleIndex::forget(ReaderHeader& header, const std::string& normalized) {
    auto& locales = header.target_locales;
    const auto found = std::find_if(locales.begin(), locales.end(),
                                    [&](const std::string& known) { return locale_tags_equal(known, normalized); });
    if (found == locales.end()) return;
    const auto at = found - locales.begin();
    locales.erase(found);
    header.target_languages.erase(header.target_languages.begin() + at);
    known_.erase(locale_key(normalized));
    update_single_target(header);
}

}  // namespace zarno
