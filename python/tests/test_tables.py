# SPDX-License-Identifier: MIT
"""The package's codes and messages are the library's: each row of
kestravo::codes in include/kestravo.hpp is a Result member of the same name
and number with the same message, and the package knows no code the table
lacks."""
from __future__ import annotations

import re

from kestravo import Result
from kestravo._types import FATAL_MESSAGES, MESSAGES
from conftest import SOURCE_ROOT

ROW = re.compile(r'\{(RC_\w+), code_use::(\w+), "(RC_\w+)",\s*"([^"]*)"\}')
DEFINE = re.compile(r"#define\s+(RC_\w+)\s+(\d+)")


def table():
    """(name, number, use, message) for each row of kestravo::codes."""
    include = SOURCE_ROOT / "include"
    numbers = {}
    for header in ("kestravo.h", "kestravo_ext.h"):
        for name, number in DEFINE.findall((include / header).read_text()):
            numbers[name] = int(number)
    hpp = (include / "kestravo.hpp").read_text()
    body = hpp[hpp.index("inline constexpr code_info codes[]"):]
    body = body[: body.index("};")]
    rows = []
    for macro, use, name, message in ROW.findall(body):
        assert macro == name, name
        rows.append((name, numbers[name], use, message))
    return rows


def test_every_row_is_a_result_with_its_message():
    rows = table()
    assert len(rows) >= 28
    for name, number, use, message in rows:
        if use != "fatal_only":
            assert Result[name[len("RC_"):]] == number, name
            assert MESSAGES[number] == message, name
            assert Result(number).message == message, name
        if use != "result_only":
            assert FATAL_MESSAGES[number] == message, name


def test_the_package_knows_no_code_the_table_lacks():
    rows = table()
    results = {number for _, number, use, _ in rows if use != "fatal_only"}
    fatals = {number for _, number, use, _ in rows if use != "result_only"}
    assert set(MESSAGES) == results
    assert set(FATAL_MESSAGES) == fatals
    assert {int(member) for member in Result} == results
