#!/usr/bin/env python3
"""Starts the fake accounting server in the background, or stops it, for the
tests that cannot start it as their own child (the Windows tests under
Wine). "start" writes the server's "READY https=<port> control=<port>" line
and its process id into the state file; "stop" ends that process."""
import os
import select
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LIFETIME = 3600  # seconds; a server whose stop never ran ends by itself


def start(state, certs):
    stop(state)  # a server left from an interrupted run
    log = open(state + ".log", "w")
    server = subprocess.Popen(
        ["timeout", str(LIFETIME), sys.executable, os.path.join(HERE, "server.py"), "--port", "0",
         "--cert", os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server.key"), "--quiet"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log, start_new_session=True)
    ready, _, _ = select.select([server.stdout], [], [], 20)
    line = server.stdout.readline().decode() if ready else ""
    server.stdout.close()
    if not line.startswith("READY "):
        server.kill()
        sys.exit("fake server did not start (said %r); see %s.log" % (line, state))
    with open(state, "w") as f:
        f.write(line.strip() + "\npid=%d\n" % server.pid)
    print(line.strip())


def stop(state):
    try:
        with open(state) as f:
            pid = int(f.read().split("pid=")[1])
    except (OSError, IndexError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            os.kill(pid, 0)
            time.sleep(0.1)
    except ProcessLookupError:
        pass
    os.remove(state)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "start":
        start(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "stop":
        stop(sys.argv[2])
    else:
        sys.exit("usage: background.py start <state file> <certificates folder> | stop <state file>")
