# -*- coding: utf-8 -*-
# Copyright 2026 the authors of Ziredozo Doreza Vivuduv. All rights reserved.
"""What a zdv update report says of each module, read tolerantly: fields zdv adds later are passed over."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

# A failure message names this many modules at most, then counts the rest.
NAMED_FAILURES = 50


def module_outcomes(report):
    """Per module: updated or failed, and the files whose last block it did not acknowledge."""
    outcomes = []
    for module in report.get("modules") or []:
        if not isinstance(module, dict):
            continue
        files = [entry for entry in module.get("files") or [] if isinstance(entry, dict)]
        # Only an explicit false counts: a report without the field says nothing of the ACKs.
        unacknowledged = [entry.get("name") for entry in files if entry.get("acknowledged") is False]
        outcomes.append(
            dict(
                mac=module.get("mac"),
                ip=module.get("ip"),
                id=module.get("id"),
                outcome=module.get("outcome"),
                message=module.get("message"),
                status="updated" if module.get("outcome") == "ok" else "failed",
                final_ack=not unacknowledged,
                unacknowledged_files=unacknowledged,
            )
        )
    return outcomes


def outcome_summary(outcomes):
    """How many modules were updated, failed, or left a file's last block unacknowledged."""
    return dict(
        updated=sum(1 for outcome in outcomes if outcome["status"] == "updated"),
        failed=sum(1 for outcome in outcomes if outcome["status"] == "failed"),
        no_final_ack=sum(1 for outcome in outcomes if not outcome["final_ack"]),
    )


def failure_message(outcomes):
    """One line naming the modules that failed and why."""
    failed = [outcome for outcome in outcomes if outcome["status"] == "failed"]
    named = [
        "%s (%s, %s): %s" % (outcome["mac"], outcome["id"], outcome["ip"], outcome["message"])
        for outcome in failed[:NAMED_FAILURES]
    ]
    if len(failed) > NAMED_FAILURES:
        named.append("and %d more" % (len(failed) - NAMED_FAILURES))
    return "update failed for %d of %d modules: %s" % (len(failed), len(outcomes), "; ".join(named))
