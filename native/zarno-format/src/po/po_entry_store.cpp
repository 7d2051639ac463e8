#include "po/po_entry_store.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "io/file.hpp"
#include "model/unit_model.hpp"

namespace zarno::po {
namespace {

// ---- records ---------------------------------------------------------------------
// An entry on disk: a byte of marks, its line numbers, its texts, each after
// its length (seven bits a byte, the high bit set on all but the last), its
// forms and lists, each after its count. An item of a list is a text after
// its length times two, or a text held by reference, named by its number in
// the store's shared texts times two plus one.

constexpr unsigned char kHasMsgctxt = 1;
constexpr unsigned char kObsolete = 2;

void put_number(std::string& record, std::uint64_t number) {
    while (number >= 0x80) {
        record += static_cast<char>(0x80 | (number & 0x7F));
        number >>= 7;
    }
    record += static_cast<char>(number);
}

void put_text(std::string& record, std::string_view text) {
    put_number(record, text.size());
    record.append(text);
}

// The numbers of the texts held by reference, shared with the store.
struct SharedNumbers {
    std::vector<SharedText>& texts;
    std::unordered_map<const std::string*, std::uint64_t>& numbers;

    std::uint64_t number_of(const SharedText& text) {
        const auto [found, added] = numbers.try_emplace(text.get(), texts.size());
        if (added) texts.push_back(text);
        return found->second;
    }
};

void put_texts(std::string& record, const PoTextList& list, SharedNumbers& shared) {
    put_number(record, list.size());
    list.visit([&](std::string_view text, const SharedText* held) {
        if (held != nullptr) {
            put_number(record, shared.number_of(*held) << 1 | 1);
            return;
        }
        put_number(record, text.size() << 1);
        record.append(text);
    });
}

void encode_entry(std::string& record, const PoEntry& entry, SharedNumbers& shared) {
    record.clear();
    record += static_cast<char>((entry.msgctxt ? kHasMsgctxt : 0) | (entry.is_obsolete ? kObsolete : 0));
    put_number(record, entry.msgid_line);
    put_number(record, entry.first_line);
    if (entry.msgctxt) put_text(record, *entry.msgctxt);
    put_text(record, entry.msgid);
    put_text(record, entry.msgid_plural);
    put_text(record, entry.msgstr);
    put_number(record, entry.msgstr_forms.size());
    for (const auto& [index, text] : entry.msgstr_forms) {
        put_number(record, index);
        put_text(record, text);
    }
    put_texts(record, entry.translator_comments, shared);
    put_texts(record, entry.extracted_comments, shared);
    put_texts(record, entry.flag_list, shared);
    put_texts(record, entry.previous_lines, shared);
    put_number(record, entry.reference_list.size());
    for (const PoReferenceView reference : entry.reference_list) {
        put_text(record, reference.ref_path);
        put_text(record, reference.ref_line);
    }
}

// Reads a record back; false where it ends early or runs on.
class RecordReader {
public:
    explicit RecordReader(std::string_view record) noexcept : rest_(record) {}

    bool number(std::uint64_t& value) noexcept {
        value = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (rest_.empty()) return false;
            const auto byte = static_cast<unsigned char>(rest_.front());
            rest_.remove_prefix(1);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) return true;
        }
        return false;
    }
    bool text(std::string_view& value) noexcept {
        std::uint64_t length = 0;
        if (!number(length) || length > rest_.size()) return false;
        value = rest_.substr(0, static_cast<std::size_t>(length));
        rest_.remove_prefix(static_cast<std::size_t>(length));
        return true;
    }
    bool text(std::string& value) {
        std::string_view view;
        if (!text(view)) return false;
        value.assign(view);
        return true;
    }
    bool texts(PoTextList& list, const std::vector<SharedText>& shared) {
        std::uint64_t count = 0;
        if (!number(count)) return false;
        for (; count != 0; --count) {
            std::uint64_t head = 0;
            if (!number(head)) return false;
            if ((head & 1) != 0) {
                if ((head >> 1) >= shared.size()) return false;
                list.push_back(shared[static_cast<std::size_t>(head >> 1)]);
                continue;
            }
            if ((head >> 1) > rest_.size()) return false;
            list.push_back(rest_.substr(0, static_cast<std::size_t>(head >> 1)));
            rest_.remove_prefix(static_cast<std::size_t>(head >> 1));
        }
        return true;
    }
    bool done() const noexcept { return rest_.empty(); }
    std::string_view rest_;
};

