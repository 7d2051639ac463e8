/*
 * Builds Python objects from unit records by calling the classes held in `HostClasses`, from the
 * leaves up: child dicts, lists and objects are finished first, then passed by position to the
 * class of their owner. Calls go through `call_positional`, which has a shortcut for plain Python
 * classes. Larger records are taken by value and let go piece by piece, so less text is held
 * twice. Duplicate strs are spared by the table's interning, by `SharedRefs` for texts shared
 * between units, and by the identifier's str from the caller. `SharedStrs` keeps its strs across
 * conversions until `sweep` finds them unused.
 */
#include "lib/bridge/unit_to_host.hpp"

#include <optional>
#include <string>
#include <utility>

#include "lib/call_frame.hpp"

namespace tarvex {

namespace {

// A plain Python class: made by `type` itself, heap-allocated, without a
// __new__ of its own, and whose __init__ is a Python function. For such a
// class type.__call__ is object.__new__ followed by the generic __init__
// slot, which calls that function with the new object in front of the
// arguments. Returns the function (borrowed), or null for any other callable.
PyObject* plain_class_init(PyObject* callable) noexcept {
    // The metaclass must be exactly `type`. Another one, such as that of enum classes, may define
    // its own `__call__`, so those classes take the ordinary route.
    if (!Py_IS_TYPE(callable, &PyType_Type)) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(callable);
    // The comparison rejects a class that defines or inherits another `__new__`, which would have
    // to see the arguments; the shortcut does not pass them to it.
    if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) || type->tp_new != PyBaseObject_Type.tp_new) return nullptr;
    static PyObject* const init_name = PyUnicode_InternFromString("__init__");  // kept for the process
    if (init_name == nullptr) {
        // Failing to make the name only rules out the shortcut, so the exception is cleared and
        // the ordinary call starts with none pending.
        PyErr_Clear();
        return nullptr;
    }
    PyObject* init = _PyType_Lookup(type, init_name);  // as the __init__ slot looks it up
    // An `__init__` written in C, such as the one inherited from `object`, is no Python function
    // and gives null.
    return init != nullptr && PyFunction_Check(init) ? init : nullptr;
}

