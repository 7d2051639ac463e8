/*
 * Keeps the locale fields of a header in step with one another: a tag is normalised, its primary
 * language is taken from the result, and the single target locale is worked out again after a
 * change to the list. The index mirrors the target list in two tables, one of exact spellings and
 * one counting the spellings under each locale key, so a repeat is found without a scan.
 */
#include "model/reader_header.hpp"

#include <algorithm>
#include <utility>

#include "model/locale_tag.hpp"

namespace zarno {

void record_source_locale(ReaderHeader& header, std::string locale) {
    if (locale.empty() || locale == "*all*" || header.source_locale) return;
    std::string normalized = normalize_locale_tag_owned(std::move(locale));
    // Read before the move below empties the string it is derived from.
    header.source_language = primary_language(normalized);
    header.source_locale = std::move(normalized);
}

namespace {

void append_target_locale(ReaderHeader& header, std::string normalized) {
    // Both lists grow together, so one position serves a locale and its language.
    header.target_languages.push_back(primary_language(normalized));
    header.target_locales.push_back(std::move(normalized));
}

// The single target locale while the list names one locale: its first spelling.
void update_single_target(ReaderHeader& header, std::size_t locale_count) {
    const auto& locales = header.target_locales;
    // The count is of locales, not list entries: "sr@latin" beside "sr-Latn" gives two entries but
    // a count of 1.
    if (locale_count == 1) {
        header.target_locale = locales.front();
        header.target_language = primary_language(locales.front());
    } else {
        header.target_locale.reset();
        header.target_language.reset();
    }
}

}  // namespace

std::size_t count_locales(const std::vector<std::string>& locales, std::size_t limit) {
    hash::TextKeySet<std::string> keys;
    for (const std::string& locale : locales) {
        // Tested before the insert, so a limit of 0 gives 0 and a limit of 2 stops at the second
        // distinct locale.
        if (keys.size() >= limit) break;
        keys.insert(locale_key(locale));
    }
    return keys.size();
}

void record_target_locale(ReaderHeader& header, std::string locale) {
    TargetLocaleIndex().record(header, std::move(locale));
}

void TargetLocaleIndex::follow(const ReaderHeader& header) {
    // Only sizes are compared, so a change that keeps the list's length goes unnoticed.
    if (spellings_.size() == header.target_locales.size()) return;
    // Locales that reached the header another way.
    spellings_.clear();
    locales_.clear();
    for (const std::string& known : header.target_locales) {
        if (spellings_.insert(known).second) ++locales_[locale_key(known)];
    }
}

void TargetLocaleIndex::record(ReaderHeader& header, std::string locale) {
    if (locale.empty()) return;
    std::string normalized = normalize_locale_tag_owned(std::move(locale));
    // Comes before the insert, which puts the set one ahead of the list until the append.
    follow(header);
    if (spellings_.insert(normalized).second) {
        ++locales_[locale_key(normalized)];
        append_target_locale(header, std::move(normalized));
    }
    update_single_target(header, locales_.size());
}

void TargetLocaleIndex::forget(ReaderHeader& header, const std::string& normalized) {
    follow(header);
    auto& locales = header.target_locales;
    const auto found = std::find(locales.begin(), locales.end(), normalized);
    if (found == locales.end()) return;
    // Taken as an offset because the erase invalidates the iterator.
    const auto at = found - locales.begin();
    locales.erase(found);
    header.target_languages.erase(header.target_languages.begin() + at);
    spellings_.erase(normalized);
    const auto key = locales_.find(locale_key(normalized));
    // A locale leaves the count with its last spelling: of two listed, forgetting one leaves 1.
    if (key != locales_.end() && --key->second == 0) locales_.erase(key);
    update_single_target(header, locales_.size());
}

}  // namespace zarno
