/*
 * Turns Python objects that describe translation units into owned C++ records, one attribute at a
 * time. Many attributes go through `read`, which looks one up, keeps the value referenced while a
 * converter runs, and hands on the converter's result or error. Larger records are put together
 * from smaller ones: a unit pulls in its targets, plural, tags, meta, comments and neighbouring
 * contexts, and a target repeats much of that for its own value. Attribute lookups may run host
 * code, so the order of statements in an extractor shows outside and settles which of several
 * errors is reported.
 */
#include "lib/bridge/host_to_unit.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "lib/call_frame.hpp"
#include "text/quoted_form.hpp"

namespace tarvex {

namespace {

// The constructor is constexpr, so these names are set up without calling Python; each str is made
// at its first lookup. They are not const because `get` stores that str. Records share a name
// where the attribute is spelled alike: `attr_source` serves both a unit and an adjacent context.
AttrName attr_source("source");
AttrName attr_target("target");
AttrName attr_targets("targets");
AttrName attr_plural("plural");
AttrName attr_tags("tags");
AttrName attr_meta("meta");
AttrName attr_status("status");
AttrName attr_comments("comments");
AttrName attr_previous_context("previous_context");
AttrName attr_next_context("next_context");
AttrName attr_extensions("extensions");
AttrName attr_text("text");
AttrName attr_tag_map("tag_map");
AttrName attr_parts("parts");
AttrName attr_source_tag_map("source_tag_map");
AttrName attr_target_tag_map("target_tag_map");
AttrName attr_source_parts("source_parts");
AttrName attr_target_parts("target_parts");
AttrName attr_id("id");
AttrName attr_type("type");
AttrName attr_attributes("attributes");
AttrName attr_attribute_data("attribute_data");
AttrName attr_position("position");
AttrName attr_order("order");
AttrName attr_pair_id("pair_id");
AttrName attr_original_name("original_name");
AttrName attr_original_text("original_text");
AttrName attr_value("value");
AttrName attr_ref("ref");
AttrName attr_usage_count("usage_count");
AttrName attr_last_used("last_used");
AttrName attr_first_used("first_used");
AttrName attr_created("created");
AttrName attr_updated("updated");
AttrName attr_max_length("max_length");
AttrName attr_min_length("min_length");
AttrName attr_category("category");
AttrName attr_variant("variant");
AttrName attr_count("count");
AttrName attr_context("context");
AttrName attr_timestamp("timestamp");
AttrName attr_origin("origin");
AttrName attr_context_key("context_key");
AttrName attr_system("system");
AttrName attr_project("project");
AttrName attr_creator_id("creator_id");
AttrName attr_unit_id("unit_id");

// `what` names the kind of value and `text` is the rejected input: a bad status gives "invalid
// translation status: " and then the quoted text. The message is built at once, so the view need
// not outlive the call.
LazyException invalid_value(const char* what, std::string_view text) {
    return LazyException::message(PyExc_ValueError,
                                  std::string("invalid ") + what + ": " + zarno::quoted_form(text));
}

// None gives an empty optional inside a successful result, and a converted str, even an empty one,
// an engaged optional. An error is a third outcome, so an empty optional must not be taken for a
// failure.
PyResult<std::optional<std::string>> optional_text(PyObject* value) {
    if (value == Py_None) return std::optional<std::string>{};
    TRY_ASSIGN(std::string text, extract_string(value));
    return std::optional<std::string>(std::move(text));
}

// Same three outcomes as `optional_text`: None is absent, 0 is a present number, and a failed
// conversion is an error.
PyResult<std::optional<std::int64_t>> optional_integer(PyObject* value) {
    if (value == Py_None) return std::optional<std::int64_t>{};
    TRY_ASSIGN(std::int64_t number, extract_int(value));
    return std::optional<std::int64_t>(number);
}

// Looks the attribute up and converts it before anything else is read.
template <class Convert>
auto read(PyObject* object, AttrName& name, Convert convert) -> decltype(convert(std::declval<PyObject*>())) {
    TRY_ASSIGN(Ref value, get_attr(object, name));
    // The reference ends when this returns, so `convert` has to return something that owns its
    // data. A converter handing back a view, as `extract_str` does, would leave it dangling; such
    // views are used up inside the converters instead.
    return convert(value.get());
}

PyResult<std::string> text_attr(PyObject* object, AttrName& name) { return read(object, name, extract_string); }
// The attribute itself has to exist: None means absent, but a missing attribute fails with the
// lookup's exception.
PyResult<std::optional<std::string>> optional_text_attr(PyObject* object, AttrName& name) {
    return read(object, name, optional_text);
}
PyResult<std::optional<std::int64_t>> optional_integer_attr(PyObject* object, AttrName& name) {
    return read(object, name, optional_integer);
}
// None is refused here with "extensions must be a dict"; it does not mean an empty list.
PyResult<zarno::ExtensionList> extensions_attr(PyObject* object) {
    return read(object, attr_extensions, [](PyObject* value) { return extract_extensions(value, "extensions"); });
}

// None means no tag set at all, which differs from an object whose map and parts are both empty:
// that one gives an engaged optional.
PyResult<std::optional<zarno::TargetTagSet>> extract_optional_target_tags(PyObject* object) {
    if (object == Py_None) return std::optional<zarno::TargetTagSet>{};
    zarno::TargetTagSet tags;
    TRY_ASSIGN(tags.tag_map, read(object, attr_tag_map, [](PyObject* v) { return extract_tag_map(v, "tag_map"); }));
    TRY_ASSIGN(tags.parts, read(object, attr_parts, extract_segment_parts));
    return std::optional<zarno::TargetTagSet>(std::move(tags));
}

PyResult<std::optional<zarno::UnitTags>> extract_optional_unit_tags(PyObject* object) {
    if (object == Py_None) return std::optional<zarno::UnitTags>{};
    TRY_ASSIGN(zarno::UnitTags tags, extract_unit_tags(object));
    return std::optional<zarno::UnitTags>(std::move(tags));
}

// The three texts may each be None, yet `extensions` still has to be a dict. An origin with three
// Nones and an empty dict therefore comes back as present, not as absent.
PyResult<std::optional<zarno::CommentOrigin>> extract_optional_origin(PyObject* object) {
    if (object == Py_None) return std::optional<zarno::CommentOrigin>{};
    zarno::CommentOrigin origin;
    TRY_ASSIGN(origin.system, optional_text_attr(object, attr_system));
    TRY_ASSIGN(origin.project, optional_text_attr(object, attr_project));
    TRY_ASSIGN(origin.creator_id, optional_text_attr(object, attr_creator_id));
    TRY_ASSIGN(origin.extensions, extensions_attr(object));
    return std::optional<zarno::CommentOrigin>(std::move(origin));
}

// `context` must convert to text, while timestamp, origin and context key may be None. The origin
// is read with all its own attributes before `context_key` is looked up, so an error inside it is
// reported first.
PyResult<zarno::UnitComment> extract_comment(PyObject* object) {
    zarno::UnitComment comment;
    TRY_ASSIGN(comment.context, text_attr(object, attr_context));
    TRY_ASSIGN(comment.timestamp, optional_text_attr(object, attr_timestamp));
    TRY_ASSIGN(comment.origin, read(object, attr_origin, extract_optional_origin));
    TRY_ASSIGN(comment.context_key, optional_text_attr(object, attr_context_key));
    TRY_ASSIGN(comment.extensions, extensions_attr(object));
    return comment;
}

// None is a valid absent category, but an unknown name is an error and does not fall back to
// absent.
PyResult<std::optional<zarno::PluralCategoryCode>> extract_plural_category(PyObject* value) {
    if (value == Py_None) return std::optional<zarno::PluralCategoryCode>{};
    // `text` owns nothing. The object behind it is held by `read` until this function is done,
    // which covers the message for a rejected name.
    TRY_ASSIGN(std::string_view text, extract_str(value));
    auto category = zarno::parse_plural_category(text);
    if (!category) return std::unexpected(invalid_value("plural category", text));
    return category;
}

// Unlike a plural category, None is not taken as absent here; it goes to `extract_str` like any
// other object.
PyResult<zarno::TagKind> extract_tag_kind(PyObject* value) {
    TRY_ASSIGN(std::string_view text, extract_str(value));
    auto kind = zarno::parse_tag_kind(text);
    if (!kind) return std::unexpected(invalid_value("tie type", text));
    return *kind;
}

}  // namespace

// The dict test comes before the walk because `DictCursor` uses dict-only calls on the object. If
// a pair in the middle fails, the pairs gathered so far are dropped with the local list.
PyResult<zarno::ExtensionList> extract_extensions(PyObject* value, const char* name) {
    TRY(require_dict_attr(value, name));
    zarno::ExtensionList extensions;
    TRY(walk_string_pairs(value, [&](std::string key, std::string text) {
        extensions.append(std::move(key), std::move(text));
    }));
    return extensions;
}

// A name the parser does not know is a ValueError, with no default status in its place. Units and
// target entries both come through here, so they accept the same names.
PyResult<zarno::UnitStatus> extract_unit_status(PyObject* value) {
    TRY_ASSIGN(std::string_view text, extract_str(value));
    auto status = zarno::parse_unit_status(text);
    if (!status) return std::unexpected(invalid_value("translation status", text));
    return *status;
}

// Sorts items by the attributes they have, testing `value` before `ref`: an item with both becomes
// a text part, and one with neither ends the loop with ValueError. A `value` of None still counts
// as present and goes on to the text conversion. Items with value "a", ref "x" and value "b" give
// text a, code x, text b.
PyResult<std::vector<zarno::SegmentPart>> extract_segment_parts(PyObject* value) {
    Ref iterator = Ref::steal(PyObject_GetIter(value));
    if (!iterator) return fail_fetched();
    std::vector<zarno::SegmentPart> parts;
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        // The test lookup only classifies; the value is looked up again.
        TRY_ASSIGN(std::optional<Ref> has_value, lookup_attr_if_any(item.get(), attr_value));
        if (has_value) {
            // Drops the test's reference before the second lookup, which may run host code, so the
            // first object is not kept alive meanwhile.
            has_value.reset();
            TRY_ASSIGN(std::string text, text_attr(item.get(), attr_value));
            parts.push_back(zarno::SegmentPart::text(std::move(text)));
            continue;
        }
        TRY_ASSIGN(std::optional<Ref> has_ref, lookup_attr_if_any(item.get(), attr_ref));
        if (!has_ref) return fail(PyExc_ValueError, "segment part must be a TextPart or CodePart");
        has_ref.reset();
        TRY_ASSIGN(std::string key, text_attr(item.get(), attr_ref));
        parts.push_back(zarno::SegmentPart::code(std::move(key)));
    }
    // `PyIter_Next` returns null both at the end and on an exception. Without this test a failing
    // iterator would pass for a shorter list of parts.
    if (PyErr_Occurred()) return fail_fetched();
    return parts;
}

