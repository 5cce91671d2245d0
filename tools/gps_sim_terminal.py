#!/usr/bin/python3
"""Terminal-data stage of the GPS server simulator: gps_sim.py with the login
peer of gps_sim_login.py, plus the GPS stream, terminal command answers and
menu packs, written from the wire format.

Adds handlers for
  command 224 (GPS subscription, 33 bytes) -> answer 224 (sub-code 0, empty),
             then a stream of command 6 GPS records for the fleet (the login
             peer's vehicles, SIM 13800000000 + n) at --rate records a second
  command 7  (terminal command: u16 10, u16 count, 8-byte ids, byte 1,
             [int32 pack id when sub-code 1], data) -> answer 7 with the same
             sub-code: u16 count, per terminal its id and a result byte 0,
             then the pack id when one was given
  command 54 (menu request: len + version text) -> the menu XML (--menu-file,
             else a built-in sample) cut into --menu-packs packs (int total,
             int number, piece), sent in --menu-order (reverse, shuffle,
             inorder); --menu-drop N (repeatable) leaves pack N out of every
             full send, so only a re-request brings it; --menu-refuse answers
             sub-code 1
  command 55 (menu pack re-request: int n, n ints) -> those packs again

The stream: every vehicle drives round its own circle (positions in
1/3,600,000 degree, heading along the track, speed from the arc per second);
records carry extension items 200 (map point), 201 (total distance, or with
--stamp the send time in milliseconds), every
5th vehicle 165 (turn data), every 7th vehicle 6 (sub-items 3 and 42) and
every 11th vehicle 9 (weight). With --offline-every K, vehicles n % K == 0
fall silent for --offline-secs seconds, then report again, in turn.
--other-every M sends, after every M GPS records, one block of data type 0x42.
--stream-count N streams terminals 1..N instead of the fleet's vehicles (SIMs
beyond the fleet are terminals the client does not know); the login stage's
--silent-vehicle N are left out of the stream.

--log lines (besides the other stages'): SUBSCRIBE / STREAM <records sent> /
  TERMCMD <sub> <count> <data hex> / MENU-REQ <version> / MENU-SENT <total> <numbers> /
  MENU-RESEND <n> <numbers>
"""

import math
import os
import random
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gps_sim  # noqa: E402
import gps_sim_login  # noqa: E402

CMD_TERMINAL_DATA, CMD_TERMINAL_CMD, CMD_MENU, CMD_MENU_RE, CMD_SUBSCRIBE = 6, 7, 54, 55, 224
TYPE_GPS, TYPE_OTHER = 0x20, 0x42
UNITS = 3600000  # per degree

SAMPLE_MENU = (
    '<?xml version="1.0" encoding="gb2312"?>\r\n<Client><MenuSet>'
    '<MN RID="1" PID="0" RN="车辆监控" RU="/monitor" RC="MONITOR" TU="" PL="3"/>'
    '<MN RID="2" PID="1" RN="轨迹回放" RU="/track" RC="TRACK" TU="" PL="1"/>'
    '<MN RID="3" PID="1" RN="视频" RU="/video" RC="VIDEO" TU="" PL="1"/>'
    '<MN RID="4" PID="0" RN="报表" RU="/report" RC="REPORT" TU="" PL="2"/>'
    '</MenuSet><OptSet><Opt RID="2" OC="query" Url="/track/q"/><Opt RID="3" OC="play" Url="/video/p"/>'
    '</OptSet></Client>')


def xor_all(data):
    """XOR of every byte, eight at a time."""
    pad = data + bytes(-len(data) % 8)
    x = 0
    for (w,) in struct.iter_unpack("<Q", pad):
        x ^= w
    x ^= x >> 32
    x ^= x >> 16
    x ^= x >> 8
    return x & 0xFF


ESCAPED_ESC = bytes([gps_sim.ESC, gps_sim.ESC ^ gps_sim.ESC_MASK])
ESCAPED_DELIM = bytes([gps_sim.ESC, gps_sim.DELIM ^ gps_sim.ESC_MASK])


def fast_frame(cmd, sub, payload):
    """gps_sim.frame_encode without its byte loop, for streams of thousands a second."""
    body = struct.pack("<HHH", len(payload) + 7, cmd & 0xFFFF, sub & 0xFFFF) + payload
    body += bytes([xor_all(body)])
    body = body.replace(bytes([gps_sim.ESC]), ESCAPED_ESC).replace(bytes([gps_sim.DELIM]), ESCAPED_DELIM)
    return bytes([gps_sim.DELIM]) + body + bytes([gps_sim.DELIM])


