#!/usr/bin/python3
"""Loopback SOAP 1.1 peer for the web-service client tests.

Serves the position service (GetLocation, GetLoactions) and the basic-info
service operations from the envelopes the clients send, and lets a test script
hostile or exact replies through a small control interface:

  POST /__control/script   JSON list of actions; each later service request
                           takes the next one (the service answers when empty)
  GET  /__control/last     the raw bytes of the last service request
  GET  /__control/count    number of service requests seen
  POST /__control/reset    clears script, count, last request and releases
  POST /__control/release  lets one held reply go (see "hold")

An action is a JSON object:
  {"status": 200, "body": "<text>", "content_type": "..."}  exact reply
  {"bytes": true}          with "body": each character U+0000-U+00FF of the
                           text is one byte of the reply, sent as it is (a
                           reply that is not UTF-8, or breaks off inside a
                           character)
  {"fill": {"prefix": "..", "char": "x", "count": N, "suffix": ".."}}
                           a body built from a long run of one character
  {"delay": seconds}       waits before the reply (combine with body/fill)
  {"hold": true}           waits before the reply until the test releases it
                           (at most HOLD_LIMIT seconds)
  {"serve": true}          after a delay or hold: the service's own answer
  {"drip": seconds}        sends the reply one byte at a time, waiting between
  {"close": true}          closes the connection without a reply
  {"raw": "<bytes>"}       writes these bytes as they are (no HTTP framing)
"""
import argparse
import http.server
import json
import socketserver
import sys
import threading
import time
import xml.etree.ElementTree as ET

ENV_NS = "http://schemas.xmlsoap.org/soap/envelope/"
ARRAYS_NS = "http://schemas.microsoft.com/2003/10/Serialization/Arrays"
QUENTOR_NS = "http://schemas.datacontract.org/2004/07/WCF.Contract.Quentor"
UNIT = 3600000.0

STATE_LOCK = threading.Lock()
STATE = {"script": [], "last": b"", "count": 0, "releases": 0}
RELEASED = threading.Condition(STATE_LOCK)
HOLD_LIMIT = 60


def local(tag):
    return tag.rsplit("}", 1)[-1]


def child(elem, name):
    for c in elem:
        if local(c.tag) == name:
            return c
    return None


def text_of(elem, name, default=None):
    c = child(elem, name)
    return default if c is None or c.text is None else c.text


def envelope(ns, body):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<s:Envelope xmlns:s="%s"><s:Body>%s</s:Body></s:Envelope>' % (ENV_NS, body))


def fault(code, text):
    return envelope(None, '<s:Fault><faultcode>s:%s</faultcode><faultstring>%s</faultstring>'
                          '</s:Fault>' % (code, text))


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def op_get_location(op, ns):
    lat = int(text_of(op, "Latitude", "0"))
    lon = int(text_of(op, "Longitude", "0"))
    off = text_of(op, "blOffset", "?")
    loc = "E%d N%d %s" % (lon, lat, off)
    return envelope(ns, '<GetLocationResponse xmlns="%s"><GetLocationResult>%s</GetLocationResult>'
                        '<Latitude>%d</Latitude><Longitude>%d</Longitude></GetLocationResponse>'
                    % (ns, esc(loc), lat, lon))


def op_get_loactions(op, ns):
    lats = [float(c.text) for c in child(op, "Latitude") or []]
    lons = [float(c.text) for c in child(op, "Longitude") or []]
    items = []
    for i, (la, lo) in enumerate(zip(lats, lons)):
        items.append('<a:ReturnValue><a:Accuracy>1</a:Accuracy><a:CarID>%d</a:CarID>'
                     '<a:Latitude>%s</a:Latitude><a:Location>E%.6f N%.6f</a:Location>'
                     '<a:Longitude>%s</a:Longitude></a:ReturnValue>' % (i, la, lo, la, lo))
    return envelope(ns, '<GetLoactionsResponse xmlns="%s"><GetLoactionsResult xmlns:a="%s">%s'
                        '</GetLoactionsResult></GetLoactionsResponse>' % (ns, QUENTOR_NS, "".join(items)))


