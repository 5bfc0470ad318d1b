/* SPDX-License-Identifier: MIT */
/* A tiny library in four versions for the test of tests/check_abi.sh:
 * the base, one that adds a function (ADDED), one that removes one
 * (REMOVED) and one that changes the layout of a record a function takes
 * (CHANGED). */
struct fixture_record {
    int first;
#ifdef CHANGED
    long inserted;
#endif
    int second;
};

int fixture_keep(const struct fixture_record *record) { return record->first + record->second; }

#ifndef REMOVED
int fixture_removable(int value) { return value * 2; }
#endif

#ifdef ADDED
int fixture_added(int value) { return value + 1; }
#endif
