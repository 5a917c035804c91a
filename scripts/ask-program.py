#!/usr/bin/env python3
"""Asks a started program one command as the page does, for the package checks.

    ask-program.py <address file> <command> <label>

The address file is where a fake browser wrote the address it was given;
the page token is the address's fragment. The command goes as a POST to
/api/<command> with the token in the X-ZOVA-App header. "state" must answer
the program's state, which is printed after the label; "exit" must answer
true. Any other answer ends the script with a failure.
"""
import json
import pathlib
import sys
import time
import urllib.request


def wait_for(path, seconds=30.0):
    until = time.monotonic() + seconds
    while not path.exists():
        if time.monotonic() > until:
            raise SystemExit(f"no address in {path}")
        time.sleep(0.05)
    return path.read_text().strip().removeprefix("--app=")


def ask(base, token, name):
    req = urllib.request.Request(base + "/api/" + name, data=b"{}", method="POST",
                                 headers={"X-ZOVA-App": token, "Content-Type": "application/json"})
    # Loopback only: no proxy from the environment.
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(req, timeout=10) as res:
        return res.status, res.read().decode()


def main():
    address_file, name, label = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    base, token = wait_for(address_file).split("/#", 1)
    status, body = ask(base, token, name)
    if name == "state":
        assert status == 200 and "identity" in json.loads(body), (status, body)
        print(f"{label}: state answered:", body.strip()[:100])
    else:
        assert (status, body) == (200, "true\n"), (status, body)


if __name__ == "__main__":
    main()
