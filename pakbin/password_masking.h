// Passwords given on the command line ("/p=..."; the installer receives it
// as a property) must never reach a log or the event log in clear text.
// Every place that logs a command line passes it through maskPasswords.
#pragma once

#include <string>
#include <vector>

namespace pakbin {

// What stands in a logged text in place of a password.
inline constexpr wchar_t kPasswordMask[] = L"********";

// The values of the password options in a command line: an option that
// starts with "/" or "-" (at the start, or after a blank, tab or double
// quote) whose letter after the switch is "p" and which holds "="; its
// value runs from after the "=" (leading blanks and tabs skipped) to the
// next option or the end, as the fixed conversion reads it.
std::vector<std::wstring> findPasswords(const std::wstring& commandLine);

// Remembers the passwords of a command line, so that later texts that
// carry them in another form (an installer property, a mapped option) are
// masked too.
void rememberPasswords(const std::wstring& commandLine);

// The text with the value of every password option replaced by
// kPasswordMask, and every remembered password that stands alone (after
// the start, a blank, tab, "=", ":" or double quote, and before the end, a
// blank, tab or double quote) replaced too. Passwords found here are
// remembered.
std::wstring maskPasswords(const std::wstring& text);

// Forgets every remembered password (for tests).
void forgetPasswords();

}  // namespace pakbin