// callable(*slots[2:2 + count]) by vectorcall; slots 0 and 1 are free. A plain
// class is instantiated as type.__call__ would do it, with the same checks
// and errors, but the arguments go straight to __init__ (the new object in
// slot 1, slot 0 free for the callee) instead of being packed into a tuple
// for the call and unpacked again for __init__.
PyObject* call_host(PyObject* callable, PyObject** slots, std::size_t count) {
    // For two arguments a and b the slots are {null, null, a, b}. The ordinary call starts at slot
    // 2 with a count of 2; the shortcut puts the new object in slot 1, starts there and passes 3.
    // Either way a slot lies in front of the arguments, which the offset flag allows the callee to
    // overwrite for the length of the call.
    PyObject* init = plain_class_init(callable);
    if (init == nullptr) return PyObject_Vectorcall(callable, slots + 2, count | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    // From here on every path has to reach `Py_LeaveRecursiveCall`, or the depth count would stay
    // too high; hence no early return further down.
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(callable);
    Py_INCREF(init);  // __init__ may be replaced while it runs
    PyObject* object = nullptr;
    // `object.__new__` ignores arguments for a class whose `__init__` is not the one of `object`,
    // so an empty tuple will do. If the tuple or the object cannot be made, `object` stays null,
    // `__init__` is skipped and the pending exception goes to the caller.
    if (PyObject* no_arguments = PyTuple_New(0)) {
        object = type->tp_new(type, no_arguments, nullptr);
        Py_DECREF(no_arguments);
    }
    if (object != nullptr) {
        // The slot only lends the pointer. `object` still owns the reference and is what gets
        // cleared on failure.
        slots[1] = object;
        PyObject* result = PyObject_Vectorcall(init, slots + 1, (count + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        // A null result means `__init__` raised. Clearing the object makes this function return
        // null as well, with that exception pending.
        if (result == nullptr) {
            Py_CLEAR(object);
        } else if (result != Py_None) {
            // The message reads the type name through `result`, so it has to be formed before
            // `result` is released below.
            PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'", Py_TYPE(result)->tp_name);
            Py_CLEAR(object);
        }
        Py_XDECREF(result);
    }
    Py_DECREF(init);
    Py_LeaveRecursiveCall();
    return object;
}

// callable(*arguments): a host class or enumeration called positionally.
template <class... Args>
PyResult<Ref> call_positional(const Ref& callable, const Args&... arguments) {
    // The array holds plain pointers, and the caller's `arguments` keep the objects alive during
    // the call. Positions are all that ties a value to its parameter, so two swapped arguments
    // would not be noticed here.
    PyObject* slots[] = {nullptr, nullptr, arguments.get()...};
    Ref result = Ref::steal(call_host(callable.get(), slots, sizeof...(Args)));
    if (!result) return fail_fetched();
    return result;
}

// An absent value becomes None, while an empty string or the number 0 stays a real str or int.
Ref optional_str(const std::optional<std::string>& text) { return text ? new_str(*text) : none(); }
Ref optional_int(const std::optional<std::int64_t>& value) { return value ? new_int(*value) : none(); }

// `PyDict_SetItem` takes references of its own, so callers may pass temporaries and need not
// release ownership.
PyResult<void> set_item(const Ref& dict, const Ref& key, const Ref& value) {
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return fail_fetched();
    return {};
}

PyResult<void> append(const Ref& list, const Ref& item) {
    if (PyList_Append(list.get(), item.get()) < 0) return fail_fetched();
    return {};
}

// Strs alone: the collector need not trace it (the empty tuple is shared
// and never tracked).
Ref str_tuple(const std::vector<std::string>& texts) {
    // `PyTuple_SET_ITEM` takes over the reference it is given, hence the `release` on each new
    // str.
    Ref tuple = Ref::checked(PyTuple_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i)
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), new_str(texts[i]).release());
    if (!texts.empty()) PyObject_GC_UnTrack(tuple.get());
    return tuple;
}

PyResult<Ref> target_tags_to_python(HostClasses& table, zarno::TargetTagSet tags) {
    TRY_ASSIGN(Ref tag_map, tag_map_to_python(table, std::move(tags.tag_map)));
    TRY_ASSIGN(Ref parts, segment_parts_to_python(table, std::move(tags.parts)));
    return call_positional(table.target_tags, tag_map, parts);
}

// Tags and plural start as None and are replaced if the record has them. A moved-from optional
// still counts as engaged, so `reset` ends it and frees what is left at once. Host constructors
// run in the order of the statements, tags first, while the final call lists the values in the
// order the class takes them.
PyResult<Ref> target_to_python(HostClasses& table, zarno::TargetEntry target) {
    Ref tags = none();
    if (target.tags) {
        TRY_ASSIGN(tags, target_tags_to_python(table, std::move(*target.tags)));
        target.tags.reset();
    }
    Ref plural = none();
    if (target.plural) {
        TRY_ASSIGN(plural, unit_plural_to_python(table, std::move(*target.plural)));
        target.plural.reset();
    }
    // The table keeps its status member; `borrow` adds a reference for the time of this call.
    Ref status = Ref::borrow(table.status_member(target.status));
    TRY_ASSIGN(Ref meta, unit_meta_to_python(table, std::move(target.meta)));
    TRY_ASSIGN(Ref comments, comments_to_python(table, std::move(target.comments)));
    TRY_ASSIGN(Ref extensions, extensions_to_dict(table, target.extensions));
    Ref text = optional_str(target.text);
    return call_positional(table.target_data, text, status, tags, plural, meta, comments, extensions);
}

PyResult<Ref> unit_tags_to_python(HostClasses& table, zarno::UnitTags tags) {
    TRY_ASSIGN(Ref source_tag_map, tag_map_to_python(table, std::move(tags.source_tag_map)));
    TRY_ASSIGN(Ref target_tag_map, tag_map_to_python(table, std::move(tags.target_tag_map)));
    TRY_ASSIGN(Ref source_parts, segment_parts_to_python(table, std::move(tags.source_parts)));
    TRY_ASSIGN(Ref target_parts, segment_parts_to_python(table, std::move(tags.target_parts)));
    return call_positional(table.tags, source_tag_map, target_tag_map, source_parts, target_parts);
}

// Host strs standing in for the shared texts of one unit, by place.
struct SharedRefs {
    std::vector<Ref> extensions;                   // by pair
    std::vector<Ref> contexts;                     // by comment
    std::vector<std::vector<Ref>> comment_values;  // by comment, then pair

    // The vectors may have gaps. An empty Ref and an index past the end mean the same: no shared
    // text stands there, and the caller makes the object from the record.
    static const Ref* at(const std::vector<Ref>& refs, std::size_t i) noexcept {
        return i < refs.size() && refs[i] ? &refs[i] : nullptr;
    }
};

void put(std::vector<Ref>& refs, std::size_t i, Ref object) {
    // Grows as needed and leaves gaps empty: storing at index 3 of an empty vector gives four
    // slots, of which 0 to 2 stay empty.
    if (refs.size() <= i) refs.resize(i + 1);
    refs[i] = std::move(object);
}

// Resolves the places up front, so the conversion afterwards needs only indexes. `index` is the
// pair's number for a unit extension and the comment's number for the other two fields; `item` is
// the pair within that comment. A place at comment 2, pair 1 lands in `comment_values[2][1]`.
SharedRefs shared_refs(const zarno::SharedTexts& shared, SharedStrs& strs) {
    SharedRefs refs;
    for (const zarno::SharedTextPlace& place : shared) {
        // A place without a text stays a gap, so the value in the record itself is used.
        if (!place.text) continue;
        switch (place.field) {
            case zarno::SharedTextPlace::Field::Extension: put(refs.extensions, place.index, strs.get(place.text)); break;
            case zarno::SharedTextPlace::Field::CommentContext:
                put(refs.contexts, place.index, strs.get(place.text));
                break;
            case zarno::SharedTextPlace::Field::CommentExtension:
                // The outer vector has to reach this comment before `put` can grow the inner one.
                if (refs.comment_values.size() <= place.index) refs.comment_values.resize(place.index + 1);
                put(refs.comment_values[place.index], place.item, strs.get(place.text));
                break;
        }
    }
    return refs;
}

// Indexes in `shared` count pairs of the list, not entries of the dict; the two differ once a key
// comes twice.
PyResult<Ref> extensions_dict_with(HostClasses& table, const zarno::ExtensionList& extensions,
                                   const std::vector<Ref>* shared) {
    if (shared == nullptr || shared->empty()) return extensions_to_dict(table, extensions);
    Ref dict = Ref::checked(PyDict_New());
    for (std::size_t i = 0; i < extensions.pairs.size(); ++i) {
        const auto& [key, value] = extensions.pairs[i];
        const Ref* stand_in = SharedRefs::at(*shared, i);
        Ref key_object = intern_string(table, key);
        Ref value_object = stand_in != nullptr ? *stand_in : extension_value(table, key, key_object, value);
        TRY(set_item(dict, key_object, value_object));
    }
    return dict;
}

// Declared ahead because `comments_to_python` calls it before its definition.
PyResult<Ref> comments_with(HostClasses& table, std::vector<zarno::UnitComment> comments, const SharedRefs* shared);

PyResult<Ref> origin_to_python(HostClasses& table, zarno::CommentOrigin origin) {
    TRY_ASSIGN(Ref extensions, extensions_to_dict(table, origin.extensions));
    Ref system = optional_str(origin.system);
    Ref project = optional_str(origin.project);
    Ref creator_id = optional_str(origin.creator_id);
    return call_positional(table.origin, system, project, creator_id, extensions);
}

}  // namespace


