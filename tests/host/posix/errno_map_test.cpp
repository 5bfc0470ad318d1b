// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>

#include "host/posix/errno_map.h"
#include "host/posix/ops.h"

namespace kestravo {
namespace {

// Runs a table of errno values through both translations to DOS codes: the general one and the one
// for transfers, which also takes the direction. The three columns agree in every row but EIO,
// which is 5 in general, 30 in a read and 29 in a write.
TEST(HostErrnoMap, HostErrorsBecomeDosCodes) {
    struct Case {
        int error;
        uint16_t code;
        uint16_t read;   // in a read
        uint16_t write;  // in a write
    } cases[] = {
        {ENOENT, 2, 2, 2},        {ESTALE, 2, 2, 2},        {ENOTDIR, 3, 3, 3},      {ENAMETOOLONG, 3, 3, 3},
        {ELOOP, 3, 3, 3},         {EINVAL, 3, 3, 3},        {EMFILE, 4, 4, 4},       {ENFILE, 4, 4, 4},
        {ENOMEM, 4, 4, 4},        {EACCES, 5, 5, 5},        {EPERM, 5, 5, 5},        {EISDIR, 5, 5, 5},
        {EROFS, 5, 5, 5},         {ETXTBSY, 5, 5, 5},       {EAGAIN, 5, 5, 5},       {ENXIO, 5, 5, 5},
        {ENODEV, 5, 5, 5},        {EOVERFLOW, 5, 5, 5},     {EDOM, 5, 5, 5},         {EIO, 5, 30, 29},
        {EBADF, 6, 6, 6},         {EXDEV, 17, 17, 17},      {ESPIPE, 25, 25, 25},    {ENOSPC, 39, 39, 39},
        {EDQUOT, 39, 39, 39},     {EEXIST, 80, 80, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(host::DosCodeFromErrno(c.error), c.code);
        // The flag is the direction, false for a read and true for a write; swapping the two would
        // show only in the EIO row.
        EXPECT_EQ(host::posix::DosCodeFromTransferErrno(c.error, false), c.read);
        EXPECT_EQ(host::posix::DosCodeFromTransferErrno(c.error, true), c.write);
    }
}

}  // namespace
}  // namespace kestravo
