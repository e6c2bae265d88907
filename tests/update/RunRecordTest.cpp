// The run's rules on a scripted clock: whose a request is, stage booking, the
// watchdog, repeated requests, the end of a run, and what outsiders may not do.
#include "RunScript.h"

#include <gtest/gtest.h>

#include <optional>

using namespace update;
using namespace std::chrono_literals;

namespace
{

// Each test drives a RunScript through requests, transfer ends, refusals and steps of time, then
// checks the events that came back and the state the record keeps for its modules. A call replaces
// the events of the call before, so checks on events stand directly after the call they belong to;
// fetch is two calls and leaves just the events of the transfer's end. Without an advance between
// them, calls happen at the same instant. References from modules() are held through a whole run
// and compared with the module pointers in the events, which needs the record to keep its modules
// in place.
const std::string kModule1 = "10.99.0.11";
// Matches no row that RunScript::module makes here, and has no hardware address unless a test adds
// one to neighbours.
const std::string kStranger = "10.99.0.99";

TEST(RunRecord, StagesAreBookedByTheFileSentAndDeviceOkEndsTheRun)
{
    RunScript run({RunScript::module(1)});
    const ModuleRun& module = run.record.modules()[0];
    EXPECT_EQ(module.state(), ModuleRun::State::Waiting);

    const TransferId image = run.request(kModule1, 2001, "Image");
    EXPECT_EQ(module.state(), ModuleRun::State::Fetching);
    EXPECT_EQ(module.currentTransfer(), image);
    ASSERT_EQ(run.eventsOf<FileRequested>().size(), 1u);
    EXPECT_EQ(run.eventsOf<FileRequested>()[0].module, &module);
    EXPECT_FALSE(run.eventsOf<FileRequested>()[0].again);
    run.finish(image);
    ASSERT_EQ(run.eventsOf<TransferEnded>().size(), 1u);
    EXPECT_EQ(run.eventsOf<TransferEnded>()[0].stage, 0u);
    EXPECT_EQ(module.state(), ModuleRun::State::Flashing);
    run.advance(20s);
    // Image has 120 s of flashing, so 20 s after its delivery 100 are left.
    EXPECT_EQ(module.flashSecondsLeft(run.now), 100);

    // Booked by the file sent, not by the order of the stage table.
    run.fetch(kModule1, 2002, "armboot.bin");
    // This is the index in the stage table, where Image is 0 and Firmware.img is 1. stages() lists
    // just what was booked, so armboot.bin is the second entry there.
    EXPECT_EQ(run.eventsOf<TransferEnded>()[0].stage, 3u);
    EXPECT_EQ(module.currentFile(), "armboot.bin");
    ASSERT_EQ(module.stages().size(), 2u);
    EXPECT_EQ(module.stages()[1].flashSeconds, 15);

    const TransferId end = run.request(kModule1, 2003, "device_OK");
    EXPECT_EQ(run.eventsOf<EndMarkerRequested>().size(), 1u);
    EXPECT_FALSE(run.record.over()); // over for the pages, not before the file has been sent
    // The file went out in full but its last ACK never came. That is enough to end the run, and
    // the file's entry keeps the missing ACK.
    run.finish(end, Transfer::Outcome::Complete, false);
    EXPECT_EQ(run.eventsOf<ModuleFinished>().size(), 1u);
    EXPECT_EQ(run.eventsOf<RunOver>().size(), 1u);
    EXPECT_EQ(module.state(), ModuleRun::State::Done);
    EXPECT_TRUE(run.record.allDone());
    ASSERT_EQ(module.files().size(), 3u);
    EXPECT_FALSE(module.files()[2].acknowledged);

    // What it asks after its run is not its run's.
    run.request(kModule1, 2004, "Image");
    EXPECT_EQ(run.eventsOf<FileRequested>()[0].module, nullptr);
    // Image, armboot.bin and device_OK; the late request adds no fourth.
    EXPECT_EQ(module.files().size(), 3u);
}

TEST(RunRecord, AFileStillWaitingForItsLastAckWhenDeviceOkIsSentStaysInTheRecord)
{
    RunScript run({RunScript::module(1)});
    const ModuleRun& module = run.record.modules()[0];
    const TransferId stage = run.request(kModule1, 2001, "cod_control.dat");
    const TransferId end = run.request(kModule1, 2002, "device_OK"); // the module moved on without its last ACK
    run.finish(end, Transfer::Outcome::Complete, false);
    // device_OK has been sent, but cod_control.dat is still open, and the module is not done until
    // that transfer has ended too.
    EXPECT_NE(module.state(), ModuleRun::State::Done);
    EXPECT_TRUE(run.eventsOf<RunOver>().empty());

    run.finish(stage, Transfer::Outcome::Complete, false);
    EXPECT_EQ(module.state(), ModuleRun::State::Done);
    EXPECT_EQ(run.eventsOf<ModuleFinished>().size(), 1u);
    EXPECT_EQ(run.eventsOf<RunOver>().size(), 1u);
    ASSERT_EQ(module.files().size(), 2u);
    // Files stand in the order their transfers ended: device_OK comes first although it was asked
    // for second.
    EXPECT_EQ(module.files()[1].fileName, "cod_control.dat");
}

TEST(RunRecord, TheWatchdogFiresOnceASilenceAtTheStagesTimePlusTheMargin)
{
    RunScript run({RunScript::module(1)}, {.silenceMargin = 30s});
    const ModuleRun& module = run.record.modules()[0];
    // An advance is a single tick however long it is, so the test stops one second short of the
    // limit and then steps onto it.
    run.advance(29s);
    EXPECT_TRUE(run.eventsOf<ModuleSilent>().empty());
    run.advance(1s); // nothing asked since the command
    ASSERT_EQ(run.eventsOf<ModuleSilent>().size(), 1u);
    EXPECT_EQ(run.eventsOf<ModuleSilent>()[0].silent, 30s);

    run.fetch(kModule1, 2001, "burnin.bin"); // 25 s of flashing
    run.advance(54s);
    EXPECT_TRUE(run.eventsOf<ModuleSilent>().empty());
    run.advance(1s);
    ASSERT_EQ(run.eventsOf<ModuleSilent>().size(), 1u);
    // The 25 s of burnin.bin plus the margin of 30 s. The fetch ended the first silence, which is
    // why the watchdog may fire again.
    EXPECT_EQ(run.eventsOf<ModuleSilent>()[0].silent, 55s);
    EXPECT_EQ(module.currentFile(), "burnin.bin");
    // Another 1000 s of the same silence bring no further event.
    for (int i = 0; i < 100; ++i) {
        run.advance(10s);
        EXPECT_TRUE(run.eventsOf<ModuleSilent>().empty());
    }
    // Without a timeout the run stays open: the user decides.
    EXPECT_FALSE(module.finished());

    // A transfer that runs is no silence, however long it takes.
    run.request(kModule1, 2002, "Image");
    run.advance(300s);
    EXPECT_TRUE(run.eventsOf<ModuleSilent>().empty());
}

TEST(RunRecord, WithATimeoutASilentModuleFailsAndSoDoesOneNeverDone)
{
    RunScript silent({RunScript::module(1)}, {.timeout = 120s});
    silent.advance(120s);
    // The limit is inclusive: the tick at exactly 120 s fails the module.
    EXPECT_EQ(silent.record.modules()[0].failure(), "no request within 120 s");
    EXPECT_EQ(silent.eventsOf<RunOver>().size(), 1u);

    RunScript refused({RunScript::module(1)}, {.timeout = 120s});
    refused.fetch(kModule1, 2001, "Image");
    // The clock has not moved since Image was delivered, so both happen at one instant. The module
    // fails 120 s after it: Image's own 120 s of flashing do not extend the wait once a later
    // request has been refused.
    refused.refuse(kModule1, 2002, "Firmware.img", RefusalReason::NotInFolder);
    refused.advance(119s);
    EXPECT_FALSE(refused.record.modules()[0].finished()); // it may still ask again
    refused.advance(1s);
    EXPECT_EQ(refused.record.modules()[0].failure(), "Firmware.img refused: not in the firmware folder");

    // Busy all the time, never done: the stages' flashing times and the timeout.
    RunScript looping({RunScript::module(1)}, {.timeout = 120s});
    // A fetch every 10 s keeps the silence far below 120 s, and with no fetchesPerFile the
    // repetition alone fails nothing. 40 rounds are up to 400 s, enough to pass the limit of 329
    // s, which the step to 330 s is the first to do.
    for (int i = 0; i < 40 && !looping.record.over(); ++i) {
        looping.fetch(kModule1, 2001, "cod_control.dat");
        looping.advance(10s);
    }
    // Of the 329 s, 120 are the timeout, which leaves 209 for the stages' flashing.
    EXPECT_EQ(looping.record.modules()[0].failure(),
              "not done within 329 s, the stages' flashing times and the timeout");
}

TEST(RunRecord, ARefusedTwinLeavesTheKeptTransfersRecordAlone)
{
    struct Case {
        const char* what;
        bool keptEndsFirst;
        Transfer::Outcome refusedEnds; // the twin the module refused with ERROR 5
    };
    const Case cases[] = {
        {"the refused twin fails while the kept one runs", false, Transfer::Outcome::Failed},
        {"the kept twin is sent, then the refused one fails", true, Transfer::Outcome::Failed},
        // After the last block a refusal ends a transfer as delivered.
        {"both end complete", true, Transfer::Outcome::Complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunScript run({RunScript::module(1)});
        const ModuleRun& module = run.record.modules()[0];
        const TransferId kept = run.request(kModule1, 2001, "Image");
        // The same file from the same port is taken as a repeat of the first request, yet it has a
        // transfer id of its own, and that id tells the two ends apart.
        const TransferId twin = run.request(kModule1, 2001, "Image");
        EXPECT_TRUE(run.eventsOf<FileRequested>()[0].again); // no second line for the file
        // A failed ASSERT_EQ returns from the lambda alone, so the checks after the call still
        // run.
        const auto endTwin = [&] {
            run.finish(twin, c.refusedEnds, false,
                       c.refusedEnds == Transfer::Outcome::Failed ? "Operation aborted" : "");
            ASSERT_EQ(run.eventsOf<TransferEnded>().size(), 1u);
            EXPECT_TRUE(run.eventsOf<TransferEnded>()[0].repeat);
        };
        if (!c.keptEndsFirst)
            endTwin();
        run.finish(kept);
        EXPECT_FALSE(run.eventsOf<TransferEnded>()[0].repeat);
        EXPECT_EQ(run.eventsOf<TransferEnded>()[0].stage, 0u);
        if (c.keptEndsFirst)
            endTwin();
        ASSERT_EQ(module.files().size(), 1u);
        // When both twins complete they carry the same digest, so the id is what shows whose
        // record was kept.
        EXPECT_EQ(module.files()[0].id, kept);
        EXPECT_EQ(module.files()[0].outcome, Transfer::Outcome::Complete);
        // RunScript::finish gives a complete transfer 64 times 'c' and a failed one an empty
        // digest, so a failed twin written over this entry would show here.
        EXPECT_EQ(module.files()[0].sha256, std::string(64, 'c'));
        EXPECT_EQ(module.stages().size(), 1u);
        EXPECT_EQ(module.repeats(), 1u);
        // The failed end of a repeat is no setback for the module, since the file itself arrived.
        EXPECT_EQ(module.setback(), "");
        EXPECT_EQ(module.state(), ModuleRun::State::Flashing);
    }
}

TEST(RunRecord, ATwinAskedForAfterItsFileWasDeliveredTouchesNothing)
{
    for (const Transfer::Outcome lateEnds : {Transfer::Outcome::Failed, Transfer::Outcome::Complete}) {
        SCOPED_TRACE(lateEnds == Transfer::Outcome::Failed ? "the late twin times out" : "it is sent again");
        // Two fetches of a file are allowed. Image is fetched once, the late twin is the second,
        // and the request at the end of the loop is the third and one too many. So a repeat
        // changes no file or stage but does count towards this limit.
        RunScript run({RunScript::module(1)}, {.fetchesPerFile = 2});
        const ModuleRun& module = run.record.modules()[0];
        run.fetch(kModule1, 2001, "Image");
        run.fetch(kModule1, 2002, "Firmware.img");
        const TransferId late = run.request(kModule1, 2001, "Image"); // the doubled request, late
        EXPECT_TRUE(run.eventsOf<FileRequested>()[0].again);
        // The late request does not make Image the current file again; the module is still
        // flashing what it fetched last.
        EXPECT_EQ(module.currentFile(), "Firmware.img");
        run.finish(late, lateEnds, false, lateEnds == Transfer::Outcome::Failed ? "Timeout" : "");
        ASSERT_EQ(run.eventsOf<TransferEnded>().size(), 1u);
        EXPECT_TRUE(run.eventsOf<TransferEnded>()[0].repeat);
        EXPECT_EQ(module.files().size(), 2u);
        EXPECT_EQ(module.stages().size(), 2u);
        EXPECT_EQ(module.repeats(), 1u);
        EXPECT_EQ(module.setback(), "");
        EXPECT_EQ(module.state(), ModuleRun::State::Flashing);
        // Still a fetch: asked for from one port in a loop, the file fails the module.
        run.request(kModule1, 2001, "Image");
        // The request alone fails the module; its transfer need not end first.
        EXPECT_EQ(module.failure(), "Image asked for 3 times: the module fetches it in a loop");
    }
}

TEST(RunRecord, AStrangersDeviceOkNeverEndsTheRun)
{
    RunScript run({RunScript::module(1)});
    run.fetch(kModule1, 2001, "Image");
    const TransferId strangers = run.request(kStranger, 3001, "device_OK");
    ASSERT_EQ(run.eventsOf<FileRequested>().size(), 1u);
    EXPECT_EQ(run.eventsOf<FileRequested>()[0].module, nullptr);
    EXPECT_TRUE(run.eventsOf<EndMarkerRequested>().empty());
    // The stranger receives the whole file, so a delivered device_OK ends nothing by itself: it
    // matters who asked for it.
    run.finish(strangers);
    EXPECT_TRUE(run.eventsOf<ModuleFinished>().empty());
    EXPECT_FALSE(run.record.over());
    EXPECT_EQ(run.record.modules()[0].state(), ModuleRun::State::Flashing);
    ASSERT_EQ(run.record.outsiders().kept().size(), 1u);
    EXPECT_EQ(run.record.outsiders().kept()[0].peerAddress, kStranger);

    // The same file, fetched from the module's own address, does end the run.
    run.fetch(kModule1, 2002, "device_OK");
    EXPECT_TRUE(run.record.allDone());
}

TEST(RunRecord, AStrangerNeverBecomesAModuleWhateverItAsksAndWhenever)
{
    struct Case {
        const char* what;
        std::vector<std::string> asks; // each time, before the module's first request and after each of its files
        int times;
        // Without a value the address has no entry at all. The other two cases give it an address
        // no module has, and that of module 3, which is not a target of this run.
        std::optional<std::string> strangersMac; // in the host's neighbour table
    };
    const Case cases[] = {
        {"a stage file and device_OK", {"burnin.bin", "device_OK"}, 1, std::nullopt},
        {"cod_control.dat in a loop", {"cod_control.dat"}, 50, "02aabbccddee"},
        {"Image over and over", {"Image"}, 20, RunScript::macOf(3)},
    };
    const std::vector<std::string> files = {"Image",       "Firmware.img",    "burnin.bin",
                                            "armboot.bin", "cod_control.dat", "device_OK"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Module 2 never fetches anything: it is the one a stranger would be taken for.
        RunScript run({RunScript::module(1), RunScript::module(2)}, {.fetchesPerFile = 4});
        if (c.strangersMac)
            run.neighbours[kStranger] = *c.strangersMac;
        const ModuleRun& module = run.record.modules()[0];
        const ModuleRun& untouched = run.record.modules()[1];
        // It rises with each of the stranger's requests, so no two of them share a port. The
        // module's ports are taken from it as well and differ from file to file, because the
        // stranger asks in between.
        int port = 3000;
        std::int64_t strangersRequests = 0;
        const auto strangerAsks = [&] {
            for (int i = 0; i < c.times; ++i) {
                for (const std::string& name : c.asks) {
                    const TransferId id = run.request(kStranger, ++port, name);
                    // at(0) throws on an empty list, where [0] would be undefined behaviour.
                    EXPECT_EQ(run.eventsOf<FileRequested>().at(0).module, nullptr);
                    EXPECT_TRUE(run.eventsOf<EndMarkerRequested>().empty());
                    run.finish(id);
                    ASSERT_EQ(run.events.size(), 1u); // its end, and nothing else
                    EXPECT_EQ(run.eventsOf<TransferEnded>().at(0).module, nullptr);
                    ++strangersRequests;
                }
            }
        };
        strangerAsks();
        for (const std::string& name : files) {
            run.fetch(kModule1, 2000 + port, name);
            if (name != "device_OK")
                strangerAsks();
        }
        // Had the stranger's requests been counted for module 1, the looping cases would have
        // passed its limit of 4 fetches per file and failed it.
        EXPECT_EQ(module.state(), ModuleRun::State::Done) << module.failure();
        EXPECT_EQ(module.files().size(), files.size());
        EXPECT_EQ(module.stages().size(), 5u);
        EXPECT_TRUE(module.otherAddresses().empty());
        EXPECT_TRUE(untouched.untouched());
        EXPECT_EQ(untouched.state(), ModuleRun::State::Waiting);
        EXPECT_TRUE(untouched.files().empty());
        EXPECT_TRUE(untouched.otherAddresses().empty());
        // Module 1 is done, but module 2 has not finished, and that keeps the run open.
        EXPECT_FALSE(run.record.over());
        // The stranger asks in six rounds, one before the first file and one after each of the
        // five stage files: 2 x 6 = 12 requests in the first case, 50 x 6 = 300 in the second and
        // 20 x 6 = 120 in the third.
        EXPECT_EQ(run.record.outsiders().requests(), strangersRequests);
    }
}

TEST(RunRecord, ASenderWithTheModulesHardwareAddressIsTheModuleWhereverItMoves)
{
    RunScript run({RunScript::module(1)});
    const ModuleRun& module = run.record.modules()[0];
    // Its boot loader fetches from an address of its own, already resolved.
    run.neighbours["10.99.0.77"] = RunScript::macOf(1);
    run.fetch("10.99.0.77", 4001, "Image");
    EXPECT_EQ(module.stages().size(), 1u);
    EXPECT_EQ(module.otherAddresses(), std::vector<std::string>{"10.99.0.77"});
    // A refusal from it is its setback.
    run.refuse("10.99.0.77", 4002, "Firmware.img", RefusalReason::NotInFolder);
    EXPECT_EQ(run.eventsOf<RequestRefused>().at(0).module, &module);

    // It moves mid-run; the host resolves the new address only to send it the file,
    // which is then booked to the module: its request, then its end.
    const auto movedAndFetches = [&](const std::string& address, int port, const std::string& name) {
        const TransferId id = run.request(address, port, name);
        // The address has no entry yet, so for now the request is nobody's.
        EXPECT_EQ(run.eventsOf<FileRequested>().at(0).module, nullptr);
        run.neighbours[address] = RunScript::macOf(1);
        run.finish(id);
        // The end brings the request once more, now with its module, and then the end itself. With
        // device_OK more events follow, hence at least two.
        ASSERT_GE(run.events.size(), 2u);
        const auto* requested = std::get_if<FileRequested>(&run.events[0]);
        ASSERT_NE(requested, nullptr);
        EXPECT_EQ(requested->module, &module);
        // The id is that of the request first reported without a module, so the two reports can be
        // matched.
        EXPECT_EQ(requested->transfer.id, id);
        const auto ended = run.eventsOf<TransferEnded>();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].module, &module);
    };
    movedAndFetches("10.99.0.88", 4003, "Firmware.img");
    EXPECT_EQ(run.eventsOf<TransferEnded>().at(0).stage, 1u);
    EXPECT_EQ(module.state(), ModuleRun::State::Flashing);
    EXPECT_EQ(module.currentFile(), "Firmware.img");
    // Known now: from its new address it is the module's at once.
    run.fetch("10.99.0.88", 4004, "burnin.bin");
    EXPECT_EQ(run.eventsOf<TransferEnded>().at(0).module, &module);

