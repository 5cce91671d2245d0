#!/usr/bin/python3
"""Remote-call peer: the GPS server simulator (gps_sim.py) with commands 32 and 33.

Serves the same frame layer and modes as gps_sim.py and adds:
  command 32 from the client (request chunks: pack id, chunk count, index,
             flag 1, zlib bytes): each chunk is acknowledged on command 32
             (pack id, count, index, status 0); when every chunk of a pack id
             is present they are inflated and joined in index order. A chunk
             that announces another count starts the pack again.
  the joined request is answered on command 33: the header as sent (id, code,
             name, parameter version), then out-parameters = an int result 0
             followed by the request's own in-parameters, cut into pieces of
             --answer-chunk bytes (at most 16000), each zlib-compressed (or raw
             with --raw-answer), sent in --answer-order.
  command 33 from the client (receipts) is logged.
  Stages built on it may answer given function codes themselves (functions).

Injection (chunk indexes from 0):
  --drop-ack I        never acknowledge request chunk I
  --drop-answer I     never send answer chunk I
  --corrupt-answer I  send answer chunk I with its zlib stream cut in half
  --status-only N     answer with one chunk of sub-code N (1 or 2) and no data

--log FILE lines (besides gps_sim.py's): REQUEST-CHUNK <pack> <count> <index> /
  REQUEST <pack> <code> <name> <in-param count> <body bytes> /
  ANSWER <pack> <chunks> / RECEIPT <pack> <count> <m> [<index>]
"""

import argparse
import os
import struct
import sys
import threading
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gps_sim  # noqa: E402

CMD_REQUEST = 32
CMD_ANSWER = 33
CHUNK_HEADER = struct.Struct("<IIiB")   # pack id, count, index, flag (also the acknowledgement)
ANSWER_INFLATE_MAX = 16000


class RfcPeer:
    """Handlers for commands 32 and 33; install() adds them to a gps_sim.Simulator
    (other simulator stages can install it beside their own handlers)."""

    def __init__(self, answer_chunk=ANSWER_INFLATE_MAX, answer_order="forward", raw_answer=False,
                 drop_ack=(), drop_answer=(), corrupt_answer=(), status_only=0):
        self.args = argparse.Namespace(answer_chunk=answer_chunk, answer_order=answer_order,
                                       raw_answer=raw_answer, drop_ack=list(drop_ack),
                                       drop_answer=list(drop_answer), corrupt_answer=list(corrupt_answer),
                                       status_only=status_only)
        self.lock = threading.Lock()
        self.functions = {}   # function code -> fn(in-param count, in-param bytes) -> (out count, out bytes)
        self.packs = {}   # pack id -> {"count": n, "chunks": {index: bytes}}

    def install(self, sim):
        self.log = sim.log
        sim.handlers[CMD_REQUEST] = self.on_request
        sim.handlers[CMD_ANSWER] = self.on_receipt

    def on_request(self, conn, cmd, sub, payload):
        if len(payload) < CHUNK_HEADER.size:
            self.log("BAD", "short-request-chunk", payload.hex())
            return
        pack_id, count, index, _flag = CHUNK_HEADER.unpack_from(payload)
        self.log("REQUEST-CHUNK", pack_id, count, index)
        if index not in self.args.drop_ack:
            conn.send_frame(CMD_REQUEST, 0, CHUNK_HEADER.pack(pack_id, count, index, 0))
        with self.lock:
            pack = self.packs.get(pack_id)
            if pack is None or pack["count"] != count:
                pack = self.packs[pack_id] = {"count": count, "chunks": {}}
            if 0 <= index < count:
                pack["chunks"][index] = payload[CHUNK_HEADER.size:]
            if len(pack["chunks"]) < count:
                return
            del self.packs[pack_id]
        try:
            body = b"".join(zlib.decompress(pack["chunks"][i]) for i in range(count))
        except zlib.error as e:
            self.log("BAD", "request-inflate", pack_id, str(e))
            return
        self.answer(conn, pack_id, body)

    def answer(self, conn, pack_id, body):
        if len(body) < 15:
            self.log("BAD", "short-request", pack_id, body.hex())
            return
        func_id, code, name_len = struct.unpack_from("<IIH", body)
        name = body[10:10 + name_len]
        version = body[10 + name_len]
        (params,) = struct.unpack_from("<I", body, 11 + name_len)
        self.log("REQUEST", pack_id, code, name.decode("latin-1"), params, len(body))

        if self.args.status_only:
            conn.send_frame(CMD_ANSWER, self.args.status_only, CHUNK_HEADER.pack(pack_id, 1, 0, 0))
            self.log("ANSWER", pack_id, 0)
            return
        if code in self.functions:
            out_count, out = self.functions[code](params, body[15 + name_len:])
        else:
            out_count, out = params + 1, struct.pack("<i", 0) + body[15 + name_len:]
        answer = (struct.pack("<IIH", func_id, code, name_len) + name + bytes([version]) +
                  struct.pack("<I", out_count) + out)
        step = max(1, min(self.args.answer_chunk, ANSWER_INFLATE_MAX))
        pieces = [answer[i:i + step] for i in range(0, len(answer), step)]
        order = list(range(len(pieces)))
        if self.args.answer_order == "reverse":
            order.reverse()
        elif self.args.answer_order not in ("forward", ""):
            wanted = [int(x) for x in self.args.answer_order.split(",")]
            order = [i for i in wanted if i < len(pieces)] + [i for i in order if i not in wanted]
        for i in order:
            if i in self.args.drop_answer:
                continue
            data = pieces[i] if self.args.raw_answer else zlib.compress(pieces[i])
            if i in self.args.corrupt_answer:
                data = data[: len(data) // 2]
            flag = 0 if self.args.raw_answer else 1
            conn.send_frame(CMD_ANSWER, 0, CHUNK_HEADER.pack(pack_id, len(pieces), i, flag) + data)
        self.log("ANSWER", pack_id, len(pieces))

    def on_receipt(self, conn, cmd, sub, payload):
        if len(payload) < 12:
            self.log("BAD", "short-receipt", payload.hex())
            return
        pack_id, count, listed = struct.unpack_from("<III", payload)
        extra = [struct.unpack_from("<I", payload, 12)[0]] if listed and len(payload) >= 16 else []
        self.log("RECEIPT", pack_id, count, listed, *extra)


def main():
    ap = gps_sim.argument_parser(__doc__)
    ap.add_argument("--answer-chunk", type=int, default=ANSWER_INFLATE_MAX)
    ap.add_argument("--answer-order", default="forward", help="forward, reverse or a list such as 2,0,1")
    ap.add_argument("--raw-answer", action="store_true")
    ap.add_argument("--drop-ack", type=int, action="append", default=[])
    ap.add_argument("--drop-answer", type=int, action="append", default=[])
    ap.add_argument("--corrupt-answer", type=int, action="append", default=[])
    ap.add_argument("--status-only", type=int, default=0)
    args = ap.parse_args()

    def install(sim):
        RfcPeer(args.answer_chunk, args.answer_order, args.raw_answer, args.drop_ack, args.drop_answer,
                args.corrupt_answer, args.status_only).install(sim)

    return gps_sim.serve_with(args, install)


if __name__ == "__main__":
    sys.exit(main())