def item(kind, data):
    return bytes([len(data) + 1, kind]) + data


class TerminalPeer:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.vehicles = args.vehicles if args.stream_count < 0 else args.stream_count
        self.silent_always = set(args.silent_vehicle)
        self.start = time.time()
        self.distance = {}
        self.sims = {}
        menu = open(args.menu_file, "rb").read() if args.menu_file else SAMPLE_MENU.encode("gbk")
        self.menu = menu

    def install(self, sim):
        self.log = sim.log
        sim.handlers[CMD_SUBSCRIBE] = self.on_subscribe
        sim.handlers[CMD_TERMINAL_CMD] = self.on_command
        sim.handlers[CMD_MENU] = self.on_menu
        sim.handlers[CMD_MENU_RE] = self.on_menu_rerequest

    # ---- GPS stream ----

    def silent(self, n, now):
        if n in self.silent_always:
            return True
        k, secs = self.args.offline_every, self.args.offline_secs
        if k <= 0 or n % k:
            return False
        return int((now - self.start) / secs) % 2 == 1

    def record(self, n, now, lt=None):
        t = now - self.start
        radius = 0.01 + (n % 13) * 0.002                  # degrees
        omega = 0.02 + (n % 7) * 0.005                    # radians a second
        phase = n * 0.618
        cx = 113.0 + (n * 7919 % 1000) / 1000.0
        cy = 22.0 + (n * 104729 % 1000) / 1000.0
        a = omega * t + phase
        lon, lat = cx + radius * math.cos(a), cy + radius * math.sin(a)
        speed_kmh = radius * omega * 111.0 * 3600.0      # arc per second, in km/h
        heading = (math.degrees(a) + 90.0) % 360.0
        lt = lt or time.localtime(now)
        status = 0x80 | 0x01
        acc = 0x01 if n % 3 else 0x00
        pack = struct.pack(">BiihhhBBBBBB", status, int(lon * UNITS), int(lat * UNITS),
                           min(int(speed_kmh * 10), 1400), int(heading * 10), 12 + n % 40,
                           lt.tm_year - 2000, lt.tm_mon, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec)
        pack += bytes([0, 0, acc | ((n % 4) << 2), 0, 0, 0, 0, 0])
        pack += struct.pack(">I", int(t)) + bytes([0x80 | (20 + n % 10), 255, 255, 255])
        pack += struct.pack(">hHH", 0, n & 0xFFFF, 0)
        assert len(pack) == 43
        if self.args.stamp:
            dist = int(now * 1000) & 0xFFFFFFFF
        else:
            dist = self.distance.get(n, 1000 * n) + int(speed_kmh / 3.6)
            self.distance[n] = dist
        items = item(200, struct.pack(">ii", int((lon + 0.0012) * UNITS), int((lat - 0.0009) * UNITS)))
        items += item(201, struct.pack(">I", dist))
        if n % 5 == 0:
            items += item(165, struct.pack(">Bhhh", n % 4, 10, -10, n % 300))
        if n % 7 == 0:
            items += item(6, bytes([3, 2]) + struct.pack(">H", n % 100) + bytes([42, 2, 0, 0]))
        if n % 11 == 0:
            digits = ("%06d" % (n * 13 % 1000000))[::-1].encode()
            items += item(9, b"\x00" + digits + b"+")
        data = pack + struct.pack(">H", len(items)) + items
        sim = self.sims.get(n)
        if sim is None:
            sim = self.sims[n] = gps_sim_login.bcd_sim(13800000000 + n)
        return sim + bytes([0, TYPE_GPS, 0, 0]) + data

    def stream(self, conn):
        rate = max(1.0, self.args.rate)
        sent, n, next_log = 0, 0, 1
        batch = max(1, int(rate / 50))
        while not conn.closed and self.vehicles > 0:
            t0 = time.time()
            lt = time.localtime(t0)
            frames = []
            for _ in range(batch):
                n = n % self.vehicles + 1
                if self.silent(n, t0):
                    continue
                frames.append(fast_frame(CMD_TERMINAL_DATA, 0, self.record(n, time.time() if self.args.stamp else t0, lt)))
                sent += 1
                if self.args.other_every and sent % self.args.other_every == 0:
                    frames.append(fast_frame(CMD_TERMINAL_DATA, 0, gps_sim_login.bcd_sim(13800000000 + n) +
                                             bytes([0, TYPE_OTHER, 1, 2]) + b"\x01\x02\x03"))
            # one write a batch: the stream's rate is bounded by the writes otherwise
            conn.send_raw(b"".join(frames))
            if sent >= next_log:
                self.log("STREAM", sent)
                next_log += 1000
            time.sleep(max(0.0, batch / rate - (time.time() - t0)))

    def on_subscribe(self, conn, cmd, sub, p):
        self.log("SUBSCRIBE")
        conn.send_frame(CMD_SUBSCRIBE, 0, b"")
        if not getattr(conn, "streaming", False):
            conn.streaming = True
            threading.Thread(target=self.stream, args=(conn,), daemon=True).start()

    # ---- terminal commands ----

    def on_command(self, conn, cmd, sub, p):
        if len(p) < 5:
            self.log("TERMCMD-BAD", p.hex())
            return
        mark, count = struct.unpack_from("<HH", p, 0)
        ids_end = 4 + 8 * count
        if mark != 10 or len(p) < ids_end + 1 or p[ids_end] != 1:
            self.log("TERMCMD-BAD", p.hex())
            return
        ids = [p[4 + 8 * i:12 + 8 * i] for i in range(count)]
        rest = p[ids_end + 1:]
        pack_id = b""
        if sub == 1:
            pack_id, rest = rest[:4], rest[4:]
        self.log("TERMCMD", sub, count, rest.hex())
        reply = struct.pack("<H", count) + b"".join(i + b"\x00" for i in ids) + pack_id
        conn.send_frame(CMD_TERMINAL_CMD, sub, reply)

    # ---- menu packs ----

    def packs(self):
        k = max(1, self.args.menu_packs)
        step = (len(self.menu) + k - 1) // k
        return [self.menu[i * step:(i + 1) * step] for i in range(k)]

    def send_packs(self, conn, numbers):
        pieces = self.packs()
        for num in numbers:
            conn.send_frame(CMD_MENU, 0, struct.pack("<ii", len(pieces), num) + pieces[num])

    def on_menu(self, conn, cmd, sub, p):
        version = p[1:1 + p[0]].decode("latin-1") if p else ""
        self.log("MENU-REQ", version)
        if self.args.menu_refuse:
            conn.send_frame(CMD_MENU, 1, b"")
            return
        order = list(range(len(self.packs())))
        if self.args.menu_order == "reverse":
            order.reverse()
        elif self.args.menu_order == "shuffle":
            self.rng.shuffle(order)
        order = [n for n in order if n not in self.args.menu_drop]
        self.log("MENU-SENT", len(self.packs()), ",".join(map(str, order)))
        self.send_packs(conn, order)

    def on_menu_rerequest(self, conn, cmd, sub, p):
        if len(p) < 4:
            return
        n = struct.unpack_from("<i", p, 0)[0]
        n = max(0, min(n, (len(p) - 4) // 4))
        numbers = [struct.unpack_from("<i", p, 4 + 4 * i)[0] for i in range(n)]
        numbers = [x for x in numbers if 0 <= x < len(self.packs())]
        self.log("MENU-RESEND", n, ",".join(map(str, numbers)))
        self.send_packs(conn, numbers)


def add_arguments(ap):
    ap.add_argument("--rate", type=float, default=200.0, help="GPS records a second")
    ap.add_argument("--offline-every", type=int, default=0)
    ap.add_argument("--offline-secs", type=float, default=30.0)
    ap.add_argument("--other-every", type=int, default=0)
    ap.add_argument("--stamp", action="store_true",
                    help="total distance (item 201) := the send time in ms (Unix epoch, low 32 bits), for latency figures")
    ap.add_argument("--stream-count", type=int, default=-1, help="terminals streamed (default: the fleet)")
    ap.add_argument("--menu-file")
    ap.add_argument("--menu-packs", type=int, default=3)
    ap.add_argument("--menu-order", default="reverse", choices=["reverse", "shuffle", "inorder"])
    ap.add_argument("--menu-drop", type=int, action="append", default=[])
    ap.add_argument("--menu-refuse", action="store_true")


def main():
    ap = gps_sim.argument_parser(__doc__)
    gps_sim_login.add_arguments(ap)
    add_arguments(ap)
    args = ap.parse_args()

    def install(sim):
        gps_sim_login.LoginPeer(args).install(sim)
        TerminalPeer(args).install(sim)

    return gps_sim.serve_with(args, install)


if __name__ == "__main__":
    sys.exit(main())