// Needs no class table: keys and values become new strs, without the interning and the
// `extension_value` step of `extensions_to_dict`.
PyResult<Ref> extension_map_to_dict(const zarno::ExtensionMap& extensions) {
    Ref dict = Ref::checked(PyDict_New());
    for (const auto& [key, value] : extensions) TRY(set_item(dict, new_str(key), new_str(value)));
    return dict;
}

// The key object is made first because `extension_value` is given both the key's text and its str.
// If a key comes twice in the list, the later value wins.
PyResult<Ref> extensions_to_dict(HostClasses& table, const zarno::ExtensionList& extensions) {
    Ref dict = Ref::checked(PyDict_New());
    for (const auto& [key, value] : extensions.pairs) {
        Ref key_object = intern_string(table, key);
        Ref value_object = extension_value(table, key, key_object, value);
        TRY(set_item(dict, key_object, value_object));
    }
    return dict;
}

PyResult<Ref> tag_map_to_python(HostClasses& table, std::vector<zarno::InlineTag> tags) {
    Ref dict = Ref::checked(PyDict_New());
    for (zarno::InlineTag& slot : tags) {
        // Moving the tag into the loop body frees its text at the end of each round, so the tags
        // do not all stay until the dict is complete.
        zarno::InlineTag tag = std::move(slot);
        // The kind travels by name: `tie_type` is called with the name's str, and what it returns
        // becomes the tag's type.
        TRY_ASSIGN(Ref type, call_positional(table.tie_type, new_str(zarno::tag_kind_name(tag.type))));
        TRY_ASSIGN(Ref attributes, extensions_to_dict(table, tag.attributes));
        Ref id = new_str(tag.id);
        Ref attribute_data = new_str(tag.attribute_data);
        Ref position = new_int(tag.position);
        Ref order = new_int(tag.order);
        Ref pair_id = optional_str(tag.pair_id);
        Ref original_name = optional_str(tag.original_name);
        Ref original_text = optional_str(tag.original_text);
        TRY_ASSIGN(Ref object, call_positional(table.tie_data, id, type, attributes, attribute_data, position, order,
                                               pair_id, original_name, original_text));
        // The key is not among the constructor's arguments and is kept in the dict alone, from
        // where `extract_inline_tag` takes it on the way back.
        TRY(set_item(dict, new_str(tag.key), object));
    }
    return dict;
}

