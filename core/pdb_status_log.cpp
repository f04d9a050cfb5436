/*
 * Defines the default sink: Log skips empty texts and hands the rest to Write, which builds a
 * level-tagged line and drops it.
 */
#include "core/pdb_status_log.h"

#include "core/text_format.h"

namespace core {

cPDBTraceLog gPDBTraceLog;

void cPDBTraceLog::Log(const std::wstring& text, int level)
{
    if (!text.empty()) {
        Write(text.c_str(), level);
    }
}

void cPDBTraceLog::Write(const wchar_t* text, int level)
{
    if (text == nullptr || *text == L'\0') {
        return;
    }
    const std::wstring line = FormatText(L"[0x%02X] %s\n", {level, text});
    (void)line;
}

}  // namespace core
