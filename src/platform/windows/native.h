// Shared by the Windows implementation of the platform layer.
#pragma once

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

namespace platform {

// The handle that `f` holds.
inline HANDLE handleof(const file& f)
{
    return reinterpret_cast<HANDLE>(f.handle);
}

// The error of the Windows call that just failed: its GetLastError code.
error lastwindows();

// `s`, UTF-8 (WTF-8: lone surrogates too), as UTF-16 in `w`; false where
// `s` is no such text.
bool towide(const std::string& s, std::wstring& w);

// The UTF-16 name that the W calls take for the name `name` of the run: the
// same characters, and a path too long for the plain form in its full form
// after "\\?\".
error nativename(const std::string& name, std::wstring& w);

// True when the handles `a` and `b` are open on one file (the same volume
// and file index) or, without `regularonly`, on one pipe or device (the
// same object, where the system can tell: Windows 10 on). A handle that
// cannot be looked at is apart.
bool samefile(const file& a, const file& b, bool regularonly);

}  // namespace platform
