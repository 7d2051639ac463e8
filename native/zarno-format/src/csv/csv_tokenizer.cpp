#include "csv/csv_tokenizer.hpp"

#include <array>
#include <cstring>

namespace zarno::csv {
namespace {

constexpr char kDelimiter = ',';
constexpr char kQuote = '"';

constexpr bool is_line_end(unsigned char byte) noexcept { return byte == '\r' || byte == '\n'; }

// Bytes that end a run of plain bytes in an unquoted field.
constexpr std::array<bool, 256> kUnquotedStop = [] {
    std::array<bool, 256> table{};
    table[static_cast<unsigned char>(kDelimiter)] = true;
    table['\r'] = true;
    table['\n'] = true;
    return table;
}();

void end_field(CsvRecord& record) { record.ends.push_back(static_cast<std::uint32_t>(record.content.size())); }

}  // namespace

TokenizerStep CsvTokenizer::finish(CsvRecord& record) {
    switch (state_) {
        case TokenizerState::StartRecord: return {0, StepOutcome::End};
        case TokenizerState::RecordEndCr: break;
        case TokenizerState::StartField:
        case TokenizerState::InField:
        case TokenizerState::InQuotedField:
        case TokenizerState::QuoteInQuotedField: end_field(record); break;
    }
    state_ = TokenizerState::StartRecord;
    return {0, StepOutcome::Record};
}

TokenizerStep CsvTokenizer::step(std::string_view input, CsvRecord& record) {
    if (input.empty()) return finish(record);
    const char* const begin = input.data();
    const char* const end = begin + input.size();
    const char* p = begin;
    const std::size_t bytes_before = record.content.size();
    const std::size_t fields_before = record.ends.size();
    auto consumed = [&] { return static_cast<std::size_t>(p - begin); };
    // Field bytes this step may still produce (at least 1 inside the loop).
    auto room = [&] { return kStepBytes - (record.content.size() - bytes_before); };

    while (p < end) {
        const auto byte = static_cast<unsigned char>(*p);
        switch (state_) {
            case TokenizerState::StartRecord:
                if (is_line_end(byte)) {
                    // Blank lines, however many.
                    while (p < end && is_line_end(static_cast<unsigned char>(*p))) ++p;
                    break;
                }
                state_ = TokenizerState::StartField;
                [[fallthrough]];
            case TokenizerState::StartField:
                if (byte == kQuote) {
                    ++p;
                    state_ = TokenizerState::InQuotedField;
                    break;
                }
                if (byte == kDelimiter) {
                    ++p;
                    end_field(record);
                    break;
                }
                if (is_line_end(byte)) {
                    ++p;
                    end_field(record);
                    if (byte == '\n') {
                        state_ = TokenizerState::StartRecord;
                        return {consumed(), StepOutcome::Record};
                    }
                    state_ = TokenizerState::RecordEndCr;
                    break;
                }
                state_ = TokenizerState::InField;
                [[fallthrough]];
            case TokenizerState::InField: {
                const std::size_t left = static_cast<std::size_t>(end - p);
                const char* const limit = p + (left < room() ? left : room());
                const char* run = p;
                while (p < limit && !kUnquotedStop[static_cast<unsigned char>(*p)]) ++p;
                record.content.append(run, static_cast<std::size_t>(p - run));
                if (p == limit) break;
                const auto stop = static_cast<unsigned char>(*p++);
                end_field(record);
                if (stop == kDelimiter) {
                    state_ = TokenizerState::StartField;
                } else if (stop == '\n') {
                    state_ = TokenizerState::StartRecord;
                    return {consumed(), StepOutcome::Record};
                } else {
                    state_ = TokenizerState::RecordEndCr;
                }
                break;
            }
            case TokenizerState::InQuotedField: {
                const std::size_t left = static_cast<std::size_t>(end - p);
                const std::size_t span = left < room() ? left : room();
                const void* quote = std::memchr(p, kQuote, span);
                const char* stop = quote != nullptr ? static_cast<const char*>(quote) : p + span;
                record.content.append(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (quote != nullptr) {
                    ++p;
                    state_ = TokenizerState::QuoteInQuotedField;
                }
                break;
            }
            case TokenizerState::QuoteInQuotedField:
                if (byte == kQuote) {
                    ++p;
                    record.content.push_back(kQuote);
                    state_ = TokenizerState::InQuotedField;
                } else if (byte == kDelimiter) {
                    ++p;
                    end_field(record);
                    state_ = TokenizerState::StartField;
                } else if (is_line_end(byte)) {
                    ++p;
                    end_field(record);
                    if (byte == '\n') {
                        state_ = TokenizerState::StartRecord;
                        return {consumed(), StepOutcome::Record};
                    }
                    state_ = TokenizerState::RecordEndCr;
                } else {
                    // Text after the closing quote joins the field.
                    state_ = TokenizerState::InField;
                }
                break;
            case TokenizerState::RecordEndCr:
                if (byte == '\n') ++p;
                state_ = TokenizerState::StartRecord;
                return {consumed(), StepOutcome::Record};
        }
        if (record.content.size() - bytes_before >= kStepBytes || record.ends.size() - fields_before >= kStepFields) {
            return {consumed(), StepOutcome::StepFull};
        }
    }
    return {consumed(), StepOutcome::NeedInput};
}

}  // namespace zarno::csv
