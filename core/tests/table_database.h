// Test support for the walkers: a protocol database loaded from tables
// written for one test, the library's own database, and received bytes
// held in a block as a message's value would be.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_database.h"
#include "core/pdb_status_log.h"
#include "core/shared_buffer.h"
#include "platform/loaded_module.h"
#include "platform/text_encoding.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace core {

// Rows of the five tables, one per line.
struct TableRows {
    std::string field;
    std::string structs;
    std::string entity;
    std::string enums;
    std::string entries;
};

// Loads the rows into `database` from a folder of their own; false, with
// the reports as a test failure, when the load fails. An empty file is no
// table, so empty enumeration tables get one row nobody uses.
inline bool loadTables(cCoreDatabase& database, const TableRows& rows)
{
    class FailingLog : public cPDBStatusLog {
    public:
        void Log(const std::wstring& text, int /*level*/) override
        {
            ADD_FAILURE() << platform::toUtf8(text);
        }
        void Write(const wchar_t* /*text*/, int /*level*/) override {}
    };
    test_support::TempFolder folder;
    if (!folder.ok()) {
        return false;
    }
    test_support::writeBytes(folder / "Field.txt", rows.field);
    test_support::writeBytes(folder / "Struct.txt", rows.structs);
    test_support::writeBytes(folder / "Entity.txt", rows.entity);
    test_support::writeBytes(folder / "Enum.txt",
                             rows.enums.empty() ? "99999^\"Unused\"^-1^0\n" : rows.enums);
    test_support::writeBytes(folder / "EnumEntry.txt",
                             rows.entries.empty() ? "99999^0^\"Zero\"\n" : rows.entries);
    FailingLog log;
    database.SetStatusLog(&log);
    const bool loaded = database.LoadFromFolder(folder.widePath());
    database.SetStatusLog(nullptr);
    EXPECT_TRUE(loaded) << "the tables do not load";
    return loaded;
}

// The database built into the test program from the library's own tables.
inline bool loadLibraryTables(cCoreDatabase& database)
{
    return database.LoadFromResources(platform::thisModule(), L"ZEPDB");
}

// "04 00 22" and "040022" both give the three bytes.
inline std::vector<uint8_t> bytesOf(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char ch : hex) {
        if (ch != ' ') {
            digits += ch;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string hexOf(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t byte : bytes) {
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// The bytes in a block of their own, shared by the handle; an empty list
// gives an invalid handle.
inline sProtocolBuffer blockOf(int32_t type, const std::vector<uint8_t>& bytes)
{
    auto* block = new sSharedBuffer(type, static_cast<uint32_t>(bytes.size()), bytes.data());
    if (!block->IsValid()) {
        block->Release();
        return sProtocolBuffer();
    }
    return sProtocolBuffer(block);
}

}  // namespace core