// Counterpart of `extract_segment_parts`: a Text part is made with `text_part` and any other kind
// with `code_part`. Order and repeats are kept, and neighbouring texts are not merged.
PyResult<Ref> segment_parts_to_python(HostClasses& table, std::vector<zarno::SegmentPart> parts) {
    Ref list = Ref::checked(PyList_New(0));
    for (zarno::SegmentPart& slot : parts) {
        zarno::SegmentPart part = std::move(slot);
        const Ref& type = part.kind == zarno::SegmentPartKind::Text ? table.text_part : table.code_part;
        TRY_ASSIGN(Ref object, call_positional(type, new_str(part.value)));
        TRY(append(list, object));
    }
    return list;
}

// Extensions come first in the work and last among the arguments. They alone can end in an error
// result before the class is called.
PyResult<Ref> unit_meta_to_python(HostClasses& table, zarno::UnitMeta meta) {
    TRY_ASSIGN(Ref extensions, extensions_to_dict(table, meta.extensions));
    Ref usage_count = optional_int(meta.usage_count);
    Ref last_used = optional_str(meta.last_used);
    Ref first_used = optional_str(meta.first_used);
    Ref created = optional_str(meta.created);
    Ref updated = optional_str(meta.updated);
    Ref max_length = optional_int(meta.max_length);
    Ref min_length = optional_int(meta.min_length);
    return call_positional(table.meta, usage_count, last_used, first_used, created, updated, max_length, min_length,
                           extensions);
}

