# -*- coding: utf-8 -*-
# Copyright 2026 the authors of Ziredozo Doreza Vivuduv. All rights reserved.
"""Runs the zdv command line on the site host for the collection's modules."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re

# What zdv's exit status says (`zdv --help` lists the same).
EXIT_MEANINGS = {
    1: 'update failed: a target did not fetch "device_OK"',
    2: "usage: zdv refused an argument",
    3: "no module found: none answered, or none with that MAC or IP address",
    4: "network error: no such adapter, a port in use or not allowed, a failed send",
    5: 'firmware missing: the folder, "Firmware.img" or "device_OK"',
    6: "set-ip not verified: the module did not answer with its new settings",
    130: "cancelled",
}
NO_MODULE = 3

# zdv's progress on standard error has a line per event; a result keeps only its end.
STDERR_LINES_KEPT = 40
STDERR_CHARS_KEPT = 8000

SETTINGS = ("id", "ip", "mask", "gateway", "mac")
# What a search adds: the adapter a module answered on and its conflicts with the others.
SEARCH_KEYS = SETTINGS + ("adapter", "conflicts")


def common_argument_spec():
    """The options every module of the collection takes (doc fragment ziredozo.zdv.common)."""
    return dict(
        zdv_path=dict(type="path", default="/usr/bin/zdv"),
        adapter=dict(type="str"),
        wait=dict(type="float", default=2.0),
    )


# A MAC address as zdv takes a target: six hex pairs with "-" or ":" between them, the
# same separator throughout, or 12 hex digits; all-ones is no module's.
MAC_FORMS = re.compile(r"[0-9a-fA-F]{2}([-:])(?:[0-9a-fA-F]{2}\1){4}[0-9a-fA-F]{2}|[0-9a-fA-F]{12}")


def mac_digits(text):
    """The 12 hex digits of a MAC address in lower case, as zdv reads a target, or None."""
    if not isinstance(text, str) or not MAC_FORMS.fullmatch(text):
        return None
    digits = re.sub("[-:]", "", text).lower()
    return None if digits == "f" * 12 else digits


def stderr_tail(text):
    lines = (text or "").splitlines()[-STDERR_LINES_KEPT:]
    return "\n".join(lines)[-STDERR_CHARS_KEPT:]


def last_message(text):
    """zdv says why it stopped in its last line on standard error."""
    lines = [line for line in (text or "").splitlines() if line.strip()]
    if not lines:
        return "no message"
    return lines[-1][len("zdv: ") :] if lines[-1].startswith("zdv: ") else lines[-1]


class Zdv:
    """zdv on this host, as the module's parameters name it."""

    def __init__(self, module):
        self.module = module
        self.path = module.params["zdv_path"]
        if not (os.path.isfile(self.path) and os.access(self.path, os.X_OK)):
            module.fail_json(msg="zdv not found at %s: install zdv on this host or set zdv_path" % self.path)

    def run(self, subcommand, arguments, operands=()):
        """zdv SUBCOMMAND with the adapter and wait options; (status, stdout, stderr).

        The operands follow "--", so that none of them is ever read as an option."""
        command = [self.path, subcommand] + list(arguments)
        if self.module.params["adapter"]:
            command += ["--adapter", self.module.params["adapter"]]
        command += ["--wait", "%g" % self.module.params["wait"]]
        if operands:
            command += ["--"] + list(operands)
        return self.module.run_command(command)

    def failure(self, subcommand, status, stderr):
        meaning = EXIT_MEANINGS.get(status, "unexpected exit status")
        return "zdv %s failed (exit %d, %s): %s" % (subcommand, status, meaning, last_message(stderr))

    def fail(self, subcommand, status, stderr, **result):
        self.module.fail_json(
            msg=self.failure(subcommand, status, stderr), rc=status, stderr=stderr_tail(stderr), **result
        )

    def fail_no_module(self, what):
        """What zdv would say of a module missing from the search, where zdv itself is not run."""
        self.module.fail_json(
            msg="no module %s answered the search (exit %d, %s)" % (what, NO_MODULE, EXIT_MEANINGS[NO_MODULE]),
            rc=NO_MODULE,
        )

    def search(self):
        """The modules that answered, as zdv lists them; none is an empty list, not a failure."""
        status, out, err = self.run("search", ["--format", "json"])
        if status == NO_MODULE:
            return []
        if status != 0:
            self.fail("search", status, err)
        return [dict((key, module.get(key)) for key in SEARCH_KEYS) for module in self.json_list("zdv search", out)]

    def json_list(self, what, out):
        """The objects of the JSON list zdv printed; anything else fails the task."""
        try:
            found = json.loads(out)
        except ValueError:
            self.module.fail_json(msg="%s printed no JSON list" % what, stdout=out[:STDERR_CHARS_KEPT])
        return [entry for entry in found if isinstance(entry, dict)] if isinstance(found, list) else []
