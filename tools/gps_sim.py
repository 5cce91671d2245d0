#!/usr/bin/python3
"""GPS server simulator: a test peer and demo server for the client's server link.

Speaks the link's frame layer on a loopback TCP port (and, with --udp, datagrams
on the same port number):

    0xAA | escaped( len:u16le  cmd:u16le  sub:u16le  payload  xor ) | 0xAA

where len = len(payload) + 7, xor is the XOR of the six header bytes and the
payload, and every body byte 0xAA/0xAB goes out as 0xAB, byte ^ 0x20.

Modes
  echo (default)   every good frame is answered with the same command, sub-code
                   and payload, except the version packet (command 1): only a
                   login server (gps_sim_login.py) answers that.
  --script FILE    a JSON list of steps run against the first connection:
      {"send": {"cmd": 5, "sub": 0, "hex": "0102"},      a frame
               "split": [1, 3],          cut the escaped bytes at these offsets
               "split_every": 1,         or send them n bytes at a time
               "junk": "0102",           raw bytes sent in front of the frame
               "bad_check": true,        flip the check byte
               "cut": 5}                 send only the first n bytes, then close
      {"raw": "aa0700..."}               raw bytes as they stand
      {"expect": {"cmd": 1, "sub": 0, "hex": "..."}, "timeout": 5}
                                         the next good frame must match (hex optional)
      {"sleep": 0.2}
      {"close": true}                    close the connection
  After the script the connection stays in echo mode unless it was closed.
  --sink           good frames are only logged, never answered.

Back-pressure (every connection, or the first --stall-connections of them):
  --rcvbuf N       receive buffer of the accepted sockets (SO_RCVBUF)
  --stall S        stop reading for S seconds, right after the accept or once
                   --stall-after bytes have been read on the connection; with
                   --resume-file PATH the stall ends early once PATH exists
  --read-size N --read-gap S   a slow reader: at most N bytes per recv, then
                   a pause of S seconds
  --brief          good frames as FRAME lines (length and CRC-32 of the payload)
                   instead of RECV lines with the whole payload
  --drain          bytes are read and counted, not decoded (a reader for benchmarks)

--log FILE gets one line per event, for tests to read:
  LISTEN <port> / ACCEPT / RECV <cmd> <sub> <hex> / BAD <reason> <hex> /
  EXPECT-OK <n> / EXPECT-FAIL <n> <why> / CLOSED / SCRIPT-DONE
  with --brief: FRAME <conn> <cmd> <sub> <payload length> <crc32 hex> /
  BAD <reason> <length of the raw frame>
  STALL <conn> <seconds> / RESUME <conn> / PARTIAL <conn> <bytes>: the stream
  ended inside a frame (bytes from its opening delimiter), just before CLOSED
  with --drain: DRAINED <conn> <bytes>, just before CLOSED

Later stages (login, downloads, GPS streams, remote calls) add handlers to
Simulator.handlers: {command: fn(conn, cmd, sub, payload)}.
"""

import argparse
import json
import os
import re
import socket
import sys
import threading
import time
import zlib

DELIM = 0xAA
CMD_VERSION = 1
ESC = 0xAB
ESC_MASK = 0x20


def frame_encode(cmd, sub, payload=b"", bad_check=False):
    body = bytearray()
    body += (len(payload) + 7).to_bytes(2, "little")
    body += (cmd & 0xFFFF).to_bytes(2, "little")
    body += (sub & 0xFFFF).to_bytes(2, "little")
    body += payload
    x = 0
    for b in body:
        x ^= b
    if bad_check:
        x ^= 0x5A
    body.append(x)
    out = bytearray([DELIM])
    for b in body:
        if b in (DELIM, ESC):
            out += bytes([ESC, b ^ ESC_MASK])
        else:
            out.append(b)
    out.append(DELIM)
    return bytes(out)


_ESCAPED = re.compile(rb"\xab(.)", re.S)


def xor_all(data):
    """XOR of every byte, folding the bytes as one big number (fast in Python)."""
    n = len(data)
    v = int.from_bytes(data, "little")
    while n > 1:
        half = (n + 1) // 2
        v = (v & ((1 << (8 * half)) - 1)) ^ (v >> (8 * half))
        n = half
    return v & 0xFF


