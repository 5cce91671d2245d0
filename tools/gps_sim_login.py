#!/usr/bin/python3
"""Login server: the GPS server simulator (gps_sim.py) with the handshake and the
department and vehicle downloads, written from the wire format.

Adds handlers for
  command 1  (version packet, 98 bytes)  -> version answer: bytes 0-1, a 16-byte
             server token at 19-34 and, unless --version-bytes 35, the update
             type at byte 35
  command 53 (login request: guid[36], len+name, len+password, token[16])
             -> login answer on command 53 (or 50 with --login-form 50):
             accepted when name and password match (or --accept-any), else
             refused with --reason as text (system code page, GBK)
  command 5  (heartbeat) sub-code 0 -> heartbeat sub-code 1 (unless --no-heartbeat-answer)
  command 56 (counts request) -> counts answer (sub-code 1 with --counts-fail)
  commands 51/52 (requests type 1 all, 2 from n, 3 list, 4 done) -> one record per frame
  command 15 (password change) -> answer echoing the request
The fleet is generated from --seed, --departments and --vehicles.

Injection: --drop-dep/--drop-bus N (repeatable) leave record N out of the first
full send; --bus-stop-after K / --dep-stop-after K send only the first K records
of the first full send; --bus-only N (repeatable) sends only these vehicle
records in it; --silent-downloads answers no record request at all;
--notice sends one online alarm notice (command 31) after an accepted login;
--heartbeat-every S sends a server heartbeat (sub-code 0) every S seconds.

Scripted orders: --records-order departments-first / vehicles-first holds the
records of the other kind back (per connection) until every record of the
first kind asked for has been sent, whatever order the requests came in
(as-requested, the default, answers each request at once). --silent-vehicle N
(repeatable) dates vehicle N's last pack in its download record --silent-age
seconds back (default 1790: a vehicle about to count as silent); the terminal
stage leaves it out of the GPS stream. --no-position N (repeatable) sends vehicle
N's download record without its last position (a vehicle that has reported
none yet); the terminal stage streams its positions as any other's.

--nested D replaces the flat fleet (one company, departments under it) by a
nested one, sent deepest first so children arrive before their parents:
  record ids 1001.. in this layout (before the reversal):
    N1 node (kind 3, top); N2 node under N1;
    C1 company of node N2; C2 company of node N1;
    D1..DD a chain of departments, D1 under C1, each next under the one before
      (company C1);
    E1 department under C2; E2 department with an unknown parent, company C2.
  --departments is ignored (the layout has D + 6 entries). Vehicle n belongs
  to entry (n - 1) mod (D + 4) of C1, C2, D1..DD, E1, E2.
--video-devices N gives vehicles 1..N the video device code "DV" (or the
--video-prefix text) and their five-digit number (the 20-byte field after the
driver); the others have none. The client picks the camera platform by the
code's first characters: "20" is the Dahua platform.
--department-name N=TEXT (repeatable) names department record N TEXT instead
(flat fleet only); \\xNN, \\r, \\n, \\t and \\\\ in TEXT stand for those
characters, so a name may carry what a console would act on.
--pack-time YYYY-MM-DDTHH:MM:SS gives every downloaded vehicle's pack that
local time instead of now (fixed output for golden files).

--log lines (besides gps_sim.py's): VERSION <len> <computer> <token> <mac> <version> /
  LOGIN <name> <password length> <echo-ok|echo-bad> <accepted|refused> /
  COUNTS-REQ / REQ <cmd> <type> <n> [<first> <last>] / SENT <cmd> <records> / HOLD <cmd> <records> /
  HEARTBEAT <sub> / PASSWORD <user id> <name>
"""

import os
import random
import re
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gps_sim  # noqa: E402

CMD_VERSION, CMD_HEARTBEAT, CMD_PASSWORD, CMD_NOTICE = 1, 5, 15, 31
CMD_LOGIN2, CMD_DEP, CMD_BUS, CMD_LOGIN, CMD_COUNTS = 50, 51, 52, 53, 56
SERVER_TOKEN = bytes(range(0x30, 0x40))
DEP_ID_BASE = 1000
BUS_ID_BASE = 100000


