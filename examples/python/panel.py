"""The four bundled European indices as one panel: a fast cascade (TovPanel) against the adaptive
smoother (VakPanel) on every index at once, on every core, then the live part tick by tick.

    python examples/python/panel.py DATA_DIR [HISTORY]

It prints, per index, the time in market of the rule "long while the cascade is above" over the
history, and checks that each column is what one Vak or Tov fed that index alone gives, bit for
bit, before and after the live ticks and after a dump and a load of the panels.
"""

import csv
import os
import sys

import numpy as np

import zivade


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    with open(os.path.join(sys.argv[1], "eustockmarkets.csv"), newline="") as f:
        rows = list(csv.reader(f))
    names = rows[0][1:]
    # (time, instrument): one column per index, as a DataFrame's values would be.
    prices = np.array([[float(v) for v in r[1:]] for r in rows[1:]])
    history = int(sys.argv[2]) if len(sys.argv) == 3 else len(prices) - 100
    n = len(names)

    slow, fast = zivade.VakPanel(n, phase=0, length=14), zivade.TovPanel(n, length=5)
    slow_y = slow.run(prices[:history])          # threads=None: every CPU this process may use
    fast_y = fast.run(prices[:history])
    print("%s and %s over %d days" % (slow, fast, history))
    in_market = fast_y[31:] > slow_y[31:]        # vak gathers its first 30 values
    for j, name in enumerate(names):
        print("  %-4s time in market %3.0f%%, last %8.2f slow, %8.2f fast" % (
            name, 100 * in_market[:, j].mean(), slow_y[-1, j], fast_y[-1, j]))

    # The live part: one row per tick, all instruments at once; a snapshot halfway.
    live = prices[history:]
    half = len(live) // 2
    ticks = [(slow.next(row), fast.next(row)) for row in live[:half]]
    snapshot = slow.dump(), fast.dump()
    ticks += [(slow.next(row), fast.next(row)) for row in live[half:]]
    resumed = [zivade.load(d) for d in snapshot]
    again = [(resumed[0].next(row), resumed[1].next(row)) for row in live[half:]]
    assert all(np.array_equal(a[k], b[k]) for a, b in zip(ticks[half:], again) for k in (0, 1))

    # Each column is one object fed that index alone.
    slow_all = np.vstack([slow_y, np.array([t[0] for t in ticks])])
    fast_all = np.vstack([fast_y, np.array([t[1] for t in ticks])])
    for j in range(n):
        for panel, panel_y, o in ((slow, slow_all, zivade.Vak(0, 14)), (fast, fast_all, zivade.Tov(5))):
            alone = o.run(prices[:, j])
            assert np.array_equal(panel_y[:, j].view(np.uint64), alone.view(np.uint64)), names[j]
            assert panel[j].dump() == o.dump()
    print("%d live ticks; every column is what one object fed that index alone gives, bit for bit" % len(live))


if __name__ == "__main__":
    main()
