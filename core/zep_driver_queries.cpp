#include "core/zep_driver_queries.h"

#include <string_view>
#include <vector>

#include "platform/device_control.h"
#include "platform/devices.h"
#include "platform/handles.h"
#include "platform/text_encoding.h"

namespace {

// Asks the control device and reads its answer as a text ending at the
// first zero byte; the buffer's last byte is never offered, so there is
// one. An answer that is not UTF-8 text is no answer: read with
// replacement characters it would name another device.
std::wstring askDriver(const std::wstring& controlName, uint32_t code, std::string_view input,
                       uint32_t bufferSize, platform::Handle stopEvent)
{
    if (controlName.empty()) {
        return {};
    }
    const platform::ScopedHandle control(platform::openDevice(L"\\\\.\\" + controlName, false));
    if (!control) {
        return {};
    }
    std::vector<char> answer(bufferSize, '\0');
    uint32_t returned = 0;
    if (!platform::deviceControl(control.get(), code, input, answer.data(), bufferSize - 1,
                                 &returned, stopEvent) ||
        returned == 0) {
        return {};
    }
    std::wstring text;
    if (!platform::fromUtf8Strictly(std::string_view(answer.data()), text)) {
        return {};
    }
    return text;
}

}  // namespace

bool IsDriverService(int32_t service)
{
    return (service >= 1 && service <= 7) || (service >= 224 && service <= 227);
}

std::wstring QueryServiceDeviceName(const std::wstring& controlName, int32_t service,
                                    platform::Handle stopEvent)
{
    if (!IsDriverService(service)) {
        return {};
    }
    const char serviceByte = static_cast<char>(service);
    return askDriver(controlName, kControlCodeServiceDeviceName, std::string_view(&serviceByte, 1),
                     kServiceDeviceNameBufferSize, stopEvent);
}

std::wstring QueryDeviceKey(const std::wstring& controlName, platform::Handle stopEvent)
{
    return askDriver(controlName, kControlCodeDeviceKey, {}, kDeviceKeyBufferSize, stopEvent);
}
