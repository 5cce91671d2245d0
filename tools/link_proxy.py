#!/usr/bin/python3
"""A small SOCKS4 / SOCKS5 / HTTP CONNECT proxy for the server link's tests,
with the awkward but legal behaviour real proxies rarely show on loopback:

  --dribble        every handshake reply goes out one byte at a time
  --domain-reply   the SOCKS5 connect reply names its bound address as a
                   domain (address type 3) instead of an IPv4 address
  --greedy         the server's first bytes are sent in the same segment as
                   the reply that opens the tunnel (HTTP: right after the
                   blank line)
  --user/--password  SOCKS5 asks for user name/password authentication

--kind silent accepts and reads, but never answers: a proxy that hangs. It
prints "HELD <bytes>" once a client's first request is in and "CLOSED" when
that client leaves.

Listens on 127.0.0.1:--port; relays to whatever the client asks for.
"""

import argparse
import select
import socket
import struct
import sys
import threading
import time


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("client left")
        data += chunk
    return data


class Handler:
    def __init__(self, args, client):
        self.args = args
        self.client = client

    def reply(self, data, upstream=None):
        if self.args.greedy and upstream is not None:
            ready, _, _ = select.select([upstream], [], [], 2.0)
            if ready:
                data += upstream.recv(65536)
        if self.args.dribble:
            for i in range(len(data)):
                self.client.sendall(data[i:i + 1])
                time.sleep(0.01)
        else:
            self.client.sendall(data)

    def hold(self):
        try:
            data = self.client.recv(4096)
            print("HELD %d" % len(data), flush=True)
            while data:
                data = self.client.recv(4096)
        except OSError:
            pass
        print("CLOSED", flush=True)
        self.client.close()

    def run(self):
        if self.args.kind == "silent":
            self.hold()
            return
        try:
            upstream = getattr(self, "handshake_" + self.args.kind)()
        except (ConnectionError, OSError, ValueError):
            self.client.close()
            return
        if upstream is None:
            self.client.close()
            return
        self.relay(upstream)

    def handshake_socks4(self):
        head = recv_exact(self.client, 8)
        while recv_exact(self.client, 1) != b"\0":
            pass
        port = struct.unpack(">H", head[2:4])[0]
        addr = socket.inet_ntoa(head[4:8])
        up = socket.create_connection((addr, port))
        self.reply(b"\x00\x5a" + head[2:8], up)
        return up

    def handshake_socks5(self):
        ver, n = recv_exact(self.client, 2)
        methods = recv_exact(self.client, n)
        want = 2 if self.args.user else 0
        if ver != 5 or want not in methods:
            self.reply(b"\x05\xff")
            return None
        self.reply(bytes([5, want]))
        if want == 2:
            _, ulen = recv_exact(self.client, 2)
            user = recv_exact(self.client, ulen).decode("latin-1")
            plen = recv_exact(self.client, 1)[0]
            password = recv_exact(self.client, plen).decode("latin-1")
            ok = user == self.args.user and password == self.args.password
            self.reply(b"\x01\x00" if ok else b"\x01\x01")
            if not ok:
                return None
        req = recv_exact(self.client, 10)
        addr = socket.inet_ntoa(req[4:8])
        port = struct.unpack(">H", req[8:10])[0]
        up = socket.create_connection((addr, port))
        if self.args.domain_reply:
            name = b"proxy.bound.example"
            bound = b"\x03" + bytes([len(name)]) + name + struct.pack(">H", 4242)
        else:
            bound = b"\x01" + socket.inet_aton("127.0.0.1") + struct.pack(">H", 4242)
        self.reply(b"\x05\x00\x00" + bound, up)
        return up

    def handshake_http(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.client.recv(1)
            if not chunk:
                return None
            data += chunk
        line = data.split(b"\r\n", 1)[0].decode("latin-1")
        method, target, _ = line.split(" ", 2)
        if method != "CONNECT":
            self.reply(b"HTTP/1.1 405 Method Not Allowed\r\n\r\n")
            return None
        host, port = target.rsplit(":", 1)
        up = socket.create_connection((host, int(port)))
        self.reply(b"HTTP/1.1 200 Connection established\r\nProxy-Agent: link_proxy\r\n\r\n", up)
        return up

    def relay(self, up):
        socks = [self.client, up]
        try:
            while True:
                ready, _, _ = select.select(socks, [], [])
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (up if s is self.client else self.client).sendall(data)
        except OSError:
            pass
        finally:
            up.close()
            self.client.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--kind", choices=["socks4", "socks5", "http", "silent"], required=True)
    ap.add_argument("--dribble", action="store_true")
    ap.add_argument("--domain-reply", action="store_true")
    ap.add_argument("--greedy", action="store_true")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    args = ap.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", args.port))
    srv.listen(8)
    while True:
        client, _ = srv.accept()
        threading.Thread(target=Handler(args, client).run, daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
