# SPDX-License-Identifier: MIT
"""Time stamps are naive local datetimes: the library packs the file's local
modification time, so summer and winter times both come back as they were
set, in a zone with daylight saving time."""
from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from datetime import datetime

import pytest

import kestravo
from kestravo._types import pack_time
from conftest import library_env, write

ZONE = "Europe/Berlin"


@pytest.mark.skipif(not os.path.exists(f"/usr/share/zoneinfo/{ZONE}"), reason="no zone data")
def test_summer_and_winter_times_in_a_zone_with_daylight_saving(workdir):
    write("f.txt", b"x")
    env = library_env()
    env["TZ"] = ZONE
    code = textwrap.dedent(
        f"""
        import os
        from datetime import datetime
        from zoneinfo import ZoneInfo
        import kestravo
        for when in (datetime(2021, 7, 15, 13, 30, 10), datetime(2021, 1, 15, 13, 30, 10),
                     datetime(2021, 3, 28, 1, 59, 58), datetime(2021, 3, 28, 3, 0, 0)):
            kestravo.set_info("f.txt", time=when)
            expected = when.replace(tzinfo=ZoneInfo("{ZONE}")).timestamp()
            assert os.stat("f.txt").st_mtime == expected, (when, os.stat("f.txt").st_mtime, expected)
            assert kestravo.info("f.txt").time == when
            os.utime("f.txt", (expected, expected + 1))  # an odd second rounds down
            assert kestravo.info("f.txt").time == when
        print("ok")
        """
    )
    child = subprocess.run(
        [sys.executable, "-c", code], env=env, cwd=workdir, capture_output=True, text=True, timeout=60
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == "ok"


# The stamp counts in steps of 2 seconds: an odd second and any fraction are
# cut off, never rounded up (which would move 10:20:59 into the next minute,
# or 23:59:59 into the next day).
@pytest.mark.parametrize(
    "when, stored",
    [
        (datetime(2021, 5, 5, 10, 20, 31), datetime(2021, 5, 5, 10, 20, 30)),
        (datetime(2021, 5, 5, 10, 20, 30, 999_999), datetime(2021, 5, 5, 10, 20, 30)),
        (datetime(2021, 5, 5, 10, 20, 59, 900_000), datetime(2021, 5, 5, 10, 20, 58)),
        (datetime(2021, 12, 31, 23, 59, 59), datetime(2021, 12, 31, 23, 59, 58)),
        (datetime(2021, 5, 5, 10, 20, 1), datetime(2021, 5, 5, 10, 20, 0)),
    ],
)
def test_odd_seconds_and_fractions_are_cut_off(workdir, when, stored):
    write("f.txt", b"x")
    kestravo.set_info("f.txt", time=when)
    assert kestravo.info("f.txt").time == stored
    assert datetime.fromtimestamp(os.stat("f.txt").st_mtime) == stored
    assert kestravo.info("f.txt").dos_time == pack_time(stored)
