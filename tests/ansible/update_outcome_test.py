"""What the collection makes of a zdv update report: each module's outcome, the
per-site counts and the failure message, from reports with fields zdv may add
later, entries it may leave out, and more failures than a message names."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ansible"))

from ansible_collections.ziredozo.zdv.plugins.module_utils.update_outcome import (  # noqa: E402
    NAMED_FAILURES,
    failure_message,
    module_outcomes,
    outcome_summary,
)


def module(mac, outcome="ok", message="ok", files=None, **more):
    entry = dict(id="MOD-" + mac[-2:], ip="10.99.0." + str(int(mac[-2:], 16) + 10), mac=mac)
    entry.update(outcome=outcome, message=message, files=files if files is not None else [], **more)
    return entry


def sent(name, **more):
    return dict(name=name, outcome="complete", sha256="00" * 32, **more)


class UpdateOutcomeTest(unittest.TestCase):
    def test_fields_zdv_adds_later_are_passed_over_and_an_explicit_false_ack_counts(self):
        report = {
            "result": "failed",
            "refused": 3,  # a count zdv may add
            "modules": [
                module("00-1A-2B-00-00-01", files=[sent("Image", acknowledged=True), sent("device_OK")]),
                module(
                    "00-1A-2B-00-00-02",
                    files=[sent("Image", acknowledged=False), sent("device_OK", acknowledged=True)],
                    retries=7,
                ),
                module(
                    "00-1A-2B-00-00-03",
                    "failed",
                    "armboot.bin refused: not in the firmware folder",
                    files=[sent("Image", acknowledged=False)],
                ),
            ],
        }
        outcomes = module_outcomes(report)
        self.assertEqual(
            [(o["mac"], o["status"], o["final_ack"], o["unacknowledged_files"]) for o in outcomes],
            [
                ("00-1A-2B-00-00-01", "updated", True, []),
                ("00-1A-2B-00-00-02", "updated", False, ["Image"]),
                ("00-1A-2B-00-00-03", "failed", False, ["Image"]),
            ],
        )
        self.assertEqual(outcome_summary(outcomes), dict(updated=2, failed=1, no_final_ack=2))
        self.assertEqual(
            failure_message(outcomes),
            "update failed for 1 of 3 modules: 00-1A-2B-00-00-03 (MOD-03, 10.99.0.13): "
            "armboot.bin refused: not in the firmware folder",
        )

    def test_entries_that_are_missing_or_not_objects_are_tolerated(self):
        cases = [
            ({}, dict(updated=0, failed=0, no_final_ack=0)),
            ({"modules": None}, dict(updated=0, failed=0, no_final_ack=0)),
            ({"modules": ["junk", module("00-1A-2B-00-00-01", files=None)]}, dict(updated=1, failed=0, no_final_ack=0)),
            (
                {"modules": [dict(mac="00-1A-2B-00-00-04", files=["junk", 5])]},
                dict(updated=0, failed=1, no_final_ack=0),
            ),
            (
                {"modules": [module("00-1A-2B-00-00-05", "cancelled", "cancelled")]},
                dict(updated=0, failed=1, no_final_ack=0),
            ),
        ]
        for report, counts in cases:
            with self.subTest(report=report):
                self.assertEqual(outcome_summary(module_outcomes(report)), counts)

    def test_a_failure_message_names_a_bounded_number_of_modules(self):
        failed = [module("00-1A-2B-00-01-%02X" % index, "failed", "no request within 120 s") for index in range(60)]
        message = failure_message(module_outcomes({"modules": failed}))
        self.assertTrue(message.startswith("update failed for 60 of 60 modules: 00-1A-2B-00-01-00 (MOD-00"), message)
        self.assertEqual(message.count("no request within 120 s"), NAMED_FAILURES)
        self.assertTrue(message.endswith("; and %d more" % (60 - NAMED_FAILURES)), message)


if __name__ == "__main__":
    unittest.main()
