#pragma once
// Translatable content with inline markup: the text of a source, target or
// seg element with its formatting spans, placeholders and paired codes. A
// parse gives the segment text as the translator sees it, one inline tag
// per code (paired elements give an open and a close tag around their
// content) and the part list that interleaves text and codes in document
// order. Keys c0, c1, ... and pair ids p0, p1, ... count within one segment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hash/text_key_map.hpp"
#include "interchange/retained_element.hpp"
#include "io/interchange_error.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

// The element vocabulary: XLIFF 1.2 and 2 share one, TMX has its own.
enum class InlineMode : std::uint8_t { Xliff, Tmx };

// XLIFF 2 original data of the unit: data identifier to its text. Views of
// texts the caller keeps for the parse.
using OriginalData = hash::TextKeyMap<std::string_view, std::string_view>;

struct ParsedSegment {
    std::string text;                // the text nodes met by the walk
    std::vector<InlineTag> tags;     // in the order made
    std::vector<SegmentPart> parts;  // text and code parts in document order
    hash::TextKeyMap<std::string, std::string> pair_ids;  // raw inline identifier to pair id, while parsing
    std::int64_t position = 0;       // Unicode scalar values of the text so far
    // Bytes of the ancestors' data that its tags hold copies of: original
    // data a reference names, and the namespace names of the declarations
    // in force at `inherited` (the ancestors') that a tag's attribute_data
    // repeats.
    std::uint64_t ancestor_copies = 0;
    NamespaceScope::Mark inherited;
    // Text alone is parsed as its text, without parts: the element whose
    // text nodes it joins, for the parts the unit needs when the other side
    // has tags. Valid while the retained tree is unchanged.
    std::optional<RetainedElement> text_alone;
};

// The parts of a segment: as the walk made them, or, for text alone, a text
// part per text node.
void add_text_alone_parts(ParsedSegment& segment);

// What a tag, text or declaration costs the unit's semantic-data budget.
inline constexpr std::uint64_t kInlineDeclarationCost = 48;
inline constexpr std::uint64_t kInlineAttributeCost = 48;
inline constexpr std::uint64_t kInlineElementCost = 424;
inline constexpr std::uint64_t kInlineTextCost = 64;

// The content of `element` (none: the empty segment). `scope` holds the
// namespace declarations around it, not its own; the parse adds those of
// the elements it enters and takes them out again before it returns. Those
// in force at `inherited` are the unit's ancestors' (ancestor_copies). Before
// anything is built the content's estimated cost is taken from the budget,
// element by element and text by text; what does not fit fails with "XML
// expanded semantic data exceeds 64 MiB" (what was taken before stays
// taken).
io::InterchangeResult<ParsedSegment> parse_inline_content(std::optional<RetainedElement> element, InlineMode mode,
                                                          NamespaceScope& scope, NamespaceScope::Mark inherited,
                                                          const OriginalData& original_data, std::uint64_t& budget);

// The budget check of parse_inline_content alone, with the original data
// of the unit's ancestors (none without plans): false when the content does
// not fit. `inherited` is the inline cost of the scope around it.
class AncestorPlans;
bool charge_inline_content(const RetainedElement& element, std::uint64_t inherited, const AncestorPlans* plans,
                           std::uint64_t& budget);

// The children of `element` into the segment: text as text, paired
// elements as open tag, walked content and close tag, leaves as one tag
// (their content is not walked: the original data a leaf names, else all
// its text, is the tag's original text). `scope` includes the element's own
// declarations; the walk adds and takes out those of the children. Cannot
// fail.
void walk_inline_markup(ParsedSegment& segment, const RetainedElement& element, InlineMode mode,
                        NamespaceScope& scope, const OriginalData& original_data);

// The text of a source or target `element`, appended to `out`, as the way
// to PO writes a parsed segment (text_with_codes): each code's original
// text in its place, the original data of the unit's ancestors that an
// XLIFF 2 code names, else a leaf's own text. The bytes of original data
// copied.
std::uint64_t append_text_with_original_data(std::string& out, const RetainedElement& element,
                                             const AncestorPlans& plans);

// One tag of `element` and its code part, at the segment's position.
// attribute_data names the namespaces the element's prefixes use: empty when
// it uses none but xml, else "zarno:xml-namespaces" and a line feed, then
// "{prefix}={URI}" lines (joined by line feeds) for the used prefixes that
// `scope` declares, in scope order. The lines of declarations in force at
// the segment's `inherited` mark count in its ancestor_copies.
void inline_tag_from_element(ParsedSegment& segment, const RetainedElement& element, TagKind kind,
                             std::optional<std::string> pair_id, std::optional<std::string> original_text,
                             const NamespaceScope& scope);

// The pair id of an element: its raw identifier is the first of the
// attributes rid, startRef, id, xid, ctype (XLIFF) or i, id (TMX) that it
// has, else "__generated_{M}" when `generate`, else it has none. Equal raw
// identifiers share one pair id; a new one gets "p{M}" (M: the identifiers
// known before).
std::optional<std::string> assign_inline_ids(ParsedSegment& segment, const RetainedElement& element, InlineMode mode,
                                             bool generate);

}  // namespace zarno::interchange
