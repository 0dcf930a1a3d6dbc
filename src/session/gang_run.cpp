#include "session/gang_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "app/close_request.h"
#include "app/queue_pump.h"
#include "app/reporting.h"
#include "platform/arguments.h"
#include "session/exit_status.h"
#include "session/interrupt.h"
#include "session/production_record.h"

namespace tq {

namespace {

// A member's session as the other threads may see it.  The member's thread sets and clears
// session under the lock; interrupts posted to the member's pump run on that same thread and
// read it without the lock; the interrupt watcher thread takes the lock to read the session's
// atomic exposure flag.
struct MemberSlot {
    std::mutex lock;
    Session* session = nullptr;
};

}  // namespace

std::optional<RunRefusal> RunGangMembers(std::vector<GangMember>& members,
                                         const RunOptions& options,
                                         const std::vector<RunOutcome*>& outcomes,
                                         const GangMemberRun& run, const GangEvents& events) {
    const std::size_t n = members.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A lone run's checks opened its --log already.
        if (members[i].log || options.logFile.empty()) continue;
        const std::string name = GangLogFile(options.logFile, i + 1, members[i].device);
        std::FILE* log = OpenCFile(name, "w");
        if (log == nullptr) {
            // No board is flashed without its record.
            return RunRefusal{
                RunRefusal::Check::LogFile, kExitFile,
                Format("Cannot write the log file %s: %s", name.c_str(), std::strerror(errno))};
        }
        members[i].log.reset(log);
        members[i].logName = name;
    }

    GangEvent started;
    started.kind = GangEvent::Kind::Started;
    events(started);
    QueuePump mainPump;
    std::vector<MemberSlot> slots(n);
    std::size_t finished = 0;
    std::vector<std::thread> threads;
    RecordWriter records;
    {
        // Every member's session gets each interrupt on its own thread; the program may only
        // be ended at once while no member has its calibration block exposed.
        InterruptWatch watch(
            mainPump,
            [&](int count) {
                for (std::size_t i = 0; i < n; ++i) {
                    members[i].pump->post([&slots, i, count] {
                        if (slots[i].session != nullptr) HandleInterrupt(*slots[i].session, count);
                    });
                }
            },
            [&slots] {
                return std::any_of(slots.begin(), slots.end(), [](MemberSlot& slot) {
                    const std::lock_guard<std::mutex> hold(slot.lock);
                    return slot.session != nullptr && slot.session->state.CalibrationExposed.load();
                });
            });
        for (std::size_t i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                GangMemberContext context;
                context.index = i;
                context.log = members[i].log.get();
                // Each change of a pass's percent goes to the main thread, which tells it.
                int shownPercent = -1;
                context.onProgress = [&mainPump, &events, i,
                                      &shownPercent](const ProgressEvent& event) {
                    const int percent = event.total > 0
                                            ? static_cast<int>(static_cast<long long>(event.done) *
                                                               100 / event.total)
                                            : 0;
                    if (event.kind == ProgressKind::Step && percent == shownPercent) return;
                    shownPercent = event.kind == ProgressKind::Start ? -1 : percent;
                    GangEvent told;
                    told.kind = GangEvent::Kind::Pass;
                    told.member = i;
                    told.phase = std::string(event.phase);
                    told.done = event.done;
                    told.total = event.total;
                    told.pass = event.kind;
                    mainPump.post([&events, told] { events(told); });
                };
                context.tell = [&mainPump, &events, i](GangEvent told) {
                    told.member = i;
                    mainPump.post([&events, told] { events(told); });
                };
                context.attach = [&slots, i](Session* session) {
                    const std::lock_guard<std::mutex> hold(slots[i].lock);
                    slots[i].session = session;
                };
                RunOutcome& outcome = *outcomes[i];
                const std::string log = run(context, outcome);
                // Each board of the gang has its own record, kept from its own thread through
                // the gang's one writer.
                if (auto notice =
                        KeepBoardRecord(options, outcome, outcome.exitCode, log, records)) {
                    mainPump.post([&events, i, said = std::move(*notice)] {
                        GangEvent told;
                        told.kind = GangEvent::Kind::Record;
                        told.member = i;
                        told.record = &said;
                        events(told);
                    });
                }
                mainPump.post([&finished, &events, i, copy = outcome] {
                    ++finished;
                    GangEvent told;
                    told.kind = GangEvent::Kind::Ended;
                    told.member = i;
                    told.outcome = &copy;
                    events(told);
                });
            });
        }
        while (finished < n) mainPump.waitForEvents(mainPump.tickMs() + 1000);
    }
    for (auto& t : threads) t.join();
    return std::nullopt;
}

}  // namespace tq
