#!/usr/bin/python3
"""GPS server simulator with both the login server (gps_sim_login.py) and the
remote-call peer (gps_sim_rfc.py) on one port: a client logs in, downloads the
fleet and then starts remote calls on the same connection. Takes the options
of gps_sim_login.py; the remote-call peer runs with its defaults."""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gps_sim  # noqa: E402
import gps_sim_login  # noqa: E402
import gps_sim_rfc  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--script", help="JSON file of steps for the first connection (as gps_sim.py)")
    ap.add_argument("--log", help="event log file (default: stdout)")
    gps_sim_login.add_arguments(ap)
    args = ap.parse_args()
    script = None
    if args.script:
        with open(args.script) as fp:
            script = json.load(fp)
    sim = gps_sim.Simulator(args.port, script, args.log)
    gps_sim_login.LoginPeer(args).install(sim)
    gps_sim_rfc.RfcPeer().install(sim)
    try:
        sim.serve()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
