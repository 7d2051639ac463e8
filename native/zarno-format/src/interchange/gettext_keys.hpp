#pragma once
// The gettext vocabulary that XLIFF and TMX share: the x-po-* properties
// that carry a PO document's header and entries through interchange files,
// and the keys under which the readers keep them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hash/text_key_map.hpp"
#include "interchange/extension_writer.hpp"
#include "interchange/retained_element.hpp"
#include "model/reader_header.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

// The gettext header properties of XLIFF header elements, into the reader
// header's extensions as each header ends: every prop element of its
// subtree (by the name after its last ":") whose first "prop-type" attribute
// is x-po-header-flags, x-po-metadata-json, x-po-header-previous,
// x-po-header-extracted-comments or x-po-header-translator-comments gives
// po_header_flags, po_metadata_json, po_header_previous,
// po_header_extracted_comments or po_header_translator_comments its
// flattened text; a later one replaces an earlier one. A header inside
// another is read once: the outer one takes what the inner one gave from a
// note kept of it, so that nested headers cost what they hold.
// One header read alone, as the first read of a reader reads it.
void header_property_key(const RetainedElement& element, ExtensionMap& header_extensions);

class HeaderPropertyReader {
public:
    // `header` has just ended; nodes of the retained tree from `cut_floor`
    // on were dropped since the last call (and with them their notes).
    void read(const RetainedElement& header, ExtensionMap& header_extensions, std::uint32_t cut_floor);

private:
    static constexpr std::size_t kCount = 5;
    using Values = std::array<SharedText, kCount>;  // by property; null where none was met
    void walk(const RetainedElement& element, bool top, ExtensionMap& extensions, Values& assigned);
    void apply(std::size_t property, const SharedText& value, ExtensionMap& extensions, Values& assigned);

    std::map<std::uint32_t, Values> notes_;  // what each read header gave, by its node
    Values current_;                         // the values last stored, to store a note's again for free
};

// The extension key of an x-po-* property type or context type, compared
// exactly: x-po-msgid po_msgid, x-po-flags flags, x-po-msgctxt po_msgctxt,
// x-po-previous po_previous, x-po-references references, x-po-entry-index
// po_entry_index, x-po-msgid-plural po_msgid_plural, x-po-plural-index
// gettext_index; nothing for any other text.
std::optional<std::string_view> po_property_key(std::string_view type) noexcept;

// Sets a gettext extension; previous lines accumulate instead: a second
// "po_previous" joins the first after a line feed.
void set_po_extension(ExtensionWriter& extensions, std::string_view key, std::string value);

// How much a status word says when status properties compete: new 1,
// rejected 2, draft 3, translated 4, reviewed 5, approved 6, anything else 0.
int status_precedence(std::string_view word) noexcept;

// Whether a comment survives the filter that drops notes repeating gettext
// comments: kept when no comment carries a gettext comment kind, when its
// text is none of theirs, or when it carries a kind itself.
using CommentTexts = hash::TextKeySet<std::string_view>;
bool keep_comment(const CommentTexts& kind_texts, const UnitComment& comment);

inline constexpr std::string_view kCommentKindKey = "po_comment_kind";

// The restype of the unit that carries a PO header entry: exactly
// "x-gettext-domain-header", byte for byte.
inline constexpr std::string_view kGettextDomainHeader = "x-gettext-domain-header";
constexpr bool is_gettext_domain_header(std::string_view text) noexcept { return text == kGettextDomainHeader; }

}  // namespace zarno::interchange