bool decode_entry(std::string_view record, PoEntry& entry, const std::vector<SharedText>& shared) {
    entry = PoEntry();
    RecordReader reader(record);
    if (record.empty()) return false;
    const auto mark = static_cast<unsigned char>(record.front());
    reader.rest_.remove_prefix(1);
    if (!reader.number(entry.msgid_line) || !reader.number(entry.first_line)) return false;
    entry.is_obsolete = (mark & kObsolete) != 0;
    if ((mark & kHasMsgctxt) != 0 && !reader.text(entry.msgctxt.emplace())) return false;
    if (!reader.text(entry.msgid) || !reader.text(entry.msgid_plural) || !reader.text(entry.msgstr)) return false;
    std::uint64_t count = 0;
    if (!reader.number(count)) return false;
    for (; count != 0; --count) {
        std::uint64_t index = 0;
        std::string_view text;
        if (!reader.number(index) || index > UINT32_MAX || !reader.text(text)) return false;
        entry.msgstr_forms.emplace_hint(entry.msgstr_forms.end(), static_cast<std::uint32_t>(index), text);
    }
    if (!reader.texts(entry.translator_comments, shared) || !reader.texts(entry.extracted_comments, shared) ||
        !reader.texts(entry.flag_list, shared) || !reader.texts(entry.previous_lines, shared)) {
        return false;
    }
    if (!reader.number(count)) return false;
    for (; count != 0; --count) {
        std::string_view path;
        std::string_view line;
        if (!reader.text(path) || !reader.text(line)) return false;
        entry.reference_list.push_back(path, line);
    }
    return reader.done();
}

}  // namespace

// ---- the temporary file ------------------------------------------------------------
// Records are appended through a buffer and read back through a few
// windows of the file. A walk in order reads the records where they were
// first written and those written again since (a settled entry): each such
// stream keeps a window that grows while the stream goes on, so that it
// takes a few large reads; a record read alone (an entry that comes back
// for a change) takes one small read.
class PoEntryStore::Spill {
public:
    static io::InterchangeResult<std::unique_ptr<Spill>> create() {
        auto file = io::create_temporary_file();
        if (!file) return io::fail_io(std::move(file.error()));
        return std::unique_ptr<Spill>(new Spill(std::move(*file)));
    }

    // Appends a record; returns where it begins.
    io::InterchangeResult<std::uint64_t> append(std::string_view record) {
        const std::uint64_t offset = written_ + pending_.size();
        if (pending_.size() + record.size() > kBufferSize) {
            if (auto flushed = flush(); !flushed) return std::unexpected(std::move(flushed.error()));
        }
        if (record.size() >= kBufferSize) {
            if (auto put = file_.write_all_at(record, written_); !put) return io::fail_io(std::move(put.error()));
            written_ += record.size();
        } else {
            pending_.append(record);
        }
        return offset;
    }

    // The record of `length` bytes at `offset`, into `into`.
    io::InterchangeResult<void> read(std::uint64_t offset, std::uint64_t length, std::string& into) {
        if (offset >= written_) {
            into.assign(pending_, static_cast<std::size_t>(offset - written_), static_cast<std::size_t>(length));
            return {};
        }
        ++clock_;
        for (Window& window : windows_) {
            if (offset >= window.at && offset + length <= window.at + window.bytes.size()) {
                into.assign(window.bytes, static_cast<std::size_t>(offset - window.at), static_cast<std::size_t>(length));
                window.next = offset + length;
                window.used = clock_;
                return {};
            }
        }
        // The window of the stream this read goes on with, else the one
        // used longest ago.
        Window* chosen = &windows_[0];
        bool goes_on = false;
        for (Window& window : windows_) {
            if (window.next == offset) {
                chosen = &window;
                goes_on = true;
                break;
            }
            if (window.used < chosen->used) chosen = &window;
        }
        Window& window = *chosen;
        window.span = goes_on ? std::min(window.span * 2, kBufferSize) : kFirstSpan;
        window.next = offset + length;
        window.used = clock_;
        if (length >= kDirectRead) {
            into.resize(static_cast<std::size_t>(length));
            if (auto got = file_.read_exact_at(into, offset); !got) return io::fail_io(std::move(got.error()));
            return {};
        }
        window.bytes.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max<std::uint64_t>(window.span, length), written_ - offset)));
        window.at = offset;
        if (auto got = file_.read_exact_at(window.bytes, offset); !got) {
            window.bytes.clear();
            return io::fail_io(std::move(got.error()));
        }
        into.assign(window.bytes, 0, static_cast<std::size_t>(length));
        return {};
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 20;
    // A record this long is read by itself, not through a window.
    static constexpr std::size_t kDirectRead = 1 << 16;
    // What a window reads first; it doubles while its stream goes on.
    static constexpr std::size_t kFirstSpan = 1 << 12;

    struct Window {
        std::string bytes;              // of the file, from `at`
        std::uint64_t at = 0;
        std::uint64_t next = UINT64_MAX;  // where the stream reading through it goes on
        std::size_t span = 0;           // what its next read takes
        std::uint64_t used = 0;         // when it last served a read
    };

    explicit Spill(io::File file) noexcept : file_(std::move(file)) {}

    io::InterchangeResult<void> flush() {
        if (pending_.empty()) return {};
        if (auto put = file_.write_all_at(pending_, written_); !put) return io::fail_io(std::move(put.error()));
        written_ += pending_.size();
        pending_.clear();
        return {};
    }

    io::File file_;
    std::string pending_;          // records after the file's end, not yet written
    std::uint64_t written_ = 0;    // the file's length
    std::array<Window, 4> windows_;
    std::uint64_t clock_ = 0;

