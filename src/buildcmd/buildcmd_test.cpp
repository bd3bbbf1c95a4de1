// The argument-list builder: the limits it derives, when it runs a command, and
// what each command receives.
#include "buildcmd/buildcmd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Command = std::vector<std::string>;

// The commands the builder ran, with the length of the null-terminated vector.
std::vector<Command> commands_run;
std::vector<int> vector_lengths;

// A stand-in for the owner's callback: it terminates the vector as the real one
// does, records what would have run, and resets the list.
int record_command(BuildControl *ctl, BuildState *bs) {
    // Pushing a null word appends the null entry and counts it, so the loop below has an end and
    // entry_count is one more than the number of words.
    push_argument(ctl, bs, nullptr, 0, nullptr, 0, false);
    Command command;
    int i = 0;
    for (; bs->vector[i] != nullptr; ++i)
        command.push_back(bs->vector[i]);
    vector_lengths.push_back(i + 1);
    EXPECT_EQ(i + 1, bs->entry_count) << "the null entry is the last one";
    size_t text = 0;
    for (const std::string &arg : command)
        text += arg.size() + 1;
    EXPECT_LE(text, ctl->arg_max) << "argument text of one command";
    EXPECT_EQ(text, bs->text_used);
    commands_run.push_back(command);
    clear_arguments(ctl, bs);
    return 1;
}

// The same without recording, so that it allocates nothing.
int discard_command(BuildControl *ctl, BuildState *bs) {
    push_argument(ctl, bs, nullptr, 0, nullptr, 0, false);
    clear_arguments(ctl, bs);
    return 1;
}

struct Builder {
    BuildControl ctl;
    BuildState bs;
};

// A builder for a system with `arg_max` bytes of argument space (no environment,
// no headroom, and 1-byte entries so that the count limit stays out of the way),
// the cap applied, `initial` pushed as initial words.
Builder make_builder(long arg_max, const std::vector<std::string> &initial,
                     const char *pattern = nullptr) {
    // The records are shared by the whole suite, so a new builder empties them; a test that makes
    // a second builder must be done with the commands of the first.
    commands_run.clear();
    vector_lengths.clear();
    Builder b{};
    // A 1-byte entry gives a count limit of arg_max - 2: 40 bytes allow 38 entries, so the words
    // of these tests run out of bytes first.
    EXPECT_EQ(BC_OK, init_build_control_for(&b.ctl, 0, arg_max, 0, 1));
    cap_arg_max(&b.ctl);
    b.ctl.run_command = record_command;
    b.ctl.initial_arg_count = static_cast<int32_t>(initial.size());
    if (pattern != nullptr) {
        b.ctl.replace_pattern = pattern;
        b.ctl.pattern_length = strlen(pattern);
    }
    init_build_state(&b.ctl, &b.bs, nullptr);
    for (const std::string &word : initial)
        push_argument(&b.ctl, &b.bs, word.c_str(), word.size() + 1, nullptr, 0, true);
    return b;
}

void push_name(Builder &b, const std::string &name, const char *prefix = nullptr) {
    // push_argument takes the name's length with its terminator but the prefix's without;
    // insert_argument below gets each of its lengths without one.
    push_argument(&b.ctl, &b.bs, name.c_str(), name.size() + 1, prefix, prefix ? strlen(prefix) : 0,
                  false);
}

void insert_word(Builder &b, const std::string &word, const std::string &name,
                 const char *prefix = nullptr) {
    insert_argument(&b.ctl, &b.bs, word.c_str(), word.size(), prefix, prefix ? strlen(prefix) : 0,
                    name.c_str(), name.size(), false);
}

