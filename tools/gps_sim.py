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

--log FILE gets one line per event, for tests to read:
  LISTEN <port> / ACCEPT / RECV <cmd> <sub> <hex> / BAD <reason> <hex> /
  EXPECT-OK <n> / EXPECT-FAIL <n> <why> / CLOSED / SCRIPT-DONE

Later stages (login, downloads, GPS streams, remote calls) add handlers to
Simulator.handlers: {command: fn(conn, cmd, sub, payload)}.
"""

import argparse
import json
import socket
import sys
import threading
import time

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

    @staticmethod
    def _unescape(raw):
        body = bytearray()
        inner = raw[1:-1]
        i = 0
        while i < len(inner):
            b = inner[i]
            if b == ESC:
                if i + 1 >= len(inner):
                    return ("bad", "dangling-escape", raw)
                body.append(inner[i + 1] ^ ESC_MASK)
                i += 2
            else:
                body.append(b)
                i += 1
        if len(body) < 7:
            return ("bad", "short", raw)
        x = 0
        for b in body:
            x ^= b
        if x != 0:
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


class Connection:
    def __init__(self, sim, sock):
        self.sim = sim
        self.sock = sock
        self.decoder = FrameDecoder()
        self.frames = []          # good frames not yet taken by an expect step
        self.cond = threading.Condition()
        self.closed = False
        self.echo = sim.script is None

    def send_raw(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            self.closed = True

    def send_frame(self, cmd, sub, payload=b""):
        self.send_raw(frame_encode(cmd, sub, payload))

    def reader(self):
        log = self.sim.log
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            for item in self.decoder.feed(data):
                if item[0] == "bad":
                    log("BAD", item[1], item[2].hex())
                    continue
                _, cmd, sub, payload = item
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
    def __init__(self, port, script=None, log=None, udp=False):
        self.port = port
        self.script = script
        self.log = Log(log)
        self.udp = udp
        self.handlers = {}

    def serve(self):
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", self.port))
        srv.listen(8)
        if self.udp:
            threading.Thread(target=self.serve_udp, daemon=True).start()
        self.log("LISTEN", srv.getsockname()[1])
        first = True
        while True:
            sock, _ = srv.accept()
            self.log("ACCEPT")
            conn = Connection(self, sock)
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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--script", help="JSON file of steps for the first connection")
    ap.add_argument("--log", help="event log file (default: stdout)")
    ap.add_argument("--udp", action="store_true", help="also echo frames over UDP on the same port")
    args = ap.parse_args()
    script = None
    if args.script:
        with open(args.script) as fp:
            script = json.load(fp)
    try:
        Simulator(args.port, script, args.log, args.udp).serve()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
