// A status log for tests: keeps every report with its level.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/pdb_status_log.h"

namespace core {

class RecordingStatusLog : public cPDBStatusLog {
public:
    using Report = std::pair<int, std::wstring>;

    void Log(const std::wstring& text, int level) override { reports.emplace_back(level, text); }
    void Write(const wchar_t* text, int level) override { reports.emplace_back(level, text); }

    std::vector<Report> reports;
};

}  // namespace core