// Without a category the class is given None and `plural_category` is not called. The arguments go
// in as variant, count, category, extensions, which is not the order they are made in.
PyResult<Ref> unit_plural_to_python(HostClasses& table, zarno::UnitPlural plural) {
    Ref category = none();
    if (plural.category) {
        TRY_ASSIGN(category, call_positional(table.plural_category, new_str(zarno::plural_category_name(*plural.category))));
    }
    TRY_ASSIGN(Ref extensions, extensions_to_dict(table, plural.extensions));
    Ref variant = new_str(plural.variant);
    Ref count = optional_int(plural.count);
    return call_positional(table.plural, variant, count, category, extensions);
}

// The null pointer means no shared texts, so contexts and extension values are made from each
// comment's own text.
PyResult<Ref> comments_to_python(HostClasses& table, std::vector<zarno::UnitComment> comments) {
    return comments_with(table, std::move(comments), nullptr);
}

namespace {

PyResult<Ref> comments_with(HostClasses& table, std::vector<zarno::UnitComment> comments, const SharedRefs* shared) {
    Ref list = Ref::checked(PyList_New(0));
    for (std::size_t i = 0; i < comments.size(); ++i) {
        zarno::UnitComment comment = std::move(comments[i]);
        Ref origin = none();
        if (comment.origin) {
            TRY_ASSIGN(origin, origin_to_python(table, std::move(*comment.origin)));
        }
        // `comment_values` reaches only as far as the last comment with a shared value. Comments
        // past its end get null here and are converted in the plain way.
        const std::vector<Ref>* values =
            shared != nullptr && i < shared->comment_values.size() ? &shared->comment_values[i] : nullptr;
        TRY_ASSIGN(Ref extensions, extensions_dict_with(table, comment.extensions, values));
        const Ref* stand_in = shared != nullptr ? SharedRefs::at(shared->contexts, i) : nullptr;
        // A short note of a group or XLIFF 2 unit (not a shared text) comes
        // again in every unit under it: one str for the call.
        Ref context = stand_in != nullptr                                  ? *stand_in
                      : comment.context.size() < zarno::kShareThreshold ? table.strings.intern(comment.context)
                                                                          : new_str(comment.context);
        Ref timestamp = optional_str(comment.timestamp);
        Ref context_key = optional_str(comment.context_key);
        TRY_ASSIGN(Ref object, call_positional(table.comment, context, timestamp, origin, context_key, extensions));
        TRY(append(list, object));
    }
    return list;
}

}  // namespace

PyResult<Ref> unit_context_to_python(HostClasses& table, zarno::UnitContext context) {
    TRY_ASSIGN(Ref extensions, extensions_to_dict(table, context.extensions));
    Ref unit_id = optional_str(context.unit_id);
    Ref source = optional_str(context.source);
    Ref target = optional_str(context.target);
    return call_positional(table.adjacent_context, unit_id, source, target, extensions);
}