// The dict key is converted before the value is touched, so when both are bad the key's error
// comes back. Pair id, original name and original text may be None; the other attributes may not
// be left out that way.
PyResult<zarno::InlineTag> extract_inline_tag(PyObject* key, PyObject* value) {
    zarno::InlineTag tag;
    TRY_ASSIGN(tag.key, extract_string(key));
    TRY_ASSIGN(tag.id, text_attr(value, attr_id));
    TRY_ASSIGN(tag.type, read(value, attr_type, extract_tag_kind));
    TRY_ASSIGN(tag.attributes,
               read(value, attr_attributes, [](PyObject* v) { return extract_extensions(v, "attributes"); }));
    TRY_ASSIGN(tag.attribute_data, text_attr(value, attr_attribute_data));
    TRY_ASSIGN(tag.position, read(value, attr_position, extract_int));
    TRY_ASSIGN(tag.order, read(value, attr_order, extract_int));
    TRY_ASSIGN(tag.pair_id, optional_text_attr(value, attr_pair_id));
    TRY_ASSIGN(tag.original_name, optional_text_attr(value, attr_original_name));
    TRY_ASSIGN(tag.original_text, optional_text_attr(value, attr_original_text));
    return tag;
}

// Stores each dict key inside its tag, since the vector has no keys. The first bad item ends the
// walk and the tags gathered so far are dropped. Reading an item may run host code; if that
// resizes the dict, the cursor throws InternalFault, which does not come back as an error result.
PyResult<std::vector<zarno::InlineTag>> extract_tag_map(PyObject* value, const char* name) {
    TRY(require_dict_attr(value, name));
    std::vector<zarno::InlineTag> tags;
    TRY(walk_dict(value, [&](PyObject* key, PyObject* item) -> PyResult<void> {
        TRY_ASSIGN(zarno::InlineTag tag, extract_inline_tag(key, item));
        tags.push_back(std::move(tag));
        return {};
    }));
    return tags;
}

