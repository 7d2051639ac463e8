#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "io/file.hpp"
#include "po/po_entry_store.hpp"
#include "registry/registry_fixture.hpp"

namespace zarno::po {
namespace {

// An entry with every field set, `big` bytes of translation among them.
PoEntry sample(int number, std::size_t big = 0) {
    PoEntry entry;
    const std::string n = std::to_string(number);
    if (number % 3 == 1) entry.msgctxt = "";
    if (number % 3 == 2) entry.msgctxt = "context " + n;
    entry.msgid = "message " + n;
    entry.msgid_plural = number % 2 == 0 ? "messages " + n : "";
    entry.msgstr = std::string(big, 't') + n;
    if (!entry.msgid_plural.empty()) entry.msgstr_forms = {{0, "one " + n}, {1, ""}, {7, "seven\n" + n}};
    entry.translator_comments = {"translator " + n, ""};
    entry.extracted_comments.push_back(std::make_shared<const std::string>(1000, 'x'));  // held by reference
    entry.extracted_comments.push_back("extracted " + n);
    entry.flag_list = {"fuzzy", "c-format"};
    entry.previous_lines = {"msgid \"old\""};
    entry.reference_list = {{"a.c", n}, {"b c.c", ""}};
    entry.msgid_line = 1 + number;
    entry.first_line = number;
    entry.is_obsolete = number % 5 == 4;
    return entry;
}

// With no room in memory, each entry goes to disk once the next one is
// counted, and comes back as it was: read, changed for good, or changed
// where it is.
TEST(PoEntryStore, EntriesOnDiskComeBackAsTheyWere) {
    PoEntryStore store(0);
    std::vector<PoEntry> expected;
    for (int number = 0; number < 40; ++number) {
        expected.push_back(sample(number, number % 4 == 0 ? 100'000 : 0));  // past the write buffer in all
        store.push_back(expected.back(), expected.back().msgstr.size());
        ASSERT_TRUE(store.grew(store.size() - 1, 0));
    }
    EXPECT_EQ(store.held(), 0u);
    PoEntry scratch;
    for (std::size_t number = 0; number < expected.size(); ++number) {
        auto read = store.read(number, scratch);
        ASSERT_TRUE(read) << read.error().display_text();
        EXPECT_EQ(**read, expected[number]) << number;
    }

    // One changed comes back, and goes to disk again as it was changed;
    // one updated where it is is written again.
    auto changed = store.change(3);
    ASSERT_TRUE(changed);
    (*changed)->msgstr = "changed in memory";
    expected[3].msgstr = "changed in memory";
    ASSERT_TRUE(store.grew(3, 1'000'000));
    EXPECT_EQ(store.held(), 0u);
    EXPECT_EQ(**store.read(3, scratch), expected[3]);
    for (const std::size_t number : {std::size_t{3}, std::size_t{8}}) {
        ASSERT_TRUE(store.update(number, [&](PoEntry& entry) -> io::InterchangeResult<bool> {
            entry.extracted_comments.push_front("token " + std::to_string(number));
            return true;
        }));
        expected[number].extracted_comments.push_front("token " + std::to_string(number));
    }
    ASSERT_TRUE(store.update(9, [](PoEntry& entry) -> io::InterchangeResult<bool> {
        entry.msgstr = "not kept: the entry is not written again";
        return false;
    }));

    std::size_t visited = 0;
    ASSERT_TRUE(store.for_each([&](const PoEntry& entry, std::uint64_t number) -> io::InterchangeResult<void> {
        EXPECT_EQ(entry, expected[number]) << number;
        ++visited;
        return {};
    }));
    EXPECT_EQ(visited, expected.size());
    auto all = std::move(store).take_all();
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, expected);
}

// Entries that come back from disk go there again while the credit of what
// the units brought pays for it: a plural form far from each family keeps
// memory near the limit, and many small changes to one large entry leave it
// in memory rather than reading it back for each.
TEST(PoEntryStore, EntriesThatCameBackGoToDiskAgain) {
    constexpr std::uint64_t kLimit = 1'000'000;
    constexpr std::uint64_t kForm = 100'000;
    PoEntryStore store(kLimit);
    std::vector<std::size_t> stored;
    const auto note = [&](std::size_t number) { stored.push_back(number); };
    for (int number = 0; number < 100; ++number) {
        store.push_back(sample(number, kForm), kForm);
        ASSERT_TRUE(store.grew(store.size() - 1, 0, note));
    }
    // Every entry holds one note by reference, which a record names: an
    // entry that comes back holds the note itself, not a copy of it.
    const SharedText note_text = std::make_shared<const std::string>(kForm, 'n');
    std::uint64_t most = 0;
    for (std::size_t number = 0; number < store.size(); ++number) {
        auto changed = store.change(number);
        ASSERT_TRUE(changed);
        (*changed)->msgstr_forms[1] = std::string(kForm, 'f');
        (*changed)->translator_comments.push_back(note_text);
        ASSERT_TRUE(store.grew(number, kForm, note));
        most = std::max(most, store.held());
    }
    EXPECT_LE(most, kLimit + 4 * kForm);
    EXPECT_GT(stored.size(), 100u);  // some went twice
    PoEntry scratch;
    for (std::size_t number = 0; number < store.size(); ++number) {
        auto read = store.read(number, scratch);
        ASSERT_TRUE(read);
        EXPECT_EQ((*read)->msgstr_forms.at(1), std::string(kForm, 'f')) << number;
        auto comment = (*read)->translator_comments.begin();
        std::advance(comment, 2);
        EXPECT_EQ((*comment).data(), note_text->data()) << number;
    }

    // One large entry past the limit, changed by many small units, goes
    // to disk again only a few times: what it brought pays for so many.
    PoEntryStore large(kLimit);
    large.push_back(sample(0, 2 * kLimit), 2 * kLimit);
    stored.clear();
    ASSERT_TRUE(large.grew(0, 0, note));
    for (int unit = 0; unit < 1000; ++unit) {
        auto changed_again = large.change(0);
        ASSERT_TRUE(changed_again);
        (*changed_again)->translator_comments.push_back("c");
        ASSERT_TRUE(large.grew(0, 1, note));
    }
    EXPECT_LE(stored.size(), 5u);
    EXPECT_EQ((*large.read(0, scratch))->translator_comments.size(), 1002u);
}

// While in scope, calls at `point` of this thread fail with `error`.
class InjectedFault {
public:
    InjectedFault(io::FaultPoint point, int error) {
        previous_ = io::exchange_fault_hook([point, error](io::FaultPoint at) { return at == point ? error : 0; });
    }
    ~InjectedFault() { io::exchange_fault_hook(std::move(previous_)); }
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;

private:
    io::FaultHook previous_;
};

TEST(PoEntryStore, DiskFailuresAreReported) {
    // Entries of 100 KB each: the records pass the write buffer.
    const auto fill = [](PoEntryStore& store) -> io::InterchangeResult<void> {
        for (int number = 0; number < 20; ++number) {
            store.push_back(sample(number, 100'000), 100'000);
            if (auto grown = store.grew(store.size() - 1, 0); !grown) return grown;
        }
        return {};
    };
    for (const auto& [point, error] : {std::pair{io::FaultPoint::CreateTemporary, EMFILE},
                                       std::pair{io::FaultPoint::PositionedWrite, ENOSPC}}) {
        PoEntryStore store(0);
        InjectedFault fault(point, error);
        auto filled = fill(store);
        ASSERT_FALSE(filled);
        ASSERT_EQ(filled.error().kind(), io::InterchangeError::Kind::Io);
        EXPECT_EQ(filled.error().io_error().os_errno, error);
    }
    {
        registry::testing::ScopedTmpdir tmpdir("/nonexistent/zarno-tmp");
        PoEntryStore store(0);
        auto filled = fill(store);
        ASSERT_FALSE(filled);
        ASSERT_EQ(filled.error().kind(), io::InterchangeError::Kind::Io);
        // Named by its directory, not taken for a missing file of the caller's.
        EXPECT_EQ(filled.error().display_text(),
                  "/nonexistent/zarno-tmp: cannot create a temporary file: No such file or directory (os error 2)");
        EXPECT_EQ(filled.error().io_error().kind, io::ErrorKind::NotFound);
    }
    PoEntryStore store(0);
    ASSERT_TRUE(fill(store));
    InjectedFault fault(io::FaultPoint::PositionedRead, EIO);
    PoEntry scratch;
    auto read = store.read(0, scratch);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().io_error().os_errno, EIO);
    auto walked = store.for_each([](const PoEntry&, std::uint64_t) -> io::InterchangeResult<void> { return {}; });
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().io_error().os_errno, EIO);
    EXPECT_FALSE(store.change(1));
}

}  // namespace
}  // namespace zarno::po