// Environment and headroom come off the system limit, and the entry count is the rest divided by
// the pointer size, less 2: 32768 - 1000 - 2048 = 29720, and 29720 / 4 - 2 = 7428. The count is
// taken before the cap, which is why 2095104 bytes give 261886 entries although arg_max falls to
// 131072.
TEST(BuildControl, LimitsFromTheSystemTheEnvironmentAndTheHeadroom) {
    const struct {
        long system;
        size_t environment, headroom, pointer;
        BuildControlResult result;
        size_t system_limit, arg_max;
        long max_arg_count;
    } cases[] = {
        {32768, 1000, 2048, 4, BC_OK, 29720, 29720, 7428},
        {32768, 1000, 2048, 8, BC_OK, 29720, 29720, 3713},
        {2097152, 0, 2048, 8, BC_OK, 2095104, 131072, 261886},
        {2097152, 5000, 2048, 8, BC_OK, 2090104, 131072, 261261},
        // Exactly the cap is kept; one byte less is used as it is.
        {131072 + 2048, 0, 2048, 8, BC_OK, 131072, 131072, 16382},
        {131071 + 2048, 0, 2048, 8, BC_OK, 131071, 131071, 16381},
        // A system that does not say is taken to offer 32768 bytes.
        {-1, 1000, 2048, 4, BC_OK, 29720, 29720, 7428},
        {0, 0, 0, 8, BC_OK, 32768, 32768, 4094},
        // The environment alone, or with the headroom, leaves nothing.
        {32768, 32768, 0, 8, BC_NO_HEADROOM, 32768, 0, 0},
        {32768, 32769, 0, 8, BC_ENV_TOO_BIG, 32768, 0, 0},
        {32768, 30720, 2048, 8, BC_NO_HEADROOM, 32768, 0, 0},
        {32768, 30719, 2048, 8, BC_NO_HEADROOM, 32768, 0, 0}, // 1 byte: no vector
        // Room for the utility, one argument and the null entry: the least accepted.
        {32768, 30720 - 24, 2048, 8, BC_OK, 24, 24, 1},
        {32768, 30720 - 23, 2048, 8, BC_NO_HEADROOM, 32768, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.system << " - " << c.environment << " - " << c.headroom
                                        << ", pointers of " << c.pointer);
        BuildControl ctl{};
        ASSERT_EQ(c.result,
                  init_build_control_for(&ctl, c.headroom, c.system, c.environment, c.pointer));
        // This is compared for failing rows too: there the system limit stays at the unreduced
        // 32768, while the expected arg_max and count are not looked at.
        EXPECT_EQ(c.system_limit, ctl.system_limit);
        EXPECT_EQ(4096u, ctl.minimum_limit);
        EXPECT_FALSE(ctl.fail_on_overflow);
        if (c.result != BC_OK)
            continue;
        EXPECT_EQ(c.max_arg_count, ctl.max_arg_count);
        EXPECT_EQ(ctl.system_limit, ctl.arg_max) << "before the cap";
        cap_arg_max(&ctl);
        EXPECT_EQ(c.arg_max, ctl.arg_max);
        EXPECT_EQ(nullptr, ctl.replace_pattern);
        EXPECT_EQ(0, ctl.initial_arg_count);
        EXPECT_EQ(0, ctl.run_command(&ctl, nullptr)) << "the default callback does nothing";
    }
}

TEST(BuildControl, TheEnvironmentIsMeasuredWithItsTerminators) {
    char a[] = "A=1", b[] = "PATH=/bin";
    char *environment[] = {a, b, nullptr};
    EXPECT_EQ(4u + 10u, environment_size(environment));
    BuildControl ctl{};
    EXPECT_EQ(BC_OK, init_build_control(&ctl, 2048));
}

TEST(BuildState, ABatchRunsBeforeTheNameThatWouldNotFit) {
    // 40 bytes: "cmd" (4) and four 8-byte names fill 36; a fifth would make 44.
    Builder b = make_builder(40, {"cmd"});
    const char *names[] = {"name-01", "name-02", "name-03", "name-04", "name-05", "name-06"};
    for (const char *name : names)
        push_name(b, name);
    ASSERT_EQ(1u, commands_run.size());
    EXPECT_EQ((Command{"cmd", "name-01", "name-02", "name-03", "name-04"}), commands_run[0]);
    // The fifth name started a new list of 4 + 8 + 8 = 20 bytes. It does not run by itself while
    // there is room, so the test calls the callback for the last batch.
    EXPECT_TRUE(b.bs.pending);
    EXPECT_EQ(3, b.bs.entry_count) << "the initial word and the two names that followed";
    EXPECT_EQ("name-05", std::string(b.bs.vector[1]));
    EXPECT_EQ(20u, b.bs.text_used);
    b.ctl.run_command(&b.ctl, &b.bs);
    EXPECT_EQ((Command{"cmd", "name-05", "name-06"}), commands_run[1]);
    EXPECT_FALSE(b.bs.pending);
    EXPECT_EQ(4u, b.bs.initial_text_used);
}