    movedAndFetches("10.99.0.89", 4005, "device_OK");
    // It comes with the end of the transfer here, because at the request the sender was still
    // unknown.
    EXPECT_EQ(run.eventsOf<EndMarkerRequested>().size(), 1u);
    EXPECT_EQ(run.eventsOf<RunOver>().size(), 1u);
    EXPECT_TRUE(run.record.allDone());
    // Image, the refused Firmware.img, its later delivery, burnin.bin and device_OK.
    EXPECT_EQ(module.files().size(), 5u);
    EXPECT_EQ(module.otherAddresses(), (std::vector<std::string>{"10.99.0.77", "10.99.0.88", "10.99.0.89"}));
    // The two requests first reported as nobody's do not stay with the outsiders once their sender
    // is known.
    EXPECT_EQ(run.record.outsiders().requests(), 0);
}

TEST(RunRecord, TheTargetOfARequesterIsItsReportedAddressOrItsHardwareAddress)
{
    RunScript run({RunScript::module(1), RunScript::module(2)});
    run.neighbours["10.99.0.77"] = RunScript::macOf(2);
    run.neighbours[kStranger] = "02aabbccddee";
    // The result is the index of the row given to RunScript, so module 1 is 0.
    EXPECT_EQ(run.record.targetOf(kModule1), 0u);
    // The leading zero does not make it octal: 012 is read as 12, which is module 2's address.
    EXPECT_EQ(run.record.targetOf("10.99.0.012"), 1u); // as the module wrote it
    EXPECT_EQ(run.record.targetOf("10.99.0.77"), 1u);
    // An entry that fits no module gives the same answer as no entry.
    EXPECT_EQ(run.record.targetOf(kStranger), std::nullopt);
    EXPECT_EQ(run.record.targetOf("10.99.0.98"), std::nullopt); // no entry
}

