#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 the authors of Ziredozo Doreza Vivuduv. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: zdv_update
short_description: Update the firmware of the modules on a site's LAN, all at once
description:
  - Runs C(zdv update) on the site host, which sends each target its update command and serves
    the firmware folder to all of them from one TFTP server on UDP port 69 (for which zdv needs root or the
    C(cap_net_bind_service) capability, which the package grants).
  - Returns zdv's report as data, with each module's outcome, and reports a change when any module was updated.
  - Fails when any target failed, naming those modules and why; the report is in the result all the same.
extends_documentation_fragment:
  - ziredozo.zdv.common
attributes:
  check_mode:
    support: full
    description:
      - Runs C(zdv update --dry-run), which searches, picks the targets by the rule a run picks them by,
        checks the firmware folder, the report path and the TFTP port, and sends nothing;
        returns the modules that would be updated in C(would_update), and fails where a run would.
      - A firmware folder or report folder that is not there yet, as in a check run where the task that
        would have put it there has not run either, is not held against the run, with a warning.
options:
  targets:
    description:
      - The modules to update, each by MAC or IPv4 address as a search finds it.
      - Empty means every module that answers a search with a MAC address zdv takes as a target;
        a reply whose MAC address is anything else is passed over.
    type: list
    elements: str
    default: []
  firmware:
    description:
      - The folder on the site host with the firmware files; C(Firmware.img) and C(device_OK) must be there.
    type: path
    required: true
  report:
    description:
      - Where zdv writes its JSON report on the site host; its folder must exist.
      - The report is returned either way.
    type: path
  timeout:
    description:
      - Seconds a module may stay silent, beyond the flashing time of the stage it is in, before it counts as failed.
    type: float
    default: 120.0
"""

EXAMPLES = r"""
- name: Update every module of the site
  ziredozo.zdv.zdv_update:
    firmware: /var/lib/zdv/firmware
    report: /var/lib/zdv/report.json
    adapter: eth1
  register: update

- name: Update two modules, one by MAC and one by address
  ziredozo.zdv.zdv_update:
    targets:
      - 00-1A-2B-00-00-01
      - 10.99.0.12
    firmware: /var/lib/zdv/firmware
"""

RETURN = r"""
report:
  description:
    - zdv's report as it wrote it; per module every file served with its SHA-256, the stages and the times.
    - zdv(1) describes its fields.
  returned: when zdv ran the update
  type: dict
modules:
  description: Each target's outcome, in the report's order.
  returned: when zdv ran the update
  type: list
  elements: dict
  contains:
    mac:
      description: The module's MAC address.
      type: str
    ip:
      description: Its IPv4 address.
      type: str
    id:
      description: Its device ID.
      type: str
    outcome:
      description: zdv's outcome, C(ok), C(failed) or C(cancelled).
      type: str
    message:
      description: Why, as zdv says it.
      type: str
    status:
      description: C(updated) or C(failed).
      type: str
    final_ack:
      description: False when the report says the module left the last block of a file unacknowledged.
      type: bool
    unacknowledged_files:
      description: Those files.
      type: list
      elements: str
summary:
  description: How many modules were updated, failed, or sent no final ACK for a file (all 0 in check mode).
  returned: when zdv ran the update, and in check mode
  type: dict
  sample: {"updated": 2, "failed": 0, "no_final_ack": 0}
would_update:
  description:
    - In check mode, the modules that would be updated, as C(zdv update --dry-run) lists them (id, ip, mask,
      gateway, mac, the adapter each answered on, its conflicts, and the host address it would be served from).
  returned: in check mode
  type: list
  elements: dict
"""

import json
import os
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ziredozo.zdv.plugins.module_utils.update_outcome import (
    failure_message,
    module_outcomes,
    outcome_summary,
)
from ansible_collections.ziredozo.zdv.plugins.module_utils.zdv_command import (
    Zdv,
    common_argument_spec,
    last_message,
    mac_digits,
    stderr_tail,
)

UPDATE_FAILED = 1
CANCELLED = 130
# The files without which zdv starts no run.
RUN_NEEDS = ("Firmware.img", "device_OK")


def every_module(zdv):
    """The MAC address of every module found that zdv can take as a target; none fails the task."""
    found = zdv.search()
    # A reply's MAC is the module's word: one that zdv would not read as a MAC
    # address ("--help", "--report=x") is passed over, never handed to zdv.
    usable = [module["mac"] for module in found if mac_digits(module.get("mac"))]
    if not usable:
        zdv.fail_no_module("with a MAC address zdv takes" if found else "at all")
    return usable


def would_update(zdv, params, targets):
    """What zdv update --dry-run says a run would update, by zdv's own rule; where a run would fail, the task does.

    In a check run the tasks before this one have not run, so a folder they would make may not be there: a
    missing firmware folder is stood in for by an empty one with the names a run needs, a missing report folder
    leaves the report out, each with a warning."""
    stand_in = tempfile.mkdtemp(prefix="zdv-check-")
    try:
        firmware = params["firmware"]
        if not os.path.isdir(firmware):
            zdv.module.warn("the firmware folder %s is not there (yet): only the targets were checked" % firmware)
            for name in RUN_NEEDS:
                open(os.path.join(stand_in, name), "w").close()
            firmware = stand_in
        arguments = ["--dry-run", "--firmware", firmware, "--format", "json"]
        report = params["report"]
        if report and not os.path.isdir(os.path.dirname(os.path.abspath(report))):
            zdv.module.warn("the report's folder for %s is not there (yet): the report path was not checked" % report)
        elif report:
            arguments += ["--report", report]
        status, out, err = zdv.run("update", arguments, targets)
    finally:
        shutil.rmtree(stand_in, ignore_errors=True)
    if status != 0:
        zdv.fail("update", status, err)
    return zdv.json_list("zdv update --dry-run", out)


def main():
    spec = common_argument_spec()
    spec.update(
        targets=dict(type="list", elements="str", default=[]),
        firmware=dict(type="path", required=True),
        report=dict(type="path"),
        timeout=dict(type="float", default=120.0),
    )
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    zdv = Zdv(module)
    params = module.params
    targets = params["targets"] or every_module(zdv)
    if module.check_mode:
        modules = would_update(zdv, params, targets)
        module.exit_json(changed=bool(modules), would_update=modules, summary=outcome_summary([]))

    arguments = ["--firmware", params["firmware"], "--format", "json", "--timeout", "%g" % params["timeout"]]
    if params["report"]:
        arguments += ["--report", params["report"]]
    status, out, err = zdv.run("update", arguments, targets)
    if status not in (0, UPDATE_FAILED, CANCELLED):
        zdv.fail("update", status, err)
    try:
        report = json.loads(out)
    except ValueError:
        module.fail_json(
            msg="zdv update printed no JSON report (exit %d): %s" % (status, last_message(err)),
            rc=status,
            stderr=stderr_tail(err),
        )
    outcomes = module_outcomes(report)
    summary = outcome_summary(outcomes)
    result = dict(
        changed=summary["updated"] > 0,
        report=report,
        modules=outcomes,
        summary=summary,
        rc=status,
        stderr=stderr_tail(err),
    )
    if summary["failed"]:
        module.fail_json(msg=failure_message(outcomes), **result)
    if status != 0:
        module.fail_json(msg=zdv.failure("update", status, err), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
