#!/usr/bin/env python3
"""U-Boot, booted in QEMU, fetches files from the engine's TFTP server on port 69.

The loaded memory's CRC32 (U-Boot's own crc32 command) must equal the file's. The
datagrams on loopback are captured: U-Boot's default request ("timeout" first, then
"blksize") and one with "windowsize" must be answered with the exact OACK, the DATA
blocks must have the block size agreed, and with a window U-Boot must ACK only each
window's last block.

Everything runs in a network namespace of its own, made with unshare and gone when
the test ends: QEMU's user-mode network sends the guest's datagrams for 10.0.2.2
from the namespace's loopback, where the server listens.

  uboot_fetch_test.py SERVER                  the test (SERVER: tftp_bench_server)
  uboot_fetch_test.py SERVER --measure        U-Boot's figures for an 8 MiB file
  uboot_fetch_test.py SERVER --measure --peer in.tftpd|atftpd PATH   the same from a peer

Exit status 77 (skipped): not root, or QEMU or U-Boot missing.
"""
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from ctypes import addressof, create_string_buffer

QEMU = "qemu-system-arm"
UBOOT = "/usr/lib/u-boot/qemu_arm/u-boot.bin"
SKIPPED = 77
IN_OWN_NAMESPACE = "ZDV_UBOOT_TEST_NAMESPACE"
OP_RRQ, OP_DATA, OP_ACK, OP_OACK = 1, 3, 4, 6
UBOOT_BLOCK_SIZE = 1468  # what U-Boot asks for unless tftpblocksize says otherwise


class Failure(Exception):
    pass


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


class Capture(threading.Thread):
    """TFTP datagrams on the loopback interface, each once, in the order they passed."""

    KEEP = 200
    SO_ATTACH_FILTER, SO_RCVBUFFORCE = 26, 33

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.ntohs(0x0003))
        self.sock.bind(("lo", 0))
        # Only each frame's first bytes are kept (a DATA's length is in its UDP header),
        # in a large buffer, so that a slow moment of this thread loses nothing.
        keep_first = struct.pack("HBBI", 0x06, 0, 0, self.KEEP)  # BPF "return KEEP"
        self.program = create_string_buffer(keep_first)
        self.sock.setsockopt(socket.SOL_SOCKET, self.SO_ATTACH_FILTER,
                             struct.pack("HL", 1, addressof(self.program)))
        self.sock.setsockopt(socket.SOL_SOCKET, self.SO_RCVBUFFORCE, 64 << 20)
        self.sock.settimeout(0.1)
        self.packets = []  # (source port, destination port, TFTP bytes; DATA cut to its header)
        self.data_sizes = {}  # each DATA block's payload length, by number (a resent block once)
        self.lock = threading.Lock()
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.is_set():
            try:
                frame, address = self.sock.recvfrom(70000)
            except socket.timeout:
                continue
            if address[2] == socket.PACKET_OUTGOING:  # loopback shows each packet twice
                continue
            ip = frame[14:]
            if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != socket.IPPROTO_UDP:
                continue
            udp = ip[(ip[0] & 0xF) * 4:]
            source, destination, length = struct.unpack("!HHH", udp[:6])
            payload = udp[8:length]
            if len(payload) < 2:
                continue
            with self.lock:
                if struct.unpack("!H", payload[:2])[0] == OP_DATA:
                    self.data_sizes.setdefault(struct.unpack("!H", payload[2:4])[0], length - 8 - 4)
                    payload = payload[:4]
                self.packets.append((source, destination, payload))

    def take(self, last_ack=None, timeout=5):
        """What passed since the last take (once the ACK of this block has, if given)."""
        deadline = time.monotonic() + timeout
        ack = struct.pack("!HH", OP_ACK, last_ack or 0)
        while last_ack is not None and time.monotonic() < deadline:
            with self.lock:
                if any(packet[2] == ack for packet in self.packets):
                    break
            time.sleep(0.05)
        with self.lock:
            packets, self.packets = self.packets, []
            sizes, self.data_sizes = self.data_sizes, {}
        return packets, sizes