TEST(RunRecord, AStageFileAskedForAFifthTimeIsSaidOnceAndFailsTheModuleOnlyUnderALimit)
{
    for (const std::optional<int> limit : {std::optional<int>(), std::optional<int>(4)}) {
        SCOPED_TRACE(limit ? "zdv's limit" : "no limit");
        RunScript run({RunScript::module(1)}, {.fetchesPerFile = limit});
        for (int i = 0; i < 4; ++i) {
            const TransferId fetch = run.request(kModule1, 2001 + i, "Image");
            EXPECT_FALSE(run.eventsOf<FileRequested>().at(0).askedOften);
            run.finish(fetch);
        }
        EXPECT_FALSE(run.record.over());
        const TransferId fifth = run.request(kModule1, 2010, "Image");
        // Four fetches pass unremarked and the fifth raises the flag, with or without a limit. The
        // sixth does not raise it again.
        EXPECT_TRUE(run.eventsOf<FileRequested>().at(0).askedOften);
        if (limit) {
            // The limit is the last count allowed: with 4, the fifth request fails the module at
            // once, while its transfer is still open.
            EXPECT_EQ(run.eventsOf<ModuleFinished>().size(), 1u);
            EXPECT_EQ(run.record.modules()[0].failure(), "Image asked for 5 times: the module fetches it in a loop");
            continue;
        }
        EXPECT_TRUE(run.eventsOf<ModuleFinished>().empty());
        run.finish(fifth);
        const TransferId sixth = run.request(kModule1, 2011, "Image");
        EXPECT_FALSE(run.eventsOf<FileRequested>().at(0).askedOften);
        run.finish(sixth);
        EXPECT_FALSE(run.record.over());
        run.fetch(kModule1, 2012, "device_OK");
        EXPECT_TRUE(run.record.allDone());
    }
}

