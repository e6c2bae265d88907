"""What the collection's zdv_update hands to zdv: the targets after "--", and from a
search only the MAC addresses that zdv itself takes as targets, so that a forged
reply whose MAC is "--report=x.json" or "--help" cannot steer the update; in check
mode zdv's own dry run, whose list is what would be updated."""

import json
import os
import sys
import tempfile
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ansible"))
# The module runs with a stand-in for AnsibleModule (SiteHost): Ansible itself is not needed.
for name in ("ansible", "ansible.module_utils", "ansible.module_utils.basic"):
    sys.modules[name] = types.ModuleType(name)
sys.modules["ansible.module_utils.basic"].AnsibleModule = None

from ansible_collections.ziredozo.zdv.plugins.module_utils.zdv_command import mac_digits  # noqa: E402
from ansible_collections.ziredozo.zdv.plugins.modules import zdv_update  # noqa: E402


class Ended(Exception):
    """The module's exit_json or fail_json, with its result."""

    def __init__(self, failed, result):
        super().__init__(result.get("msg", ""))
        self.failed = failed
        self.result = result


class SiteHost:
    """AnsibleModule on a site whose zdv search answers with the given modules."""

    def __init__(self, found, check_mode=False, dry_run=(0, "[]", ""), **params):
        self.found = found
        self.params = dict(zdv_path=sys.executable, adapter=None, wait=2.0, targets=[], firmware="/fw", report=None)
        self.params.update(timeout=120.0, **params)
        self.check_mode = check_mode
        self.dry_run = dry_run  # what zdv update --dry-run ends with
        self.commands = []
        self.warnings = []
        self.stand_in = None  # the firmware folder's stand-in, as zdv was given it, and its files then

    def __call__(self, argument_spec, supports_check_mode):
        return self

    def run_command(self, command):
        self.commands.append(command)
        if command[1] == "search":
            return 0, json.dumps(self.found), ""
        if "--dry-run" in command:
            folder = command[command.index("--firmware") + 1]
            if folder != self.params["firmware"]:
                self.stand_in = (folder, sorted(os.listdir(folder)))
            return self.dry_run
        return 0, json.dumps({"result": "success", "modules": []}), ""

    def warn(self, text):
        self.warnings.append(text)

    def exit_json(self, **result):
        raise Ended(False, result)

    def fail_json(self, **result):
        raise Ended(True, result)

    def update(self):
        """Runs the module: the update command zdv was given (None when none) and how the module ended."""
        zdv_update.AnsibleModule = self
        try:
            zdv_update.main()
        except Ended as end:
            ended = end
        else:
            raise AssertionError("the module neither exited nor failed")
        updates = [command for command in self.commands if command[1] == "update"]
        return (updates[0] if updates else None), ended


def reply(mac):
    return dict(id="MOD", ip="10.99.0.11", mask="255.255.255.0", gateway="10.99.0.1", mac=mac)


def operands(command):
    return command[command.index("--") + 1 :]


class ZdvUpdateTest(unittest.TestCase):
    def test_only_macs_zdv_takes_are_taken_from_a_search_and_they_follow_a_double_dash(self):
        forged = ["--report=x.json", "--help", "-h", "FF-FF-FF-FF-FF-FF", "00-1A:2B-00-00-03", "00-1A-2B-00-00", None]
        site = SiteHost([reply(mac) for mac in forged] + [reply("00-1A-2B-00-00-01"), reply("001a2b000002")])
        command, ended = site.update()
        self.assertFalse(ended.failed, ended.result)
        self.assertEqual(operands(command), ["00-1A-2B-00-00-01", "001a2b000002"])
        before = command[: command.index("--")]
        self.assertEqual(before[:2], [sys.executable, "update"])
        self.assertFalse([word for word in before if word in forged], before)

    def test_a_search_of_forged_macs_alone_updates_nothing(self):
        command, ended = SiteHost([reply("--help"), reply("--report=x.json")]).update()
        self.assertIsNone(command)
        self.assertTrue(ended.failed)
        self.assertIn("no module with a MAC address zdv takes answered the search", ended.result["msg"])

    def test_targets_given_are_operands_however_they_look(self):
        command, _ = SiteHost([], targets=["--help", "10.99.0.11"]).update()
        self.assertEqual(operands(command), ["--help", "10.99.0.11"])

    def test_check_mode_asks_zdv_for_a_dry_run_and_returns_its_list(self):
        listed = [dict(reply("00-1A-2B-00-00-01"), adapter="eth1", conflicts=[], host_address="10.98.0.1")]
        with tempfile.TemporaryDirectory() as folder:
            site = SiteHost([], check_mode=True, dry_run=(0, json.dumps(listed), ""), firmware=folder,
                            report=os.path.join(folder, "report.json"), targets=["10.99.0.11"], adapter="all")
            command, ended = site.update()
        self.assertFalse(ended.failed, ended.result)
        self.assertEqual(ended.result["would_update"], listed)
        self.assertTrue(ended.result["changed"])
        self.assertEqual(command[2:9], ["--dry-run", "--firmware", folder, "--format", "json", "--report",
                                        os.path.join(folder, "report.json")])
        self.assertEqual(command[9:], ["--adapter", "all", "--wait", "2", "--", "10.99.0.11"])
        self.assertEqual([c[1] for c in site.commands], ["update"])  # no search of its own
        self.assertEqual(site.warnings, [])

    def test_check_mode_fails_where_the_dry_run_does(self):
        site = SiteHost([], check_mode=True, dry_run=(3, "", "zdv: 2 modules answer as 192.168.1.1\n"),
                        targets=["192.168.1.1"])
        _, ended = site.update()
        self.assertTrue(ended.failed)
        self.assertEqual(ended.result["rc"], 3)
        self.assertIn("2 modules answer as 192.168.1.1", ended.result["msg"])

    def test_check_mode_stands_in_for_folders_a_check_run_has_not_made(self):
        site = SiteHost([reply("00-1A-2B-00-00-01")], check_mode=True, firmware="/nonexistent/fw",
                        report="/nonexistent/report.json")
        command, ended = site.update()
        self.assertFalse(ended.failed, ended.result)
        folder, files = site.stand_in
        self.assertEqual(files, ["Firmware.img", "device_OK"])
        self.assertFalse(os.path.exists(folder))  # removed after the dry run
        self.assertNotIn("--report", command)
        self.assertEqual(operands(command), ["00-1A-2B-00-00-01"])
        self.assertEqual(len(site.warnings), 2, site.warnings)

    def test_mac_digits_reads_targets_as_zdv_does(self):
        cases = {
            "00-1A-2B-00-00-01": "001a2b000001",
            "00:1a:2b:00:00:01": "001a2b000001",
            "001A2B000001": "001a2b000001",
            "00-1A:2B-00-00-01": None,
            "00-1A-2B-00-00-0": None,
            "00.1A.2B.00.00.01": None,
            "0-01A-2B-00-00-01": None,
            "ff:ff:ff:ff:ff:ff": None,
            "--help": None,
            "": None,
            None: None,
        }
        for text, digits in cases.items():
            with self.subTest(text=text):
                self.assertEqual(mac_digits(text), digits)


if __name__ == "__main__":
    unittest.main()