// The last name of a run that does not fit in the batch before it: that batch runs,
// and the name, alone in the next one, is still to be run.
TEST(BuildState, TheNameThatStartsABatchIsPending) {
    // 40 bytes: "cmd" (4) and four 8-byte names fill 36; 4 bytes are left.
    for (const char *last : {"abc", "abcd"}) { // exactly the room, one byte more
        SCOPED_TRACE(last);
        Builder b = make_builder(40, {"cmd"});
        for (const char *name : {"name-01", "name-02", "name-03", "name-04", last})
            push_name(b, name);
        if (b.bs.pending)
            b.ctl.run_command(&b.ctl, &b.bs);
        Command all;
        for (const Command &command : commands_run)
            all.insert(all.end(), command.begin() + 1, command.end());
        EXPECT_EQ((Command{"name-01", "name-02", "name-03", "name-04", last}), all);
    }
}

TEST(BuildState, ThePrefixIsCopiedInFrontOfTheName) {
    Builder b = make_builder(4096, {"cmd", "-x"});
    push_name(b, "f", "./");
    push_name(b, "/abs");
    b.ctl.run_command(&b.ctl, &b.bs);
    EXPECT_EQ((Command{"cmd", "-x", "./f", "/abs"}), commands_run[0]);
}

TEST(BuildState, AListThatReachesTheEntryCountRunsAtOnce) {
    Builder b = make_builder(4096, {"cmd"});
    // The limit counts the initial word, so "cmd", "a" and "b" reach 3. After the run only "cmd"
    // is left, and "c" makes 2 entries, too few for a second run.
    b.ctl.max_arg_count = 3;
    push_name(b, "a");
    EXPECT_TRUE(commands_run.empty());
    push_name(b, "b");
    ASSERT_EQ(1u, commands_run.size()) << "run as soon as the third entry is in";
    EXPECT_EQ((Command{"cmd", "a", "b"}), commands_run[0]);
    EXPECT_EQ(4, vector_lengths[0]) << "the null entry comes on top of the count";
    push_name(b, "c");
    EXPECT_EQ(1u, commands_run.size());
}

TEST(BuildState, TheVectorGrowsFrom64EntriesByDoubling) {
    // The capped 131072 bytes hold all 65 names of 2 bytes, so no run empties the list while the
    // vector grows; the 65th entry is the first that 64 slots cannot hold.
    Builder b = make_builder(1 << 20, {});
    EXPECT_EQ(0, b.bs.vector_capacity);
    push_name(b, "a");
    EXPECT_EQ(64, b.bs.vector_capacity);
    for (int i = 1; i < 65; ++i)
        push_name(b, "a");
    EXPECT_EQ(128, b.bs.vector_capacity);
}

TEST(BuildState, BatchedNamesAreNotAllocatedOneByOne) {
    Builder b = make_builder(1 << 20, {"cmd"});
    b.ctl.run_command = discard_command;
    const std::string name(100, 'n');
    // A name takes 101 bytes, so 1297 of them fit beside "cmd" in 131072 bytes. One pass runs
    // three full batches, and the explicit call runs the 1109 names left over.
    auto fill = [&] {
        for (int i = 0; i < 5000; ++i)
            push_name(b, name);
        b.ctl.run_command(&b.ctl, &b.bs);
    };
    fill(); // grows the vector to its working size
    // The name was built before this point and discard_command stores nothing, so growth in the
    // second pass would have to come from the builder.
    const size_t before = mallinfo2().uordblks;
    fill();
    EXPECT_EQ(before, mallinfo2().uordblks) << "heap in use after 5000 more names";
}

