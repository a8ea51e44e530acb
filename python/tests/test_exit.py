"""The interpreter exits normally while threads are inside run: the process's exit status is the
script's, with nothing on stderr (no abort from a thread ended inside run)."""

import subprocess
import sys

import pytest

SCRIPT = r"""
import sys, threading, time
import numpy as np
import zivade

values = np.sin(np.arange(2_000_000) * 0.01) * 100 + 5000
started = threading.Barrier(4)

def work(rounds):
    o = zivade.Vak() if rounds % 2 else zivade.Tov()
    started.wait()
    for _ in range(rounds):
        o.run(values)

threads = [threading.Thread(target=work, args=(ROUNDS,), daemon=DAEMON) for _ in range(3)]
for t in threads:
    t.start()
started.wait()
# Long enough for every thread to be in a run, which spends nearly all its time without the GIL.
time.sleep(0.2)
HOW
"""


@pytest.mark.parametrize(
    "daemon, rounds, how",
    [
        # Daemon threads that never stop, at the end of the script and at sys.exit.
        (True, 10**9, "pass"),
        (True, 10**9, "sys.exit(3)"),
        # Threads still running at sys.exit, which waits for them.
        (False, 3, "sys.exit(3)"),
    ],
)
def test_exit_with_threads_inside_run_ends_the_process_normally(daemon, rounds, how):
    script = SCRIPT.replace("ROUNDS", str(rounds)).replace("DAEMON", str(daemon)).replace("HOW", how)
    want = 3 if "exit" in how else 0
    # The threads are somewhere in or between runs when the interpreter goes: several times.
    for _ in range(5):
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        assert (done.returncode, done.stderr) == (want, "")