def encode(cmd, sub, payload):
    """One frame: 0xAA, escaped(len, cmd, sub, payload, xor), 0xAA."""
    body = struct.pack("<HHH", len(payload) + 7, cmd, sub) + payload
    x = 0
    for b in body[:6]:
        x ^= b
    x ^= _xor(payload)
    body += bytes([x])
    body = body.replace(b"\xab", b"\xab\x8b").replace(b"\xaa", b"\xab\x8a")
    return b"\xaa" + body + b"\xaa"


def _xor(data):
    # XOR of all bytes, folded through big integers (fast for long payloads).
    if not data:
        return 0
    n = len(data)
    pad = (-n) % 8
    v = int.from_bytes(data + bytes(pad), "little")
    acc = 0
    while v:
        acc ^= v & 0xFFFFFFFFFFFFFFFF
        v >>= 64
    out = 0
    for i in range(8):
        out ^= (acc >> (8 * i)) & 0xFF
    return out


def bcd_sim(number):
    text = "%016d" % number
    return bytes(int(text[i]) << 4 | int(text[i + 1]) for i in range(0, 16, 2))


def text_field(s, width, encoding="gbk"):
    b = s.encode(encoding)[:width]
    return b + bytes(width - len(b))


def unescape(text):
    """\\xNN, \\r, \\n, \\t and \\\\ of a command-line text as the characters."""
    named = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}
    return re.sub(r"\\(x[0-9a-fA-F]{2}|[rnt\\])",
                  lambda m: named.get(m.group(1)) or chr(int(m.group(1)[1:], 16)), text)


def nested_layout(depth):
    """(name, kind, parent index, further index) of the --nested fleet, top-down;
    indexes are 0-based into the list, -1 for none, -2 for an unknown id."""
    rows = [("N1", 3, -1, -1), ("N2", 3, 0, -1), ("C1", 2, -1, 1), ("C2", 2, -1, 0)]
    for k in range(1, depth + 1):
        rows.append(("D%d" % k, 1, 2 if k == 1 else len(rows) - 1, 2))
    rows.append(("E1", 1, 3, 3))
    rows.append(("E2", 1, -2, 3))
    return rows