TEST(InsertArgument, EveryOccurrenceIsReplacedByPrefixAndName) {
    const struct {
        const char *word, *prefix, *name, *expected;
    } cases[] = {
        {"{}", nullptr, "./a", "./a"}, {"x{}y", nullptr, "p", "xpy"},
        {"{}{}", nullptr, "p", "pp"},  {"{} and {}", "./", "f", "./f and ./f"},
        {"{{}}", nullptr, "p", "{p}"}, {"{", nullptr, "p", "{"},
        {"}{", nullptr, "p", "}{"},    {"plain", nullptr, "p", "plain"},
        {"", nullptr, "p", ""},
    };
    // The words share one list and run once, so the expected command has one entry per row. In
    // "{{}}" the match begins at offset 1 and the outer braces remain; an empty word still makes
    // an entry.
    Builder b = make_builder(4096, {}, "{}");
    for (const auto &c : cases)
        insert_word(b, c.word, c.name, c.prefix);
    b.ctl.run_command(&b.ctl, &b.bs);
    Command expected;
    for (const auto &c : cases)
        expected.push_back(c.expected);
    EXPECT_EQ(expected, commands_run[0]);
}

TEST(InsertArgument, TheReplacedWordMustLeaveTwoBytesOfRoom) {
    // arg_max 64: each part must be shorter than the room left of 63 bytes.
    Builder b = make_builder(64, {}, "{}");
    // The literal "x" leaves 62 of the 63 bytes, and a name of 61 is shorter than that while one
    // of 62 is not. A literal of 63 fails the same test.
    insert_word(b, "x{}", std::string(61, 'n'));
    b.ctl.run_command(&b.ctl, &b.bs);
    EXPECT_EQ(std::string("x") + std::string(61, 'n'), commands_run[0][0]);
    // EXPECT_EXIT runs its statement in a child process, so the builder here keeps its state. The
    // pattern starts at the colon because error() prints the program name first.
    EXPECT_EXIT(insert_word(b, "x{}", std::string(62, 'n')), testing::ExitedWithCode(1),
                ": command too long\n$");
    EXPECT_EXIT(insert_word(b, std::string(63, 'w'), "n"), testing::ExitedWithCode(1),
                ": command too long\n$");
}

// A single-form command is built whole or not at all: whichever limit an argument
// would pass, the run ends with the one message, and the builder runs nothing.
TEST(InsertArgument, SingleFormOverflowMessages) {
    // 64 bytes; 40-byte words.
    const std::string word(39, 'w');
    Builder b = make_builder(64, {}, "{}");
    EXPECT_EXIT(
        {
            b.bs.text_used = 60; // as if the first word left no room
            insert_word(b, word, "n");
        },
        testing::ExitedWithCode(1), ": argument list too long\n$");
    EXPECT_EXIT(
        {
            insert_word(b, word, "n");
            insert_word(b, word, "n");
        },
        testing::ExitedWithCode(1), ": argument list too long\n$");
}

TEST(InsertArgument, TheSingleFormIsOneCommandOrNone) {
    // Exactly 64 bytes of text and exactly max_arg_count entries: one whole command,
    // which only its owner runs.
    Builder b = make_builder(64, {}, "{}");
    b.ctl.max_arg_count = 3;
    insert_word(b, std::string(20, 'a'), "");
    insert_word(b, "{}", std::string(20, 'n'));
    insert_word(b, std::string(21, 'c'), "");
    EXPECT_EQ(64u, b.bs.text_used);
    EXPECT_TRUE(commands_run.empty()) << "the list reached its entry count";
    EXPECT_TRUE(b.bs.pending);
    b.ctl.run_command(&b.ctl, &b.bs);
    ASSERT_EQ(1u, commands_run.size());
    EXPECT_EQ(3u, commands_run[0].size());
    // One entry or one byte more ends the run, without running the part built.
    for (int extra_entry = 0; extra_entry < 2; ++extra_entry) {
        SCOPED_TRACE(extra_entry ? "one entry past the count" : "one byte past the limit");
        EXPECT_EXIT(
            {
                insert_word(b, std::string(20, 'a'), "");
                insert_word(b, "{}", std::string(extra_entry ? 10 : 20, 'n'));
                insert_word(b, std::string(extra_entry ? 5 : 22, 'c'), "");
                if (extra_entry)
                    insert_word(b, "d", "");
                // Not reached: the run has ended. Anything the builder ran shows here.
                fprintf(stderr, "ran %zu\n", commands_run.size());
                exit(0);
            },
            testing::ExitedWithCode(1), "^[^\n]*: argument list too long\n$");
        clear_arguments(&b.ctl, &b.bs);
    }
}