// Both maps are read before both part lists: with a bad target map and bad source parts, the map's
// error is the one reported.
PyResult<zarno::UnitTags> extract_unit_tags(PyObject* object) {
    zarno::UnitTags tags;
    TRY_ASSIGN(tags.source_tag_map, read(object, attr_source_tag_map,
                                         [](PyObject* v) { return extract_tag_map(v, "source_tag_map"); }));
    TRY_ASSIGN(tags.target_tag_map, read(object, attr_target_tag_map,
                                         [](PyObject* v) { return extract_tag_map(v, "target_tag_map"); }));
    TRY_ASSIGN(tags.source_parts, read(object, attr_source_parts, extract_segment_parts));
    TRY_ASSIGN(tags.target_parts, read(object, attr_target_parts, extract_segment_parts));
    return tags;
}

// Counts, times and lengths may all be None, but `extensions` must be a dict. No check compares
// the fields with each other, such as the minimum with the maximum length.
PyResult<zarno::UnitMeta> extract_unit_meta(PyObject* object) {
    zarno::UnitMeta meta;
    TRY_ASSIGN(meta.usage_count, optional_integer_attr(object, attr_usage_count));
    TRY_ASSIGN(meta.last_used, optional_text_attr(object, attr_last_used));
    TRY_ASSIGN(meta.first_used, optional_text_attr(object, attr_first_used));
    TRY_ASSIGN(meta.created, optional_text_attr(object, attr_created));
    TRY_ASSIGN(meta.updated, optional_text_attr(object, attr_updated));
    TRY_ASSIGN(meta.max_length, optional_integer_attr(object, attr_max_length));
    TRY_ASSIGN(meta.min_length, optional_integer_attr(object, attr_min_length));
    TRY_ASSIGN(meta.extensions, extensions_attr(object));
    return meta;
}

