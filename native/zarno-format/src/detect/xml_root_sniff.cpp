#include "detect/xml_root_sniff.hpp"

#include <array>
#include <string_view>

namespace zarno::detect {
namespace {

struct RootName {
    std::string_view local_name;
    FormatLabel label;
    bool basic;  // in the basic table too
};

constexpr std::array<RootName, 7> kRootNames = {{
    {"xliff", FormatLabel::Xliff, true},
    {"tmx", FormatLabel::Tmx, true},
    {"html", FormatLabel::Html, true},
    {"p", FormatLabel::Html, false},
    {"div", FormatLabel::Html, false},
    {"body", FormatLabel::Html, false},
    {"head", FormatLabel::Html, false},
}};

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_folded(std::string_view name, std::string_view lower) noexcept {
    if (name.size() != lower.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (ascii_lower(name[i]) != lower[i]) return false;
    return true;
}

}  // namespace

std::optional<FormatLabel> root_name_label(std::string_view qualified_name, RootNameTable table) noexcept {
    std::string_view local = qualified_name;
    if (const std::size_t colon = local.find(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
    for (const RootName& entry : kRootNames) {
        if (!entry.basic && table == RootNameTable::Basic) continue;
        if (equals_folded(local, entry.local_name)) return entry.label;
    }
    return std::nullopt;
}

std::optional<FormatLabel> sniff_xml_root(TextSource& source, RootNameTable table) {
    // Filled in with the XML tokenizer.
    (void)source;
    (void)table;
    return std::nullopt;
}

}  // namespace zarno::detect