namespace {

// The str of the unit's identifier, when the caller has one: it stands for
// the source and the extension values with the same text.
struct IdentifierStr {
    // Both members are borrowed: the caller's Ref and the characters behind `text` must outlive
    // the conversion. A null `object` means there is no identifier, and `text` is then not looked
    // at.
    const Ref* object = nullptr;
    std::string_view text;
};

// Does the work behind the `unit_data_to_python` overloads, which differ in whether they bring
// shared texts, an identifier or both. Parts that are done with are moved out and freed on the
// way, but `unit.source` and `unit.extensions` must stay intact until the loop near the end, which
// compares the one with the values of the other.
PyResult<Ref> unit_data_with(HostClasses& table, zarno::UnitData unit, const SharedRefs* shared,
                             IdentifierStr identifier = {}) {
    Ref targets = Ref::checked(PyDict_New());
    for (zarno::TargetEntry& slot : unit.targets) {
        zarno::TargetEntry target = std::move(slot);
        // An equal locale later in the list replaces the value and keeps the
        // position of its first insertion.
        Ref locale = intern_string(table, target.locale);
        // The locale's str has to exist before this line, since `target` is moved from here.
        // Shared texts are not applied to targets; `shared` is not passed on.
        TRY_ASSIGN(Ref object, target_to_python(table, std::move(target)));
        TRY(set_item(targets, locale, object));
    }
    // Frees the emptied list of targets before the rest of the unit is built.
    unit.targets = {};
    Ref plural = none();
    if (unit.plural) {
        TRY_ASSIGN(plural, unit_plural_to_python(table, std::move(*unit.plural)));
        unit.plural.reset();
    }
    Ref tags = none();
    if (unit.tags) {
        TRY_ASSIGN(tags, unit_tags_to_python(table, std::move(*unit.tags)));
        unit.tags.reset();
    }
    TRY_ASSIGN(Ref comments, comments_with(table, std::move(unit.comments), shared));
    Ref previous_context = none();
    if (unit.previous_context) {
        TRY_ASSIGN(previous_context, unit_context_to_python(table, std::move(*unit.previous_context)));
    }
    Ref next_context = none();
    if (unit.next_context) {
        TRY_ASSIGN(next_context, unit_context_to_python(table, std::move(*unit.next_context)));
    }
    TRY_ASSIGN(Ref meta, unit_meta_to_python(table, std::move(unit.meta)));
    Ref status = Ref::borrow(table.status_member(unit.status));
    // With identifier "greeting" and source "greeting" the source is the identifier's own str; a
    // source that differs gets a new one.
    Ref source = identifier.object != nullptr && unit.source == identifier.text ? *identifier.object
                                                                                  : new_str(unit.source);
    // Readers often keep the source again in an extension (a PO unit's
    // "po_msgid"): one str serves both.
    Ref extensions = Ref::checked(PyDict_New());
    for (std::size_t i = 0; i < unit.extensions.pairs.size(); ++i) {
        const auto& [key, value] = unit.extensions.pairs[i];
        const Ref* stand_in = shared != nullptr ? SharedRefs::at(shared->extensions, i) : nullptr;
        Ref key_object = intern_string(table, key);
        Ref value_object;
        // Four ways to a value, tried in order: shared str, source, identifier, and last
        // `extension_value`. With source "Save" and identifier "btn.save", a value "Save" reuses
        // the source's str and "btn.save" the identifier's, while "menu" goes to
        // `extension_value`. The shared str comes first and is taken without a comparison.
        if (stand_in != nullptr) {
            value_object = *stand_in;
        } else if (value == unit.source) {
            value_object = source;
        } else if (identifier.object != nullptr && value == identifier.text) {
            value_object = *identifier.object;
        } else {
            value_object = extension_value(table, key, key_object, value);
        }
        TRY(set_item(extensions, key_object, value_object));
    }
    Ref target = optional_str(unit.target);
    // Eleven values go in by position. A field added to the host class has to be added at the same
    // place here.
    return call_positional(table.data, source, target, targets, plural, tags, meta, status, comments, previous_context,
                           next_context, extensions);
}

}  // namespace

PyResult<Ref> unit_data_to_python(HostClasses& table, zarno::UnitData unit) {
    return unit_data_with(table, std::move(unit), nullptr);
}

// `unit_id` and `unit_id_text` must spell the same text: a match is found by the text and answered
// with the object.
PyResult<Ref> unit_data_to_python(HostClasses& table, zarno::UnitData unit, const Ref& unit_id,
                                  std::string_view unit_id_text) {
    return unit_data_with(table, std::move(unit), nullptr, IdentifierStr{&unit_id, unit_id_text});
}

