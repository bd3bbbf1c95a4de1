// The time tests and their reference instants.
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "requirements.h"
#include "test_mounts.h"

using namespace e2e;

namespace {

// Seconds in a day. time_t counts no leap seconds, so t % DAY is the time since midnight UTC.
constexpr time_t DAY = 86400;

// Sets both times to the nanosecond, on a link itself and not on its target. A failed assertion
// returns from this helper, not from the test that called it. The call also moves the status
// change time to the present, which the -ctime and -newerc rows rely on.
void set_times_ns(const TempTree &t, const std::string &rel, struct timespec atime,
                  struct timespec mtime) {
    const struct timespec ts[2] = {atime, mtime};
    ASSERT_EQ(0, utimensat(AT_FDCWD, t.path(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW)) << rel;
}

// Whether files made in `t` have a birth time the system reports.
bool has_birth_times(TempTree &t) {
    struct statx sx;
    const std::string probe = t.file("birth-probe");
    // statx can succeed without supplying a birth time, so the mask is checked as well; a value of
    // zero seconds also counts as unknown.
    const bool known = statx(AT_FDCWD, probe.c_str(), 0, STATX_BTIME, &sx) == 0 &&
                       (sx.stx_mask & STATX_BTIME) != 0 && sx.stx_btime.tv_sec != 0;
    // The probe is removed so that it cannot appear in the output of a later walk.
    unlink(probe.c_str());
    return known;
}

// Compares the output in sorted order, because the order of entries in a directory is not fixed. A
// row's own options are used only when they name a working directory; otherwise they are replaced
// as a whole by in(t). A row that sets a variable must therefore build its options on in(t).
void expect_sorted_cases(const TempTree &t, const std::vector<Case> &cases) {
    for (const auto &c : cases)
        EXPECT_RAN_SORTED(dirquest(c.args, c.opts.cwd.empty() ? in(t) : c.opts), c.out, c.err,
                          c.status)
            << words(c.args);
}

} // namespace

// File times are set relative to the moment the test starts; the program starts
// at most a few seconds later, and every margin is wider than that.
TEST(TimeTests, DaysAndMinutesBeforeTheStart) {
    // Read before anything runs, so the program starts at t0 or later and each file is at least as
    // old as its offset says.
    const time_t t0 = time(nullptr);
    TempTree t;
    t.file("r/recent");
    t.file("r/day_old");
    t.file("r/old");
    t.file("r/future");
    // Access and modification times are set far apart, so a test that read the wrong one would
    // select other files: r/recent was modified 10 s ago but accessed 10 days ago. The extra 60 s
    // put day_old and old safely past a whole number of days.
    t.set_times("r/recent", t0 - 10 * DAY, t0 - 10);
    t.set_times("r/day_old", t0 - 10, t0 - DAY - 60);
    t.set_times("r/old", t0 - 10, t0 - 10 * DAY - 60);
    t.set_times("r/future", t0 - DAY - 60, t0 + 3600);
    // The start directory has just been changed by the creation of its files; -mindepth 1 keeps it
    // out of the results.
    const std::vector<std::string> r = {"r", "-mindepth", "1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = r;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // r/day_old is at least 86460 s old, which is 1 whole day and exactly 1441 minutes. So "-mmin
    // -1441" leaves it out however fast the program starts, while "-mmin -1442" lets it in as long
    // as the start comes within 60 s. The -ctime and -cmin rows take in all four files or none,
    // because setting the times has just changed every status.
    expect_sorted_cases(
        t, {
               // Whole days back from 24 hours before the start.
               {with({"-mtime", "0"}), "r/recent\n", "", 0},
               {with({"-mtime", "1"}), "r/day_old\n", "", 0},
               {with({"-mtime", "+0"}), "r/day_old\nr/old\n", "", 0},
               {with({"-mtime", "-1"}), "r/future\nr/recent\n", "", 0},
               {with({"-mtime", "10"}), "r/old\n", "", 0},
               {with({"-mtime", "+9"}), "r/old\n", "", 0},
               {with({"-mtime", "1.5"}), "", "", 0},
               {with({"-mtime", "-0.5"}), "r/future\nr/recent\n", "", 0},
               {with({"-atime", "+9"}), "r/recent\n", "", 0},
               {with({"-atime", "1"}), "r/future\n", "", 0},
               {with({"-ctime", "0"}), "r/day_old\nr/future\nr/old\nr/recent\n", "", 0},
               {with({"-ctime", "+0"}), "", "", 0},
               // Minutes back from the start.
               {with({"-mmin", "1"}), "r/recent\n", "", 0},
               {with({"-mmin", "-5"}), "r/future\nr/recent\n", "", 0},
               {with({"-mmin", "+5"}), "r/day_old\nr/old\n", "", 0},
               {with({"-mmin", "-0.5"}), "r/future\nr/recent\n", "", 0},
               {with({"-mmin", "-1441"}), "r/future\nr/recent\n", "", 0},
               {with({"-mmin", "-1442"}), "r/day_old\nr/future\nr/recent\n", "", 0},
               {with({"-amin", "-1"}), "r/day_old\nr/old\n", "", 0},
               {with({"-cmin", "-5"}), "r/day_old\nr/future\nr/old\nr/recent\n", "", 0},
           });
    // -mmin 0: in the minute after the start.
    TempTree u;
    u.file("soon");
    // Still counted from the t0 at the top: the time must lie ahead when these two runs start, so
    // everything before them has to fit into 30 s.
    u.set_times("soon", t0, t0 + 30);
    expect_sorted_cases(u, {
                               {{".", "-mindepth", "1", "-mmin", "0"}, "./soon\n", "", 0},
                               {{".", "-mindepth", "1", "-mmin", "1"}, "", "", 0},
                           });
}

namespace {

struct timespec now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

// Goes back by the given seconds and nanoseconds. The nanoseconds must be from 0 to 999999999, so
// that one borrow is enough: 100 s and 200000000 ns, less 1 s and 500000000 ns, gives 99 s and
// -300000000 ns, then 98 s and 700000000 ns.
struct timespec before(struct timespec t, time_t seconds, long nanoseconds) {
    t.tv_sec -= seconds;
    t.tv_nsec -= nanoseconds;
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        t.tv_sec -= 1;
    }
    return t;
}

double seconds_between(struct timespec from, struct timespec to) {
    // The whole seconds are subtracted before the conversion, because a double cannot hold a
    // present-day time to the nanosecond. From 10.9 to 12.1 this adds 2 and -0.8 to get 1.2; the
    // result is negative when the second time is the earlier one.
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

} // namespace

// A minus sign moves the origin of a day test 86399 seconds later: -mtime -1 is
// true for a time after the start less 86401 seconds. A file 86400.5 s old is in,
// one 86401.5 s old is out. The start is between the two clock readings around
// the run; the first row holds only when the run started within half a second,
// so a slower start is tried again.
TEST(TimeTests, MinusDaysCountFromTheLastSecondOfTheDay) {
    TempTree t;
    t.file("r/in");
    t.file("r/out");
    const std::vector<std::string> args = {"r", "-mindepth", "1", "-mtime", "-1"};
    bool decided = false;
    for (int attempt = 0; attempt < 5 && !decided; ++attempt) {
        const struct timespec t0 = now_ns();
        // Set again on each attempt, since the ages count from this attempt's t0. r/in has half a
        // second left before it crosses the 86401 s limit; r/out is past it already and stays out
        // however late the program starts.
        set_times_ns(t, "r/in", t0, before(t0, DAY, 500000000));
        set_times_ns(t, "r/out", t0, before(t0, DAY + 1, 500000000));
        const Result r = dirquest(args, in(t));
        // The clock is read after the run has ended. If the whole run took less than half a
        // second, the start did too; otherwise the result is dropped unchecked, because r/in may
        // rightly have been left out.
        if (seconds_between(t0, now_ns()) >= 0.5)
            continue;
        decided = true;
        EXPECT_RAN(r, "r/in\n", "", 0);
    }
    // A machine too slow to decide the question gives a skip, not a failure.
    if (!decided)
        GTEST_SKIP() << "the program never started within half a second";
}

// With -daystart the origin is the last second before midnight: -daystart -mtime
// -1 is true after 23:59:59 yesterday (UTC, the tests' zone), not at it.
TEST(TimeTests, DaystartMinusDaysCountFromTheLastSecondBeforeMidnight) {
    time_t t0 = time(nullptr);
    // Not across midnight between the test's reading and the program's.
    if (t0 % DAY > DAY - 10) {
        // At 86395 s into the day this sleeps 6 s and wakes just after midnight. The clock must be
        // read again afterwards, because the midnight below is derived from it.
        sleep(static_cast<unsigned>(DAY - t0 % DAY + 1));
        t0 = time(nullptr);
    }
    // The start of the current day in UTC, so midnight - 1 is 23:59:59 yesterday.
    const time_t midnight = t0 - t0 % DAY;
    TempTree t;
    // Times close around 23:59:59 yesterday: half a second after it, one nanosecond after it,
    // exactly on it, and half a second before it. The pair one nanosecond apart shows that the
    // comparison is strict and uses the nanoseconds.
    const struct {
        const char *name;
        struct timespec mtime;
    } files[] = {
        {"r/half_second_before", {midnight - 1, 500000000}},
        {"r/just_after_the_second", {midnight - 1, 1}},
        {"r/the_second", {midnight - 1, 0}},
        {"r/second_and_a_half_before", {midnight - 2, 500000000}},
    };
    for (const auto &f : files) {
        t.file(f.name);
        set_times_ns(t, f.name, {t0, 0}, f.mtime);
    }
    // The first two files match both rows. "-1" starts after the last second of yesterday, while
    // "1" covers all of yesterday, so the two ranges overlap in that second.
    expect_sorted_cases(
        t, {
               {{"r", "-mindepth", "1", "-daystart", "-mtime", "-1"},
                "r/half_second_before\nr/just_after_the_second\n",
                "",
                0},
               {{"r", "-mindepth", "1", "-daystart", "-mtime", "1"},
                "r/half_second_before\nr/just_after_the_second\nr/second_and_a_half_before\n"
                "r/the_second\n",
                "",
                0},
           });
}

// -used compares the access time with the last status change, which setting the
// times makes "now".
TEST(TimeTests, UsedDaysAfterTheStatusChange) {
    const time_t t0 = time(nullptr);
    TempTree t;
    t.file("r/later");
    t.file("r/earlier");
    // Half a day to either side of the status change, so the short delay between reading t0 and
    // setting the times cannot carry a file over a day boundary. The time after the change matches
    // 0; the one before it matches 1 and +0.
    t.set_times("r/later", t0 + DAY / 2, t0);
    t.set_times("r/earlier", t0 - DAY / 2, t0);
    expect_sorted_cases(t,
                        {
                            {{"r", "-mindepth", "1", "-used", "0"}, "r/later\n", "", 0},
                            {{"r", "-mindepth", "1", "-used", "1"}, "r/earlier\n", "", 0},
                            {{"r", "-mindepth", "1", "-used", "-1"}, "r/earlier\nr/later\n", "", 0},
                            {{"r", "-mindepth", "1", "-used", "+0"}, "r/earlier\n", "", 0},
                        });
}

// With a zone whose local time is about noon, midnight is half a day from the
// start, whenever the test runs.
TEST(TimeTests, DaystartMovesTheOriginForLaterTests) {
    const time_t t0 = time(nullptr);
    // The offset that brings the local clock to noon, folded into the range from -43200 to 43199.
    // At 03:00 UTC it is 32400, nine hours east; at 18:00 UTC the unfolded -21600 is in range
    // already and stays, six hours west.
    const long off = ((43200 - t0 % DAY) % DAY + DAY + 43200) % DAY - 43200; // east, seconds
    // The zone string carries no seconds, so they are dropped here too and the test's midnight
    // agrees with the program's. Local time is then within a minute of noon.
    const long minutes = off / 60;
    char zone[32];
    // In a TZ string a positive offset means west, hence the reversed sign: 540 minutes east
    // becomes "TZ=NOON-9:00", 360 west becomes "TZ=NOON+6:00". Division and remainder work on the
    // absolute value, so that no second minus sign appears.
    snprintf(zone, sizeof zone, "TZ=NOON%c%ld:%02ld", minutes > 0 ? '-' : '+',
             (minutes < 0 ? -minutes : minutes) / 60, (minutes < 0 ? -minutes : minutes) % 60);
    const time_t local = t0 + minutes * 60;
    // local counts seconds on the local clock, so its remainder is the time since local midnight.
    // Taking that from t0 gives the real instant of that midnight, about 43200 s ago.
    const time_t midnight = t0 - (local % DAY);
    TempTree t;
    t.file("r/today");
    t.file("r/yesterday");
    t.file("r/recent");
    // One minute to either side of local midnight, so these two files differ just in the local day
    // they fall on.
    t.set_times("r/today", t0, midnight + 60);
    t.set_times("r/yesterday", t0, midnight - 60);
    t.set_times("r/recent", t0, t0 - 10);
    const RunOptions noon = with_env({zone}, in(t));
    const std::vector<std::string> r = {"r", "-mindepth", "1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = r;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // r/yesterday is about 12 hours old, so a plain "-mtime 0" accepts it and -daystart is what
    // moves it to day 1. In the row with two -daystart options, a second shift of the origin would
    // select other files. 1440 minutes back from the coming midnight is the midnight that
    // separates the two files.
    expect_sorted_cases(
        t, {
               {with({"-daystart", "-mtime", "0"}), "r/recent\nr/today\n", "", 0, noon},
               {with({"-daystart", "-mtime", "1"}), "r/yesterday\n", "", 0, noon},
               {with({"-mtime", "0"}), "r/recent\nr/today\nr/yesterday\n", "", 0, noon},
               // Only the tests after it, and only once.
               {with({"-mtime", "0", "-daystart", "-mtime", "1"}), "r/yesterday\n", "", 0, noon},
               {with({"-daystart", "-mtime", "0", "-daystart", "-mtime", "0"}),
                "r/recent\nr/today\n", "", 0, noon},
               // Minutes count back from the next midnight.
               {with({"-daystart", "-mmin", "-1440"}), "r/recent\nr/today\n", "", 0, noon},
           });
}

TEST(TimeTests, NewerThanAReferenceFile) {
    const time_t t0 = time(nullptr);
    TempTree t;
    t.file("r/ref");
    t.file("r/same");
    t.file("r/nsafter");
    t.file("r/old");
    t.file("r/future");
    // r/old has more nanoseconds than r/ref but one second less, so the seconds have to be
    // compared first. r/nsafter is later than r/ref by a single nanosecond.
    set_times_ns(t, "r/ref", {t0 - 7200, 0}, {5000, 123456789});
    set_times_ns(t, "r/same", {t0 - 7200, 0}, {5000, 123456789});
    set_times_ns(t, "r/nsafter", {4000, 0}, {5000, 123456790});
    // This access time lies an hour ahead, later than the status changes made here, so r/old alone
    // passes "-newerac r/ref". In the same way the modification time of r/future alone passes
    // "-newermc r/ref".
    set_times_ns(t, "r/old", {t0 + 3600, 0}, {4999, 999999999});
    set_times_ns(t, "r/future", {t0 - 7200, 0}, {t0 + 3600, 0});
    t.symlink("r/ln_future", "future");
    t.symlink("r/ln_dead", "nowhere");
    // The links themselves are left out.
    auto with = [&](std::vector<std::string> more) {
        // The links were made just now, so their own times would pass most of the tests below and
        // blur the results.
        std::vector<std::string> args = {"r", "-mindepth", "1", "!", "-name", "ln_*"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::string all = "r/future\nr/nsafter\nr/old\nr/ref\nr/same\n";
    // -anewer sets the access time against the reference's modification time: r/nsafter, accessed
    // at 4000, is not later than 5000. "-newerma r/old" finds nothing because r/future was
    // modified at exactly the instant r/old was accessed. With r/ln_future, the link's own time is
    // the present and r/future is later; once links are followed, the reference is r/future itself
    // and nothing is later.
    expect_sorted_cases(
        t, {
               // Identical to the nanosecond: not newer either way.
               {with({"-newer", "r/ref"}), "r/future\nr/nsafter\n", "", 0},
               {with({"-name", "ref", "-newer", "r/same"}), "", "", 0},
               {with({"-name", "same", "-newer", "r/ref"}), "", "", 0},
               {with({"-anewer", "r/ref"}), "r/future\nr/old\nr/ref\nr/same\n", "", 0},
               {with({"-cnewer", "r/future"}), "", "", 0},
               {with({"-cnewer", "r/ref"}), all, "", 0},
               // -newerXY with files: X the visited file's timestamp, Y the reference's.
               {with({"-newermm", "r/ref"}), "r/future\nr/nsafter\n", "", 0},
               {with({"-newerma", "r/old"}), "", "", 0},
               {with({"-newerac", "r/ref"}), "r/old\n", "", 0},
               {with({"-newermc", "r/ref"}), "r/future\n", "", 0},
               {with({"-newercm", "r/future"}), "", "", 0},
               {with({"-newercm", "r/old"}), all, "", 0},
               // The reference follows links as the mode in force says.
               {with({"-newer", "r/ln_future"}), "r/future\n", "", 0},
               {{"-L", "r", "-mindepth", "1", "!", "-name", "ln_*", "-newer", "r/ln_future"},
                "",
                "",
                0},
               {with({"-follow", "-newer", "r/ln_future"}), "", "", 0},
           });
}

TEST(TimeTests, NewerThanADate) {
    // The C library treats a zone it has no data for as UTC, which would make the Tokyo rows fail
    // for a reason outside the program.
    REQUIRE_ZONE("Asia/Tokyo");
    TempTree t;
    t.file("r/y2019");
    t.file("r/y2021");
    t.set_times("r/y2019", 1546300800, 1546300800); // 2019-01-01 00:00 UTC
    t.set_times("r/y2021", 1609459200, 1609459200); // 2021-01-01 00:00 UTC
    const std::vector<std::string> r = {"r", "-mindepth", "1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = r;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const RunOptions tokyo = with_env({"TZ=Asia/Tokyo"}, in(t));
    // r/y2021 is exactly at 1609459200, so that instant is not passed while one nanosecond less
    // is. The offsets work out as follows: 23:00 on 31 December at -23:59 is 22:59 UTC on 1
    // January, after the file; 23:00 on 1 January at +23:59 is 23:01 UTC on 31 December, before
    // it. The -newerct rows look at the status change, which is recent although the other times
    // are years old.
    expect_sorted_cases(
        t, {
               {with({"-newermt", "2020-01-01"}), "r/y2021\n", "", 0},
               {with({"-newerat", "Jan 1 2018"}), "r/y2019\nr/y2021\n", "", 0},
               {with({"-newermt", "@1609459200"}), "", "", 0},
               {with({"-newermt", "@1609459199.999999999"}), "r/y2021\n", "", 0},
               {with({"!", "-newermt", "2021-01-01T00:00:00Z"}), "r/y2019\nr/y2021\n", "", 0},
               // Local midnight in Tokyo is 15:00 the day before in universal time.
               {with({"-newermt", "2021-01-01"}), "", "", 0},
               {with({"-newermt", "2021-01-01"}), "r/y2021\n", "", 0, tokyo},
               {with({"-newermt", "TZ=\"Asia/Tokyo\" 2021-01-01"}), "r/y2021\n", "", 0},
               {with({"-newerct", "1 hour ago"}), "r/y2019\nr/y2021\n", "", 0},
               {with({"-newerct", "tomorrow"}), "", "", 0},
               // Two-digit years after a month name; offsets up to 23:59.
               {with({"-newermt", "Dec 31, 20"}), "r/y2021\n", "", 0},
               {with({"-newermt", "1 Jan 21"}), "", "", 0},
               {with({"-newermt", "2020-12-31T23:00:00-23:59"}), "", "", 0},
               {with({"-newermt", "2021-01-01T23:00:00+23:59"}), "r/y2021\n", "", 0},
               {with({"-newermt", "2021-01-01T00:00:00+24:00"}), "",
                diag("I cannot figure out how to interpret `2021-01-01T00:00:00+24:00' as a date "
                     "or time"),
                1},
           });
}

// Where the system gives birth times, -newerB* compares them like any other time.
TEST(TimeTests, BirthTimes) {
    TempTree t;
    if (!has_birth_times(t))
        GTEST_SKIP() << "no birth times on " << t.root();
    const time_t t0 = time(nullptr);
    t.file("r/f");
    t.file("r/g");
    // Setting these times leaves the birth time at the moment of creation, so the two hours to
    // either side separate modification from birth.
    t.set_times("r/f", t0 - 7200, t0 - 7200);
    t.set_times("r/g", t0 + 7200, t0 + 7200);
    // Done after the files exist, because creating an entry updates the directory's modification
    // time. Otherwise r could count as modified after the birth of r/f and join the "-newermB"
    // row.
    t.set_times("r", t0 - 7200, t0 - 7200);
    expect_sorted_cases(t, {
                               {{"r", "-newerBt", "1 hour ago"}, "r\nr/f\nr/g\n", "", 0},
                               {{"r", "-newerBt", "tomorrow"}, "", "", 0},
                               {{"r", "-newermB", "r/f"}, "r/g\n", "", 0},
                               {{"r", "-newerBm", "r/f"}, "r\nr/f\nr/g\n", "", 0},
                           });
}

// "%B@" of `path` in `dir` as the program prints it, following a final link or not.
std::string birth_text(const std::string &dir, const std::string &path, bool follow) {
    // Asks the system directly, so that the expected text does not depend on the program under
    // test. The result is empty when the call fails or no birth time is given.
    struct statx sx;
    if (statx(AT_FDCWD, (dir + "/" + path).c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BTIME,
              &sx) != 0 ||
        !(sx.stx_mask & STATX_BTIME))
        return "";
    char text[64];
    // Nine digits of nanoseconds and one fixed zero make ten decimals: 5 s and 42 ns come out as
    // "5.0000000420".
    snprintf(text, sizeof text, "%lld.%09u0", static_cast<long long>(sx.stx_btime.tv_sec),
             sx.stx_btime.tv_nsec);
    return text;
}

// The same birth time for the same file whoever read its status: the walk or the
// threads, a start point or an entry below it, links followed or not. On an ext4 loop
// image of its own (root only), which keeps birth times.
TEST(TimeTests, BirthTimeInEveryWalk) {
    TempTree t;
    // Declared after the tree, so it is destroyed first and the image is unmounted before the
    // directory under it is removed. That also holds when an assertion leaves the test early.
    Mounts m;
    const std::string d = t.dir("mnt");
    if (const std::string why = mount_loop_image(m, "ext4", t.path("ext4.img"), d); !why.empty())
        GTEST_SKIP() << why;
    // The entries are created after the mount, since anything put into the directory earlier would
    // be hidden by it. The layout is bt with f, a link l to f, and s/g, plus a link lbt to bt
    // beside it.
    ASSERT_EQ(0, mkdir((d + "/bt").c_str(), 0755));
    ASSERT_EQ(0, mkdir((d + "/bt/s").c_str(), 0755));
    for (const char *f : {"bt/f", "bt/s/g"})
        ASSERT_EQ(0, close(open((d + "/" + f).c_str(), O_CREAT | O_WRONLY, 0644)));
    ASSERT_EQ(0, symlink("f", (d + "/bt/l").c_str()));
    ASSERT_EQ(0, symlink("bt", (d + "/lbt").c_str()));
    const std::vector<std::string> below = {"/f", "/l", "/s", "/s/g"};
    struct Walk {
        std::string mode, start;
        bool follow_start, follow_below;
    };
    // -H and -L start from the link lbt, so following the start point makes a difference. Under -H
    // the link l below it still reports its own birth time; under -L it reports that of f.
    for (const Walk &w : std::vector<Walk>{
             {"-P", "bt", false, false}, {"-H", "lbt", true, false}, {"-L", "lbt", true, true}}) {
        std::string expected = w.start + " " + birth_text(d, w.start, w.follow_start) + "\n";
        for (const std::string &b : below)
            expected += w.start + b + " " + birth_text(d, w.start + b, w.follow_below) + "\n";
        // An empty birth text leaves a space before the newline. Catching it here separates a
        // system without the value from a program that prints the wrong one.
        ASSERT_EQ(std::string::npos, expected.find(" \n")) << "a file without a birth time";
        for (const char *j : {"-j1", "-j8"}) {
            RunOptions o;
            o.cwd = d;
            EXPECT_RAN_SORTED(dirquest({j, w.mode, w.start, "-printf", "%p %B@\\n"}, o), expected,
                              "", 0)
                << j << " " << w.mode;
            // One second after 1970 is earlier than any real birth time here, so all five entries
            // must pass; an entry whose birth time was lost or read as zero would be missing.
            EXPECT_RAN_SORTED(dirquest({j, w.mode, w.start, "-newerBt", "@1"}, o),
                              w.start + "\n" + w.start + "/f\n" + w.start + "/l\n" + w.start +
                                  "/s\n" + w.start + "/s/g\n",
                              "", 0)
                << j << " " << w.mode;
        }
    }
    // Unmounted explicitly because the destructor ignores the result: this check fails when a
    // mount is still in use.
    EXPECT_TRUE(m.unmount_all()) << "cannot unmount " << d;
}

// Files of a system without birth times: /proc.
TEST(TimeTests, UnknownBirthTimes) {
    struct statx sx;
    // The test needs a file whose status can be read but has no birth time, so a failed call skips
    // it just as a known birth time does.
    if (statx(AT_FDCWD, "/proc/version", 0, STATX_BTIME, &sx) != 0 ||
        (sx.stx_mask & STATX_BTIME) != 0)
        GTEST_SKIP() << "/proc/version has a birth time here";
    // On a visited file the missing time gives a warning, makes the test false and leaves the
    // status at 0; the "-o -print" row shows that evaluation goes on. On the reference file there
    // is nothing to compare with, so the run ends with status 1 and prints no file.
    expect_cases({
        {{"/proc/version", "-newerBt", "@0"},
         "",
         diag("Warning: cannot determine birth time of file `/proc/version'"),
         0},
        {{"/proc/version", "-newerBt", "@0", "-o", "-print"},
         "/proc/version\n",
         diag("Warning: cannot determine birth time of file `/proc/version'"),
         0},
        {{".", "-newermB", "/proc/version"},
         "",
         diag("Cannot obtain birth time of file `/proc/version'"),
         1},
    });
}

TEST(TimeTests, ArgumentErrors) {
    TempTree t;
    // The reference exists, so the malformed -newer names below are refused for their letters and
    // not for a missing file.
    t.file("f");
    // Every row prints nothing on standard output and ends with status 1. The overflow messages
    // show the number without its sign: "+1e300" is reported as 1e300 and "-inf" as inf. "nan" and
    // "1e999" are refused earlier, as invalid arguments. The letters of -newerXY are
    // case-sensitive, and t is refused as the first of them.
    expect_cases(
        {
            {{"-mtime"}, "", diag("missing argument to `-mtime'"), 1},
            {{"-mmin"}, "", diag("missing argument to `-mmin'"), 1},
            {{"-used"}, "", diag("missing argument to `-used'"), 1},
            {{"-newer"}, "", diag("missing argument to `-newer'"), 1},
            {{"-cnewer"}, "", diag("missing argument to `-cnewer'"), 1},
            {{"-mtime", "x"}, "", diag("invalid argument `x' to `-mtime'"), 1},
            {{"-atime", ""}, "", diag("invalid argument `' to `-atime'"), 1},
            {{"-cmin", "1e999"}, "", diag("invalid argument `1e999' to `-cmin'"), 1},
            {{"-amin", "nan"}, "", diag("invalid argument `nan' to `-amin'"), 1},
            {{"-used", "2x"}, "", diag("Invalid argument 2x to -used"), 1},
            {{"-mtime", "+1e300"},
             "",
             diag("arithmetic overflow while converting 1e300 days to a number of seconds"),
             1},
            {{"-mmin", "-inf"},
             "",
             diag("arithmetic overflow while converting inf minutes to a number of seconds"),
             1},
            {{"-newer", "nothing"}, "", diag("`nothing': No such file or directory"), 1},
            {{"-newermm", "nothing"}, "", diag("`nothing': No such file or directory"), 1},
            {{"-newermt"}, "", diag("The `-newermt' test needs an argument"), 1},
            {{"-newermt", "32 Jan"},
             "",
             diag("I cannot figure out how to interpret `32 Jan' as a date or time"),
             1},
            {{"-newermt", ""},
             "",
             diag("I cannot figure out how to interpret `' as a date or time"),
             1},
            {{"-newertm", "f"}, "", diag("invalid predicate `-newertm'"), 1},
            {{"-newertt", "f"}, "", diag("invalid predicate `-newertt'"), 1},
            {{"-newermx", "f"}, "", diag("invalid predicate `-newermx'"), 1},
            {{"-newerbm", "f"}, "", diag("invalid predicate `-newerbm'"), 1},
            {{"-newerMm", "f"}, "", diag("invalid predicate `-newerMm'"), 1},
        },
        in(t));
}

// -D tree shows the day tests' references, with the end of the day for N.
TEST(TimeTests, DebugTreeShowsDayReferences) {
    // Writes the number and then its date in UTC, in the layout of ctime with the day padded by a
    // space: 0 gives "0 Thu Jan  1 00:00:00 1970" and a newline.
    const auto render = [](time_t seconds) {
        char line[64];
        struct tm tm;
        gmtime_r(&seconds, &tm);
        strftime(line, sizeof line, "%a %b %e %H:%M:%S %Y\n", &tm);
        return std::to_string(seconds) + " " + line;
    };
    const auto reference_in = [](const std::string &err, const std::string &after) -> time_t {
        const size_t at = err.find(after);
        // stoll stops at the first character that is not a digit, so the date after the number
        // needs no cutting off. A missing marker gives -1, which the assertion below turns into a
        // failure showing the whole error output.
        return at == std::string::npos ? -1 : std::stoll(err.substr(at + after.size()));
    };
    TempTree t;
    auto r = dirquest({"-D", "tree", "-maxdepth", "0", "-mtime", "2", "-mtime", "+1"}, in(t));
    const std::string eq_prefix = "inserting mtime\n    type: eq    >=  ";
    const time_t eq = reference_in(r.err, eq_prefix);
    ASSERT_NE(-1, eq) << r.err;
    // "-mtime 2" covers the day from eq up to but not including eq + DAY. "+1" means older than
    // two days before the start, which is that same upper end.
    const time_t gt = eq + DAY;
    const std::string expected = eq_prefix + render(eq) + "                 <  " +
                                 render(eq + DAY) + "inserting mtime\n    type: lt     <  " +
                                 render(gt);
    // Just the part from the first marker on, as long as the expected text, is compared, so other
    // debug output around it does not matter. The assertion above ensures that the marker is
    // there.
    EXPECT_EQ(expected, r.err.substr(r.err.find(eq_prefix), expected.size()));
    EXPECT_EQ(0, r.status);
    // The reference is three days before the start (two, from a day before it).
    const time_t now = time(nullptr);
    // now is read after the run, so the start cannot be later than it; the 5 s on the other side
    // allow for the time the run took.
    EXPECT_LE(now - 3 * DAY - 5, eq);
    EXPECT_GE(now - 3 * DAY, eq);
}
