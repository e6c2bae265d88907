#!/usr/bin/env python3
"""The naming rules of .clang-tidy over every source file the build compiles.

A file that passes leaves a record in the build tree: the rules (clang-tidy's
version and every .clang-tidy), its compile command, and every file clang-tidy
read for it (itself and each header, as -H lists them) with its contents. The next
run checks it again only if one of these differs: a file is never passed in a form
that was not checked."""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

CHECKED_FOLDERS = ("src", "tests", "tools", "bench", "fuzz")
HEADER_LINE = re.compile(r"^\.+ (.+)$")  # how -H names a header it opens


def arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--clang-tidy", required=True)
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--build", required=True, help="the build tree, with compile_commands.json")
    parser.add_argument("--jobs", type=int, default=2)
    return parser.parse_args()


class Fingerprints:
    """A file of the tree by its contents; one from outside it (the system's
    headers) by its size and time, which a package update changes."""

    def __init__(self, source):
        self.source = os.path.realpath(source) + os.sep
        self.known = {}

    def of(self, path):
        if path not in self.known:
            self.known[path] = self._compute(path)
        return self.known[path]

    def _compute(self, path):
        real = os.path.realpath(path)
        try:
            if real.startswith(self.source):
                with open(real, "rb") as file:
                    return hashlib.sha256(file.read()).hexdigest()
            status = os.stat(real)
            return f"{status.st_size}:{status.st_mtime_ns}"
        except OSError:
            return "missing"


def rules_fingerprint(options):
    """What every file's check depends on: the clang-tidy and the configurations it reads."""
    digest = hashlib.sha256()
    version = subprocess.run([options.clang_tidy, "--version"], capture_output=True, text=True, check=True)
    digest.update(version.stdout.encode())
    configurations = [os.path.join(options.source, ".clang-tidy")]
    for folder in CHECKED_FOLDERS:
        for directory, _, names in os.walk(os.path.join(options.source, folder)):
            configurations += [os.path.join(directory, name) for name in names if name == ".clang-tidy"]
    for path in sorted(configurations):
        with open(path, "rb") as file:
            digest.update(path.encode() + b"\0" + file.read() + b"\0")
    return digest.hexdigest()


def main():
    options = arguments()
    with open(os.path.join(options.build, "compile_commands.json")) as file:
        commands = json.load(file)
    checked = re.compile("^" + re.escape(os.path.realpath(options.source)) + "/(" + "|".join(CHECKED_FOLDERS) + ")/")
    commands = [entry for entry in commands if checked.match(os.path.realpath(entry["file"]))]

    fingerprints = Fingerprints(options.source)
    rules = rules_fingerprint(options)
    records_folder = os.path.join(options.build, "identifier_naming")
    os.makedirs(records_folder, exist_ok=True)

    def setup_of(entry):
        command = entry.get("command") or json.dumps(entry.get("arguments"))
        return hashlib.sha256(f"{rules}\0{entry['directory']}\0{entry['file']}\0{command}".encode()).hexdigest()

    def record_path(entry):
        name = hashlib.sha256(f"{entry['directory']}\0{entry['file']}".encode()).hexdigest()[:32]
        return os.path.join(records_folder, name + ".json")

    def passed_before(entry):
        try:
            with open(record_path(entry)) as file:
                record = json.load(file)
        except (OSError, ValueError):
            return False
        return record["setup"] == setup_of(entry) and all(
            fingerprints.of(path) == fingerprint for path, fingerprint in record["read"].items())

    def check(entry):
        started = time.time_ns()
        run = subprocess.run([options.clang_tidy, "--quiet", "-p", options.build, "--extra-arg=-H", entry["file"]],
                             capture_output=True, text=True)
        headers = [HEADER_LINE.match(line) for line in run.stderr.splitlines()]
        read = [entry["file"]] + [header.group(1) for header in headers if header]
        # A file edited while it was checked may not have been checked in the form it has now.
        unchanged = all(os.stat(path).st_mtime_ns < started for path in read if os.path.exists(path))
        if run.returncode == 0 and unchanged:
            with open(record_path(entry), "w") as file:
                json.dump({"setup": setup_of(entry), "read": {path: fingerprints.of(path) for path in read}}, file)
        elif os.path.exists(record_path(entry)):
            os.remove(record_path(entry))
        messages = [line for line, header in zip(run.stderr.splitlines(), headers) if not header]
        if "Multiple include guards may be useful for:" in messages:  # -H's own epilogue
            messages = messages[: messages.index("Multiple include guards may be useful for:")]
        return run.returncode, run.stdout + "\n".join(messages)

    pending = [entry for entry in commands if not passed_before(entry)]
    failed = 0
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for status, output in pool.map(check, pending):
            if status != 0:
                failed += 1
                print(output)

    # The records of files the build no longer compiles go.
    current = {os.path.basename(record_path(entry)) for entry in commands}
    for name in set(os.listdir(records_folder)) - current:
        os.remove(os.path.join(records_folder, name))

    print(f"{len(commands)} files: {len(commands) - len(pending)} passed before in the same form, "
          f"{len(pending)} checked now, {failed} failed")
    return 1 if failed or not commands else 0


if __name__ == "__main__":
    sys.exit(main())
