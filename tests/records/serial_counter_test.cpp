// The serial numbers of production jobs, in each kind of store: the sequence a counter gives,
// its end, what becomes of a failed board's number, a job's name that stands for one content,
// and stations that take numbers at once without ever sharing one.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/record_store.h"
#include "store_fixture.h"

namespace tq::test {
namespace {

using records::JobCounter;
using records::kLargestSerialNumber;
using records::SerialEntry;
using records::SerialState;

// The digest is made from the job's name, so two calls with one name give equal digests, and two
// counters differ in digest when their names differ. The last two fields stay empty. An empty last
// leaves the largest serial number as the counter's bound.
JobCounter Counter(const std::string& job, std::uint64_t start, std::uint64_t step,
                   std::optional<std::uint64_t> last, bool reuseFailed = false) {
    return {job, "sha256:" + job, start, step, last, reuseFailed, "", ""};
}

// Fills in the station and leaves the claim's other fields at their defaults.
records::SerialClaim At(const std::string& station) {
    records::SerialClaim claim;
    claim.station = station;
    return claim;
}

// Runs once for each kind of store. StoreTest opens store_ on a new file or database before each
// test, so a job name such as "retire" can serve in several tests without meeting the numbers of
// another. The helpers check the calls that must succeed; calls that must be refused go to store_
// directly, or through Take, which passes the outcome on.
class SerialCounterTest : public StoreTest {
  protected:
    // The flag starts as true, so registerJob has to clear it for the last check to hold. A failed
    // ASSERT_TRUE returns from this helper alone: the calling test is marked as failed but runs
    // on.
    void Register(const JobCounter& counter) {
        std::string error;
        bool other = true;
        ASSERT_TRUE(store_->registerJob(counter, &error, &other)) << error;
        EXPECT_FALSE(other);
    }
    // An empty result means either the end of the counter or a failure, and exhausted tells the
    // two apart. It is written on each call, so a value left from an earlier call cannot be
    // mistaken for this one's.
    std::optional<std::uint64_t> Take(const std::string& job, std::string* error = nullptr,
                                      bool* exhausted = nullptr) {
        std::string why;
        bool ended = false;
        auto number = store_->allocateSerial(job, At("S1"), error ? error : &why, &ended);
        if (exhausted != nullptr) *exhausted = ended;
        return number;
    }
    // Expects success, so a settlement that must be refused calls settleSerial itself.
    void Settle(const std::string& job, std::uint64_t number, bool passed) {
        std::string error;
        EXPECT_TRUE(store_->settleSerial(job, number, passed, &error)) << error;
    }
    // Reduces the entries to number and state, which a test can compare with a literal list. The
    // order is the store's own, and the tests expect it to rise by number.
    std::vector<std::pair<std::uint64_t, SerialState>> States(const std::string& job) {
        std::string error;
        const auto entries = store_->serials(job, &error);
        EXPECT_TRUE(entries.has_value()) << error;
        std::vector<std::pair<std::uint64_t, SerialState>> states;
        // After a failed read the list is empty: the failure is already recorded above, and the
        // loop has nothing to visit.
        for (const SerialEntry& e : entries.value_or(std::vector<SerialEntry>{}))
            states.emplace_back(e.number, e.state);
        return states;
    }
};

TEST_P(SerialCounterTest, GivesStartThenEveryStepUpToTheLastThenSaysItIsExhausted) {
    struct Case {
        JobCounter counter;
        std::vector<std::uint64_t> numbers;
        std::uint64_t lastGiven;
    };
    // With start 100, step 10 and last 125 the numbers are 100, 110 and 120; the next, 130, is
    // past 125, so the last number given is 120 and not 125. Without a last, the largest serial
    // number is the limit: from four below it a step of 3 reaches one below it, and the next step
    // would pass it.
    const Case cases[] = {
        {Counter("one by one", 0, 1, 3), {0, 1, 2, 3}, 3},
        {Counter("last off the step", 100, 10, 125), {100, 110, 120}, 120},
        {Counter("a single number", 5, 1, 5), {5}, 5},
        {Counter("up to the largest", kLargestSerialNumber - 1, 1, std::nullopt),
         {kLargestSerialNumber - 1, kLargestSerialNumber},
         kLargestSerialNumber},
        {Counter("a step past the largest", kLargestSerialNumber - 4, 3, std::nullopt),
         {kLargestSerialNumber - 4, kLargestSerialNumber - 1},
         kLargestSerialNumber - 1},
    };
    for (const auto& c : cases) {
        const std::string& job = c.counter.job;
        Register(c.counter);
        // Collects numbers until the first empty result, whatever its cause. The checks on
        // exhausted and on the message then show that the counter's end stopped the loop and not a
        // failure.
        std::vector<std::uint64_t> given;
        std::string error;
        bool exhausted = false;
        while (auto number = Take(job, &error, &exhausted)) given.push_back(*number);
        EXPECT_EQ(given, c.numbers) << job;
        EXPECT_TRUE(exhausted) << job << ": " << error;
        EXPECT_EQ(error, "The job " + job + " is exhausted: its last number, " +
                             std::to_string(c.lastGiven) + ", was given");
        // Exhausted stays exhausted, and every number it gave is kept as given to S1.
        EXPECT_FALSE(Take(job, &error, &exhausted).has_value());
        EXPECT_TRUE(exhausted) << job;
        std::string why;
        const auto entries = store_->serials(job, &why).value_or(std::vector<SerialEntry>{});
        // Must stop the test on a mismatch, because the loop below indexes c.numbers by the
        // entries' positions.
        ASSERT_EQ(entries.size(), c.numbers.size()) << job << why;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].number, c.numbers[i]) << job;
            EXPECT_EQ(entries[i].state, SerialState::Given) << job;
            EXPECT_EQ(entries[i].station, "S1") << job;
            // The time differs from run to run, so its length is what can be compared.
            EXPECT_EQ(entries[i].timeUtc.size(), 24u) << entries[i].timeUtc;
        }
    }
    // A job that was never registered is a failure of another kind.
    std::string error;
    // Starts as true so that the check below cannot pass on a value that was not written.
    bool exhausted = true;
    EXPECT_FALSE(Take("unknown", &error, &exhausted).has_value());
    EXPECT_FALSE(exhausted);
    EXPECT_NE(error.find("the job unknown has no counter"), std::string::npos) << error;
}

