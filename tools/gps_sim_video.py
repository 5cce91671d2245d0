#!/usr/bin/python3
"""GPS server simulator for the video plug-in: the login server (gps_sim_login.py)
and the remote-call peer (gps_sim_rfc.py) on one port, with the server's store
of video channel names (function code parameters under "SHIPING").

Remote functions answered from the store (parameters little-endian; a text is
a u16 byte count and GBK bytes; a record list a u32 count then the records;
a channel record: int32 channel id, int32 vehicle id, int32 second id, text
name, text "<device code>:<channel>"):
  903 query by vehicle ids (u32 count + int32 ids, text list) -> result 0 and
      the records of those vehicles' named channels
  904 query by user (int32 user id, text list) -> result 0 and every record
  905 set names (record list): each record's channel id names the channel
      whose name it replaces -> result 0 (or --rename-result)
Options (besides gps_sim_login.py's, which include --video-devices N):
  --channel-name V:C:NAME  vehicle number V's channel C is named NAME (UTF-8 on
                           the command line, GBK on the wire; may be empty);
                           repeatable. Vehicles with video but no name have no
                           records (the client shows its default channels).
  --query-result N         answer the queries with result N and no records
  --rename-result N        answer 905 with result N (and store nothing unless 0)
  --stream                 also the terminal stage (gps_sim_terminal.py: the GPS
                           stream once subscribed, terminal commands, menu), with
                           its options (--rate ...)
Channel ids are 100 * V + C; second ids 5000 + C.
--log lines (besides the stages'): NAMES-QUERY <code> <vehicles or user> <records> /
  NAMES-SET <channel id> <vehicle id> <second id> <name as UTF-8>
"""

import os
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gps_sim  # noqa: E402
import gps_sim_login  # noqa: E402
import gps_sim_login_rfc  # noqa: E402
import gps_sim_terminal  # noqa: E402


def pack_text(s):
    b = s.encode("gbk") if isinstance(s, str) else s
    return struct.pack("<H", len(b)) + b


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short parameters")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def text(self):
        (n,) = struct.unpack("<H", self.take(2))
        return self.take(n)


class ChannelNames:
    def __init__(self, fleet, channel_names, query_result=0, rename_result=0):
        self.fleet = fleet
        self.query_result = query_result
        self.rename_result = rename_result
        self.lock = threading.Lock()
        self.names = {}   # (vehicle number, channel) -> GBK bytes
        for text in channel_names:   # --channel-name values, V:C:NAME
            v, c, name = text.split(":", 2)
            self.names[(int(v), int(c))] = name.encode("gbk")

    def install(self, sim, rfc):
        self.log = sim.log
        rfc.functions[903] = self.query_by_ids
        rfc.functions[904] = self.query_by_user
        rfc.functions[905] = self.set_names

    def record(self, v, c, name):
        return (struct.pack("<iii", 100 * v + c, gps_sim_login.BUS_ID_BASE + v, 5000 + c) + pack_text(name) +
                pack_text("%s:%d" % (self.fleet.video_code(v), c)))

    def answer(self, keys):
        if self.query_result:
            return 1, struct.pack("<i", self.query_result)
        with self.lock:
            rows = [self.record(v, c, self.names[(v, c)]) for (v, c) in sorted(self.names) if v in keys]
        return 2, struct.pack("<iI", 0, len(rows)) + b"".join(rows)

    def query_by_ids(self, count, data):
        r = Reader(data)
        ids = [r.i32() for _ in range(r.u32())]
        keys = {i - gps_sim_login.BUS_ID_BASE for i in ids}
        n, out = self.answer(keys)
        self.log("NAMES-QUERY", 903, len(ids), len(out))
        return n, out

    def query_by_user(self, count, data):
        user = Reader(data).i32()
        n, out = self.answer({v for (v, _c) in self.names})
        self.log("NAMES-QUERY", 904, user, len(out))
        return n, out

    def set_names(self, count, data):
        r = Reader(data)
        for _ in range(r.u32()):
            cid, vid, sid = r.i32(), r.i32(), r.i32()
            name, _text = r.text(), r.text()
            self.log("NAMES-SET", cid, vid, sid, name.decode("gbk", "replace"))
            if self.rename_result == 0:
                with self.lock:
                    self.names[(cid // 100, cid % 100)] = name
        return 1, struct.pack("<i", self.rename_result)


def main():
    ap = gps_sim.argument_parser(__doc__)
    ap.add_argument("--channel-name", action="append", default=[])
    ap.add_argument("--query-result", type=int, default=0)
    ap.add_argument("--rename-result", type=int, default=0)
    ap.add_argument("--stream", action="store_true")
    gps_sim_login.add_arguments(ap)
    gps_sim_terminal.add_arguments(ap)
    args = ap.parse_args()

    def install(sim):
        login, rfc = gps_sim_login_rfc.install(sim, args)
        if args.stream:
            gps_sim_terminal.TerminalPeer(args).install(sim)
        ChannelNames(login.fleet, args.channel_name, args.query_result, args.rename_result).install(sim, rfc)

    return gps_sim.serve_with(args, install)


if __name__ == "__main__":
    sys.exit(main())