// Initial arguments never run a command, even when they fill the list (the owner
// is told there is no room for a name).
TEST(PushArgument, InitialArgumentsNeverRunACommand) {
    Builder b = make_builder(64, {});
    b.ctl.max_arg_count = 2;
    b.ctl.initial_arg_count = 2;
    push_argument(&b.ctl, &b.bs, "a", 2, nullptr, 0, true);
    EXPECT_TRUE(argument_fits(&b.ctl, &b.bs, 2));
    push_argument(&b.ctl, &b.bs, "b", 2, nullptr, 0, true);
    EXPECT_TRUE(commands_run.empty());
    EXPECT_FALSE(b.bs.pending);
    EXPECT_FALSE(argument_fits(&b.ctl, &b.bs, 2)) << "no entry left for a name";
    Builder bytes = make_builder(64, {"cmd", std::string(57, 'i')});
    EXPECT_TRUE(argument_fits(&bytes.ctl, &bytes.bs, 2)) << "62 bytes used of 64";
    EXPECT_FALSE(argument_fits(&bytes.ctl, &bytes.bs, 3));
}

TEST(PushArgument, OverflowMessages) {
    EXPECT_EXIT(make_builder(64, {"cmd", std::string(61, 'i')}), testing::ExitedWithCode(1),
                ": can not fit single argument within argument list size limit\n$");
    Builder b = make_builder(64, {"cmd"});
    // The name takes 61 bytes with its terminator, and 4 + 61 is one too many even beside the
    // initial word alone.
    EXPECT_EXIT(push_name(b, std::string(60, 'n')), testing::ExitedWithCode(1),
                ": can not fit single argument within argument list size limit\n$");
    // A name that needs a fresh list and does not fit in one either.
    push_name(b, std::string(10, 'n'));
    EXPECT_EXIT(push_name(b, std::string(60, 'n')), testing::ExitedWithCode(1),
                ": can not fit single argument within argument list size limit\n$");
    // A batch that fits exactly: 4 + 60 = 64.
    push_name(b, std::string(59, 'n'));
    // 15 bytes were in use, so 60 more made the pending command run first; the new list then holds
    // just "cmd" and this name.
    EXPECT_EQ(1u, commands_run.size());
    EXPECT_EQ(64u, b.bs.text_used);
}

TEST(PushArgument, QuotasAndFailOnOverflow) {
    Builder b = make_builder(4096, {"cmd"});
    // The quota counts names and leaves out the initial word. "e" stays in the list, so five names
    // give two commands.
    b.ctl.args_per_command = 2;
    for (const char *name : {"a", "b", "c", "d", "e"})
        push_name(b, name);
    ASSERT_EQ(2u, commands_run.size());
    EXPECT_EQ((Command{"cmd", "a", "b"}), commands_run[0]);
    EXPECT_EQ((Command{"cmd", "c", "d"}), commands_run[1]);

    Builder strict = make_builder(16, {"cmd"});
    strict.ctl.fail_on_overflow = true;
    // 4 + 7 + 7 is 18, over the 16 allowed. With a quota of 100 not reached this ends the run;
    // with the quota at 0 the same overflow runs the pending command, though fail_on_overflow is
    // still true.
    strict.ctl.args_per_command = 100;
    push_name(strict, "abcdef");
    EXPECT_EXIT(push_name(strict, "abcdef"), testing::ExitedWithCode(1),
                ": argument list too long\n$");
    strict.ctl.args_per_command = 0;
    push_name(strict, "abcdef");
    EXPECT_EQ(1u, commands_run.size()) << "without a quota the pending command runs";
}

TEST(BuildState, ClearingKeepsTheInitialArguments) {
    Builder b = make_builder(4096, {"cmd", "-v"});
    push_name(b, "a");
    // The text drops from 9 bytes to the 4 + 3 of "cmd" and "-v", and the next name goes in after
    // them.
    clear_arguments(&b.ctl, &b.bs);
    EXPECT_EQ(2, b.bs.entry_count);
    EXPECT_EQ(7u, b.bs.text_used);
    EXPECT_FALSE(b.bs.pending);
    EXPECT_EQ("-v", std::string(b.bs.vector[1]));
}