OPERATIONS = {
    "GetLocation": op_get_location,
    "GetLoactions": op_get_loactions,
}

try:  # the basic-info service's operations, when present beside this file
    import soap_basic_ops
    OPERATIONS.update(soap_basic_ops.OPERATIONS)
except ImportError:
    soap_basic_ops = None


def serve(body):
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        return 400, fault("Client", "bad xml: %s" % esc(str(e)))
    bodyelem = child(root, "Body")
    if bodyelem is None or len(bodyelem) == 0:
        return 500, fault("Client", "no body")
    op = bodyelem[0]
    name = local(op.tag)
    ns = op.tag[1:].split("}")[0] if op.tag.startswith("{") else ""
    handler = OPERATIONS.get(name)
    if name == "GetLocation" and ns.endswith("/Basic") and soap_basic_ops:
        handler = soap_basic_ops.BASIC_GET_LOCATION
    if handler is None:
        return 500, fault("Client", "unknown operation %s" % esc(name))
    try:
        return 200, handler(op, ns)
    except (ValueError, TypeError) as e:
        return 500, fault("Client", "bad request: %s" % esc(str(e)))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body, ctype="text/xml; charset=utf-8"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def read_body(self):
        n = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(n) if n > 0 else b""

    def do_GET(self):
        if self.path == "/__control/last":
            with STATE_LOCK:
                self.reply(200, STATE["last"], "application/octet-stream")
        elif self.path == "/__control/count":
            with STATE_LOCK:
                self.reply(200, str(STATE["count"]), "text/plain")
        else:
            self.reply(405, "only POST")

    def do_POST(self):
        body = self.read_body()
        if self.path == "/__control/script":
            with STATE_LOCK:
                STATE["script"].extend(json.loads(body.decode("utf-8")))
            self.reply(200, "ok", "text/plain")
            return
        if self.path == "/__control/reset":
            with STATE_LOCK:
                STATE.update(script=[], last=b"", count=0, releases=0)
            self.reply(200, "ok", "text/plain")
            return
        if self.path == "/__control/release":
            with STATE_LOCK:
                STATE["releases"] += 1
                RELEASED.notify_all()
            self.reply(200, "ok", "text/plain")
            return
        head = "".join("%s: %s\r\n" % kv for kv in self.headers.raw_items()) + "\r\n"
        raw = self.raw_requestline.rstrip(b"\r\n") + b"\r\n" + head.encode("latin-1") + body
        with STATE_LOCK:
            STATE["last"] = raw
            STATE["count"] += 1
            action = STATE["script"].pop(0) if STATE["script"] else None
        if action is None:
            status, text = serve(body)
            self.reply(status, text)
            return
        self.act(action, body)

    def act(self, a, request):
        if "delay" in a:
            time.sleep(a["delay"])
        if a.get("hold"):
            with STATE_LOCK:
                if RELEASED.wait_for(lambda: STATE["releases"] > 0, HOLD_LIMIT):
                    STATE["releases"] -= 1
        if a.get("serve"):
            status, text = serve(request)
            self.reply(status, text)
            return
        if a.get("close"):
            self.close_connection = True
            return
        if "raw" in a:
            self.wfile.write(a["raw"].encode("utf-8"))
            self.wfile.flush()
            self.close_connection = True
            return
        if "fill" in a:
            f = a["fill"]
            body = f.get("prefix", "") + f.get("char", "x") * int(f["count"]) + f.get("suffix", "")
        else:
            body = a.get("body", "")
        data = body.encode("latin-1" if a.get("bytes") else "utf-8")
        status = a.get("status", 200)
        if "drip" in a:
            head = ("HTTP/1.1 %d OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                    "Content-Length: %d\r\nConnection: close\r\n\r\n" % (status, len(data))).encode()
            try:
                for b in head + data:
                    self.wfile.write(bytes([b]))
                    self.wfile.flush()
                    time.sleep(a["drip"])
            except OSError:
                pass
            self.close_connection = True
            return
        self.reply(status, data, a.get("content_type", "text/xml; charset=utf-8"))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    args = p.parse_args()
    Server(("127.0.0.1", args.port), Handler).serve_forever()


if __name__ == "__main__":
    main()