public:
    std::string record;  // the record being read or written
};

// ---- the store -----------------------------------------------------------------------

PoEntryStore::PoEntryStore(std::uint64_t memory_limit) noexcept : limit_(memory_limit) {}
PoEntryStore::~PoEntryStore() = default;
PoEntryStore::PoEntryStore(PoEntryStore&&) noexcept = default;
PoEntryStore& PoEntryStore::operator=(PoEntryStore&&) noexcept = default;

void PoEntryStore::push_back(PoEntry entry, std::uint64_t held) {
    slots_.push_back({std::make_unique<PoEntry>(std::move(entry)), 0, held});
    held_ = saturating_add(held_, held);
    credit_ = saturating_add(credit_, saturating_mul(held, kReturnCredit));
}

io::InterchangeResult<PoEntry*> PoEntryStore::change(std::size_t number) {
    Slot& slot = slots_[number];
    if (!slot.entry) {
        auto entry = std::make_unique<PoEntry>();
        if (auto loaded = load(number, *entry); !loaded) return std::unexpected(std::move(loaded.error()));
        slot.entry = std::move(entry);
        held_ = saturating_add(held_, slot.size);
        returned_.push_back(number);
    }
    return slot.entry.get();
}

void PoEntryStore::count(std::size_t number, std::uint64_t bytes) noexcept {
    Slot& grown = slots_[number];
    grown.size = saturating_add(grown.size, bytes);
    held_ = saturating_add(held_, bytes);
    credit_ = saturating_add(credit_, saturating_mul(bytes, kReturnCredit));
}

std::optional<std::size_t> PoEntryStore::next_to_store() {
    for (; passed_ < slots_.size(); ++passed_) {
        if (slots_[passed_].entry) return passed_++;
    }
    // An entry that came back goes again only while the credit pays for
    // it: written again and read back again, the entries cost no more than
    // a few times what the units brought, however often units come back to
    // one entry.
    while (!returned_.empty()) {
        const std::size_t number = returned_.front();
        const Slot& slot = slots_[number];
        if (!slot.entry) {
            returned_.pop_front();
            continue;
        }
        if (slot.size > credit_) return std::nullopt;
        credit_ -= slot.size;
        returned_.pop_front();
        return number;
    }
    return std::nullopt;
}

io::InterchangeResult<void> PoEntryStore::store_held(std::size_t number) {
    const std::uint64_t size = slots_[number].size;
    if (auto stored = store(number, *slots_[number].entry); !stored) return stored;
    held_ -= std::min(held_, size);
    return {};
}

io::InterchangeResult<const PoEntry*> PoEntryStore::read(std::size_t number, PoEntry& scratch) const {
    if (const PoEntry* held = slots_[number].entry.get()) return held;
    if (auto loaded = load(number, scratch); !loaded) return std::unexpected(std::move(loaded.error()));
    return &scratch;
}

io::InterchangeResult<void> PoEntryStore::load(std::size_t number, PoEntry& into) const {
    const Slot& slot = slots_[number];
    std::string& record = spill_->record;
    if (auto read = spill_->read(slot.offset, slot.size, record); !read) return read;
    if (!decode_entry(record, into, shared_)) return io::fail_message("PO entry store: a record on disk is damaged");
    return {};
}

io::InterchangeResult<void> PoEntryStore::store(std::size_t number, const PoEntry& entry) {
    if (!spill_) {
        auto created = Spill::create();
        if (!created) return std::unexpected(std::move(created.error()));
        spill_ = std::move(*created);
    }
    SharedNumbers shared{shared_, shared_numbers_};
    encode_entry(spill_->record, entry, shared);
    auto offset = spill_->append(spill_->record);
    if (!offset) return std::unexpected(std::move(offset.error()));
    Slot& slot = slots_[number];
    slot.offset = *offset;
    slot.size = spill_->record.size();
    slot.entry.reset();
    return {};
}

io::InterchangeResult<std::vector<PoEntry>> PoEntryStore::take_all() && {
    std::vector<PoEntry> entries;
    entries.reserve(slots_.size());
    for (std::size_t number = 0; number < slots_.size(); ++number) {
        if (slots_[number].entry) {
            entries.push_back(std::move(*slots_[number].entry));
            continue;
        }
        if (auto loaded = load(number, entries.emplace_back()); !loaded) return std::unexpected(std::move(loaded.error()));
    }
    slots_.clear();
    held_ = 0;
    return entries;
}

}  // namespace zarno::po
