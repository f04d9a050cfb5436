// Passwords given on the command line ("/p=..."; the installer receives it
// as a property) must never reach a log or the event log in clear text.
// Every place that logs a command line passes it through maskPasswords.
#pragma once

#include <cstddef>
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

// For text the installer wrote, which may put a password anywhere (before
// a line end, a full stop, a quote of its own): the value of every password
// option masked as by maskPasswords, and every remembered password masked
// wherever it stands.
std::wstring maskPasswordsAnywhere(const std::wstring& text);

// The length of the longest remembered password; 0 when none is.
std::size_t longestRememberedPassword();

// The last position at or before `limit` where the text can be cut without
// splitting a remembered password, so that each part can still be masked;
// `limit` itself when no password crosses it (or only one that starts at
// the beginning of the text).
std::size_t cutOutsidePasswords(const std::wstring& text, std::size_t limit);

// Forgets every remembered password (for tests).
void forgetPasswords();

}  // namespace pakbin
