/*
 * Recovers PO data from interchange XML: the fields of one unit fragment, and the header props
 * that stand before the first unit of an XLIFF document. Both readers pull events from a
 * tokenizer, collect the text of one open element at a time and store it under its normalised type
 * at the end tag; the first failure ends the read with an error. For a fragment, each tag goes to
 * FieldsReader for comments, references and the like, and the tags of the top three levels also go
 * to ProvenanceReader, which looks for a namespaced status. The header reader keeps a fixed set of
 * keys and stops at the first unit's start tag.
 */
#include "po/po_interchange_fields.hpp"

#include <algorithm>
#include <utility>

#include "interchange/attribute_lookup.hpp"
#include "interchange/gettext_keys.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange/xml_char_checks.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "io/file.hpp"
#include "text/white_space.hpp"
#include "xml/xml_tokenizer.hpp"

namespace zarno::po {
namespace {

using io::InterchangeResult;
using xml::EventKind;

constexpr std::string_view kFieldLabel = "interchange PO field";

// Cuts at the last colon, so "x:note" and "note" both give "note". The prefix is dropped without
// looking up its namespace, so elements are matched by local name whatever their prefix.
std::string_view local_name(std::string_view qualified) noexcept {
    const std::size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Covers the unit elements of XLIFF 1.x ("trans-unit") and 2.x ("unit", "segment"). In a fragment
// a match sets the domain-header mark; in a document it ends the header scan.
bool is_unit_element(std::string_view local) noexcept {
    return local == "trans-unit" || local == "segment" || local == "unit";
}

InterchangeResult<void> check_field_text(std::string_view text) {
    return interchange::check_xml_text(text, kFieldLabel, interchange::kShortXmlTextTail);
}

// The messages of one reader for character data it cannot decode.
struct TextMessages {
    std::string_view text;   // "cannot decode ... text: "
    std::string_view cdata;  // "cannot decode ... CDATA: "
};
constexpr TextMessages kFragmentMessages{"cannot decode interchange text: ", "cannot decode interchange CDATA: "};
constexpr TextMessages kHeaderMessages{"cannot decode XLIFF header text: ", "cannot decode XLIFF header CDATA: "};

// The text an event contributes: character data, CDATA or a resolved
// reference; nothing for other kinds. Decoding and reference failures count
// wherever they stand; the caller checks the characters where it keeps them.
InterchangeResult<std::optional<std::string_view>> event_text(const xml::Event& event, const xml::TextDecoder& decoder,
                                                              const TextMessages& messages, std::string& scratch) {
    // The result has two layers: an error when decoding fails, and an empty optional when the
    // event has no text to give, such as a comment. Callers must test both before they use the
    // view.
    switch (event.kind) {
        case EventKind::Text:
        case EventKind::Cdata: {
            auto decoded = decoder.decode(event.content, scratch);
            if (!decoded) {
                return io::fail_message(
                    std::string(event.kind == EventKind::Text ? messages.text : messages.cdata) + decoded.error().text());
            }
            return std::optional<std::string_view>(*decoded);
        }
        case EventKind::Reference: {
            auto resolved = interchange::resolve_xml_entity(event.content, decoder);
            if (!resolved) return std::unexpected(std::move(resolved.error()));
            // The returned view points into the caller's `scratch`, so it has to be copied before
            // the next call overwrites that string. Both readers append it to the open element at
            // once.
            scratch = std::move(*resolved);
            return std::optional<std::string_view>(scratch);
        }
        default: return std::optional<std::string_view>();
    }
}

// ---- fragment fields ------------------------------------------------------------

enum class FieldKind : std::uint8_t { Context, Note, Prop };

// The element whose text is being collected.
struct PoFieldElement {
    FieldKind kind = FieldKind::Context;
    std::string attribute;  // context-type, from, or type / prop-type; empty when absent
    std::string name;       // its local name, to recognise its end tag
    std::string text;
};

// The fields with the indexes that keep the comment lists distinct.
struct FieldsReader {
    PoFragmentFields fields;
    DistinctIndex translator;
    DistinctIndex extracted;
    // At most one field is open at a time. Elements inside it do not start fields of their own;
    // their text joins the open one.
    std::optional<PoFieldElement> open;

    // Comments enter the lists through these two methods so that each list and its index stay in
    // step. Appending to a list directly would leave the index unaware of the new text.
    void push_translator(std::string text) { translator.push(fields.translator_comments, std::move(text)); }
    void push_extracted(std::string text) { extracted.push(fields.extracted_comments, std::move(text)); }
    void apply(PoFieldElement element);
};

// What a context or prop sets, by its normalised type.
enum class FieldTarget : std::uint8_t {
    Msgid, Msgctxt, MsgidPlural, PluralIndex, EntryIndex, MetadataJson, UnitId,
    Flags, References, Previous, TranslatorComment, ExtractedComment,
};
struct FieldKey {
    std::string_view key;
    FieldTarget target;
};
// The comparison is exact, so keys must be written here in the form normalize_property_key
// returns. Several targets have two spellings, as "x_po_msgctxt" and "x_context" both set the
// msgctxt.
constexpr FieldKey kFieldKeys[] = {
    {"x_po_msgid", FieldTarget::Msgid},
    {"x_po_msgctxt", FieldTarget::Msgctxt},
    {"x_context", FieldTarget::Msgctxt},
    {"x_po_msgid_plural", FieldTarget::MsgidPlural},
    {"x_po_plural_index", FieldTarget::PluralIndex},
    {"x_po_entry_index", FieldTarget::EntryIndex},
    {"x_po_metadata_json", FieldTarget::MetadataJson},
    {"x_zarno_unit_id", FieldTarget::UnitId},
    {"x_po_flags", FieldTarget::Flags},
    {"x_po_references", FieldTarget::References},
    {"x_po_previous", FieldTarget::Previous},
    {"x_po_translator_comment", FieldTarget::TranslatorComment},
    {"x_po_trancomment", FieldTarget::TranslatorComment},
    {"x_po_extracted_comment", FieldTarget::ExtractedComment},
    {"x_po_autocomment", FieldTarget::ExtractedComment},
};

// Called once per completed field, in document order. Single values are overwritten by a later
// field of the same target, while flags, references, previous lines and comments accumulate.
void FieldsReader::apply(PoFieldElement element) {
    const std::string key = normalize_property_key(element.attribute);
    std::string& text = element.text;
    if (element.kind == FieldKind::Note) {
        // A note whose `from` normalises to "po_translator" is a translator comment; other notes
        // count as extracted. If a translator comment "Keep short" was read earlier, a general
        // note "Keep short" is dropped rather than listed a second time as extracted. The test
        // sees just the comments read so far, so the order of the elements matters.
        if (key == "po_translator") {
            push_translator(std::move(text));
        } else if (!translator.contains(fields.translator_comments, text)) {
            push_extracted(std::move(text));
        }
        return;
    }
    const auto found = std::find_if(std::begin(kFieldKeys), std::end(kFieldKeys),
                                    [&](const FieldKey& field) { return field.key == key; });
    // Contexts and props of unknown type are ordinary content of other tools and are passed over
    // without an error.
    if (found == std::end(kFieldKeys)) return;
    switch (found->target) {
        case FieldTarget::Msgid: fields.msgid = std::move(text); break;
        case FieldTarget::Msgctxt: fields.msgctxt = std::move(text); break;
        case FieldTarget::MsgidPlural: fields.msgid_plural = std::move(text); break;
        case FieldTarget::PluralIndex: fields.plural_index = parse_po_u32(text); break;
        case FieldTarget::EntryIndex: fields.entry_index = std::move(text); break;
        case FieldTarget::MetadataJson: fields.metadata_json = std::move(text); break;
        case FieldTarget::UnitId: fields.unit_id = std::move(text); break;
        case FieldTarget::Flags:
            // Cut as a "#," line is: the PO file written reads them so.
            for (const std::string_view flag : split_po_flags(text, true)) fields.flag_list.emplace_back(flag);
            break;
        case FieldTarget::References: {
            // Makes a comma separate references as a blank does: "a.c:1,b.c:2" becomes "a.c:1
            // b.c:2" before it is parsed.
            std::replace(text.begin(), text.end(), ',', ' ');
            for (PoReference& reference : parse_po_references(text)) fields.reference_list.push_back(std::move(reference));
            break;
        }
        case FieldTarget::Previous:
            // One field can hold several previous lines; each piece of the split becomes its own
            // list entry.
            for (const std::string_view line : split_po_lines(text)) fields.previous_lines.emplace_back(line);
            break;
        case FieldTarget::TranslatorComment: push_translator(std::move(text)); break;
        case FieldTarget::ExtractedComment: push_extracted(std::move(text)); break;
    }
}

// The start-tag step: the domain-header mark of unit elements, and a field
// element opened when none is open.
InterchangeResult<void> open_po_field_element(FieldsReader& reader, const xml::Event& tag,
                                              const xml::TextDecoder& decoder) {
    const std::string_view local = local_name(tag.name);
    // Stands before the test for an open field, so the mark is set whatever is being collected.
    // Every unit element assigns it anew, and one without a restype sets it to false.
    if (is_unit_element(local)) {
        auto restype = interchange::find_attribute_value(tag, "restype", decoder);
        if (!restype) return std::unexpected(std::move(restype.error()));
        reader.fields.is_domain_header = *restype && interchange::is_gettext_domain_header(**restype);
    }
    // Markup inside a field is not a field itself. In a note "see <ph>x</ph>" the inner tag stops
    // here, its text is still appended, and the note ends up as "see x".
    if (reader.open) return {};
    std::optional<std::string> attribute;
    FieldKind kind;
    if (local == "note") {
        kind = FieldKind::Note;
        auto from = interchange::find_attribute_value(tag, "from", decoder);
        if (!from) return std::unexpected(std::move(from.error()));
        attribute = std::move(*from);
    } else if (local == "prop") {
        kind = FieldKind::Prop;
        auto type = interchange::find_attribute_value(tag, "type", decoder);
        if (!type) return std::unexpected(std::move(type.error()));
        attribute = std::move(*type);
        // `type` takes precedence, and `prop-type` is consulted only when `type` is absent; an
        // empty `type` counts as given. The header reader asks for the two in the opposite order.
        if (!attribute) {
            auto prop_type = interchange::find_attribute_value(tag, "prop-type", decoder);
            if (!prop_type) return std::unexpected(std::move(prop_type.error()));
            attribute = std::move(*prop_type);
        }
    } else if (local == "context") {
        kind = FieldKind::Context;
        auto type = interchange::find_attribute_value(tag, "context-type", decoder);
        if (!type) return std::unexpected(std::move(type.error()));
        attribute = std::move(*type);
    } else {
        return {};
    }
    // From here on an absent attribute and an empty one are the same. A note without `from` is
    // therefore still collected, and a prop without a type matches no key and is ignored once
    // closed.
    PoFieldElement element{kind, attribute.value_or(std::string()), std::string(local), {}};
    // An empty-element field is a field with empty text: the raw fragments
    // of the interchange reader write every element without content so.
    if (tag.kind == EventKind::EmptyTag) {
        // Applied at once, because no end tag follows that could close it.
        reader.apply(std::move(element));
    } else {
        reader.open = std::move(element);
    }
    return {};
}

// ---- provenance status ------------------------------------------------------------

constexpr std::string_view kProvenanceNamespace = "urn:zarno:provenance:1";

// A fragment is "<zarno-fragment {declarations in scope}>{unit element}":
// the root's declarations and the unit element's make the scope of the
// unit, as the reader's assembly collects it over the ancestors.
class ProvenanceReader {
public:
    // A start or empty-element tag at `level` (1 for the fragment root).
    InterchangeResult<void> element(const xml::Event& tag, std::size_t level, const xml::TextDecoder& decoder) {
        const std::string_view local = local_name(tag.name);
        // The root is a wrapper that supplies namespace declarations, so its own attributes are
        // not searched for a status.
        if (level == 1) return declare(tag, decoder, scope_);
        if (level == 2) {
            // Remembered for level 3, where a "target" counts only as the direct child of one of
            // these elements. Other unit elements get no status.
            xliff_unit_ = local == "trans-unit" || local == "segment" || local == "ignorable";
            // The declarations are collected in a pass of their own before the search, because a
            // tag may bind a prefix after the attribute that uses it.
            if (auto declared = declare(tag, decoder, scope_); !declared) return declared;
            if (!xliff_unit_) return {};
            return find_status(tag, decoder, nullptr, unit_value_);
        }
        // Only the first direct target counts. A target deeper down, such as one inside an
        // "alt-trans", does not stand at level 3 and so cannot supply the status.
        if (level != 3 || !xliff_unit_ || target_seen_ || local != "target") return {};
        // Set before the search, so a first target without a status still keeps later targets from
        // being read.
        target_seen_ = true;
        // Kept apart from `scope_`, since declarations on the target hold for that element alone
        // and not for its siblings.
        Declarations own;
        if (auto declared = declare(tag, decoder, own); !declared) return declared;
        return find_status(tag, decoder, &own, target_value_);
    }

    // The target's value when it has one, else the unit element's.
    std::optional<std::string> take() { return target_value_ ? std::move(target_value_) : std::move(unit_value_); }

private:
    // Prefix -> whether its latest declaration names the provenance namespace.
    using Declarations = hash::TextKeyMap<std::string, bool>;

    template <class Visit>
    static InterchangeResult<void> each_attribute(const xml::Event& tag, const xml::TextDecoder& decoder, Visit visit) {
        // Calls `visit` with each name and value until it returns true; attributes after that
        // point are not decoded. The value may live in the local `scratch`, so a visitor that
        // keeps it must copy it. A malformed attribute or a refused character ends the walk with
        // an error.
        xml::AttributeIterator attributes = tag.attributes();
        std::string scratch;
        for (;;) {
            auto attribute = attributes.next();
            if (!attribute) return std::unexpected(interchange::xml_failure(std::move(attribute.error())));
            if (!*attribute) return {};
            auto value = xml::attribute_value_checked(**attribute, decoder, scratch);
            if (!value) return std::unexpected(interchange::xml_failure(std::move(value.error())));
            if (value->refused) {
                return std::unexpected(interchange::refused_xml_char("XML attribute value", value->refused->code_point));
            }
            if (visit((*attribute)->name, value->text)) return {};
        }
    }

    static InterchangeResult<void> declare(const xml::Event& tag, const xml::TextDecoder& decoder, Declarations& into) {
        return each_attribute(tag, decoder, [&](std::string_view name, std::string_view value) {
            // "xmlns:" has 6 characters, so "xmlns:zp" records the prefix "zp". Bindings to other
            // namespaces are stored as false, which lets a unit element that rebinds "zp" override
            // the root's true. The default "xmlns" is skipped, since it does not apply to
            // attributes. Returning false makes the pass cover every attribute.
            if (name.starts_with("xmlns:")) into.insert_or_assign(std::string(name.substr(6)), value == kProvenanceNamespace);
            return false;
        });
    }

    // The first "{p}:status" attribute whose p is bound in the scope or by
    // the element's own declarations.
    InterchangeResult<void> find_status(const xml::Event& tag, const xml::TextDecoder& decoder, const Declarations* own,
                                        std::optional<std::string>& found) {
        // A prefix counts only when it is recorded and its stored flag is true; a null `own` means
        // there are no further declarations to look in.
        auto bound = [](const Declarations* declarations, std::string_view prefix) {
            if (declarations == nullptr) return false;
            const auto at = declarations->find(prefix);
            return at != declarations->end() && at->second;
        };
        return each_attribute(tag, decoder, [&](std::string_view name, std::string_view value) {
            // Splits at the first colon: "zp:status" gives prefix "zp" and name "status". A plain
            // "status" has no prefix and is ignored, since it belongs to the element's own
            // vocabulary.
            const std::size_t colon = name.find(':');
            if (colon == std::string_view::npos || name.substr(colon + 1) != "status") return false;
            const std::string_view prefix = name.substr(0, colon);
            if (!bound(&scope_, prefix) && !bound(own, prefix)) return false;
            // Copies the value and stops at the first match. An empty value still engages the
            // optional, so an empty status on the target wins over one on the unit element.
            found.emplace(value);
            return true;
        });
    }

    // Filled from level 1 and then level 2, so the unit element's bindings replace the root's for
    // the same prefix.
    Declarations scope_;
    bool xliff_unit_ = false;
    bool target_seen_ = false;
    std::optional<std::string> unit_value_;
    std::optional<std::string> target_value_;
};

// ---- XLIFF header props ------------------------------------------------------------

// The keys the conversion to PO reads; every other prop is read and dropped.
constexpr std::string_view kKeptHeaderKeys[] = {
    "po_metadata_json",
    "x_po_metadata_json",
    "po_header_translator_comments",
    "x_po_header_translator_comments",
    "po_header_extracted_comments",
    "x_po_header_extracted_comments",
    "po_header_flags",
    "x_po_header_flags",
    "po_header_previous",
    "x_po_header_previous",
};

// Each key is listed with and without "x_". The prop is later stored under the spelling it was
// found with, so a consumer of the map has to look for both.
bool is_kept_header_key(std::string_view key) noexcept {
    return std::find(std::begin(kKeptHeaderKeys), std::end(kKeptHeaderKeys), key) != std::end(kKeptHeaderKeys);
}

// The open elements allowed, as the interchange reader allows them.
constexpr std::size_t kMaxHeaderDepth = 256;

// A prop that is not kept is still held open until its end tag, so that its text is checked and
// nested props are not taken for new ones.
struct OpenHeaderProp {
    std::string key;  // normalised type
    bool kept = false;
    std::string text;
};

}  // namespace

std::string normalize_property_key(std::string_view text) {
    // Trims the outer white space and then calls the interchange function of the same name. The
    // namespace qualifier is essential: without it the call would find this function again.
    return interchange::normalize_property_key(text::trim_white_space(text));
}

InterchangeResult<PoFragmentFields> read_po_fragment_fields(std::string_view fragment) {
    // Fragments are UTF-8 without a declaration, as the interchange reader
    // builds them: nothing to detect.
    xml::TokenizerSettings settings;
    settings.detect_encoding = false;
    xml::Tokenizer tokenizer(std::make_unique<xml::MemorySource>(std::span<const char>(fragment.data(), fragment.size())),
                             settings);
    FieldsReader reader;
    ProvenanceReader provenance;
    // Counts the elements open before the current tag, so a tag's own level is `depth` + 1.
    std::size_t depth = 0;  // open elements
    std::string scratch;
    for (;;) {
        auto event = tokenizer.next();
        if (!event) return std::unexpected(interchange::xml_failure(std::move(event.error())));
        const xml::TextDecoder& decoder = tokenizer.decoder();
        switch (event->kind) {
            case EventKind::StartTag:
            case EventKind::EmptyTag:
                if (auto opened = open_po_field_element(reader, *event, decoder); !opened) {
                    return std::unexpected(std::move(opened.error()));
                }
                // The root is met at depth 0 and passed as level 1, the unit element as level 2
                // and its children as level 3. Deeper tags are of no interest to the provenance
                // reader.
                if (depth < 3) {
                    if (auto read = provenance.element(*event, depth + 1, decoder); !read) {
                        return std::unexpected(std::move(read.error()));
                    }
                }
                // An empty-element tag has no end tag event to undo the step, so counting it would
                // shift the level of everything after it.
                if (event->kind == EventKind::StartTag) ++depth;
                break;
            case EventKind::EndTag:
                if (depth > 0) --depth;
                if (reader.open && local_name(event->name) == reader.open->name) {
                    // The element is taken out and the optional reset, because a moved-from
                    // optional stays engaged and would keep the next field from opening.
                    PoFieldElement element = std::move(*reader.open);
                    reader.open.reset();
                    reader.apply(std::move(element));
                }
                break;
            case EventKind::EndOfInput:
                // Taken at the end, because the target, whose status has priority, comes after the
                // tag of the unit element.
                reader.fields.provenance_status = provenance.take();
                // The explicit move is needed: `fields` is a member of a local object, which a
                // plain return would copy.
                return std::move(reader.fields);
            default: {
                auto text = event_text(*event, decoder, kFragmentMessages, scratch);
                if (!text) return std::unexpected(std::move(text.error()));
                if (*text && reader.open) {
                    if (auto checked = check_field_text(**text); !checked) return std::unexpected(std::move(checked.error()));
                    // Appended, not assigned, because one text can arrive in pieces: "a &amp; b"
                    // comes as text, a reference and text again.
                    reader.open->text.append(**text);
                }
                break;
            }
        }
    }
}

InterchangeResult<XliffHeaderProps> read_po_xliff_header(std::unique_ptr<xml::ChunkSource> source) {
    xml::TokenizerSettings settings;
    // Above the limit checked here, so that this reader words the error.
    settings.max_depth = 4 * kMaxHeaderDepth;
    // The tokenizer takes over the source. Its own depth bound is 4 * 256 = 1024, so the check for
    // 256 below is reached first.
    xml::Tokenizer tokenizer(std::move(source), settings);
    XliffHeaderProps props;
    std::optional<OpenHeaderProp> open;
    std::string scratch;
    for (;;) {
        // Nothing before the first unit is buffered beyond one bounded event.
        tokenizer.set_event_budget(interchange::kMaxEventBytes);
        auto event = tokenizer.next();
        if (!event) return std::unexpected(interchange::xml_failure(std::move(event.error())));
        const xml::TextDecoder& decoder = tokenizer.decoder();
        switch (event->kind) {
            case EventKind::StartTag: {
                const std::string_view local = local_name(event->name);
                // The normal way out: the header is over, and the units after it are not read. A
                // document without props gives an empty map.
                if (is_unit_element(local)) return props;
                if (tokenizer.depth() > kMaxHeaderDepth) {
                    return io::fail_message("XML nesting exceeds 256 elements");
                }
                // A prop inside an open prop starts nothing new; its text goes to the outer one.
                if (open || local != "prop") break;
                auto type = interchange::find_attribute_value(*event, "prop-type", decoder);
                if (!type) return std::unexpected(std::move(type.error()));
                // `prop-type` is asked for first and `type` is the fallback. When both are
                // missing, the key is made from an empty string and the prop is not kept.
                if (!*type) {
                    type = interchange::find_attribute_value(*event, "type", decoder);
                    if (!type) return std::unexpected(std::move(type.error()));
                }
                std::string key = normalize_property_key(type->value_or(std::string()));
                const bool kept = is_kept_header_key(key);
                open = OpenHeaderProp{std::move(key), kept, {}};
                break;
            }
            // Unlike in a fragment, a prop written as an empty-element tag is passed over here and
            // adds no key.
            case EventKind::EmptyTag: break;
            case EventKind::EndTag:
                if (open && local_name(event->name) == "prop") {
                    // A later prop with the same key replaces the earlier text. The reset below
                    // applies to dropped props too, so that the next one can open.
                    if (open->kept) props.insert_or_assign(std::move(open->key), std::move(open->text));
                    open.reset();
                }
                break;
            // A document that ends without a unit is no error; it returns the props collected so
            // far.
            case EventKind::EndOfInput: return props;
            default: {
                auto text = event_text(*event, decoder, kHeaderMessages, scratch);
                if (!text) return std::unexpected(std::move(text.error()));
                if (*text && open) {
                    if (auto checked = check_field_text(**text); !checked) return std::unexpected(std::move(checked.error()));
                    // Stands after the character check, so a forbidden character fails the read
                    // even in a prop whose text is dropped.
                    if (!open->kept) break;
                    // Tested before the append, so the stored text does not grow past the limit; a
                    // text of exactly that size passes. The sum counts decoded bytes over all
                    // pieces of the prop.
                    if (open->text.size() + (*text)->size() > kXliffHeaderPropLimit) {
                        return io::fail_message("XLIFF header property exceeds 64 MiB");
                    }
                    open->text.append(**text);
                }
                break;
            }
        }
    }
}

}  // namespace zarno::po