// `variant` has to be text, while category and count may be None.
PyResult<zarno::UnitPlural> extract_unit_plural(PyObject* object) {
    zarno::UnitPlural plural;
    // The category comes first although it is not the record's first field.
    TRY_ASSIGN(plural.category, read(object, attr_category, extract_plural_category));
    TRY_ASSIGN(plural.variant, text_attr(object, attr_variant));
    TRY_ASSIGN(plural.count, optional_integer_attr(object, attr_count));
    TRY_ASSIGN(plural.extensions, extensions_attr(object));
    return plural;
}

// Takes what `optional_attr` returned, where None has already become absent. The reference stays
// with the caller, who decides when the host object is let go.
PyResult<std::optional<zarno::UnitPlural>> extract_optional_plural(const std::optional<Ref>& plural) {
    if (!plural) return std::optional<zarno::UnitPlural>{};
    TRY_ASSIGN(zarno::UnitPlural record, extract_unit_plural(plural->get()));
    return std::optional<zarno::UnitPlural>(std::move(record));
}

// A null item has two meanings, told apart by the pending exception: with one set the iteration
// failed, without one it ended.
PyResult<std::optional<zarno::UnitComment>> next_unit_comment(PyObject* iterator) {
    Ref item = Ref::steal(PyIter_Next(iterator));
    if (!item) {
        if (PyErr_Occurred()) return fail_fetched();
        return std::optional<zarno::UnitComment>{};
    }
    TRY_ASSIGN(zarno::UnitComment comment, extract_comment(item.get()));
    return std::optional<zarno::UnitComment>(std::move(comment));
}

// Each comment is converted whole before the iterator is asked for the next, so a generator runs
// in step with the reading. If the third comment is bad, a fourth is not requested.
PyResult<std::vector<zarno::UnitComment>> extract_comments(PyObject* value) {
    Ref iterator = Ref::steal(PyObject_GetIter(value));
    if (!iterator) return fail_fetched();
    std::vector<zarno::UnitComment> comments;
    for (;;) {
        TRY_ASSIGN(std::optional<zarno::UnitComment> comment, next_unit_comment(iterator.get()));
        if (!comment) return comments;
        comments.push_back(std::move(*comment));
    }
}

