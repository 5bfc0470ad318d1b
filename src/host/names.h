// SPDX-License-Identifier: MIT
// DOS name rules on a case-sensitive POSIX file system: turning a DOS name
// into the host path of the file it designates.
//
// Rules: an optional drive letter and colon; '\' and '/' both separate
// directories; a name that starts with a separator is taken from the drive's
// root, any other from the drive's current directory; "." and ".." are
// resolved ("..", at the root, stays there); every component is looked up
// exactly first and, when that misses, without regard to the case of the
// letters a..z (the first match in byte order when several differ only in
// case); a final dot on the last component means no extension. A name that is
// not found keeps its spelling, so a new file is created as it was given.
// UNC names (two leading separators) and names on drives that do not exist
// fail with RC_PATHNOTFOUND. The empty name names no file (RC_FILENOTFOUND
// from ResolveHostPath; ResolveDosName gives the current directory).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_path.h"

namespace kestravo::host {

// Resolve a DOS name into a host path. When the directory part cannot be
// found the code is RC_PATHNOTFOUND; a missing last component is no failure
// here (exists is false) so that a file can be created under it.
HostPath ResolveHostPath(std::string_view dosName);

// Whether two host paths from ResolveHostPath name one file: the same text
// on POSIX; on Windows, whose names are case-insensitive, the same text in
// any case.
bool SameHostPath(const std::string& a, const std::string& b);

// 0 when a DOS name stands for a host path, else the code of why not
// (RC_PATHNOTFOUND: a NUL inside, a network name, a drive that does not
// exist, a working directory that cannot be told; RC_FILENOTFOUND: the empty
// name). By its text and the drive table alone; nothing is looked up.
uint16_t HostPathCode(std::string_view dosName);

// The full DOS form of a name: drive letter, ":\", the absolute directory with
// "." and ".." resolved, separators as '\', the last component as spelled
// (a final dot kept as given). Works on text only and the drive table; it
// fails with RC_PATHNOTFOUND for UNC names, names on missing drives and names
// with a NUL in them.
struct DosFullName {
    uint16_t code = 0;
    std::string name;
};
DosFullName ResolveDosName(std::string_view dosName);

// A DOS name that reaches the host file at hostPath (absolute, or relative to
// the working directory): the full name on the drive whose root is the
// deepest that holds it or, when that is longer than 255 characters or there
// is none, the name relative to the working directory where one reaches it.
// ".." is resolved as the host resolves it. RC_FILENOTFOUND for the empty
// path, RC_INVALIDDRIVE when no name reaches the file, RC_PATHNOTFOUND for a
// component with a backslash (or a relative path without a working
// directory). See kestravo_dos_name in kestravo_ext.h.
DosFullName DosNameOfHostPath(std::string_view hostPath);

// The drive letters as the exported drive functions show them. ViewDrive
// gives -1 when the letter ('A'..'Z') names no drive; else 1 for the current
// drive, 2 for the current drive when the working directory lies on no drive,
// 0 for any other, with the drive's host root and its current directory below
// the root ('\' between components, "" at the root).
int ViewDrive(char letter, std::string& root, std::string& directory);
// Maps a letter to a host directory at run time (null: removes it); 0 or a
// DOS code (RC_INVALIDDRIVE, RC_PATHNOTFOUND; RC_ACCESSDENIED on a host whose
// drives are the system's own).
uint16_t MapDriveLetter(char letter, const char* hostRoot);
// The index-th drive of the configuration that was left out, as
// "ENTRY: REASON"; false when there is none.
bool DriveProblem(size_t index, std::string& text);

// A name whose exact spelling is missing costs a case-insensitive lookup in
// its directory (host/posix/name_index.h). Within an exported operation
// (host/operation_scope.h) the outcome of each such lookup is kept and reused
// when the same name is looked up again, so that an operation that handles
// one name several times (COPYFILE to a new file: the sameness test, the
// probe and the create) looks once. The kept outcomes belong to the calling
// thread; they are forgotten whenever the host layer creates or erases a file
// and when the outermost scope ends.

}  // namespace kestravo::host
