"""A short backtest over the bundled DAX closes: a fast cascade (Tov) against the adaptive
smoother (Vak), long while the cascade is above. After the history it writes both smoothers'
dumps, for the live script (live.lua) to go on with the rest of the series in Lua.

    python examples/python/backtest.py DATA_DIR OUT_DIR [HISTORY]

OUT_DIR gets vak.dump, tov.dump and last.txt (the last smoothed values, for live.lua's check).
"""

import csv
import os
import sys

import numpy as np
import pandas as pd

import zivade


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    data_dir, out_dir = sys.argv[1], sys.argv[2]
    history = int(sys.argv[3]) if len(sys.argv) == 4 else 1000
    with open(os.path.join(data_dir, "eustockmarkets.csv"), newline="") as f:
        rows = list(csv.reader(f))
    column = rows[0].index("DAX")
    dax = pd.Series([float(r[column]) for r in rows[1:]], name="DAX")[:history]

    vak, tov = zivade.Vak(phase=0, length=14), zivade.Tov(length=5)
    slow, fast = vak.run(dax), tov.run(dax)  # Series, under the closes' index

    # Vak gathers its first 30 values; trade from the 31st on, on the next bar's return.
    position = np.where(fast > slow, 1.0, 0.0)
    position[:31] = 0.0
    returns = dax.pct_change().fillna(0.0).to_numpy()
    strategy = np.concatenate([[0.0], position[:-1] * returns[1:]])
    trades = int(np.count_nonzero(np.diff(position)))
    print("bars %d, trades %d, strategy %+.1f%%, buy and hold %+.1f%%, time in market %.0f%%" % (
        history, trades, 100 * (np.prod(1 + strategy) - 1), 100 * (dax.iloc[-1] / dax.iloc[30] - 1),
        100 * position[31:].mean()))

    os.makedirs(out_dir, exist_ok=True)
    for name, o in (("vak", vak), ("tov", tov)):
        with open(os.path.join(out_dir, name + ".dump"), "wb") as f:
            f.write(o.dump())
    with open(os.path.join(out_dir, "last.txt"), "w") as f:
        f.write("%d %r %r\n" % (history, float(slow.iloc[-1]), float(fast.iloc[-1])))


if __name__ == "__main__":
    main()
