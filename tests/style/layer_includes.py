#!/usr/bin/env python3
"""Each target includes only the layers it links: every header of src/LAYER/ (or of
a layer's generated include root) that an object of a target read at its last
compile belongs to a layer that target links, as CMake wrote them in
linked_layers.txt. Directly or through another header, it makes no difference."""

import argparse
import os
import sys

from build_graph import compiled_objects


def arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--build", required=True, help="the build tree")
    parser.add_argument("--include-roots", required=True, help="the folder of the layers' include roots")
    parser.add_argument("--ninja", required=True)
    return parser.parse_args()


def read_linked_layers(build):
    linked = {}
    with open(os.path.join(build, "linked_layers.txt")) as file:
        for line in file:
            target, *layers = line.split()
            linked[target] = set(layers)
    return linked


def main():
    options = arguments()
    layers_folder = os.path.realpath(os.path.join(options.source, "src")) + os.sep
    roots_folder = os.path.normpath(options.include_roots) + os.sep

    def layer_of(path):
        for folder, candidate in ((layers_folder, os.path.realpath(path)), (roots_folder, path)):
            if candidate.startswith(folder) and os.sep in candidate[len(folder):]:
                return candidate[len(folder):].split(os.sep)[0]
        return None

    linked = read_linked_layers(options.build)
    objects = [compiled for compiled in compiled_objects(options.ninja, options.build) if compiled.target in linked]
    violations = set()
    for compiled in objects:
        for path in compiled.files_read:
            layer = layer_of(path)
            if layer and layer not in linked[compiled.target]:
                violations.add(f"{compiled.target}: {os.path.relpath(os.path.realpath(compiled.source), options.source)}"
                               f" includes {os.path.relpath(os.path.realpath(path), options.source)},"
                               f" but {compiled.target} does not link the layer {layer}")
    for violation in sorted(violations):
        print(violation)
    print(f"{len(objects)} objects of {len({compiled.target for compiled in objects})} targets, "
          f"{len(violations)} includes of layers not linked")
    return 1 if violations or not objects else 0


if __name__ == "__main__":
    sys.exit(main())
