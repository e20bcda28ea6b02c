"""What the checks of the model road's reports share: the list of differences and the ledger's floats."""
import struct

import numpy as np

failures = []


def check(condition, what):
    """Records `what` as a difference unless `condition` holds; returns `condition`."""
    if not condition:
        failures.append(what)
    return condition


def real(word):
    """The float32 whose bits the ledger writes as eight hex digits."""
    return np.float32(struct.unpack(">f", struct.pack(">I", int(word, 16)))[0])


def finish(summary):
    """Prints the first differences and the summary; the exit status."""
    for failure in failures[:40]:
        print(failure)
    print(f"{summary}, {len(failures)} differences")
    return 1 if failures else 0
