#!/usr/bin/env python3
"""The room check on small trees: it must see a pair, a forbidden include and a mended baseline line."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rooms  # noqa: E402

# Files of a tree below src/, each with the text it holds.
ONE_WAY = {
    "lib/low/low.h": "#pragma once\n",
    "lib/high/high.h": '#include "lib/low/low.h"\n',
    "lib/high/high.cpp": '#include "lib/high/high.h"\n#include "lib/low/low.h"\n',
}
BOTH_WAYS = dict(ONE_WAY, **{"lib/low/low.cpp": '#include "lib/high/high.h"\n'})
COMMENTED = dict(ONE_WAY, **{"lib/low/low.cpp": '// #include "lib/high/high.h"\n'})
UP_A_LEVEL = dict(ONE_WAY, **{"ui/menu.h": "#pragma once\n", "lib/high/hooks.cpp": '#include "ui/menu.h"\n'})
# Includes of the same folder name in another component are not the component's own rooms.
OTHER_COMPONENT = dict(ONE_WAY, **{"other/low/x.h": '#include "other/high/y.h"\n', "lib/low/z.h": '#include "high/q.h"\n'})

PAIR = "lib: high <-> low"
UP = 'lib/high/hooks.cpp includes "ui/"'


class RoomCheck(unittest.TestCase):
    def run_check(self, files, baseline=None, forbid=()):
        with tempfile.TemporaryDirectory() as src:
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
                with open(os.path.join(src, name), "w", encoding="utf-8") as out:
                    out.write(text)
            argv = ["--src", src, "lib"]
            for item in forbid:
                argv += ["--forbid", item]
            if baseline is not None:
                with open(os.path.join(src, "baseline.txt"), "w", encoding="utf-8") as out:
                    out.write("# accepted\n" + "".join(line + "\n" for line in baseline))
                argv += ["--baseline", os.path.join(src, "baseline.txt")]
            output = io.StringIO()
            with contextlib.redirect_stdout(output):
                status = rooms.main(argv)
            return status, output.getvalue()

    def test_cases(self):
        # tree, baseline, forbidden prefixes, exit status, lines the output must hold
        cases = [
            ("one way", ONE_WAY, None, (), 0, ["lib: 0 pairs"]),
            ("pair", BOTH_WAYS, None, (), 1, ["lib: 1 pairs", "FAIL: " + PAIR, "low -> high: low/low.cpp"]),
            ("pair in a comment", COMMENTED, None, (), 1, ["FAIL: " + PAIR]),
            ("pair on the baseline", BOTH_WAYS, [PAIR], (), 0, ["accepted until mended: " + PAIR]),
            ("mended pair still listed", ONE_WAY, [PAIR], (), 1, ["no longer found, take it off the baseline: " + PAIR]),
            ("include up a level", UP_A_LEVEL, None, ("lib:ui",), 1, ["FAIL: " + UP]),
            ("include up a level on the baseline", UP_A_LEVEL, [UP], ("lib:ui",), 0, []),
            ("other components' rooms", OTHER_COMPONENT, None, (), 0, ["lib: 0 pairs"]),
        ]
        for name, files, baseline, forbid, status, lines in cases:
            with self.subTest(name):
                got_status, output = self.run_check(files, baseline, forbid)
                self.assertEqual(got_status, status, output)
                for line in lines:
                    self.assertIn(line, output)

    def test_bad_use_is_refused(self):
        for argv in (["--src", "/nonexistent-folder", "lib"], ["--src", ".", "--forbid", "lib", "tests"]):
            with self.subTest(argv=argv), contextlib.redirect_stderr(io.StringIO()):
                with self.assertRaises(SystemExit) as exit:
                    rooms.main(argv)
                self.assertEqual(exit.exception.code, 2)


if __name__ == "__main__":
    unittest.main()