class FrameDecoder:
    """Stream decoder: feed raw bytes, collect (cmd, sub, payload) or errors."""

    def __init__(self):
        self.buf = bytearray()

    def feed(self, data):
        """Returns a list of ("frame", cmd, sub, payload) / ("bad", reason, raw)."""
        self.buf += data
        out = []
        while True:
            try:
                start = self.buf.index(DELIM)
            except ValueError:
                self.buf.clear()
                return out
            del self.buf[:start]
            try:
                end = self.buf.index(DELIM, 1)
            except ValueError:
                return out
            raw = bytes(self.buf[: end + 1])
            del self.buf[: end + 1]
            if end == 1:
                # doubled delimiter: the second one opens the next frame
                self.buf[0:0] = bytes([DELIM])
                continue
            out.append(self._unescape(raw))

    def pending(self):
        """Bytes of an unfinished frame (from its opening delimiter), 0 if none."""
        return len(self.buf) if self.buf[:1] == bytes([DELIM]) else 0

    @staticmethod
    def _unescape(raw):
        inner = raw[1:-1]
        # An escape byte takes the next byte whatever it is, so the walk is
        # always at the start of the trailing run of escapes: an odd run
        # leaves the last one dangling.
        if (len(inner) - len(inner.rstrip(bytes([ESC])))) % 2 == 1:
            return ("bad", "dangling-escape", raw)
        body = _ESCAPED.sub(lambda m: bytes([m.group(1)[0] ^ ESC_MASK]), inner)
        if len(body) < 7:
            return ("bad", "short", raw)
        if xor_all(body) != 0:
            return ("bad", "check", raw)
        length = int.from_bytes(body[0:2], "little")
        if length != len(body):
            return ("bad", "length", raw)
        cmd = int.from_bytes(body[2:4], "little")
        sub = int.from_bytes(body[4:6], "little")
        return ("frame", cmd, sub, bytes(body[6:-1]))


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.fp = open(path, "a", buffering=1) if path else None

    def __call__(self, *parts):
        line = " ".join(str(p) for p in parts)
        with self.lock:
            if self.fp:
                self.fp.write(line + "\n")
                self.fp.flush()
            else:
                print(line, flush=True)


class Pressure:
    """How a connection reads: stalls and a slow pace (see --stall, --read-size)."""

    def __init__(self, stall=0.0, stall_after=0, stall_connections=0, read_size=65536, read_gap=0.0,
                 resume_file=None):
        self.stall = stall
        self.resume_file = resume_file
        self.stall_after = stall_after
        self.stall_connections = stall_connections  # 0: every connection
        self.read_size = max(1, read_size)
        self.read_gap = read_gap


class Connection:
    def __init__(self, sim, sock, number=1):
        self.sim = sim
        self.sock = sock
        self.number = number
        self.decoder = FrameDecoder()
        self.frames = []          # good frames not yet taken by an expect step
        self.cond = threading.Condition()
        self.closed = False
        self.echo = sim.script is None and not sim.sink
        p = sim.pressure
        self.stall_due = p.stall > 0 and (p.stall_connections == 0 or number <= p.stall_connections)

    def send_raw(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            self.closed = True

    def send_frame(self, cmd, sub, payload=b""):
        self.send_raw(frame_encode(cmd, sub, payload))

    def stall_if_due(self, read_so_far):
        p = self.sim.pressure
        if self.stall_due and read_so_far >= p.stall_after:
            self.stall_due = False
            self.sim.log("STALL", self.number, p.stall)
            end = time.time() + p.stall
            while time.time() < end and not (p.resume_file and os.path.exists(p.resume_file)):
                time.sleep(min(0.05, max(0.0, end - time.time())))
            self.sim.log("RESUME", self.number)

    def reader(self):
        log = self.sim.log
        p = self.sim.pressure
        brief = self.sim.brief
        read_so_far = 0
        while True:
            self.stall_if_due(read_so_far)
            try:
                data = self.sock.recv(p.read_size)
            except OSError:
                data = b""
            if not data:
                break
            read_so_far += len(data)
            if p.read_gap:
                time.sleep(p.read_gap)
            if self.sim.drain:
                continue
            for item in self.decoder.feed(data):
                if item[0] == "bad":
                    log("BAD", item[1], len(item[2]) if brief else item[2].hex())
                    continue
                _, cmd, sub, payload = item
                if brief:
                    log("FRAME", self.number, cmd, sub, len(payload), "%08x" % zlib.crc32(payload))
                else:
                    log("RECV", cmd, sub, payload.hex())
                handler = self.sim.handlers.get(cmd)
                if handler:
                    handler(self, cmd, sub, payload)
                elif self.echo and cmd == CMD_VERSION:
                    pass  # only a login server answers the version packet
                elif self.echo:
                    self.send_frame(cmd, sub, payload)
                else:
                    with self.cond:
                        self.frames.append((cmd, sub, payload))
                        self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()
        if self.decoder.pending():
            log("PARTIAL", self.number, self.decoder.pending())
        if self.sim.drain:
            log("DRAINED", self.number, read_so_far)
        log("CLOSED")

    def run_script(self, steps):
        log = self.sim.log
        for n, step in enumerate(steps):
            if "send" in step:
                s = step["send"]
                data = frame_encode(s.get("cmd", 0), s.get("sub", 0), bytes.fromhex(s.get("hex", "")),
                                    s.get("bad_check", False))
                data = bytes.fromhex(s.get("junk", "")) + data
                if "cut" in s:
                    self.send_raw(data[: s["cut"]])
                    self.close()
                    break
                pieces = []
                if "split" in s:
                    last = 0
                    for cut in s["split"]:
                        pieces.append(data[last:cut])
                        last = cut
                    pieces.append(data[last:])
                elif "split_every" in s:
                    k = max(1, s["split_every"])
                    pieces = [data[i:i + k] for i in range(0, len(data), k)]
                else:
                    pieces = [data]
                for piece in pieces:
                    if piece:
                        self.send_raw(piece)
                        if len(pieces) > 1:
                            time.sleep(s.get("gap", 0.02))
            elif "raw" in step:
                self.send_raw(bytes.fromhex(step["raw"]))
            elif "expect" in step:
                want = step["expect"]
                deadline = time.time() + step.get("timeout", 10)
                with self.cond:
                    while not self.frames and not self.closed and time.time() < deadline:
                        self.cond.wait(0.05)
                    got = self.frames.pop(0) if self.frames else None
                if got is None:
                    log("EXPECT-FAIL", n, "nothing")
                    continue
                cmd, sub, payload = got
                ok = cmd == want.get("cmd", cmd) and sub == want.get("sub", sub)
                if "hex" in want:
                    ok = ok and payload == bytes.fromhex(want["hex"])
                log("EXPECT-OK" if ok else "EXPECT-FAIL", n,
                    "" if ok else "got %d %d %s" % (cmd, sub, payload.hex()))
            elif "sleep" in step:
                time.sleep(step["sleep"])
            elif step.get("close"):
                self.close()
                break
        log("SCRIPT-DONE")
        self.echo = True

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.closed = True


class Simulator:
    def __init__(self, port, script=None, log=None, udp=False, sink=False, pressure=None, brief=False,
                 rcvbuf=0, drain=False):
        self.port = port
        self.script = script
        self.log = Log(log)
        self.udp = udp
        self.sink = sink
        self.pressure = pressure or Pressure()
        self.brief = brief
        self.rcvbuf = rcvbuf
        self.drain = drain
        self.handlers = {}

    def serve(self):
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.rcvbuf:
            # Before listen, so the accepted sockets start with the small window.
            srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.rcvbuf)
        srv.bind(("127.0.0.1", self.port))
        self.port = srv.getsockname()[1]   # --port 0: UDP takes the port TCP got
        srv.listen(8)
        if self.udp:
            threading.Thread(target=self.serve_udp, daemon=True).start()
        self.log("LISTEN", srv.getsockname()[1])
        first = True
        number = 0
        while True:
            sock, _ = srv.accept()
            number += 1
            self.log("ACCEPT")
            conn = Connection(self, sock, number)
            threading.Thread(target=conn.reader, daemon=True).start()
            if first and self.script is not None:
                threading.Thread(target=conn.run_script, args=(self.script,), daemon=True).start()
            first = False

    def serve_udp(self):
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.bind(("127.0.0.1", self.port))
        while True:
            data, peer = u.recvfrom(65536)
            for item in FrameDecoder().feed(data):
                if item[0] == "frame":
                    _, cmd, sub, payload = item
                    self.log("UDP-RECV", cmd, sub, payload.hex())
                    u.sendto(frame_encode(cmd, sub, payload), peer)


