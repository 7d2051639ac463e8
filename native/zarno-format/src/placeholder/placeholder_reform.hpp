#pragma once
// Reform of a translation-memory target: a stored translation (candidate
// target of a candidate source) adapted to a new source (the query) whose
// signature equals the candidate source's. The target keeps its wording and
// placeholder order; only keys written inside its placeholders change to the
// query's keys of the same slot.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "placeholder/detect_placeholders.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"

namespace zarno::placeholder {

struct ReformResult {
    std::string text;       // the reformed target
    std::string signature;  // the query source's (equal to the candidate source's)
    bool rewritten = false;  // some target placeholder got the query's key

    friend bool operator==(const ReformResult&, const ReformResult&) = default;
};

// Adds the piece's length to the running total (saturating); a total past
// `limit` fails with ReformOutputTooLarge (the new total, limit). Otherwise a
// non-empty piece is kept: it views one of the input texts.
std::expected<void, PlaceholderError> append_reform_piece(std::vector<std::string_view>& pieces,
                                                          std::uint64_t& total, std::string_view piece,
                                                          std::uint64_t limit);

// Detects the three texts (candidate source, query source, candidate target,
// in that order) under the same options, checks the two source signatures,
// maps every target placeholder to the candidate source by (family, key),
// checks its role and value type, and rewrites written keys. The output is
// limited to max_input_bytes. Errors: detection's, IncompatibleSignature,
// UnmappedTargetPlaceholder, IncompatibleTargetPlaceholder,
// ReformOutputTooLarge; the first offending target placeholder is reported.
std::expected<ReformResult, PlaceholderError> reform_candidate_target(std::string_view candidate_source,
                                                                      std::string_view candidate_target,
                                                                      std::string_view query_source,
                                                                      const PlaceholderOptions& options);

// The native side of the Python function reform_placeholders: options from
// the converted arguments (names, then limits), then reform_candidate_target.
// Touches no host object.
std::expected<ReformResult, DetectError> reform_placeholders(
    std::string_view candidate_source, std::string_view candidate_target, std::string_view query_source,
    const PlaceholderArguments& arguments);

}  // namespace zarno::placeholder
