// SPDX-License-Identifier: MIT
// Time zones on Windows: the system's, which a test can only check.
#include "support/zone.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <filesystem>

namespace kestravo::testing {

InZone::InZone(const char*) {}

InZone::~InZone() = default;

namespace {

// The Windows zone (its key in the registry's time zone list) of each IANA
// zone the tests use.
const wchar_t* WindowsZone(const char* zone) {
    static constexpr struct {
        const char* iana;
        const wchar_t* windows;
    } kZones[] = {
        {"America/New_York", L"Eastern Standard Time"},
        {"Australia/Sydney", L"AUS Eastern Standard Time"},
        {"Australia/Lord_Howe", L"Lord Howe Standard Time"},
    };
    for (const auto& z : kZones) {
        if (std::strcmp(z.iana, zone) == 0) return z.windows;
    }
    return nullptr;
}

}  // namespace

std::string ZoneUnavailable(const char* zone) {
    const wchar_t* wanted = WindowsZone(zone);
    if (wanted == nullptr) return std::string("no Windows zone is known for ") + zone;
    DYNAMIC_TIME_ZONE_INFORMATION current{};
    if (GetDynamicTimeZoneInformation(&current) == TIME_ZONE_ID_INVALID) {
        return "the system's time zone is unknown";
    }
    if (std::wcscmp(current.TimeZoneKeyName, wanted) == 0) return "";
    const std::wstring key = current.TimeZoneKeyName[0] != L'\0' ? current.TimeZoneKeyName : L"a zone of no name";
    return "the process runs in " + std::filesystem::path(key).string() + ", not " +
           std::filesystem::path(wanted).string() + " (" + zone +
           "): a Windows program cannot choose its zone; these cases run where it is the system's "
           "zone, under wine when the program starts with TZ=" + zone;
}

}  // namespace kestravo::testing
