#include "detect/xml_root_sniff.hpp"

#include <array>
#include <memory>
#include <string_view>

#include "xml/xml_source.hpp"
#include "xml/xml_tokenizer.hpp"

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

// The tokenizer's view of a detection source: whatever the source holds now,
// in place (a byte string's whole rest at once, a file's buffer per read).
class TextSourceChunks final : public xml::ChunkSource {
public:
    explicit TextSourceChunks(TextSource& source) noexcept : source_(source) {}

    io::Result<std::span<const char>> next_chunk() override {
        const std::span<const char> chunk = source_.chunk();
        if (source_.failed()) return std::unexpected(*source_.error());
        source_.consume(chunk.size());
        return chunk;
    }

private:
    TextSource& source_;
};

// The tag's first word: after "<", up to a space, tab, carriage return or
// line feed, or up to ">" less a "/" just before it. Unlike an element name,
// it runs on over any other "/" (so "<xliff/x>" names no root); the
// attributes after it are never looked at.
std::string_view root_tag_name(std::string_view tag) noexcept {
    std::string_view name = tag.substr(1);
    name = name.substr(0, name.find_first_of(" \t\r\n>"));
    if (name.size() + 1 < tag.size() && tag[name.size() + 1] == '>' && name.ends_with('/')) name.remove_suffix(1);
    return name;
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
    xml::TokenizerSettings settings;
    settings.check_comments = true;
    // The name is matched as bytes: no mark, no declared encoding, no decoding.
    settings.detect_encoding = false;
    settings.input_limit = kSniffInputLimit;
    // Everything before the root is only scanned for its end, never held.
    settings.discard = xml::event_kinds(xml::EventKind::Declaration, xml::EventKind::Text, xml::EventKind::Cdata,
                                        xml::EventKind::Reference, xml::EventKind::Comment,
                                        xml::EventKind::ProcessingInstruction, xml::EventKind::Doctype);
    xml::Tokenizer tokenizer(std::make_unique<TextSourceChunks>(source), settings);
    for (;;) {
        auto event = tokenizer.next();
        if (!event) return std::nullopt;
        switch (event->kind) {
            case xml::EventKind::StartTag:
            case xml::EventKind::EmptyTag:
                return root_name_label(root_tag_name(event->raw), table);
            case xml::EventKind::EndTag:
            case xml::EventKind::EndOfInput:
                return std::nullopt;
            default:
                break;
        }
    }
}

}  // namespace zarno::detect
