#!/usr/bin/env python3
"""Every test is named after the folder of tests/ that adds it: "update.…" for
tests/update, so `ctest -R '^update\\.'` runs that folder's tests. The folder is
the innermost one of tests/ in the test's backtrace, or, for a test discovered in
a test program, the program's."""

import argparse
import json
import os
import subprocess
import sys


def arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--build", required=True, help="the build tree")
    return parser.parse_args()


def main():
    options = arguments()
    listing = subprocess.run([options.ctest, "--show-only=json-v1"], cwd=options.build, capture_output=True,
                             text=True, check=True)
    tests = json.loads(listing.stdout)
    graph = tests["backtraceGraph"]
    test_folders = [os.path.join(os.path.realpath(tree), "tests") + os.sep for tree in (options.source, options.build)]

    def folder_holding(path):
        path = os.path.realpath(path)
        for tests_folder in test_folders:
            rest = path[len(tests_folder):].split(os.sep) if path.startswith(tests_folder) else []
            if len(rest) > 1:
                return rest[0]
        return None

    def folder_of(test):
        node = test.get("backtrace")
        while node is not None:
            folder = folder_holding(graph["files"][graph["nodes"][node]["file"]])
            if folder:
                return folder
            node = graph["nodes"][node].get("parent")
        # A test discovered in a test program has no backtrace: the program's place names its folder.
        program = test.get("command", [""])[0]
        return folder_holding(program) if os.path.isabs(program) else None

    misnamed = []
    for test in tests["tests"]:
        folder = folder_of(test)
        if folder and not test["name"].startswith(folder + "."):
            misnamed.append(f"{test['name']} (tests/{folder}) does not start with \"{folder}.\"")
    for line in misnamed:
        print(line)
    print(f"{len(tests['tests'])} tests, {len(misnamed)} not named after their folder")
    return 1 if misnamed or not tests["tests"] else 0


if __name__ == "__main__":
    sys.exit(main())
