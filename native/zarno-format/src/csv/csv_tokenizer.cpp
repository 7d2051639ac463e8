#include "csv/csv_tokenizer.hpp"

#include <array>
#include <bit>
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

// Delimiters and line ends among eight bytes, found a word at a time: a byte
// equal to c becomes zero under XOR, and (v - 0x01..) & ~v & 0x80.. marks
// zero bytes. A mark can be wrong only above a true one, so the lowest mark
// is exact.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t zero_byte_marks(std::uint64_t v) noexcept { return (v - kEveryByte) & ~v & kHighBits; }
std::uint64_t unquoted_stop_marks(const char* bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return zero_byte_marks(word ^ (kEveryByte * static_cast<unsigned char>(kDelimiter))) |
           zero_byte_marks(word ^ (kEveryByte * '\r')) | zero_byte_marks(word ^ (kEveryByte * '\n'));
}

// The length of the run of plain bytes at the start of [p, limit).
std::size_t unquoted_run(const char* p, const char* limit) noexcept {
    const char* q = p;
    if constexpr (std::endian::native == std::endian::little) {
        while (limit - q >= 8) {
            if (const std::uint64_t marks = unquoted_stop_marks(q); marks != 0) {
                return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(std::countr_zero(marks) / 8);
            }
            q += 8;
        }
    }
    while (q < limit && !kUnquotedStop[static_cast<unsigned char>(*q)]) ++q;
    return static_cast<std::size_t>(q - p);
}

}  // namespace

TokenizerStep CsvTokenizer::finish(CsvRecord& record) {
    switch (state_) {
        case TokenizerState::StartRecord: return {0, StepOutcome::End};
        case TokenizerState::RecordEndCr: break;
        case TokenizerState::StartField:
        case TokenizerState::InField:
        case TokenizerState::InQuotedField:
        case TokenizerState::QuoteInQuotedField:
            record.ends.push_back(static_cast<std::uint32_t>(record.content.size()));
            break;
    }
    state_ = TokenizerState::StartRecord;
    return {0, StepOutcome::Record};
}

TokenizerStep CsvTokenizer::step(std::string_view input, CsvRecord& record) {
    if (input.empty()) return finish(record);
    // Every field byte comes from an input byte, and a step ends within one
    // byte of its share of field ends, so both areas are sized up front and
    // the walk writes into them directly.
    const std::size_t most_bytes = input.size() < kStepBytes ? input.size() : kStepBytes;
    record.ends.reserve(record.ends.size() + kStepFields + 1);
    TokenizerStep result;
    const std::size_t before = record.content.size();
    record.content.resize_and_overwrite(before + most_bytes, [&](char* content, std::size_t) noexcept {
        std::size_t size = before;
        result = advance(input, content, size, record.ends);
        return size;
    });
    return result;
}

TokenizerStep CsvTokenizer::advance(std::string_view input, char* content, std::size_t& size,
                                    std::vector<std::uint32_t>& ends) noexcept {
    const char* const begin = input.data();
    const char* const end = begin + input.size();
    const char* p = begin;
    const std::size_t bytes_before = size;
    const std::size_t fields_before = ends.size();
    auto consumed = [&] { return static_cast<std::size_t>(p - begin); };
    // Field bytes this step may still produce (at least 1 inside the loop).
    auto room = [&] { return kStepBytes - (size - bytes_before); };
    // Consumes the byte that ends a field, a delimiter or a line end; true
    // when it completes the record. A CR completes it only once the next
    // byte shows whether a LF belongs to its line end.
    auto end_field_at = [&](unsigned char stop) {
        ++p;
        ends.push_back(static_cast<std::uint32_t>(size));
        if (stop == kDelimiter) {
            state_ = TokenizerState::StartField;
            return false;
        }
        if (stop == '\n') {
            state_ = TokenizerState::StartRecord;
            return true;
        }
        state_ = TokenizerState::RecordEndCr;
        return false;
    };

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
                if (byte == kDelimiter || is_line_end(byte)) {
                    if (end_field_at(byte)) return {consumed(), StepOutcome::Record};
                    break;
                }
                state_ = TokenizerState::InField;
                [[fallthrough]];
            case TokenizerState::InField: {
                const std::size_t left = static_cast<std::size_t>(end - p);
                const char* const limit = p + (left < room() ? left : room());
                const std::size_t run = unquoted_run(p, limit);
                std::memcpy(content + size, p, run);
                size += run;
                p += run;
                if (p == limit) break;
                if (end_field_at(static_cast<unsigned char>(*p))) return {consumed(), StepOutcome::Record};
                break;
            }
            case TokenizerState::InQuotedField: {
                const std::size_t left = static_cast<std::size_t>(end - p);
                const std::size_t span = left < room() ? left : room();
                const void* quote = std::memchr(p, kQuote, span);
                const char* stop = quote != nullptr ? static_cast<const char*>(quote) : p + span;
                std::memcpy(content + size, p, static_cast<std::size_t>(stop - p));
                size += static_cast<std::size_t>(stop - p);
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
                    content[size++] = kQuote;
                    state_ = TokenizerState::InQuotedField;
                } else if (byte == kDelimiter || is_line_end(byte)) {
                    if (end_field_at(byte)) return {consumed(), StepOutcome::Record};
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
        if (size - bytes_before >= kStepBytes || ends.size() - fields_before >= kStepFields) {
            return {consumed(), StepOutcome::StepFull};
        }
    }
    return {consumed(), StepOutcome::NeedInput};
}

}  // namespace zarno::csv