// One class table serves the whole list, so strs interned for one unit are at hand for the next.
// The result holds (id, data) pairs in input order, and the first unit that fails ends the call
// without a list.
PyResult<Ref> keyed_units_to_python(std::vector<zarno::KeyedUnit> units) {
    TRY_ASSIGN(HostClasses table, import_host_classes());
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(units.size())));
    for (std::size_t i = 0; i < units.size(); ++i) {
        zarno::KeyedUnit unit = std::move(units[i]);  // released once its Data exists
        Ref id = new_str(unit.unit_id);
        // Only `unit.unit` is moved; `unit.unit_id` stays intact and backs the view passed last.
        TRY_ASSIGN(Ref data, unit_data_to_python(table, std::move(unit.unit), id, unit.unit_id));
        Ref pair = Ref::checked(PyTuple_Pack(2, id.get(), data.get()));
        // Takes over the pair's reference without a bounds check; the list was made with one slot
        // per unit, so `i` fits.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
    }
    return list;
}

PyResult<Ref> unit_data_to_python(HostClasses& table, zarno::UnitData unit, const zarno::SharedTexts& shared,
                                  SharedStrs& strs) {
    if (shared.empty()) return unit_data_with(table, std::move(unit), nullptr);
    // `refs` lives in this frame and is passed by address, which holds because the conversion is
    // finished before the function returns.
    const SharedRefs refs = shared_refs(shared, strs);
    return unit_data_with(table, std::move(unit), &refs);
}

// Joins both savings. For an extension value the shared str goes before the identifier, while the
// unit's source is matched against the identifier alone.
PyResult<Ref> unit_data_to_python(HostClasses& table, zarno::UnitData unit, const zarno::SharedTexts& shared,
                                  SharedStrs& strs, const Ref& unit_id, std::string_view unit_id_text) {
    const IdentifierStr identifier{&unit_id, unit_id_text};
    if (shared.empty()) return unit_data_with(table, std::move(unit), nullptr, identifier);
    const SharedRefs refs = shared_refs(shared, strs);
    return unit_data_with(table, std::move(unit), &refs, identifier);
}

// Entries are found by the text's pointer, not by its content, so equal texts at two addresses get
// a str each. A new entry is recognised by its missing object, and later calls return the same
// str.
Ref SharedStrs::get(const zarno::SharedText& text) {
    Entry& entry = entries_[text.get()];
    if (!entry.object) {
        // Kept along with the str: as long as the entry holds the text, its address cannot pass to
        // another text and lead to the wrong str.
        entry.text = text;
        entry.object = new_str(*text);
    }
    entry.used = true;
    return entry.object;
}

// Drops the strs that were not asked for since the previous sweep and unmarks the others. A str
// used before the first sweep survives it; if `get` does not return it again by the second, that
// one removes it. Refs already handed out keep their objects alive.
void SharedStrs::sweep() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.used) {
            // `erase` returns the entry after the removed one, so the loop steps forward itself
            // only in the other branch.
            it = entries_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

// `data` arrives finished and is placed as the third argument. The target locales and languages
// become tuples, while a missing target locale, source language or target language becomes None.
PyResult<Ref> document_to_python(HostClasses& table, zarno::DocumentHeader header, Ref data) {
    Ref target_locales = str_tuple(header.target_locales);
    Ref target_languages = str_tuple(header.target_languages);
    TRY_ASSIGN(Ref extensions, extensions_to_dict(table, header.extensions));
    Ref source_locale = new_str(header.source_locale);
    Ref target_locale = optional_str(header.target_locale);
    Ref format_version = new_str(header.format_version);
    Ref export_origin = new_str(header.export_origin);
    Ref export_timestamp = new_str(header.export_timestamp);
    Ref source_language = optional_str(header.source_language);
    Ref target_language = optional_str(header.target_language);
    return call_positional(table.base_structure, source_locale, target_locale, data, target_locales, format_version,
                           export_origin, export_timestamp, source_language, target_language, target_languages,
                           extensions);
}

}  // namespace tarvex