// The first four takes give 10, 11, 12 and 13. Then 13 is released, 12 fails, 11 passes and 10 is
// released. The next three takes give 10 and 13, the free numbers from the lowest up, and then 14
// from the counter. The order of release, 13 before 10, shows that the lowest goes first and not
// the earliest released. The number 12 stays retired even where reuseFailed is true.
TEST_P(SerialCounterTest, AFailedBoardsNumberIsRetiredAndAReleasedOneGoesToTheNextBoard) {
    // A failed board may carry its number: retired in either job.  A number released (one
    // that never reached a board) goes to the next board, the lowest first.
    for (const bool reuse : {false, true}) {
        const std::string job = reuse ? "reuse" : "retire";
        Register(Counter(job, 10, 1, std::nullopt, reuse));
        // Declarators are initialised from left to right, so a, b, c and d hold the numbers in the
        // order given.
        const auto a = Take(job), b = Take(job), c = Take(job), d = Take(job);
        ASSERT_TRUE(a && b && c && d);
        std::string error;
        ASSERT_TRUE(store_->releaseSerial(job, *d, &error)) << error;
        Settle(job, *c, false);
        Settle(job, *b, true);
        ASSERT_TRUE(store_->releaseSerial(job, *a, &error)) << error;
        std::vector<std::uint64_t> after;
        // A take that fails adds 0, which is not among the expected numbers, so it shows up in the
        // comparison.
        for (int i = 0; i < 3; ++i) after.push_back(Take(job).value_or(0));
        EXPECT_EQ(after, std::vector<std::uint64_t>({10, 13, 14})) << job;
        const std::vector<std::pair<std::uint64_t, SerialState>> states = {
            {10, SerialState::Given},
            {11, SerialState::Used},
            {12, SerialState::Retired},
            {13, SerialState::Given},
            {14, SerialState::Given}};
        EXPECT_EQ(States(job), states) << job;
    }
    // Settling again the same way changes nothing; otherwise, or a number never given, fails.
    Settle("retire", 11, true);
    std::string error;
    // The number was settled as passed, so settling it as failed contradicts what is stored and
    // must be refused with the state it has.
    EXPECT_FALSE(store_->settleSerial("retire", 11, false, &error));
    EXPECT_NE(error.find("cannot settle the number 11 of the job retire: it is used already"),
              std::string::npos)
        << error;
    EXPECT_FALSE(store_->settleSerial("retire", 99, true, &error));
    EXPECT_NE(error.find("it was never given"), std::string::npos) << error;
}

