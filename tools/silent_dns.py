#!/usr/bin/python3
"""A name server that takes queries and answers none, for the server link's
tests: a host name looked up through it holds the lookup for the resolver's
whole time-out, as a dead or firewalled name server does.

    silent_dns.py --log FILE [--answer-file FILE]

It binds UDP port 53 (resolv.conf names no port, so this needs root) on an
address of 127.0.0.0/8 of its own choosing that nothing else uses, and logs
"LISTEN <address>". Every query is logged "QUERY <id> <name>" and held. Once
the --answer-file exists, every held query and every later one is answered,
an A query with 127.0.0.1 ("ANSWERED <id> <name>"), so the lookups end.
"""

import argparse
import os
import random
import select
import socket
import struct
import sys


def question(packet):
    """(name, type, end of the question) of a query, or None."""
    if len(packet) < 12 or struct.unpack(">H", packet[4:6])[0] < 1:
        return None
    labels, pos = [], 12
    while pos < len(packet):
        n = packet[pos]
        pos += 1
        if n == 0:
            break
        if n & 0xC0:
            return None
        labels.append(packet[pos:pos + n].decode("ascii", "replace"))
        pos += n
    if pos + 4 > len(packet):
        return None
    qtype = struct.unpack(">H", packet[pos:pos + 2])[0]
    return ".".join(labels), qtype, pos + 4


def answer(packet, qtype, end):
    qid = packet[0:2]
    flags = 0x8180 | (struct.unpack(">H", packet[2:4])[0] & 0x0100)
    body = packet[12:end]
    if qtype == 1:
        head = qid + struct.pack(">HHHHH", flags, 1, 1, 0, 0)
        rr = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + socket.inet_aton("127.0.0.1")
        return head + body + rr
    return qid + struct.pack(">HHHHH", flags, 1, 0, 0, 0) + body


def bind_free(sock):
    for _ in range(50):
        address = "127.%d.%d.%d" % (random.randint(100, 250), random.randint(1, 250), random.randint(1, 250))
        try:
            sock.bind((address, 53))
            return address
        except OSError as e:
            last = e
    raise last


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--answer-file")
    args = ap.parse_args()
    log = open(args.log, "a", buffering=1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        address = bind_free(sock)
    except OSError as e:
        log.write("FAILED %s\n" % e)
        return 1
    log.write("LISTEN %s\n" % address)
    held = []
    answering = False
    while True:
        ready, _, _ = select.select([sock], [], [], 0.2)
        if not answering and args.answer_file and os.path.exists(args.answer_file):
            answering = True
            for packet, peer in held:
                q = question(packet)
                sock.sendto(answer(packet, q[1], q[2]), peer)
                log.write("ANSWERED %s %s\n" % (packet[0:2].hex(), q[0]))
            held = []
        if not ready:
            continue
        packet, peer = sock.recvfrom(4096)
        q = question(packet)
        if q is None:
            continue
        log.write("QUERY %s %s\n" % (packet[0:2].hex(), q[0]))
        if answering:
            sock.sendto(answer(packet, q[1], q[2]), peer)
            log.write("ANSWERED %s %s\n" % (packet[0:2].hex(), q[0]))
        else:
            held.append((packet, peer))


if __name__ == "__main__":
    sys.exit(main())
