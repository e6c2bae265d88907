/*
 * Gives outcomes and refusal reasons their fixed words, and tells refusals caused by the folder's
 * file from the others.
 */
#include "update/Transfer.h"

namespace update
{

const char* outcomeName(Transfer::Outcome outcome)
{
    // Without a default, a compiler that checks enum switches can point out a value added without
    // a word; the return below serves only values outside the enum.
    switch (outcome) {
    case Transfer::Outcome::Running:
        return "running";
    case Transfer::Outcome::Complete:
        return "complete";
    case Transfer::Outcome::Failed:
        return "failed";
    case Transfer::Outcome::Refused:
        return "refused";
    case Transfer::Outcome::Cancelled:
        return "cancelled";
    }
    return "";
}

std::string outcomeText(const Transfer& transfer)
{
    // With no failure text the colon goes too: "Image complete".
    return transfer.fileName + " " + outcomeName(transfer.outcome) +
           (transfer.failure.empty() ? std::string() : ": " + transfer.failure);
}

const char* refusalText(RefusalReason reason)
{
    // The report uses these texts as JSON keys, so each reason needs a text of its own.
    switch (reason) {
    case RefusalReason::NotFirmwareFile:
        return "not a firmware file";
    case RefusalReason::NotInFolder:
        return "not in the firmware folder";
    case RefusalReason::LeadsOut:
        return "leads out of the firmware folder";
    case RefusalReason::ChangedSinceCheck:
        return "changed since the folder was checked";
    case RefusalReason::AddedSinceCheck:
        return "added since the folder was checked";
    case RefusalReason::ServerBusy:
        return "server busy";
    case RefusalReason::RequesterBusy:
        return "too many transfers to one address";
    case RefusalReason::WriteRequest:
        return "write request";
    case RefusalReason::Malformed:
        return "malformed request";
    case RefusalReason::Other:
        return "refused";
    }
    return "";
}

bool refusesTheFile(RefusalReason reason)
{
    using enum RefusalReason;
    // NotFirmwareFile stays out: it concerns the requested name, not a file of the folder.
    return reason == NotInFolder || reason == LeadsOut || reason == ChangedSinceCheck || reason == AddedSinceCheck;
}

} // namespace update
