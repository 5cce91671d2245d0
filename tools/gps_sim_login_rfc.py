#!/usr/bin/python3
"""GPS server simulator with both the login server (gps_sim_login.py) and the
remote-call peer (gps_sim_rfc.py) on one port: a client logs in, downloads the
fleet and then starts remote calls on the same connection. Takes the options
of gps_sim_login.py; the remote-call peer runs with its defaults."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gps_sim  # noqa: E402
import gps_sim_login  # noqa: E402
import gps_sim_rfc  # noqa: E402


def install(sim, args):
    """Adds the login server (options of gps_sim_login.py in args) and the
    remote-call peer; returns both."""
    login = gps_sim_login.LoginPeer(args)
    login.install(sim)
    rfc = gps_sim_rfc.RfcPeer()
    rfc.install(sim)
    return login, rfc


def main():
    ap = gps_sim.argument_parser(__doc__)
    gps_sim_login.add_arguments(ap)
    args = ap.parse_args()
    return gps_sim.serve_with(args, lambda sim: install(sim, args))


if __name__ == "__main__":
    sys.exit(main())
