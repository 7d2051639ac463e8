#include "po/po_mode.hpp"

#include <string>
#include <utility>

#include "interchange/selector_parse.hpp"
#include "text/ascii_case.hpp"

namespace zarno::po {
namespace {

constexpr interchange::SelectorWord<PoMode> kModeTexts[] = {
    {"auto", PoMode::Auto},
    {"gettext", PoMode::Gettext},
    {"msgid_as_source", PoMode::Gettext},
    {"source", PoMode::Source},
    {"target_as_source", PoMode::TargetAsSource},
    {"msgid_as_id", PoMode::TargetAsSource},
};

// The last component of a path, as path-component rules read it: empty and
// "." components are skipped, so "dir/x.pot/" names x.pot; a last ".."
// or a path of no component names nothing.
std::optional<std::string_view> file_name(std::string_view path) noexcept {
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
        if (last.empty() || last == ".") continue;
        if (last == "..") return std::nullopt;
        return last;
    }
    return std::nullopt;
}

}  // namespace

io::InterchangeResult<PoMode> parse_po_mode(std::string_view text) {
    return interchange::parse_selector<PoMode>(
        kModeTexts, text, "PO mode must be 'auto', 'gettext', 'source', or 'target_as_source', got ");
}

io::InterchangeResult<PoMode> parse_optional_po_mode(std::optional<std::string_view> text,
                                                     io::InterchangeResult<PoMode> fallback) {
    if (text) return parse_po_mode(*text);
    return fallback;
}

PoMode resolve_po_mode(PoMode mode, std::string_view path) noexcept {
    if (mode != PoMode::Auto) return mode;
    const auto name = file_name(path);
    if (!name) return PoMode::Gettext;
    const std::size_t dot = name->rfind('.');
    // No extension without a dot, or when the only dot starts the name.
    if (dot == std::string_view::npos || dot == 0) return PoMode::Gettext;
    return text::equals_ascii_lowered(name->substr(dot + 1), "pot") ? PoMode::Source : PoMode::Gettext;
}

}  // namespace zarno::po