// The counter has two numbers, 1 and 2. The number 1 is given, released and given again, then 2
// follows and the job is exhausted: a release neither lengthens the counter nor costs it a number.
TEST_P(SerialCounterTest, AnUntouchedBoardsNumberGoesToTheNextBoardInEitherJob) {
    for (const bool reuse : {false, true}) {
        const std::string job = reuse ? "reuse" : "retire";
        Register(Counter(job, 1, 1, 2, reuse));
        const auto a = Take(job);
        ASSERT_TRUE(a);
        std::string error;
        ASSERT_TRUE(store_->releaseSerial(job, *a, &error)) << error;
        // Releasing a number that is already released succeeds and changes nothing, so a caller
        // may repeat the call.
        EXPECT_TRUE(store_->releaseSerial(job, *a, &error)) << "twice: " << error;
        // The same number again, then the next; the counter ends where it did.
        EXPECT_EQ(Take(job), a) << job;
        // Had the second release made the number free twice, 1 would come out again here in place
        // of 2.
        EXPECT_EQ(Take(job), *a + 1) << job;
        bool exhausted = false;
        EXPECT_FALSE(Take(job, &error, &exhausted));
        EXPECT_TRUE(exhausted) << job;
        Settle(job, *a, true);
        // Once a passed board carries the number it can no longer be released; otherwise a second
        // board could get it.
        EXPECT_FALSE(store_->releaseSerial(job, *a, &error));
        EXPECT_NE(
            error.find("cannot give back the number 1 of the job " + job + ": it is used already"),
            std::string::npos)
            << error;
    }
}

// Registers one job, then tries the same name with one field changed at a time, then counters that
// could not give a number. Both groups are refused, and otherContents tells them apart: true for
// the first, false for the second.
TEST_P(SerialCounterTest, AJobsNameStandsForOneContent) {
    const JobCounter job = Counter("Line 1", 1000, 2, 1998);
    Register(job);
    Register(job);  // another station of the line, or the same one later
    // Changes a copy, so each variant differs from the registered job in the one field its lambda
    // sets.
    auto with = [&](auto change) {
        JobCounter other = job;
        change(other);
        return other;
    };
    // Apart from the first, these variants keep the registered digest. The store must therefore
    // compare the start, step, last and reuseFailed too: a match of digests is not enough.
    const JobCounter others[] = {
        with([](JobCounter& c) { c.digest = "sha256:other"; }),
        with([](JobCounter& c) { c.start = 1001; }),
        with([](JobCounter& c) { c.step = 1; }),
        with([](JobCounter& c) { c.last = 1996; }),
        with([](JobCounter& c) { c.last.reset(); }),
        with([](JobCounter& c) { c.reuseFailed = true; }),
    };
    for (const auto& other : others) {
        std::string error;
        // Starts as the opposite of the expected value, so registerJob has to set it.
        bool otherContents = false;
        EXPECT_FALSE(store_->registerJob(other, &error, &otherContents));
        EXPECT_TRUE(otherContents);
        EXPECT_EQ(error, "The job Line 1 in " + store_->name() +
                             " has other contents (a job's name stands for one content)");
    }
    // A counter that can give no number is refused as it is, not as another job.
    const struct {
        JobCounter counter;
        const char* why;
    } wrong[] = {
        {Counter("no step", 0, 0, std::nullopt), "its step is 0"},
        {Counter("backwards", 10, 1, 9), "its last number, 9, is below its start, 10"},
        {Counter("too large", kLargestSerialNumber + 1, 1, std::nullopt), "keeps numbers up to"},
        {Counter("", 0, 1, std::nullopt), "a job needs a name"},
    };
    for (const auto& w : wrong) {
        std::string error;
        // Starts as true here, so registerJob has to clear it for a counter refused on its own
        // account.
        bool otherContents = true;
        EXPECT_FALSE(store_->registerJob(w.counter, &error, &otherContents)) << w.why;
        EXPECT_FALSE(otherContents) << w.why;
        EXPECT_NE(error.find(w.why), std::string::npos) << error;
    }
    // The refused registrations left the counter as it was: the first number is still 1000, the
    // start it was registered with.
    EXPECT_EQ(Take("Line 1").value_or(0), 1000u);
}