class Fleet:
    def __init__(self, seed, departments, vehicles, nested=0, pack_time=None, video_devices=0, video_prefix="DV"):
        self.rng = random.Random(seed)
        self.video_devices = video_devices
        self.video_prefix = video_prefix
        self.departments = departments
        self.vehicles = vehicles
        self.stamp = int(time.time())
        self.pack_age = {}     # record number -> seconds its last pack lies back
        self.dep_names = {}    # record number -> name (--department-name)
        self.pack_time = pack_time
        self.layout = None
        if nested > 0:
            top_down = nested_layout(nested)
            # Sent deepest first: record n is layout row order[n - 1].
            self.order = list(reversed(range(len(top_down))))
            self.layout = top_down
            self.departments = len(top_down)
            self.homes = [i for i, row in enumerate(top_down) if row[1] != 3]

    def dep_id(self, n):
        return DEP_ID_BASE + n

    def row_id(self, row):
        """Department id of a layout row (its position in the download + the base)."""
        return self.dep_id(self.order.index(row) + 1)

    def department(self, n):
        """Record n (1-based) of the department download."""
        if self.layout is not None:
            name, kind, parent, further = self.layout[self.order[n - 1]]
            ref = {-1: 0, -2: 999999}
            parent_id = ref[parent] if parent < 0 else self.row_id(parent)
            further_id = ref[further] if further < 0 else self.row_id(further)
            raw = name.encode("gbk")
            return (struct.pack("<iiiiBi", n, self.dep_id(n), parent_id, n, kind, further_id) +
                    bytes([len(raw)]) + raw + bytes([7]) + struct.pack("<i", n * 3) + text_field(name, 20))
        kind = 2 if n == 1 else 1
        parent = 0 if n == 1 else self.dep_id(1)
        name = self.dep_names.get(n) or ("公司%d" if kind == 2 else "部门%d") % n
        raw = name.encode("gbk")
        return (struct.pack("<iiiiBi", n, self.dep_id(n), parent, n, kind, self.dep_id(1)) +
                bytes([len(raw)]) + raw + bytes([7]) + struct.pack("<i", n * 3) + text_field("D%d" % n, 20))

    def video_code(self, n):
        return "%s%05d" % (self.video_prefix, n) if n <= self.video_devices else ""

    def vehicle(self, n, with_pack=True):
        """Record n (1-based) of the vehicle download: 212 bytes [+ 43-byte pack]."""
        if self.layout is not None:
            dep = self.row_id(self.homes[(n - 1) % len(self.homes)])
        else:
            dep = self.dep_id((n - 1) % max(1, self.departments) + 1)
        rec = struct.pack("<iii", n, BUS_ID_BASE + n, 7) + bcd_sim(13800000000 + n)
        rec += text_field("V%06d" % n, 20) + text_field("P%05d" % n, 20) + text_field("T%d" % n, 20)
        rec += text_field("drv", 10) + text_field(self.video_code(n), 20)
        rec += struct.pack("<iii", 0, dep, 0) + text_field("a", 20) + text_field("b", 20) + text_field("c", 20)
        rec += struct.pack("<iiii", self.stamp, 1, self.stamp, 0) + bytes([1, 0, 0, 0]) + struct.pack("<h", 3)
        rec += struct.pack("<iHH", 200, 10, 0)
        assert len(rec) == 212
        if with_pack:
            lon = 113 * 3600000 + (n * 7919) % 3600000
            lat = 22 * 3600000 + (n * 104729) % 3600000
            t = self.pack_time or time.localtime(time.time() - self.pack_age.get(n, 0))
            pack = struct.pack(">BiihhhBBBBBB", 0x80, lon, lat, 300, 900, 10, t.tm_year - 2000, t.tm_mon,
                               t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
            pack += bytes([0, 0, 1, 0, 0, 0, 0, 0]) + struct.pack(">I", 0) + bytes([255] * 4)
            pack += struct.pack(">hHH", 0, 0, 0)
            assert len(pack) == 43
            rec += pack
        return rec


class LoginPeer:
    def __init__(self, args):
        self.args = args
        pack_time = time.strptime(args.pack_time, "%Y-%m-%dT%H:%M:%S") if args.pack_time else None
        self.fleet = Fleet(args.seed, args.departments, args.vehicles, args.nested, pack_time,
                           getattr(args, "video_devices", 0), getattr(args, "video_prefix", "DV"))
        args.departments = self.fleet.departments
        for n in args.silent_vehicle:
            self.fleet.pack_age[n] = args.silent_age
        for spec in args.department_name:
            n, _, text = spec.partition("=")
            self.fleet.dep_names[int(n)] = unescape(text)
        self.first_full = {CMD_DEP: True, CMD_BUS: True}
        self.rights = bytearray(b"0" * 300)
        for r in args.right:
            if 0 <= r < 300:
                self.rights[r] = ord("1")

    def install(self, sim):
        self.log = sim.log
        sim.handlers[CMD_VERSION] = self.on_version
        sim.handlers[CMD_LOGIN] = self.on_login
        sim.handlers[CMD_HEARTBEAT] = self.on_heartbeat
        sim.handlers[CMD_COUNTS] = self.on_counts
        sim.handlers[CMD_DEP] = self.on_request
        sim.handlers[CMD_BUS] = self.on_request
        sim.handlers[CMD_PASSWORD] = self.on_password

    def on_version(self, conn, cmd, sub, p):
        if len(p) != 98:
            self.log("BAD", "version-length", len(p))
            return
        def text(off):
            return p[off:off + 20].split(b"\0")[0].decode("latin-1") or "-"
        self.log("VERSION", len(p), text(2), text(38), text(58), text(78))
        answer = bytes([1, 2]) + bytes(17) + SERVER_TOKEN
        if self.args.version_bytes > 35:
            answer += bytes([self.args.update_type]) + bytes(self.args.version_bytes - 36)
        conn.send_raw(encode(CMD_VERSION, 0, answer))

    def on_login(self, conn, cmd, sub, p):
        try:
            name_len = p[36]
            name = p[37:37 + name_len]
            pass_len = p[37 + name_len]
            password = p[38 + name_len:38 + name_len + pass_len]
            echo = p[38 + name_len + pass_len:]
        except IndexError:
            self.log("BAD", "login-request", p.hex())
            return
        ok = self.args.accept_any or (name == self.args.user.encode() and password == self.args.password.encode())
        if self.args.refuse:
            ok = False
        self.log("LOGIN", name.decode("latin-1") or "-", pass_len, "echo-ok" if echo == SERVER_TOKEN else "echo-bad",
                 "accepted" if ok else "refused")
        if not ok:
            reason = self.args.reason.encode("gbk")
            if self.args.unterminated_reason:
                conn.send_raw(encode(self.args.login_form, 0, bytes([0]) + reason))
            else:
                conn.send_raw(encode(self.args.login_form, 0, bytes([0]) + reason + b"\0"))
            return
        upd = bytes([self.args.login_update_type]) if self.args.login_update_type >= 0 else b""
        if self.args.login_form == CMD_LOGIN2:
            answer = (bytes([1]) + struct.pack("<iiIi", self.args.departments, self.args.vehicles, 4242, 11) +
                      bytes(self.rights) + upd)
        else:
            answer = bytes([1]) + struct.pack("<IBii", 4242, 22, 33, 11) + bytes(self.rights) + upd
        conn.send_raw(encode(self.args.login_form, self.args.login_sub, answer))
        if self.args.notice:
            conn.send_raw(encode(CMD_NOTICE, 0, self.notice()))
        if self.args.heartbeat_every > 0:
            threading.Thread(target=self.beat, args=(conn,), daemon=True).start()

    def notice(self):
        def text(s):
            b = s.encode("gbk")
            return struct.pack("<H", len(b)) + b
        return (bytes([3]) + b"12345678" + text_field("alarm", 36) + bytes(range(4)) * 2 + bytes(6) +
                bytes(16) + bytes([9]) + text("甲") + text("bb") + text("ccc") + bytes([5]))

    def beat(self, conn):
        while not conn.closed:
            time.sleep(self.args.heartbeat_every)
            conn.send_raw(encode(CMD_HEARTBEAT, 0, bytes(16)))

    def on_heartbeat(self, conn, cmd, sub, p):
        self.log("HEARTBEAT", sub)
        if sub == 0 and not self.args.no_heartbeat_answer:
            conn.send_raw(encode(CMD_HEARTBEAT, 1, p[:16].ljust(16, b"\0")))

    def on_counts(self, conn, cmd, sub, p):
        self.log("COUNTS-REQ")
        if self.args.counts_fail:
            conn.send_raw(encode(CMD_COUNTS, 1, b""))
            return
        conn.send_raw(encode(CMD_COUNTS, 0, struct.pack("<ii", self.args.departments, self.args.vehicles)))

    def on_request(self, conn, cmd, sub, p):
        if not p:
            self.log("BAD", "request", cmd)
            return
        kind = p[0]
        total = self.args.departments if cmd == CMD_DEP else self.args.vehicles
        numbers = []
        if kind == 1:
            numbers = list(range(1, total + 1))
            self.log("REQ", cmd, 1, 0)
        elif kind == 2 and len(p) >= 5:
            (start,) = struct.unpack_from("<i", p, 1)
            numbers = list(range(max(1, start), total + 1))
            self.log("REQ", cmd, 2, 1, start, start)
        elif kind == 3 and len(p) >= 5:
            (n,) = struct.unpack_from("<i", p, 1)
            numbers = list(struct.unpack_from("<%di" % n, p, 5)) if len(p) >= 5 + 4 * n else []
            self.log("REQ", cmd, 3, n, numbers[0] if numbers else 0, numbers[-1] if numbers else 0)
        else:
            self.log("REQ", cmd, kind, len(p) - 1)
            return
        if self.args.silent_downloads:
            return
        if kind == 1 and self.first_full[cmd]:
            self.first_full[cmd] = False
            drops = set(self.args.drop_dep if cmd == CMD_DEP else self.args.drop_bus)
            stop = self.args.dep_stop_after if cmd == CMD_DEP else self.args.bus_stop_after
            numbers = [n for n in numbers if n not in drops]
            only = set(self.args.bus_only if cmd == CMD_BUS else [])
            if only:
                numbers = [n for n in numbers if n in only]
            if stop >= 0:
                numbers = numbers[:stop]
        first = {"departments-first": CMD_DEP, "vehicles-first": CMD_BUS}.get(self.args.records_order)
        if first is not None:
            if not hasattr(conn, "records_sent"):
                conn.records_sent, conn.records_held = set(), []
            other_total = self.args.departments if first == CMD_DEP else self.args.vehicles
            if cmd != first and first not in conn.records_sent and other_total > 0:
                self.log("HOLD", cmd, len(numbers))
                conn.records_held.append((cmd, numbers))
                return
        self.send_records(conn, cmd, numbers)
        if first is not None and cmd == first:
            conn.records_sent.add(cmd)
            held, conn.records_held = conn.records_held, []
            for held_cmd, held_numbers in held:
                self.send_records(conn, held_cmd, held_numbers)

    def send_records(self, conn, cmd, numbers):
        total = self.args.departments if cmd == CMD_DEP else self.args.vehicles
        chunk = []
        for n in numbers:
            if n < 1 or n > total:
                continue
            rec = (self.fleet.department(n) if cmd == CMD_DEP
                   else self.fleet.vehicle(n, with_pack=n not in self.args.no_position))
            chunk.append(encode(cmd, 0, rec))
            if len(chunk) >= 512:
                conn.send_raw(b"".join(chunk))
                chunk = []
        if chunk:
            conn.send_raw(b"".join(chunk))
        self.log("SENT", cmd, len(numbers))

    def on_password(self, conn, cmd, sub, p):
        if len(p) != 64:
            self.log("BAD", "password-length", len(p))
            return
        (uid,) = struct.unpack_from("<I", p)
        self.log("PASSWORD", uid, p[4:24].split(b"\0")[0].decode("latin-1"))
        conn.send_raw(encode(CMD_PASSWORD, 1, p))


def add_arguments(ap):
    ap.add_argument("--user", default="op")
    # GPS_SIM_PASSWORD keeps a password off the command line, which every
    # process of the machine can read
    ap.add_argument("--password", default=os.environ.get("GPS_SIM_PASSWORD", "secret"))
    ap.add_argument("--accept-any", action="store_true")
    ap.add_argument("--refuse", action="store_true")
    ap.add_argument("--reason", default="密码错误")
    ap.add_argument("--unterminated-reason", action="store_true")
    ap.add_argument("--update-type", type=int, default=0)
    ap.add_argument("--version-bytes", type=int, default=36)
    ap.add_argument("--login-update-type", type=int, default=-1)
    ap.add_argument("--login-form", type=int, default=CMD_LOGIN, choices=[CMD_LOGIN, CMD_LOGIN2])
    ap.add_argument("--login-sub", type=int, default=0)
    ap.add_argument("--right", type=int, action="append", default=[])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--departments", type=int, default=3)
    ap.add_argument("--vehicles", type=int, default=5)
    ap.add_argument("--counts-fail", action="store_true")
    ap.add_argument("--drop-dep", type=int, action="append", default=[])
    ap.add_argument("--drop-bus", type=int, action="append", default=[])
    ap.add_argument("--dep-stop-after", type=int, default=-1)
    ap.add_argument("--bus-stop-after", type=int, default=-1)
    ap.add_argument("--bus-only", type=int, action="append", default=[])
    ap.add_argument("--silent-downloads", action="store_true")
    ap.add_argument("--no-heartbeat-answer", action="store_true")
    ap.add_argument("--heartbeat-every", type=float, default=0)
    ap.add_argument("--notice", action="store_true")
    ap.add_argument("--records-order", default="as-requested",
                    choices=["as-requested", "departments-first", "vehicles-first"])
    ap.add_argument("--silent-vehicle", type=int, action="append", default=[])
    ap.add_argument("--silent-age", type=float, default=1790.0)
    ap.add_argument("--no-position", type=int, action="append", default=[],
                    help="vehicle N's download record carries no last position (repeatable)")
    ap.add_argument("--nested", type=int, default=0, help="nested departments of this depth (see above)")
    ap.add_argument("--department-name", action="append", default=[], metavar="N=TEXT",
                    help="department record N's name (escapes: see above)")
    ap.add_argument("--pack-time", help="local time of every downloaded pack")
    ap.add_argument("--video-devices", type=int, default=0, help="vehicles 1..N have a video device code")
    ap.add_argument("--video-prefix", default="DV", help="the video device codes' first characters")


def main():
    ap = gps_sim.argument_parser(__doc__)
    add_arguments(ap)
    args = ap.parse_args()

    def install(sim):
        LoginPeer(args).install(sim)

    return gps_sim.serve_with(args, install)


if __name__ == "__main__":
    sys.exit(main())
