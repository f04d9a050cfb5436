// Where the protocol database reports what it finds wrong in its tables:
// texts beginning "DB [table]" with a level. The library's own sink
// formats each report and keeps nothing; tests install a sink of their own
// to read the reports.
#pragma once

#include <string>

namespace core {

inline constexpr int kPDBLevelWarning = 1;  // the load still succeeds
inline constexpr int kPDBLevelError = 2;    // the step that reports it fails

class cPDBStatusLog {
public:
    virtual ~cPDBStatusLog() = default;
    virtual void Log(const std::wstring& text, int level) = 0;
    virtual void Write(const wchar_t* text, int level) = 0;
};

class cPDBTraceLog : public cPDBStatusLog {
public:
    // Hands a non-empty text to Write.
    void Log(const std::wstring& text, int level) override;
    // Formats "[0x%02X] %s\n" and discards it: there is nowhere a library
    // inside somebody else's process could write it.
    void Write(const wchar_t* text, int level) override;
};

// The sink every database reports to unless it is given another.
extern cPDBTraceLog gPDBTraceLog;

}  // namespace core
