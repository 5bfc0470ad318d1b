// SPDX-License-Identifier: MIT
// The shared setup steps on Windows, in wide-character calls.
#include "support/host_files.h"
#include "support/host_test.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>

#include "host/win32/win32.h"
#include "support/temp_dir.h"
#include "support/win32/long_path.h"

namespace kestravo::testing {

namespace {
std::wstring Wide(const std::string& path) { return LongPathW(path); }
}  // namespace

bool MakeDirectory(const std::string& path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }

bool RemoveEmptyDirectory(const std::string& path) { return RemoveDirectoryW(Wide(path).c_str()) != 0; }

bool RemoveFile(const std::string& path) { return DeleteFileW(Wide(path).c_str()) != 0; }

bool MakeReadOnly(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesW(Wide(path).c_str(), attributes | FILE_ATTRIBUTE_READONLY) != 0;
}

// A working directory stays below MAX_PATH on Windows: no \\?\ form here.
bool ChangeDirectory(const std::string& path) {
    return SetCurrentDirectoryW(std::filesystem::path(path).wstring().c_str()) != 0;
}

bool SetModificationTime(const std::string& path, int64_t seconds, long nanoseconds) {
    HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // FILETIME counts 100 ns from 1601; 1970 is 11644473600 s later.
    const uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL +
                           static_cast<uint64_t>(nanoseconds / 100);
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool set = SetFileTime(file, nullptr, &time, &time) != 0;
    CloseHandle(file);
    return set;
}

namespace {
// The attributes and times of a file or folder, read without keeping
// anyone else from it.
bool BasicInfoOf(const std::string& path, FILE_BASIC_INFO& info) {
    HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) != 0;
    CloseHandle(file);
    return known;
}
}  // namespace

FileMark MarkOf(const std::string& path) {
    FILE_BASIC_INFO info{};
    if (!BasicInfoOf(path, info)) return {};
    return {static_cast<uint32_t>(info.FileAttributes), info.LastWriteTime.QuadPart, info.ChangeTime.QuadPart};
}

FileTimes TimesOf(const std::string& path) {
    FILE_BASIC_INFO info{};
    if (!BasicInfoOf(path, info)) return {};
    // 100 ns steps from 1601; 1970 is 11644473600 s later.
    auto ns = [](const LARGE_INTEGER& t) { return (t.QuadPart - 11644473600LL * 10000000) * 100; };
    return {ns(info.LastAccessTime), ns(info.LastWriteTime), ns(info.ChangeTime)};
}

bool StandardHandleIsOpen(int n) {
    static constexpr DWORD kWhich[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (n < 0 || n > 2) return false;
    const HANDLE handle = GetStdHandle(kWhich[n]);
    DWORD flags = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) != 0;
}

std::string DosWorkingDirectory() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buffer)), buffer);
    if (n == 0 || n >= std::size(buffer)) return "";
    return std::filesystem::path(std::wstring(buffer, n)).string();
}

// ---- Links, and what support/host_files.h reads (the names and compare suites)

uint16_t IoFaultCode(bool writing) { return host::win32::DosCodeFromTransferError(ERROR_IO_DEVICE, writing); }

bool ResizeFile(const std::string& path, int64_t size) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    const bool done = SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
    CloseHandle(file);
    return done;
}

bool MakeHardLink(const std::string& target, const std::string& link) {
    return CreateHardLinkW(Wide(link).c_str(), Wide(target).c_str(), nullptr) != 0;
}

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
    const DWORD attributes = GetFileAttributesW(Wide(target).c_str());
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    // A link that was made is there under its own name, dangling or not
    // (GetFileAttributesW does not follow it); wine reports success and
    // makes nothing.
    return CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(), flags) != 0 &&
           GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string NoSymbolicLinks() {
    return UnderWine() ? "wine reports a symbolic link made but makes none"
                       : "making a symbolic link needs a privilege or developer mode here";
}

std::string LinkTarget(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(Wide(path), ec))) return "";
    return std::filesystem::read_symlink(Wide(path), ec).string();
}

