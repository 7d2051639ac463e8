#pragma once
// The result of detect_placeholders, built straight from the spans of one
// call: a list with one nine-item tuple per placeholder. Names, generated
// keys and short keys and placeholder texts recur across a text ("%s",
// "{name}"), so each distinct one becomes one str that the call's tuples
// share.

#include <Python.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hash/sip_hash.hpp"
#include "lib/py_ref.hpp"
#include "placeholder/find_placeholders.hpp"
#include "placeholder/placeholder_syntax.hpp"

namespace tarvex {

class DetectionTuples {
public:
    // `text` is the detected text; `span_count` sizes the sharing table.
    DetectionTuples(std::string_view text, std::size_t span_count);
    DetectionTuples(const DetectionTuples&) = delete;
    DetectionTuples& operator=(const DetectionTuples&) = delete;

    // A new list of the spans' tuples, in span order. Lock held; a failure
    // to create an object is an internal fault (thrown). Once per builder.
    Ref to_list(const std::vector<zarno::placeholder::PlaceholderSpan>& spans);

private:
    // One shared str of a key or placeholder text.
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        std::uint64_t first = 0;  // the probe's words
        std::uint64_t last = 0;
        PyObject* object = nullptr;
    };

    // Where a text goes in the table, and the words that tell it apart.
    struct Probe {
        std::uint64_t first;
        std::uint64_t last;
        std::uint64_t hash;
    };

    static constexpr std::size_t name_slots =
        zarno::placeholder::syntax_count + zarno::placeholder::role_count + zarno::placeholder::value_type_count;
    static constexpr std::size_t inline_text_slots = 16;
    static constexpr std::size_t max_text_slots = 4096;
    static constexpr std::size_t max_shared_bytes = 64;
    static constexpr std::size_t shared_generated_keys = 16;

    // (syntax, role, value_type, key, start, end, key_start, key_end, text)
    Ref occurrence_to_tuple(const zarno::placeholder::PlaceholderSpan& span);
    // New references.
    PyObject* name(std::size_t slot, std::string_view text);
    PyObject* generated_key(std::uint64_t number);
    PyObject* shared_text(std::string_view text);
    Probe probe(std::string_view text) const;

    // The shared strs are borrowed: the list being built holds every tuple
    // that holds them, for as long as this builder is used.
    std::string_view text_;
    std::array<PyObject*, name_slots> names_{};  // syntaxes, then roles, then value types
    std::array<PyObject*, shared_generated_keys> generated_keys_{};  // "@n" by n
    // Direct-mapped: a text that hashes to a taken slot replaces its str, so
    // crafted collisions cost sharing, never time.
    std::array<Slot, inline_text_slots> inline_slots_{};
    std::vector<Slot> heap_slots_;
    Slot* slots_ = nullptr;
    std::size_t slot_mask_ = 0;
    zarno::hash::SipKeys keys_{};
};

}  // namespace tarvex
