#!/usr/bin/env python3
"""How many bytes a stale ACK buys: one peer on loopback asks for a file with the
largest blocks and windows (blksize 65464, windowsize 64: the server
answers with a window of its own limit), acknowledges the OACK
once, and from then on sends only "ACK 0", every --interval seconds for --seconds.
Prints what the server sent it until the transfer ended or the time ran out: the
DATA packets and bytes, in windows, and the bytes per wait period of the server.

  stale_ack_flood.py build/default/bench/tftp/tftp_bench_server [--seconds 5] [--interval 0.05]

The peer's receive buffer is made large enough for every window (root lifts the
usual limit), so what it counts is what the server sent; the kernel's count of
datagrams dropped for a full buffer is printed beside it.
"""

import argparse
import os
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time

BLOCK = 65464
WINDOW = 64
WAIT = 1.5  # the server's wait before a resend when the peer asks for no timeout
SO_RCVBUFFORCE = 33


def udp_receive_errors():
    with open("/proc/net/snmp") as snmp:
        rows = [line.split() for line in snmp if line.startswith("Udp:")]
    return int(rows[1][rows[0].index("RcvbufErrors")])


def start_server(binary, root):
    server = subprocess.Popen([binary, "--port", "0", "--root", root, "--bind", "127.0.0.1"],
                              stderr=subprocess.PIPE, text=True)
    line = server.stderr.readline()
    found = re.search(r"on port (\d+)", line)
    if not found:
        server.kill()
        server.wait()
        sys.exit(f"the server did not start: {line.strip()}")
    return server, int(found.group(1))


def flood(port, seconds, interval):
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        peer.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 256 << 20)
    except PermissionError:
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 << 20)
    peer.bind(("127.0.0.1", 0))
    options = b"blksize\0%d\0windowsize\0%d\0" % (BLOCK, WINDOW)
    peer.sendto(b"\0\1f\0octet\0" + options, ("127.0.0.1", port))
    peer.settimeout(5)
    oack, transfer = peer.recvfrom(70000)
    if oack[:2] != b"\0\6":
        sys.exit(f"no OACK: {oack!r}")
    fields = oack[2:].split(b"\0")
    answered = {fields[i].decode(): int(fields[i + 1]) for i in range(0, len(fields) - 1, 2)}
    peer.setblocking(False)
    ack0 = struct.pack("!HH", 4, 0)
    peer.sendto(ack0, transfer)  # the OACK's answer: the first window goes out
    start = time.monotonic()
    next_ack = start + interval
    packets = data_bytes = acks = 0
    ended = ""
    while not ended:
        now = time.monotonic()
        if now - start >= seconds:
            break
        if now >= next_ack:
            peer.sendto(ack0, transfer)  # stale from now on: block 0 is long acknowledged
            acks += 1
            next_ack += interval
            continue
        ready, _, _ = select.select([peer], [], [], max(0.0, min(next_ack, start + seconds) - now))
        while ready:
            try:
                datagram = peer.recv(70000)
            except BlockingIOError:
                break
            if datagram[:2] == b"\0\3":
                packets += 1
                data_bytes += len(datagram)
            elif datagram[:2] == b"\0\5":
                ended = datagram[4:-1].decode(errors="replace")
                break
    peer.close()
    return time.monotonic() - start, acks, packets, data_bytes, ended, answered


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("server")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--interval", type=float, default=0.05)
    parser.add_argument("--mib", type=int, default=8, help="the file's size")
    arguments = parser.parse_args()
    if not 0 < arguments.seconds <= 60 or not 0.001 <= arguments.interval <= 10:
        sys.exit("--seconds from 0 to 60, --interval from 0.001 to 10")

    with tempfile.TemporaryDirectory(prefix="zdv-stale-ack-") as root:
        with open(os.path.join(root, "f"), "wb") as file:
            file.write(os.urandom(arguments.mib << 20))
        server, port = start_server(arguments.server, root)
        try:
            dropped = udp_receive_errors()
            elapsed, acks, packets, data_bytes, ended, answered = flood(port, arguments.seconds, arguments.interval)
            dropped = udp_receive_errors() - dropped
        finally:
            server.terminate()
            server.wait(timeout=10)

    block = answered.get("blksize", 512)
    window = answered.get("windowsize", 1) * (block + 4)
    periods = max(1.0, elapsed / WAIT)
    print(f"asked                 blksize {BLOCK} windowsize {WINDOW}; answered {answered}")
    print(f"stale ACKs sent       {acks} in {elapsed:.1f} s ({arguments.interval * 1000:.0f} ms apart)")
    print(f"DATA received         {packets} packets, {data_bytes} bytes ({data_bytes / window:.1f} windows)")
    print(f"per wait period       {data_bytes / periods / window:.2f} windows ({periods:.1f} periods of {WAIT} s)")
    print(f"amplification         {data_bytes / max(1, acks * 4):.0f} bytes out per byte of ACK")
    print(f"transfer ended        {ended or 'not within the time'}")
    print(f"dropped for a full receive buffer (whole host): {dropped}")


if __name__ == "__main__":
    main()
