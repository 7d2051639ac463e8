// Disk failures at each place the registry meets the disk: injected through
// the io door's fault hook, and real ones on a small file system. The
// operation that meets a failure returns it; every later one fails with the
// fixed message; nothing is reported as success that was not.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/file.hpp"
#include "registry/unit_id_registry.hpp"
#include "registry/unit_id_registry_view.hpp"
#include "registry_fixture.hpp"

namespace zarno::registry {
namespace {

using namespace zarno::registry::testing;

// While in scope, calls at `point` fail with `error` once `pass_first` of
// them went through.
class InjectedFault {
public:
    InjectedFault(io::FaultPoint point, int error, int pass_first) {
        previous_ = io::exchange_fault_hook([this, point, error, pass_first](io::FaultPoint at) {
            if (at != point || seen_++ < pass_first) return 0;
            ++failed_;
            return error;
        });
    }
    ~InjectedFault() { io::exchange_fault_hook(std::move(previous_)); }
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;

    int failed() const { return failed_; }

private:
    io::FaultHook previous_;
    int seen_ = 0;
    int failed_ = 0;
};

template <class T>
io::Result<void> outcome(const io::Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

std::string long_id() { return std::string(kMemoryByteLimit + 1, 'L'); }

// Registers g0, g1, ... from `from` up to `to`.
void register_range(UnitIdRegistry& registry, int from, int to) {
    for (int i = from; i < to; ++i) ASSERT_TRUE(register_unit_id(registry, "g" + std::to_string(i), 2)) << i;
}

void expect_refused_with(UnitIdRegistry& registry, std::string_view message) {
    auto registered = register_unit_id(registry, "after", 2);
    auto looked_up = lookup_unit_id(registry, "g0");
    auto suffix = next_unit_id_suffix(registry, "g0");
    for (const io::Result<void>& result : {outcome(registered), outcome(looked_up), outcome(suffix)}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, io::ErrorKind::Other);
        EXPECT_EQ(result.error().text(), message);
    }
}

struct FaultCase {
    const char* name;
    io::FaultPoint point;
    int error;
    int pass_first;        // calls at the point that go through first
    std::uint64_t budget;  // of the disk table
    std::function<void(UnitIdRegistry&)> prepare;                 // before the fault
    std::function<io::Result<void>(UnitIdRegistry&)> trigger;     // meets the fault
    bool during_move;      // the move fails, not a disk table in place
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class RegistryDiskFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RegistryDiskFault, IsReturnedAndEndsTheTable) {
    const FaultCase& c = GetParam();
    UnitIdRegistry registry;
    set_unit_id_registry_cache_budget(registry, c.budget);
    c.prepare(registry);
    if (HasFatalFailure()) return;
    const auto before = inspect_unit_id_registry(registry);

    io::Result<void> met;
    {
        InjectedFault fault(c.point, c.error, c.pass_first);
        met = c.trigger(registry);
        EXPECT_GE(fault.failed(), 1);
    }
    ASSERT_FALSE(met);
    EXPECT_EQ(met.error().os_errno, c.error);
    EXPECT_EQ(met.error().kind, io::kind_from_errno(c.error));

    auto after = inspect_unit_id_registry(registry);
    if (c.during_move) {
        EXPECT_FALSE(before.on_disk);
        EXPECT_TRUE(after.unavailable);
        expect_refused_with(registry, kRegistryUnavailable);
    } else {
        EXPECT_TRUE(before.on_disk);
        EXPECT_TRUE(after.disk_unavailable);
        expect_refused_with(registry, kDiskTableUnavailable);
    }
}

// With a 1,024-byte budget eight entries wait before a batch is written and
// the presence filter is soon full, so searches read the slot file.
constexpr std::uint64_t kTiny = 1024;

const FaultCase kFaultCases[] = {
    {"CreatingTheSlotFile", io::FaultPoint::CreateTemporary, EMFILE, 0, kDiskCacheBudget,
     [](UnitIdRegistry& r) { register_range(r, 0, 3); },
     [](UnitIdRegistry& r) { return outcome(register_unit_id(r, long_id(), 2)); }, true},
    {"CreatingTheKeyFile", io::FaultPoint::CreateTemporary, EMFILE, 1, kDiskCacheBudget,
     [](UnitIdRegistry& r) { register_range(r, 0, 3); },
     [](UnitIdRegistry& r) { return outcome(register_unit_id(r, long_id(), 2)); }, true},
    {"ReservingAtTheMove", io::FaultPoint::Reserve, ENOSPC, 0, kDiskCacheBudget,
     [](UnitIdRegistry& r) { register_range(r, 0, kMemoryEntryLimit); },
     [](UnitIdRegistry& r) { return outcome(register_unit_id(r, "g" + std::to_string(kMemoryEntryLimit), 2)); }, true},
    {"ProbeRead", io::FaultPoint::PositionedRead, EIO, 0, kTiny,
     [](UnitIdRegistry& r) {
         ASSERT_TRUE(register_unit_id(r, long_id(), 2));
         register_range(r, 0, 100);
         ASSERT_LT(inspect_unit_id_registry(r).disk_pending, 100u);
     },
     [](UnitIdRegistry& r) { return outcome(lookup_unit_id(r, "g0")); }, false},
    {"DeferredBatchWrite", io::FaultPoint::PositionedWrite, EIO, 0, kTiny,
     [](UnitIdRegistry& r) {
         ASSERT_TRUE(register_unit_id(r, long_id(), 2));
         register_range(r, 0, 7);
         ASSERT_EQ(inspect_unit_id_registry(r).disk_pending, 8u);  // full: the next entry writes them
     },
     [](UnitIdRegistry& r) { return outcome(register_unit_id(r, "g7", 2)); }, false},
    {"SuffixWriteToTheSlotFile", io::FaultPoint::PositionedWrite, EIO, 0, kTiny,
     [](UnitIdRegistry& r) {
         ASSERT_TRUE(register_unit_id(r, long_id(), 2));
         register_range(r, 0, 100);
     },
     [](UnitIdRegistry& r) { return outcome(next_unit_id_suffix(r, "g0")); }, false},
    {"ReservingForGrowth", io::FaultPoint::Reserve, ENOSPC, 0, kDiskCacheBudget,
     [](UnitIdRegistry& r) {
         ASSERT_TRUE(register_unit_id(r, long_id(), 2));
         register_range(r, 0, 715);  // 716 entries in 1,024 slots: the next one grows the table
     },
     [](UnitIdRegistry& r) { return outcome(register_unit_id(r, "g715", 2)); }, false},
    {"ReadingDuringGrowth", io::FaultPoint::PositionedRead, EIO, 0, kDiskCacheBudget,
     [](UnitIdRegistry& r) {
         ASSERT_TRUE(register_unit_id(r, long_id(), 2));
         register_range(r, 0, 715);
     },
     [](UnitIdRegistry& r) { return outcome(register_unit_id(r, "g715", 2)); }, false},
    // A counter changed in memory is written when its entry is dropped;
    // looking up two generations' worth of other entries drops it.
    {"WritingAKeptCounterBack", io::FaultPoint::PositionedWrite, EIO, 0, 256 << 10,
     [](UnitIdRegistry& r) {
         ASSERT_TRUE(register_unit_id(r, long_id(), 2));
         register_range(r, 0, 3000);  // a batch of 2,048 is written
         ASSERT_EQ(*next_unit_id_suffix(r, "g0"), 2u);
     },
     [](UnitIdRegistry& r) -> io::Result<void> {
         for (int i = 1; i < 2048; ++i) {
             if (auto found = lookup_unit_id(r, "g" + std::to_string(i)); !found) return outcome(found);
         }
         return {};
     },
     false},
    {"WritingDuringGrowth", io::FaultPoint::PositionedWrite, EIO, 0, kTiny,
     [](UnitIdRegistry& r) {
         ASSERT_TRUE(register_unit_id(r, long_id(), 2));
         register_range(r, 0, 715);
         ASSERT_LT(inspect_unit_id_registry(r).disk_pending, 8u);  // the next batch is not due
     },
     [](UnitIdRegistry& r) { return outcome(register_unit_id(r, "g715", 2)); }, false},
};

INSTANTIATE_TEST_SUITE_P(Points, RegistryDiskFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs body in a child process whose TMPDIR is a fresh file system of
// `size` bytes, filled to the brim when `fill`: its exit status, or 77 when
// this machine gives no private mount namespace.
int in_small_file_system(const char* size, bool fill, const std::function<bool()>& body) {
    char dir[] = "/tmp/zarno-small-fs-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 77;
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
        auto write_file = [](const char* path, const std::string& text) {
            int fd = ::open(path, O_WRONLY);
            if (fd < 0) return;
            [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
            ::close(fd);
        };
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        std::string options = std::string("size=") + size;
        if (::mount("tmpfs", dir, "tmpfs", 0, options.c_str()) != 0) ::_exit(77);
        if (fill) {
            std::string filler = std::string(dir) + "/filler";
            int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
            char block[4096] = {};
            while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
            }
        }
        ::setenv("TMPDIR", dir, 1);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::rmdir(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Three letters up to 46,656, so the 16,385 identifiers of the move fit the
// key file's write buffer and only a reservation can meet a full device.
std::string compact_id(std::uint64_t n) {
    std::string id;
    do {
        id += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
        n /= 36;
    } while (n != 0 || id.size() < 3);
    return id;
}

// The registration numbered `failing` (counting from 0) must fail with
// "No space left on device" and the registry or its disk table be lost.
bool fails_for_space_at(std::uint64_t failing, bool during_move) {
    UnitIdRegistry registry;
    for (std::uint64_t i = 0;; ++i) {
        auto result = register_unit_id(registry, compact_id(i), 2);
        if (result) continue;
        bool ok = i == failing && result.error().os_errno == ENOSPC;
        auto later = register_unit_id(registry, "later", 2);
        ok = ok && !later && later.error().text() == (during_move ? kRegistryUnavailable : kDiskTableUnavailable);
        if (!ok) std::fprintf(stderr, "registration %llu failed with %s\n", static_cast<unsigned long long>(i),
                              result.error().text().c_str());
        return ok;
    }
}

TEST(RegistryOnASmallFileSystem, AFullOneFailsTheMove) {
    int status = in_small_file_system("256k", true, [] { return fails_for_space_at(kMemoryEntryLimit, true); });
    if (status == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// 16 MiB hold the 8 MiB slot file and the key file after the move, not the
// 16 MiB slot file the 183,501st entry needs beside the old one.
TEST(RegistryOnASmallFileSystem, RoomForTheMoveOnlyFailsTheGrowth) {
    int status = in_small_file_system("16m", false, [] { return fails_for_space_at(183'500, false); });
    if (status == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zarno::registry
