#pragma once
// Builders and one-line descriptions for the projection and restoration
// tests: tags, parts and units from a few words, and segments written out as
// short strings so that expected results read like the cases.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/unit_model.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"

namespace zarno::placeholder::testing {

inline SegmentPart T(std::string text) { return SegmentPart::text(std::move(text)); }
inline SegmentPart C(std::string key) { return SegmentPart::code(std::move(key)); }

inline InlineTag make_tag(std::string key, TagKind kind = TagKind::CustomStandalone,
                          std::initializer_list<std::pair<std::string, std::string>> attributes = {}) {
    InlineTag tag;
    tag.key = std::move(key);
    tag.id = tag.key;
    tag.type = kind;
    for (const auto& [name, value] : attributes) tag.attributes.append(name, value);
    return tag;
}

inline InlineTag paired_tag(std::string key, TagKind kind, std::string pair_id) {
    InlineTag tag = make_tag(std::move(key), kind, {{"class", "x"}});
    tag.pair_id = std::move(pair_id);
    tag.original_text = "<b>";
    return tag;
}

// Projection metadata as projection writes it for an inline tag.
inline InlineTag with_inline_metadata(InlineTag tag, std::string sequence, std::string token) {
    tag.attributes.append("zarno.placeholder.kind", "inline");
    tag.attributes.append("zarno.placeholder.sequence", std::move(sequence));
    tag.attributes.append("zarno.placeholder.token", std::move(token));
    return tag;
}

// A runtime placeholder tag with only the attributes that are read back.
inline InlineTag runtime_tag(std::string key, std::string sequence, std::string token, std::string original) {
    InlineTag tag = make_tag(std::move(key), TagKind::PlaceholderStandalone,
                             {{"zarno.placeholder.kind", "runtime"},
                              {"zarno.placeholder.sequence", sequence},
                              {"zarno.placeholder.token", token}});
    tag.original_text = std::move(original);
    return tag;
}

// T'text' and C'key' separated by spaces.
inline std::string describe(const std::vector<SegmentPart>& parts) {
    std::string out;
    for (const SegmentPart& part : parts) {
        if (!out.empty()) out += ' ';
        out += part.kind == SegmentPartKind::Text ? "T'" : "C'";
        out += part.value + "'";
    }
    return out;
}

// The tag keys in list order.
inline std::string keys(const std::vector<InlineTag>& tags) {
    std::string out;
    for (const InlineTag& tag : tags) out += (out.empty() ? "" : " ") + tag.key;
    return out;
}

inline std::string attributes(const InlineTag& tag) {
    std::string out;
    for (const auto& [key, value] : tag.attributes) out += (out.empty() ? "" : ";") + key + "=" + value;
    return out;
}

template <class T>
std::string message_of(const std::expected<T, PlaceholderError>& result) {
    return result ? std::string("ok") : format_placeholder_error(result.error());
}

inline ProjectionOptions projection(const PlaceholderOptions& options, bool runtime, bool inline_, bool targets) {
    return ProjectionOptions{options, runtime, inline_, targets};
}

}  // namespace zarno::placeholder::testing
