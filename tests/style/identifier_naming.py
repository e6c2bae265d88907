#!/usr/bin/env python3
"""The naming rules of .clang-tidy over every source file the build compiles.

A file passes once in a given form: its fingerprint (clang-tidy's version, every
.clang-tidy, the compile command, and the contents of the file and of each of the
tree's headers it read at its last compile) is kept in the build tree when it
passes, and a file with the same fingerprint is not checked again. A file the
build has no record of is always checked, and never remembered."""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from build_graph import compiled_objects

CHECKED_FOLDERS = ("src", "tests", "tools", "bench", "fuzz")


def arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--clang-tidy", required=True)
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--build", required=True, help="the build tree, with compile_commands.json")
    parser.add_argument("--ninja", help="the build's ninja; without it, every file is checked")
    parser.add_argument("--jobs", type=int, default=2)
    return parser.parse_args()


class Fingerprints:
    """A file of the tree by its contents; one from outside (the system's headers)
    by its size and time, which a package update changes."""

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

    files_read = {}
    if options.ninja:
        for compiled in compiled_objects(options.ninja, options.build):
            source = os.path.realpath(compiled.source)
            if compiled.up_to_date() and files_read.get(source, set()) is not None:
                files_read.setdefault(source, set()).update(compiled.files_read)
            else:
                files_read[source] = None

    fingerprints = Fingerprints(options.source)
    rules = rules_fingerprint(options)

    def fingerprint(entry):
        read = files_read.get(os.path.realpath(entry["file"]))
        if not read:
            return None
        digest = hashlib.sha256(rules.encode())
        compile_command = entry.get("command") or json.dumps(entry.get("arguments"))
        digest.update(f"{entry['directory']}\0{entry['file']}\0{compile_command}\0".encode())
        for path in sorted(read | {entry["file"]}):
            digest.update(f"{path}\0{fingerprints.of(path)}\0".encode())
        return digest.hexdigest()

    passed_folder = os.path.join(options.build, "identifier_naming", "passed")
    os.makedirs(passed_folder, exist_ok=True)
    passed_before = set(os.listdir(passed_folder))
    fingerprinted = [(entry, fingerprint(entry)) for entry in commands]
    pending = [(entry, key) for entry, key in fingerprinted if key not in passed_before]

    def check(item):
        entry, key = item
        run = subprocess.run([options.clang_tidy, "--quiet", "-p", options.build, entry["file"]],
                             capture_output=True, text=True)
        if run.returncode == 0 and key:
            open(os.path.join(passed_folder, key), "w").close()
        return entry["file"], run

    failed = 0
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for path, run in pool.map(check, pending):
            if run.returncode != 0:
                failed += 1
                print(run.stdout + run.stderr, end="")

    # Forms of the files that are gone from the tree are forgotten.
    current = {key for _, key in fingerprinted if key}
    for stale in passed_before - current:
        os.remove(os.path.join(passed_folder, stale))

    print(f"{len(commands)} files: {len(commands) - len(pending)} passed before in the same form, "
          f"{len(pending)} checked now, {failed} failed")
    return 1 if failed or not commands else 0


if __name__ == "__main__":
    sys.exit(main())
