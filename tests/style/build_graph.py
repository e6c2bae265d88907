"""What the last build knows of each object it compiled: the target it belongs to,
its source, and every file the compiler read for it, as ninja recorded them."""

import os
import re
import subprocess
from dataclasses import dataclass

_TARGET_FOLDER = re.compile(r"CMakeFiles/([^/]+)\.dir/")


@dataclass
class CompiledObject:
    output: str
    target: str
    source: str
    files_read: list

    def up_to_date(self):
        """Whether no file it read has changed since it was compiled: then what it
        read is what a compile would read now."""
        try:
            compiled = os.stat(self.output).st_mtime_ns
            return all(os.stat(path).st_mtime_ns <= compiled for path in self.files_read)
        except OSError:
            return False


def compiled_objects(ninja, build_dir):
    """The objects ninja has up-to-date records for; paths are absolute, not resolved."""
    listing = subprocess.run([ninja, "-C", build_dir, "-t", "deps"], capture_output=True, text=True, check=True)
    objects = []
    for record in listing.stdout.split("\n\n"):
        lines = record.strip("\n").split("\n")
        header = lines[0]
        target = _TARGET_FOLDER.search(header)
        if not header.endswith("(VALID)") or target is None or len(lines) < 2:
            continue
        output = os.path.normpath(os.path.join(build_dir, header[: header.index(": #deps")]))
        files = [os.path.normpath(os.path.join(build_dir, line.strip())) for line in lines[1:]]
        objects.append(CompiledObject(output, target.group(1), files[0], files))
    return objects
