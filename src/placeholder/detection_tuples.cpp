#include "placeholder/detection_tuples.hpp"

#include <bit>
#include <charconv>
#include <climits>
#include <cstring>

#include "lib/internal_fault.hpp"

namespace tarvex {
namespace {

namespace ph = zarno::placeholder;

PyObject* checked(PyObject* object) {
    // Ref::checked reports the pending error and throws the internal fault.
    if (object == nullptr) (void)Ref::checked(object);
    return object;
}

bool is_ascii(std::string_view text) {
    unsigned char seen = 0;
    for (char c : text) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

PyObject* new_str_object(std::string_view text) {
    // Names, keys and placeholders are mostly ASCII: such a str is its bytes
    // as they are, without the decoder's round.
    if (is_ascii(text)) {
        PyObject* object = checked(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
        std::memcpy(PyUnicode_1BYTE_DATA(object), text.data(), text.size());
        return object;
    }
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyObject* new_offset(std::uint64_t offset) {
    // The signed conversion has the interpreter's fast path for ints of
    // one digit; offsets into a text in memory always fit it.
    if (offset <= static_cast<std::uint64_t>(LONG_MAX)) return checked(PyLong_FromLong(static_cast<long>(offset)));
    return checked(PyLong_FromUnsignedLongLong(offset));
}

PyObject* new_reference(PyObject* object) {
    Py_INCREF(object);
    return object;
}

std::uint64_t load_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint32_t load_half(const char* bytes) {
    std::uint32_t half;
    std::memcpy(&half, bytes, sizeof half);
    return half;
}

// The 64-bit halves of the full product, folded: the mixing step.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

DetectionTuples::DetectionTuples(std::string_view text, std::size_t span_count) : text_(text) {
    // Each span brings at most two texts; a table twice that size keeps
    // most of them apart.
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(2 * 2 * span_count, 1));
    if (wanted <= inline_text_slots) {
        slots_ = inline_slots_.data();
        slot_mask_ = inline_text_slots - 1;
    } else {
        heap_slots_.resize(std::min(wanted, max_text_slots));
        slots_ = heap_slots_.data();
        slot_mask_ = heap_slots_.size() - 1;
    }
    if (span_count > 0) keys_ = zarno::hash::take_table_hash_keys();
}

PyObject* DetectionTuples::name(std::size_t slot, std::string_view text) {
    PyObject*& object = names_[slot];
    if (object == nullptr) return object = new_str_object(text);
    return new_reference(object);
}

PyObject* DetectionTuples::generated_key(std::uint64_t number) {
    char digits[21];
    digits[0] = '@';
    const auto written = std::to_chars(digits + 1, digits + sizeof digits, number);
    const std::string_view key(digits, static_cast<std::size_t>(written.ptr - digits));
    if (number >= shared_generated_keys) return new_str_object(key);
    PyObject*& object = generated_keys_[number];
    if (object == nullptr) return object = new_str_object(key);
    return new_reference(object);
}

DetectionTuples::Probe DetectionTuples::probe(std::string_view text) const {
    // Two words that hold every byte of a text up to 16 bytes (overlapping
    // where it is shorter), so that for those comparing the words compares
    // the texts; longer texts fold their leading blocks in first.
    const char* bytes = text.data();
    const std::size_t size = text.size();
    Probe probe{0, 0, keys_.k0};
    if (size > 16) {
        for (std::size_t at = 0; at + 16 < size; at += 16)
            probe.hash = fold_multiply(load_word(bytes + at) ^ keys_.k1, load_word(bytes + at + 8) ^ probe.hash);
        probe.first = load_word(bytes + size - 16);
        probe.last = load_word(bytes + size - 8);
    } else if (size > 8) {
        probe.first = load_word(bytes);
        probe.last = load_word(bytes + size - 8);
    } else if (size >= 4) {
        probe.first = load_half(bytes);
        probe.last = load_half(bytes + size - 4);
    } else if (size > 0) {
        probe.first = static_cast<unsigned char>(bytes[0]);
        probe.last = (static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size / 2])) << 8) |
                     static_cast<unsigned char>(bytes[size - 1]);
    }
    probe.hash = fold_multiply(probe.first ^ keys_.k1, probe.last ^ probe.hash ^ size);
    return probe;
}

PyObject* DetectionTuples::shared_text(std::string_view text) {
    if (text.size() > max_shared_bytes) return new_str_object(text);
    const Probe found = probe(text);
    Slot& slot = slots_[static_cast<std::size_t>(found.hash) & slot_mask_];
    if (slot.object != nullptr && slot.size == text.size() && slot.first == found.first && slot.last == found.last &&
        (text.size() <= 16 || std::memcmp(slot.data, text.data(), text.size()) == 0))
        return new_reference(slot.object);
    slot = Slot{text.data(), text.size(), found.first, found.last, new_str_object(text)};
    return slot.object;
}

Ref DetectionTuples::occurrence_to_tuple(const ph::PlaceholderSpan& span) {
    Ref tuple = Ref::checked(PyTuple_New(9));
    PyObject* items = tuple.get();
    // Each item goes into the tuple as soon as it exists, so a failure part
    // way leaves nothing behind but the tuple, which releases what it holds.
    PyTuple_SET_ITEM(items, 0, name(static_cast<std::size_t>(span.syntax), ph::syntax_name(span.syntax)));
    PyTuple_SET_ITEM(items, 1,
                     name(ph::syntax_count + static_cast<std::size_t>(span.role), ph::role_name(span.role)));
    PyTuple_SET_ITEM(items, 2,
                     name(ph::syntax_count + ph::role_count + static_cast<std::size_t>(span.value_type),
                          ph::value_type_name(span.value_type)));
    PyTuple_SET_ITEM(items, 3,
                     span.has_key ? shared_text(text_.substr(span.key_start, span.key_end - span.key_start))
                                  : generated_key(span.generated_key));
    PyTuple_SET_ITEM(items, 4, new_offset(span.start));
    PyTuple_SET_ITEM(items, 5, new_offset(span.end));
    PyTuple_SET_ITEM(items, 6, span.has_key ? new_offset(span.key_start) : new_reference(Py_None));
    PyTuple_SET_ITEM(items, 7, span.has_key ? new_offset(span.key_end) : new_reference(Py_None));
    PyTuple_SET_ITEM(items, 8, shared_text(text_.substr(span.start, span.end - span.start)));
    // Only strs, ints and None inside: the tuple can never be part of a
    // cycle, so the collector need not trace it (it would untrack it itself
    // at its next pass, after tracing it once).
    PyObject_GC_UnTrack(items);
    return tuple;
}

Ref DetectionTuples::to_list(const std::vector<ph::PlaceholderSpan>& spans) {
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(spans.size())));
    Py_ssize_t index = 0;
    for (const ph::PlaceholderSpan& span : spans)
        PyList_SET_ITEM(list.get(), index++, occurrence_to_tuple(span).release());
    return list;
}

}  // namespace tarvex