class Console:
    """U-Boot's serial console on QEMU's standard input and output."""

    PROMPT = "\n=> "

    def __init__(self, process):
        self.process = process
        self.output = ""

    def expect(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        while True:
            match = re.search(pattern, self.output)
            if match:
                seen, self.output = self.output[: match.end()], self.output[match.end():]
                return seen
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"U-Boot did not print {pattern!r} within {timeout} s; it printed: "
                              f"{self.output[-600:]!r}")
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    raise Failure(f"QEMU ended; U-Boot printed: {self.output[-600:]!r}")
                self.output += chunk.decode(errors="replace").replace("\r", "")

    def type(self, keys):
        self.process.stdin.write(keys.encode())
        self.process.stdin.flush()

    def run(self, command, timeout=10):
        """The command's output, up to U-Boot's next prompt."""
        self.type(command + "\n")
        seen = self.expect(re.escape(self.PROMPT), timeout)
        return seen[: -len(self.PROMPT)]


def start_uboot():
    process = subprocess.Popen(
        [QEMU, "-machine", "virt", "-m", "256", "-bios", UBOOT, "-display", "none", "-monitor", "none",
         "-serial", "stdio", "-netdev", "user,id=net0", "-device", "virtio-net-device,netdev=net0"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    console = Console(process)
    console.expect("Hit any key to stop autoboot", 30)
    console.type(" ")
    console.expect(re.escape(Console.PROMPT), 10)
    console.run("setenv ipaddr 10.0.2.15; setenv netmask 255.255.255.0; setenv gatewayip 10.0.2.2; setenv serverip 127.0.0.1")
    return process, console


def fetch(console, name, size, timeout=40):
    """Fetches the file, checks the bytes in memory; U-Boot's rate line."""
    output = console.run(f"tftpboot ${{loadaddr}} {name}", timeout)
    if f"Bytes transferred = {size} " not in output:
        raise Failure(f"fetching {name} ({size} bytes) failed; U-Boot printed: {output[-600:]!r}")
    crc = console.run("crc32 ${fileaddr} ${filesize}")
    match = re.search(r"==> ([0-9a-f]{8})", crc)
    if not match:
        raise Failure(f"no CRC32 from U-Boot: {crc!r}")
    return output, int(match.group(1), 16)


def options(packet):
    """The (name, value) pairs after an RRQ's name and mode, or an OACK's opcode."""
    fields = packet[2:].split(b"\0")[:-1]
    if struct.unpack("!H", packet[:2])[0] == OP_RRQ:
        fields = fields[2:]
    return list(zip(fields[0::2], fields[1::2]))


def oack_for(pairs):
    return struct.pack("!H", OP_OACK) + b"".join(name + b"\0" + value + b"\0" for name, value in pairs)


def check_exchange(packets, sizes, size, expected_options, window):
    """The request, its OACK, the blocks and U-Boot's ACKs of one fetch."""
    requests = [p for p in packets if p[1] == 69 and struct.unpack("!H", p[2][:2])[0] == OP_RRQ]
    if len(requests) != 1:
        raise Failure(f"expected one read request, saw {len(requests)}")
    asked = options(requests[0][2])
    if [name.lower() for name, _ in asked][: len(expected_options[0])] != expected_options[0]:
        raise Failure(f"U-Boot's request names {asked}, not {expected_options[0]} first")
    client_port = requests[0][0]
    oacks = [p[2] for p in packets if p[1] == client_port and struct.unpack("!H", p[2][:2])[0] == OP_OACK]
    if not oacks or oacks[0] != oack_for(expected_options[1]):
        raise Failure(f"OACK {oacks[:1]!r}, expected {oack_for(expected_options[1])!r} (request {asked})")
    blocks = size // UBOOT_BLOCK_SIZE + 1
    expected_sizes = {number: UBOOT_BLOCK_SIZE for number in range(1, blocks)} | {blocks: size % UBOOT_BLOCK_SIZE}
    if sizes != expected_sizes:
        raise Failure(f"{len(sizes)} DATA blocks, not {blocks} of {UBOOT_BLOCK_SIZE} bytes and a short last one")
    # A resent ACK (after a slow moment of the emulator) is counted once.
    acks = list(dict.fromkeys(struct.unpack("!H", p[2][2:4])[0] for p in packets
                              if p[0] == client_port and struct.unpack("!H", p[2][:2])[0] == OP_ACK))
    # ACK 0 answers the OACK; then one ACK per window, and one for the last block.
    expected_acks = [0] + list(range(window, blocks, window))
    if expected_acks[-1] != blocks:
        expected_acks.append(blocks)
    if acks != expected_acks:
        raise Failure(f"U-Boot's ACKs {acks[:12]}... ({len(acks)}), expected {expected_acks[:12]}... "
                      f"({len(expected_acks)})")


def write_file(folder, name, size):
    data = os.urandom(size)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
    return zlib.crc32(data)


def start_server(command):
    server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for _ in range(50):  # up to 5 s for port 69 to be taken
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind(("127.0.0.1", 69))
        except OSError:
            return server
        finally:
            probe.close()
        if server.poll() is not None:
            raise Failure(f"the server ended: {server.stderr.read().decode(errors='replace')}")
        time.sleep(0.1)
    raise Failure("the server did not bind port 69")


def stop(process):
    if process and process.poll() is None:
        process.kill()
        process.wait(timeout=10)


def test(folder, server_command):
    # The default request; a window of 8; a window whose last block is empty.
    cases = [
        ("default.bin", 1_000_003, [], 1),
        ("window.bin", 1_000_003, ["setenv tftpwindowsize 8"], 8),
        ("whole_windows.bin", UBOOT_BLOCK_SIZE * 8 * 20, ["setenv tftpwindowsize 8"], 8),
    ]
    crcs = {name: write_file(folder, name, size) for name, size, _, _ in cases}
    capture = Capture()
    capture.start()
    server = process = None
    try:
        server = start_server(server_command)
        process, console = start_uboot()
        for name, size, settings, window in cases:
            for setting in settings:
                console.run(setting)
            capture.take()
            _, crc = fetch(console, name, size)
            if crc != crcs[name]:
                raise Failure(f"{name}: U-Boot's CRC32 {crc:08x}, the file's {crcs[name]:08x}")
            packets, sizes = capture.take(last_ack=size // UBOOT_BLOCK_SIZE + 1)
            request = options(next(p[2] for p in packets if p[1] == 69))
            timeout = dict(request).get(b"timeout")
            answer = [(b"blksize", str(UBOOT_BLOCK_SIZE).encode()), (b"timeout", timeout)]
            if window > 1:
                answer.append((b"windowsize", str(window).encode()))
            # U-Boot names timeout first, then blksize; the OACK names them in its own order.
            check_exchange(packets, sizes, size, ([b"timeout", b"blksize"], answer), window)
            print(f"{name}: {size} bytes, CRC32 {crc:08x}, request {request}, window {window}: ok")
    finally:
        capture.stopped.set()
        stop(process)
        stop(server)


def measure(folder, server_command):
    size = 8 * 1024 * 1024
    crc_expected = write_file(folder, "eight.bin", size)
    server = process = None
    try:
        server = start_server(server_command)
        process, console = start_uboot()
        for label, setting in [("default", "setenv tftpwindowsize"), ("tftpwindowsize 8", "setenv tftpwindowsize 8")]:
            console.run(setting)
            started = time.monotonic()
            output, crc = fetch(console, "eight.bin", size, timeout=300)
            seconds = time.monotonic() - started
            rate = re.search(r"\s([0-9.]+ [KM]iB/s)", output)
            print(f"{label}: {seconds:.2f} s (U-Boot: {rate.group(1) if rate else '?'})"
                  f"{'' if crc == crc_expected else ', CRC32 MISMATCH'}")
    finally:
        stop(process)
        stop(server)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    if os.geteuid() != 0:
        skip("needs root: port 69 and a network namespace of its own")
    if not shutil.which(QEMU) or not os.path.exists(UBOOT):
        skip(f"needs {QEMU} and {UBOOT} (scripts/setup tests installs qemu-system-arm and u-boot-qemu)")
    if os.environ.get(IN_OWN_NAMESPACE) != "1":
        os.environ[IN_OWN_NAMESPACE] = "1"
        os.execvp("unshare", ["unshare", "--net", "--", sys.executable, "-B", *sys.argv])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)  # the peers serve as an unprivileged user
        peer = sys.argv[sys.argv.index("--peer") + 1:] if "--peer" in sys.argv else None
        if not peer:
            server_command = [sys.argv[1], "--port", "69", "--bind", "127.0.0.1", "--root", folder]
        elif peer[0] == "in.tftpd":
            # It resolves its address only where an IPv4 address outside 127/8 exists.
            subprocess.run(["ip", "address", "add", "192.0.2.1/32", "dev", "lo"], check=True)
            server_command = [peer[1], "-L", "-u", "nobody", "-a", "127.0.0.1:69", "-s", folder]
        else:
            server_command = [peer[1], "--daemon", "--no-fork", "--logfile", "/dev/null", "--bind-address",
                              "127.0.0.1", "--port", "69", folder]
        try:
            if "--measure" in sys.argv:
                measure(folder, server_command)
            else:
                test(folder, server_command)
        except Failure as failure:
            print(f"FAILED: {failure}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