def argument_parser(doc):
    """The options every simulator takes: --port, --script and --log."""
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--script", help="JSON file of steps for the first connection")
    ap.add_argument("--log", help="event log file (default: stdout)")
    return ap


def load_script(path):
    if not path:
        return None
    with open(path) as fp:
        return json.load(fp)


def serve_with(args, install):
    """Serves a simulator with the common options in args; install(sim) adds
    its peers first. Returns the exit code."""
    sim = Simulator(args.port, load_script(args.script), args.log)
    install(sim)
    try:
        sim.serve()
    except KeyboardInterrupt:
        pass
    return 0


def main():
    ap = argument_parser(__doc__)
    ap.add_argument("--udp", action="store_true", help="also echo frames over UDP on the same port")
    ap.add_argument("--sink", action="store_true", help="log good frames, answer nothing")
    ap.add_argument("--rcvbuf", type=int, default=0, help="SO_RCVBUF of accepted sockets")
    ap.add_argument("--stall", type=float, default=0.0, help="seconds without reading")
    ap.add_argument("--stall-after", type=int, default=0, help="bytes read before the stall")
    ap.add_argument("--stall-connections", type=int, default=0, help="only the first N connections stall")
    ap.add_argument("--resume-file", help="a stall ends early once this file exists")
    ap.add_argument("--read-size", type=int, default=65536, help="bytes per recv")
    ap.add_argument("--read-gap", type=float, default=0.0, help="pause after each recv")
    ap.add_argument("--brief", action="store_true", help="FRAME lines with length and CRC-32")
    ap.add_argument("--drain", action="store_true", help="count the bytes, decode nothing")
    args = ap.parse_args()
    script = load_script(args.script)
    try:
        pressure = Pressure(args.stall, args.stall_after, args.stall_connections, args.read_size, args.read_gap,
                            args.resume_file)
        Simulator(args.port, script, args.log, args.udp, args.sink or args.drain, pressure, args.brief, args.rcvbuf,
                  args.drain).serve()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