TEST(RunRecord, RefusalsAreTheModulesWhenTheyNameItsFiles)
{
    RunScript run({RunScript::module(1)});
    run.refuse(kModule1, 2001, "Image", RefusalReason::ServerBusy);
    ASSERT_EQ(run.eventsOf<RequestRefused>().size(), 1u);
    EXPECT_EQ(run.eventsOf<RequestRefused>()[0].module, &run.record.modules()[0]);
    EXPECT_EQ(run.record.modules()[0].setback(), "Image refused: server busy");
    // A refused request for one of its files gets an entry too, though nothing was sent.
    ASSERT_EQ(run.record.modules()[0].files().size(), 1u);

    // Another name is nobody's file; a busy requester is said once per address.
    run.refuse(kModule1, 2002, "../etc/passwd", RefusalReason::NotFirmwareFile);
    // The sender's address is the module's, but that is not enough: the name has to be one of its
    // files as well.
    EXPECT_EQ(run.eventsOf<RequestRefused>()[0].module, nullptr);
    for (int i = 0; i < 3; ++i) {
        run.refuse(kStranger, 3001 + i, "Image", RefusalReason::RequesterBusy);
        // The ports 3001 to 3003 differ, so the first refusal is remembered by address and not by
        // port.
        EXPECT_EQ(run.eventsOf<RequestRefused>()[0].firstFromAddress, i == 0);
    }
    // Refusals are counted by reason, including those that were not the first from their address.
    EXPECT_EQ(run.record.refusals().at(RefusalReason::RequesterBusy), 3);

    // The end marker refused ends the module's run: nothing more can come.
    run.refuse(kModule1, 2003, "device_OK", RefusalReason::NotInFolder);
    // No timeout is set and no time has passed: the refusal itself fails the module.
    EXPECT_EQ(run.record.modules()[0].failure(), "device_OK refused: not in the firmware folder");
    EXPECT_TRUE(run.record.over());
}

