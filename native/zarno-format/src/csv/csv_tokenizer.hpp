#pragma once
// The CSV tokenizer: comma-delimited fields, double-quote quoting with a
// doubled quote standing for one, no escape or comment character. A record
// ends at CR, LF or CR LF; line ends where a record would start are skipped,
// so blank lines give no record. Malformed quoting is read leniently, the way
// the common CSV readers do: text after a closing quote joins the field, a
// quote inside an unquoted field is kept, and a quoted field still open when
// the input ends ends there.
//
// It is fed the input in pieces and appends to the caller's record, so a
// record may span any number of reads. Each step produces at most
// kStepBytes field bytes and kStepFields field ends before handing control
// back, so the caller can check a growing record's size often.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "csv/csv_record.hpp"

namespace zarno::csv {

enum class TokenizerState : std::uint8_t {
    StartRecord,         // between records: line ends are skipped here
    StartField,          // right after a delimiter, or at a record's first byte
    InField,             // inside an unquoted field
    InQuotedField,       // inside quotes: delimiters and line ends are content
    QuoteInQuotedField,  // a quote inside quotes: closes them, or starts a doubled quote
    RecordEndCr,         // the record ended at a CR; a LF right after is part of its line end
};

enum class StepOutcome : std::uint8_t {
    NeedInput,  // the input is used up and the record goes on
    StepFull,   // this step produced its share of bytes or field ends
    Record,     // the record is complete
    End,        // the input ended with no record pending
};

struct TokenizerStep {
    std::size_t consumed = 0;  // input bytes used by this step
    StepOutcome outcome = StepOutcome::NeedInput;
};

class CsvTokenizer {
public:
    static constexpr std::size_t kStepBytes = 8192;
    static constexpr std::size_t kStepFields = 256;

    // Reads from `input`, appending field bytes and field ends to `record`.
    // An empty input means the end of the input: a pending record completes,
    // otherwise the outcome is End. A record's line end is consumed with it,
    // both bytes of a CR LF.
    TokenizerStep step(std::string_view input, CsvRecord& record);

    TokenizerState state() const noexcept { return state_; }

private:
    TokenizerStep finish(CsvRecord& record);
    // The walk itself, over areas with room for what one step produces.
    TokenizerStep advance(std::string_view input, char* content, std::size_t& size,
                          std::vector<std::uint32_t>& ends) noexcept;

    TokenizerState state_ = TokenizerState::StartRecord;
};

}  // namespace zarno::csv