PyResult<zarno::UnitContext> extract_unit_context(PyObject* object) {
    zarno::UnitContext context;
    TRY_ASSIGN(context.unit_id, optional_text_attr(object, attr_unit_id));
    TRY_ASSIGN(context.source, optional_text_attr(object, attr_source));
    TRY_ASSIGN(context.target, optional_text_attr(object, attr_target));
    TRY_ASSIGN(context.extensions, extensions_attr(object));
    return context;
}

PyResult<std::optional<zarno::UnitContext>> extract_optional_context(const std::optional<Ref>& context) {
    if (!context) return std::optional<zarno::UnitContext>{};
    TRY_ASSIGN(zarno::UnitContext record, extract_unit_context(context->get()));
    return std::optional<zarno::UnitContext>(std::move(record));
}

// Status is read before meta here, the other way round from `extract_unit_data`: with both bad, a
// target reports its status and a unit its meta.
PyResult<zarno::TargetEntry> extract_target_entry(PyObject* key, PyObject* value) {
    zarno::TargetEntry target;
    TRY_ASSIGN(target.locale, extract_string(key));
    TRY_ASSIGN(target.text, optional_text_attr(value, attr_text));
    TRY_ASSIGN(target.status, read(value, attr_status, extract_unit_status));
    TRY_ASSIGN(target.tags, read(value, attr_tags, extract_optional_target_tags));
    TRY_ASSIGN(std::optional<Ref> plural, optional_attr(value, attr_plural));
    TRY_ASSIGN(target.plural, extract_optional_plural(plural));
    // Lets the host's plural go before the remaining attributes are read; it would otherwise stay
    // referenced until the function returns.
    plural.reset();
    TRY_ASSIGN(target.meta, read(value, attr_meta, extract_unit_meta));
    TRY_ASSIGN(target.comments, read(value, attr_comments, extract_comments));
    TRY_ASSIGN(target.extensions, extensions_attr(value));
    return target;
}

// `source` must be text, while `target` may be None. The record is handed out after the last
// attribute has been read, so a failure does not leave the caller with a half-filled unit.
PyResult<zarno::UnitData> extract_unit_data(PyObject* data) {
    zarno::UnitData unit;
    TRY_ASSIGN(unit.source, text_attr(data, attr_source));
    TRY_ASSIGN(unit.target, optional_text_attr(data, attr_target));
    {
        // The block ends the reference to the targets dict before the plural is read. Within it,
        // one entry is converted completely, nested comments and tags included, before the cursor
        // moves to the next.
        TRY_ASSIGN(Ref targets, get_attr(data, attr_targets));
        TRY(require_dict_attr(targets.get(), "targets"));
        TRY(walk_dict(targets.get(), [&](PyObject* key, PyObject* value) -> PyResult<void> {
            TRY_ASSIGN(zarno::TargetEntry target, extract_target_entry(key, value));
            unit.targets.push_back(std::move(target));
            return {};
        }));
    }
    {
        TRY_ASSIGN(std::optional<Ref> plural, optional_attr(data, attr_plural));
        TRY_ASSIGN(unit.plural, extract_optional_plural(plural));
    }
    TRY_ASSIGN(unit.tags, read(data, attr_tags, extract_optional_unit_tags));
    TRY_ASSIGN(unit.meta, read(data, attr_meta, extract_unit_meta));
    TRY_ASSIGN(unit.status, read(data, attr_status, extract_unit_status));
    TRY_ASSIGN(unit.comments, read(data, attr_comments, extract_comments));
    {
        // The separate blocks release the previous context before the next one is looked up.
        TRY_ASSIGN(std::optional<Ref> context, optional_attr(data, attr_previous_context));
        TRY_ASSIGN(unit.previous_context, extract_optional_context(context));
    }
    {
        TRY_ASSIGN(std::optional<Ref> context, optional_attr(data, attr_next_context));
        TRY_ASSIGN(unit.next_context, extract_optional_context(context));
    }
    TRY_ASSIGN(unit.extensions, extensions_attr(data));
    return unit;
}

}  // namespace tarvex