TEST(RunRecord, OutsidersAreSummarisedInBoundedMemory)
{
    RunScript run({RunScript::module(1)});
    run.fetch(kModule1, 2001, "Image");
    for (int i = 0; i < 5000; ++i) {
        // 250 is even, so an address sees either odd or even values of i: 125 addresses fetch
        // Image and the other 125 are refused. Those meet all seven flood names, since 7 and 250
        // share no factor, which makes 125 + 875 = 1000 different pairs of address and name.
        const std::string address = "10.99.1." + std::to_string(i % 250);
        if (i % 2)
            run.fetch(address, 5000 + i, "Image");
        else
            run.refuse(address, 5000 + i, "flood-" + std::to_string(i % 7), RefusalReason::NotFirmwareFile);
    }
    const OutsiderSummary& outsiders = run.record.outsiders();
    // A fetch is a start and an end but counts as one request.
    EXPECT_EQ(outsiders.requests(), 5000);
    // Both lists must be exactly full, so the flood has to stay larger than either bound if the
    // bounds are raised.
    EXPECT_EQ(outsiders.kept().size(), OutsiderSummary::kKeptTransfers);
    EXPECT_EQ(outsiders.counts().size(), OutsiderSummary::kCountedPairs);
    std::int64_t counted = 0;
    for (const OutsiderSummary::Count& count : outsiders.counts())
        counted += count.requests;
    // Requests that found no place in counts() are added up in uncounted(), so the total still
    // comes to 5000.
    EXPECT_EQ(counted + outsiders.uncounted(), 5000);
    EXPECT_EQ(run.record.modules()[0].files().size(), 1u);
}

} // namespace
