# SPDX-License-Identifier: MIT
"""Threads calling at once: each gets its own answers and its own errors,
and a thread that never called before is in return mode from its first call."""
from __future__ import annotations

import os
import random
import threading

import kestravo
from conftest import write

THREADS = 8
ROUNDS = 25


def worker(number: int, failures: list, barrier: threading.Barrier) -> None:
    rng = random.Random(number)
    barrier.wait()
    try:
        for round_ in range(ROUNDS):
            name = f"t{number}r{round_}"
            data = rng.randbytes(rng.randrange(1, 5000))
            other = bytearray(data)
            changed = sorted(rng.sample(range(len(data)), min(len(data), rng.randrange(0, 10))))
            for i in changed:
                other[i] ^= 0x01
            write(name + ".a", data)
            write(name + ".b", bytes(other))

            kestravo.copy(name + ".a", name + ".c")
            assert kestravo.info(name + ".c").size == len(data)
            with kestravo.compare(name + ".a", name + ".b") as result:
                assert list(result) == [(i + 1, data[i], other[i]) for i in changed]
            kestravo.move(name + ".c", name + ".d")
            assert kestravo.exists(name + ".d") and not kestravo.exists(name + ".c")

            try:
                kestravo.copy(name + ".a", f"missing{number}/x")
            except FileNotFoundError as error:
                assert error.fatal is not None and error.fatal.number == 3
                assert error.filename2 == f"missing{number}/x"
            else:
                raise AssertionError("no error")
    except BaseException as error:  # reported by the main thread
        failures.append((number, error))


def test_threads_calling_at_once(workdir):
    failures: list = []
    barrier = threading.Barrier(THREADS)
    threads = [threading.Thread(target=worker, args=(n, failures, barrier)) for n in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=300)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []
    # Every result file was removed; every thread's files are all there.
    names = os.listdir(".")
    assert len(names) == THREADS * ROUNDS * 3
    assert all(name.rsplit(".", 1)[-1] in ("a", "b", "d") for name in names)
