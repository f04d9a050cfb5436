// What the core object's tests share: zepmodem in a device folder of the
// test's own, the sample install folder whose device table names it, and a
// core object made once both are in place.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/wwan_core.h"
#include "testing/file_bytes.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace core_test {

// The interface path zepmodem lists for a modem of this name.
inline std::wstring modemPath(const std::wstring& name = L"hvkemu0")
{
    return L"\\\\?\\usb#vid_1a2b&pid_3c4d&mi_00#6&2f1e&0&0000#"
           L"{ad498944-762f-11d0-8dcb-00c04fc3358c}\\" +
           name;
}

inline std::string narrowModemPath(const std::wstring& name = L"hvkemu0")
{
    const std::wstring path = modemPath(name);
    return std::string(path.begin(), path.end());
}

// The key zepmodem's driver gives until told otherwise.
inline const std::wstring kModemKey = L"vid_1a2b&pid_3c4d&mi_00";

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_.set("HUSHMOD_DEVICE_DIR", devices_.path().string());
        environment_.set("ProgramFiles", HUSHMOD_EXAMPLE_PROGRAM_FILES);
        ASSERT_TRUE(modem_.ok());
        // The table is read as the object is made.
        core_ = std::make_unique<core::cZTWWANCore7v>();
    }

    // The object goes while its modem and folders are still there.
    void TearDown() override { core_.reset(); }

    // A present adapter of the test's own; files are listed in name order.
    void AddInterface(const std::string& file, const std::string& bytes)
    {
        test_support::writeBytes(devices_ / "interfaces" / file, bytes);
    }

    test_support::TempFolder devices_;
    test_support::ScopedEnvironment environment_;
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, devices_.path()};
    std::unique_ptr<core::cZTWWANCore7v> core_;
};

}  // namespace core_test