TEST_P(SerialCounterTest, FourStationsTakingNumbersAtOnceNeverShareOne) {
    // Each station has its own connection, registers the job as a station starting it does,
    // and fails every fifth board.
    constexpr int kStations = 4, kBoards = 40;
    for (const bool reuse : {false, true}) {
        const std::string job = reuse ? "gang reuse" : "gang retire";
        struct Board {
            std::uint64_t number;
            bool passed;
        };
        // Sized before the threads start, and each thread touches only the element at its own
        // index, so the vectors need no lock.
        std::vector<std::vector<Board>> boards(kStations);
        std::vector<std::string> errors(kStations);
        std::vector<std::thread> stations;
        for (int s = 0; s < kStations; ++s) {
            // The index is copied because the loop goes on changing it; the rest is taken by
            // reference and outlives the threads, which are joined below.
            stations.emplace_back([&, s] {
                auto store = records::OpenRecordStore(location_, &errors[s]);
                bool other = false;
                // The four stations may register the job at the same moment. As their contents are
                // equal, each must succeed, whichever comes first.
                if (!store || !store->registerJob(Counter(job, 1, 1, std::nullopt, reuse),
                                                  &errors[s], &other))
                    return;
                for (int i = 0; i < kBoards; ++i) {
                    bool exhausted = false;
                    const auto number = store->allocateSerial(job, At("S" + std::to_string(s)),
                                                              &errors[s], &exhausted);
                    // The remainder is 0 for 8 of each station's 40 boards, so 32 of the 160 fail.
                    // Adding s moves the failures: station 0 fails its boards 0, 5, 10 and so on,
                    // station 1 its boards 4, 9, 14 and so on.
                    const bool passed = (s + i) % 5 != 0;
                    // A job that reuses numbers gets back those that never reached a board:
                    // here every failed board's.
                    const bool settled =
                        number &&
                        (passed || !reuse ? store->settleSerial(job, *number, passed, &errors[s])
                                          : store->releaseSerial(job, *number, &errors[s]));
                    // A station that stops early leaves its list short, and the count of 160
                    // boards below then fails.
                    if (!settled) return;
                    boards[s].push_back({*number, passed});
                }
            });
        }
        // The lists and errors may be read without a lock only after the threads have ended.
        for (auto& t : stations) t.join();
        for (const auto& e : errors) EXPECT_EQ(e, "") << job;
        // No number is carried by two boards; a number comes back only after a failure.
        std::multiset<std::uint64_t> carried, all;
        for (const auto& station : boards)
            for (const Board& b : station) {
                all.insert(b.number);
                if (b.passed) carried.insert(b.number);
            }
        ASSERT_EQ(all.size(), static_cast<std::size_t>(kStations * kBoards)) << job;
        EXPECT_EQ(std::set<std::uint64_t>(carried.begin(), carried.end()).size(), carried.size())
            << job;
        // Without reuse even a failed board keeps its number, so the 160 numbers must all differ.
        if (!reuse) {
            EXPECT_EQ(std::set<std::uint64_t>(all.begin(), all.end()).size(), all.size());
        }
        // No gap: 1, 2, ... each used, or failed as the job says.
        const auto states = States(job);
        for (std::size_t i = 0; i < states.size(); ++i) {
            // The job starts at 1 with step 1, so the entry at index i must hold i + 1.
            EXPECT_EQ(states[i].first, i + 1) << job;
            const SerialState failed = reuse ? SerialState::Released : SerialState::Retired;
            EXPECT_TRUE(states[i].second == SerialState::Used || states[i].second == failed)
                << job << " " << states[i].first;
            // A used number belongs to exactly one passed board, a retired or released one to
            // none.
            EXPECT_EQ(carried.count(states[i].first),
                      states[i].second == SerialState::Used ? 1u : 0u)
                << job << " " << states[i].first;
        }
        // Without reuse there is one entry for each board, 160 in all. With reuse a released
        // number can go out again under the same entry, so there may be fewer entries than boards.
        if (!reuse) {
            EXPECT_EQ(states.size(), all.size());
        }
    }
}

// The name function ends each test's name in Sqlite or Postgres. Where no PostgreSQL server can be
// started, the fixture skips the Postgres half.
INSTANTIATE_TEST_SUITE_P(Stores, SerialCounterTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), StoreKindName);

}  // namespace
}  // namespace tq::test
