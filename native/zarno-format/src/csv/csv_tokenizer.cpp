#include "csv/csv_tokenizer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
std::uint64_t unquoted_stop_marks(std::uint64_t word) noexcept {
    return zero_byte_marks(word ^ (kEveryByte * static_cast<unsigned char>(kDelimiter))) |
           zero_byte_marks(word ^ (kEveryByte * '\r')) | zero_byte_marks(word ^ (kEveryByte * '\n'));
}

// Copies the run of bytes at the start of [p, limit) that are not stop
// bytes to `out` and returns its length. The copy goes a block at a time,
// so bytes after the run may be copied too (never more than limit - p in
// all); the caller's later bytes overwrite them.
template <bool Quoted>
std::size_t copy_run(const char* p, const char* limit, char* out) noexcept {
    const char* const begin = p;
#if defined(__SSE2__)
    while (limit - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (p - begin)), bytes);
        __m128i stops;
        if constexpr (Quoted) {
            stops = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kQuote));
        } else {
            stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kDelimiter)),
                                 _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        }
        if (const auto marks = static_cast<unsigned>(_mm_movemask_epi8(stops)); marks != 0)
            return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(std::countr_zero(marks));
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (limit - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            std::memcpy(out + (p - begin), &word, sizeof word);
            const std::uint64_t marks =
                Quoted ? zero_byte_marks(word ^ (kEveryByte * static_cast<unsigned char>(kQuote)))
                       : unquoted_stop_marks(word);
            if (marks != 0)
                return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(std::countr_zero(marks) / 8);
            p += 8;
        }
    }
    while (p < limit) {
        const char c = *p;
        if (Quoted ? c == kQuote : kUnquotedStop[static_cast<unsigned char>(c)]) break;
        out[p - begin] = c;
        ++p;
    }
    return static_cast<std::size_t>(p - begin);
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
    // The field ends grow by doubling: reserving just one step's share each
    // time would copy every end of a long record again at each step.
    if (const std::size_t needed = record.ends.size() + kStepFields + 1; needed > record.ends.capacity()) {
        record.ends.reserve(std::max(needed, 2 * record.ends.capacity()));
    }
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
    auto end_field_at = [&](unsigned char stop) __attribute__((always_inline)) {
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
                const std::size_t run = copy_run<false>(p, limit, content + size);
                size += run;
                p += run;
                if (p == limit) break;
                if (end_field_at(static_cast<unsigned char>(*p))) return {consumed(), StepOutcome::Record};
                break;
            }
            case TokenizerState::InQuotedField: {
                const std::size_t left = static_cast<std::size_t>(end - p);
                const char* const limit = p + (left < room() ? left : room());
                const std::size_t run = copy_run<true>(p, limit, content + size);
                size += run;
                p += run;
                if (p != limit) {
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
