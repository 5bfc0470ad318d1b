// SPDX-License-Identifier: MIT
// RENAMEFILE erases only what it copied: within one file system the file is
// renamed (nothing is copied, nothing can be lost); otherwise the source is
// erased only when it is still the very file that was read, unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fileinfo_support.h"
#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "kestravo.h"
#include "support/fault_injector.h"
#include "support/fault_support.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::Exists;
using testing::FaultInjector;
using testing::HostEntry;
using testing::Injection;
using testing::MoveTest;
using testing::RandomBytes;
using testing::ReadFile;
using testing::StoredAttributes;
using testing::WriteFile;

uint8_t Move(const std::string& from, const std::string& to) {
    return RENAMEFILE(CStr(from).get(), CStr(to).get());
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

// Within one file system the move is a rename: the destination is the
// source's own inode (file index), with its bytes, mode (attributes),
// stored attributes and time to the host's finest unit, over a missing destination, an existing one, a read-only
// one, and one found under another letter case.
TEST_F(MoveTest, WithinOneFileSystemTheFileItselfIsMoved) {
    struct Case {
        const char* what;
        bool readOnlyHidden;
        const char* existing;  // a destination that is there, on the host
        bool existingReadOnly;
        const char* to;        // the name given
    } cases[] = {
        {"to a new name", false, nullptr, false, "new.txt"},
        {"read-only and hidden", true, nullptr, false, "new.txt"},
        {"over an existing file", false, "old.txt", false, "old.txt"},
        {"over a read-only file", true, "old.txt", true, "old.txt"},
        {"over a file found in another case", false, "Old.Txt", false, "OLD.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string contents = RandomBytes(20000, 5) + c.what;
        MakeSource("src.txt", contents, c.readOnlyHidden);
        const std::string landed = c.existing != nullptr ? c.existing : c.to;
        if (c.existing != nullptr) {
            WriteFile(Path(c.existing), "what was there before");
            if (c.existingReadOnly) {
                ASSERT_TRUE(testing::MakeReadOnly(Path(c.existing)));
            }
        }
        const testing::FileIdentity identity = testing::IdentityOf(Path("src.txt"));
        const testing::FileMark before = testing::MarkOf(Path("src.txt"));
        const std::string attributes = StoredAttributes(Path("src.txt"));

        ASSERT_EQ(Move("src.txt", c.to), RC_OK);

        EXPECT_FALSE(Exists(Path("src.txt")));
        const testing::FileMark after = testing::MarkOf(Path(landed));
        EXPECT_EQ(testing::IdentityOf(Path(landed)), identity);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.modified, before.modified);
        EXPECT_EQ(StoredAttributes(Path(landed)), attributes);
        EXPECT_TRUE(ReadFile(Path(landed)) == contents);
        EXPECT_EQ(State().PendingIoResult, 0);
        ASSERT_TRUE(testing::MakeWritable(Path(landed)));
        ASSERT_TRUE(testing::RemoveFile(Path(landed)));
    }
}

// Where a rename would end otherwise than the copy and the erase, the file
// is copied: a source with another link (that name keeps the old file), a
// destination that is a symbolic link (the copy writes through it) or that
// has another link (which sees the new contents).
TEST_F(MoveTest, WhereARenameWouldEndDifferentlyTheFileIsCopied) {
    const std::string contents = RandomBytes(12000, 9);
    {
        SCOPED_TRACE("a source with a second link");
        MakeSource("src.txt", contents, false);
        ASSERT_TRUE(testing::MakeHardLink(Path("src.txt"), Path("alias.txt")));
        const testing::FileIdentity identity = testing::IdentityOf(Path("src.txt"));
        ASSERT_EQ(Move("src.txt", "new.txt"), RC_OK);
        EXPECT_FALSE(Exists(Path("src.txt")));
        EXPECT_NE(testing::IdentityOf(Path("new.txt")), identity);
        EXPECT_TRUE(ReadFile(Path("new.txt")) == contents);
        EXPECT_TRUE(ReadFile(Path("alias.txt")) == contents);
        EXPECT_EQ(testing::LinkCount(Path("alias.txt")), 1u);
        ASSERT_TRUE(testing::RemoveFile(Path("new.txt")));
        ASSERT_TRUE(testing::RemoveFile(Path("alias.txt")));
    }
    {
        SCOPED_TRACE("a destination that is a symbolic link");
        MakeSource("src.txt", contents, false);
        WriteFile(Path("target.txt"), "old");
        // Windows lets only some users make a symbolic link (and wine makes none
    // that leads to its file).
        if (testing::MakeSymbolicLink("target.txt", Path("link.txt"))) {
            ASSERT_EQ(Move("src.txt", "link.txt"), RC_OK);
            EXPECT_FALSE(Exists(Path("src.txt")));
            EXPECT_TRUE(testing::IsSymbolicLink(Path("link.txt")));
            EXPECT_TRUE(ReadFile(Path("target.txt")) == contents);
            ASSERT_TRUE(testing::RemoveFile(Path("link.txt")));
        } else {
            std::printf("[  SKIP    ] a destination that is a symbolic link: %s\n", testing::NoSymbolicLinks().c_str());
            ASSERT_TRUE(testing::RemoveFile(Path("src.txt")));
        }
        ASSERT_TRUE(testing::RemoveFile(Path("target.txt")));
    }
    {
        SCOPED_TRACE("a destination with a second link");
        MakeSource("src.txt", contents, false);
        WriteFile(Path("old.txt"), "old");
        ASSERT_TRUE(testing::MakeHardLink(Path("old.txt"), Path("other.txt")));
        ASSERT_EQ(Move("src.txt", "old.txt"), RC_OK);
        EXPECT_FALSE(Exists(Path("src.txt")));
        EXPECT_TRUE(ReadFile(Path("other.txt")) == contents);
        EXPECT_EQ(testing::IdentityOf(Path("old.txt")), testing::IdentityOf(Path("other.txt")));
    }
}

// A destination that is a directory, or not a regular file (a FIFO, where
// the host has them), is refused as the copy refuses it: the fatal error of
// the create, the source in place.
TEST_F(MoveTest, ADirectoryOrAFifoAsTheDestinationMovesNothing) {
    MakeSource("src.txt", "stays", false);
    ASSERT_TRUE(testing::MakeDirectory(Path("folder")));
    std::vector<std::string> destinations = {"folder"};
    if (testing::MakeFifo(Path("fifo"))) {
        destinations.push_back("fifo");
    } else {
        ASSERT_TRUE(testing::kWindowsHost) << "cannot make a FIFO";
    }
    for (const std::string& to : destinations) {
        SCOPED_TRACE(to);
        const auto before = testing::Snapshot(dir());
        KESTRAVO_EXPECT_FATAL(
            {
                // An open that waited for a FIFO's other end would hang.
                testing::EndAfterSeconds(10);
                Move("src.txt", to);
            },
            RC_ACCESSDENIED, site::kCopyCreateDest);
        EXPECT_EQ(testing::Changed(before, testing::Snapshot(dir()), {}), std::set<std::string>{});
    }
}

// Across file systems (here: every move made to copy), the source is erased
// only when it is still the file that was read and unchanged. Another
// process appends to it during the copy, saves a new file over it, changes
// its mode, or appends just before the erase: the source stays with all it
// now holds and the result is RC_SOURCECHANGED. Left alone, it is moved.
TEST_F(MoveTest, ASourceChangedWhileItIsCopiedIsKept) {
    const std::string contents = RandomBytes(30000, 13);
    const std::string path = Path("src.txt");
    const std::string newer = Path("newer.txt");
    struct Case {
        const char* what;
        Injection injection;
        std::string after;   // what the source holds afterwards ("" : gone)
        std::string copied;  // what the destination holds
        bool overAnOpenFile = false;  // renames a file over the source the move holds open
    } cases[] = {
        {"appended during the copy", {HostEntry::CopyData, 1, false, 0, [path] { Append(path, "one more line\n"); }},
         contents + "one more line\n", contents + "one more line\n"},
        {"saved over during the copy",
         {HostEntry::CopyData, 1, false, 0,
          [path, newer] {
              WriteFile(newer, "the editor's version");
              if (!testing::RenameOver(newer, path)) ADD_FAILURE() << "rename";
          }},
         "the editor's version", contents, true},
        {"its mode changed during the copy",
         {HostEntry::CopyData, 1, false, 0, [path] { ASSERT_TRUE(testing::ChangeStatus(path)); }}, contents, contents},
        {"appended after the copy, before the erase",
         {HostEntry::NamedState, 1, false, 0, [path] { Append(path, "late line\n"); }}, contents + "late line\n",
         contents},
        {"left alone", {HostEntry::CopyData, 0, false, 0, {}}, "", contents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.overAnOpenFile && testing::kWindowsHost) {
            std::printf("[  SKIP    ] %s: Windows renames no file over one that is open\n", c.what);
            continue;
        }
        testing::MakeWritable(path);
        testing::RemoveFile(path);
        MakeSource("src.txt", contents, false);
        testing::RemoveFile(Path("dst.txt"));
        FaultInjector::Install(c.injection);
        testing::MoveByCopyOnly();
        const uint8_t result = Move("src.txt", "dst.txt");
        host::ResetTable();
        if (c.after.empty()) {
            EXPECT_EQ(result, RC_OK);
            EXPECT_FALSE(Exists(path));
        } else {
            EXPECT_EQ(result, RC_SOURCECHANGED);
            ASSERT_TRUE(Exists(path));
            EXPECT_TRUE(ReadFile(path) == c.after);
        }
        // The destination holds the bytes the copy read.
        EXPECT_TRUE(ReadFile(Path("dst.txt")) == c.copied);
        EXPECT_EQ(State().PendingIoResult, 0);
    }
}

}  // namespace
}  // namespace kestravo