// The batched form on many generated sets of names: the initial words sometimes near
// the limit, the entry count sometimes the limit that binds, and names chosen to
// land exactly on the end of a batch or one byte past it, the last name of the run
// among them. Every name goes to exactly one command, in order; every command holds
// the initial words and at least one name, within both limits; a batch is run only
// when the next name would not fit in it.
TEST(BuildState, BatchesPassEveryNameOnceInOrder) {
    std::mt19937 random(20270102);
    const auto pick = [&](size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(random);
    };
    for (int round = 0; round < 400; ++round) {
        const size_t arg_max = pick(16, 400);
        const std::string prefix = round % 2 ? "./" : "";
        // Initial words that leave `room` bytes for names: often the least there can be.
        const size_t shortest = prefix.size() + 1;
        const size_t room = round % 4 == 0 ? pick(shortest, shortest + 2) : pick(shortest, arg_max);
        size_t initial_words = pick(0, 3);
        const size_t initial_text = arg_max - room;
        if (initial_text < 2 * initial_words)
            initial_words = initial_text / 2;
        std::vector<std::string> initial;
        for (size_t k = 0, used = 0; k < initial_words; ++k) {
            const size_t later = 2 * (initial_words - 1 - k);
            const size_t length =
                k + 1 == initial_words ? initial_text - used : pick(2, initial_text - used - later);
            initial.push_back(std::string(length - 1, 'i'));
            used += length;
        }
        Builder b = make_builder(static_cast<long>(arg_max), initial);
        const long entries_for_names = round % 3 == 0 ? static_cast<long>(pick(1, 4)) : 1 << 20;
        b.ctl.max_arg_count = static_cast<long>(initial.size()) + entries_for_names;
        const size_t room_for_names = arg_max - b.bs.text_used;
        ASSERT_GE(room_for_names, shortest) << "round " << round;
        SCOPED_TRACE(testing::Message()
                     << "round " << round << ": arg_max " << arg_max << ", " << initial.size()
                     << " initial words, room " << room_for_names << ", prefix '" << prefix << "'");

        // The names, each fitting beside the initial words. Where a batch would stand
        // (as far as the byte limit goes), some fill its room exactly and some pass
        // it by one byte.
        std::vector<std::string> names;
        const size_t count = pick(1, 60);
        size_t batch_left = room_for_names;
        for (size_t k = 0; k < count; ++k) {
            const size_t longest = room_for_names - prefix.size(); // with its NUL
            size_t length = pick(1, std::min<size_t>(longest, 30));
            const size_t choice = k + 1 == count ? round % 3 : pick(0, 5);
            if (choice == 1 && batch_left >= prefix.size() + 1)
                length = batch_left - prefix.size();
            else if (choice == 2 && batch_left + 1 > prefix.size() &&
                     batch_left + 1 - prefix.size() <= longest)
                length = batch_left + 1 - prefix.size();
            length = std::max<size_t>(length, 1);
            if (prefix.size() + length > batch_left)
                batch_left = room_for_names;
            batch_left -= prefix.size() + length;
            names.push_back(std::string(length - 1, static_cast<char>('a' + k % 26)));
        }
        for (const std::string &name : names)
            push_name(b, name, prefix.empty() ? nullptr : prefix.c_str());
        // The end of the run: a pending batch runs.
        if (b.bs.pending)
            b.ctl.run_command(&b.ctl, &b.bs);
        EXPECT_FALSE(b.bs.pending);

        std::vector<std::string> passed;
        for (size_t c = 0; c < commands_run.size(); ++c) {
            const Command &command = commands_run[c];
            ASSERT_GT(command.size(), initial.size()) << "command " << c << " has no name";
            EXPECT_TRUE(std::equal(initial.begin(), initial.end(), command.begin()));
            EXPECT_LE(static_cast<long>(command.size()), b.ctl.max_arg_count);
            size_t text = 0;
            for (const std::string &arg : command)
                text += arg.size() + 1;
            EXPECT_LE(text, arg_max);
            passed.insert(passed.end(), command.begin() + static_cast<long>(initial.size()),
                          command.end());
            if (c + 1 < commands_run.size()) {
                const size_t next = commands_run[c + 1][initial.size()].size() + 1;
                EXPECT_TRUE(text + next > arg_max ||
                            static_cast<long>(command.size()) == b.ctl.max_arg_count)
                    << "command " << c << " was run with room for the next name";
            }
        }
        std::vector<std::string> expected;
        for (const std::string &name : names)
            expected.push_back(prefix + name);
        ASSERT_EQ(expected, passed);
    }
}

} // namespace