bool MakeWritable(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesW(Wide(path).c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnly(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::string HostWorkingDirectory() { return DosWorkingDirectory(); }

bool SetDriveDirectory(char letter, const std::string& dosDirectory) {
    const std::wstring variable = {L'=', static_cast<wchar_t>(letter), L':'};
    if (dosDirectory.empty()) return SetEnvironmentVariableW(variable.c_str(), nullptr) != 0;
    const std::wstring value = variable.substr(1) + Wide(dosDirectory);
    return SetEnvironmentVariableW(variable.c_str(), value.c_str()) != 0;
}

bool StoreDosAttributes(const std::string& path, uint8_t attributes) {
    const DWORD attributesNow = GetFileAttributesW(Wide(path).c_str());
    if (attributesNow == INVALID_FILE_ATTRIBUTES) return false;
    // Read-only in a call of its own, after the others: wine drops hidden
    // when both come in one call.
    constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE;
    const DWORD others = (attributesNow & ~kDosBits) | (attributes & kDosBits & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (SetFileAttributesW(Wide(path).c_str(), others == 0 ? FILE_ATTRIBUTE_NORMAL : others) == 0) return false;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    return SetFileAttributesW(Wide(path).c_str(), others | FILE_ATTRIBUTE_READONLY) != 0;
}

std::string SecondDriveName(const std::string& hostPath) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    using UnixName = char* (*)(const wchar_t*);
    const auto unixName =
        kernel == nullptr ? nullptr
                          : reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (unixName == nullptr || (GetLogicalDrives() & (1u << ('Z' - 'A'))) == 0) return "";
    char* name = unixName(Wide(hostPath).c_str());
    if (name == nullptr) return "";
    std::string dos = std::string("Z:") + name;
    HeapFree(GetProcessHeap(), 0, name);
    for (char& c : dos) c = c == '/' ? '\\' : c;
    return dos;
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::map<std::string, Entry> Snapshot(const std::string& dir, const std::string& prefix) {
    std::map<std::string, Entry> out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = dir + "\\" + name;
        HANDLE file = CreateFileW(it->path().c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        FILE_BASIC_INFO basic{};
        FILE_STANDARD_INFO standard{};
        const bool known = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0 &&
                           GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) != 0;
        CloseHandle(file);
        if (!known) continue;
        // Times in the host's 100 ns units from 1601.
        Entry entry{static_cast<uint32_t>(basic.FileAttributes), standard.EndOfFile.QuadPart,
                    basic.LastWriteTime.QuadPart, "", basic.ChangeTime.QuadPart, ""};
        const bool directory = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (link) {
            entry.contents = std::filesystem::read_symlink(it->path(), ec).string();
        } else if (!directory) {
            entry.contents = ReadFile(path);
        }
        out[prefix + name] = entry;
        if (directory && !link) {
            out[prefix + name].mtimeNs = 0;
            out[prefix + name].ctimeNs = 0;
            for (auto& [k, v] : Snapshot(path, prefix + name + "/")) out[k] = v;
        }
    }
    return out;
}

// ---- The file information, copy and move suites' steps ----------------------

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the file's handle tells of it (a link followed).
bool InformationOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

uint32_t PermissionsOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return attributes &
           (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}

std::string StoredAttributes(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "";
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(attributes));
    return text;
}

namespace {

// Whether a scratch file beside path, given the attributes `set`, shows
// exactly them.
bool KeepsAttributes(const std::string& path, DWORD set) {
    const std::wstring probe = Wide(path + ".kestravo-probe");
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE;
    const bool kept = SetFileAttributesW(probe.c_str(), set) != 0 &&
                      (GetFileAttributesW(probe.c_str()) & kShown) == (set & kShown);
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(probe.c_str());
    return kept;
}

}  // namespace

// No attribute at all: wine reports every file as archive.
bool KeepsEveryAttributeBit(const std::string& path) { return KeepsAttributes(path, FILE_ATTRIBUTE_NORMAL); }

bool KeepsHiddenAndSystem(const std::string& path) {
    return KeepsAttributes(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}

FileIdentity IdentityOf(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!InformationOf(path, info)) return {};
    return {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

uint32_t LinkCount(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return InformationOf(path, info) ? info.nNumberOfLinks : 0;
}

bool IsSymbolicLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MakeFifo(const std::string&) { return false; }

void EndAfterSeconds(unsigned) {}

bool RenameOver(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool ChangeStatus(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesW(Wide(path).c_str(), attributes ^ FILE_ATTRIBUTE_HIDDEN) != 0;
}

std::string DirectoryOnAnotherFileSystem() { return ""; }

bool MakeSparseFile(const std::string& path, int64_t size) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Without the mark NTFS gives the file all its clusters; a file system
    // that keeps no such mark may refuse it and still leave holes.
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool made = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return made;
}

namespace {

// The file open at offset, for reading or writing.
HANDLE OpenAt(const std::string& path, int64_t offset, bool writing) {
    HANDLE file = CreateFileW(Wide(path).c_str(), writing ? GENERIC_WRITE : GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

bool WriteFileAt(const std::string& path, int64_t offset, const std::string& bytes) {
    HANDLE file = OpenAt(path, offset, true);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool done = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                      written == bytes.size();
    CloseHandle(file);
    return done;
}

std::string ReadFileAt(const std::string& path, int64_t offset, size_t count) {
    std::string out(count, '\0');
    HANDLE file = OpenAt(path, offset, false);
    DWORD got = 0;
    if (file == INVALID_HANDLE_VALUE || !::ReadFile(file, out.data(), static_cast<DWORD>(count), &got, nullptr)) got = 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    out.resize(got);
    return out;
}

int64_t FileSizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
}

// The allocation size the file system tells (wine: the blocks of the POSIX
// file behind it).
int64_t AllocatedBytesOf(const std::string& path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    FILE_STANDARD_INFO standard{};
    const bool known = GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) != 0;
    CloseHandle(file);
    return known ? static_cast<int64_t>(standard.AllocationSize.QuadPart) : -1;
}

int64_t FreeBytesAt(const std::string& path) {
    ULARGE_INTEGER free{};
    std::filesystem::path dir(Wide(path));
    if (!std::filesystem::is_directory(dir)) dir = dir.parent_path();
    if (!GetDiskFreeSpaceExW(dir.c_str(), &free, nullptr, nullptr)) return -1;
    return static_cast<int64_t>(free.QuadPart);
}

bool MakeStandardInput(const std::string& path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    return file != INVALID_HANDLE_VALUE && SetStdHandle(STD_INPUT_HANDLE, file) != 0;
}

// The other process is kestravo_hold_open.exe, next to the test program: it
// opens the file sharing nothing, sets the ready event, and keeps the file
// open until the release event is set.
HeldOpen::HeldOpen(const std::string& path) {
    wchar_t module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        why_ = "no module name";
        return;
    }
    const std::wstring helper = std::filesystem::path(module).parent_path() / L"kestravo_hold_open.exe";
    static int serial = 0;
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    const std::wstring readyName = L"kestravo-ready-" + suffix, releaseName = L"kestravo-release-" + suffix;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
    if (ready == nullptr || release_ == nullptr) {
        why_ = "cannot make the events";
        if (ready != nullptr) CloseHandle(ready);
        return;
    }
    std::wstring command = L"\"" + helper + L"\" \"" + Wide(path) + L"\" " + readyName + L" " + releaseName;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        why_ = "cannot start kestravo_hold_open.exe (" + std::to_string(GetLastError()) + ")";
        CloseHandle(ready);
        return;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    HANDLE waitFor[2] = {ready, pi.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, waitFor, FALSE, 30000);
    CloseHandle(ready);
    held_ = woke == WAIT_OBJECT_0;
    if (!held_) {
        DWORD exitCode = 0;
        GetExitCodeProcess(pi.hProcess, &exitCode);
        why_ = "the other process did not open the file (wait " + std::to_string(woke) + ", exit " +
               std::to_string(exitCode) + ")";
    }
}

bool HeldOpen::Release() {
    if (process_ == nullptr) return false;
    SetEvent(static_cast<HANDLE>(release_));
    bool ended = WaitForSingleObject(static_cast<HANDLE>(process_), 30000) == WAIT_OBJECT_0;
    DWORD exitCode = 1;
    ended = ended && GetExitCodeProcess(static_cast<HANDLE>(process_), &exitCode) && exitCode == 0;
    CloseHandle(static_cast<HANDLE>(process_));
    process_ = nullptr;
    held_ = false;
    return ended;
}

HeldOpen::~HeldOpen() {
    if (process_ != nullptr) Release();
    if (release_ != nullptr) CloseHandle(static_cast<HANDLE>(release_));
}

}  // namespace kestravo::testing
