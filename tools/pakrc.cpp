// pakrc: gives a freshly linked program its resources (message table and
// icons), as a resource compiler would. Run after every link; running it
// again on its own output gives the same file.
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_table.h"
#include "platform/resources.h"
#include "tools/image_writer.h"
#include "tools/message_source.h"
#include "tools/temp_output.h"
#include "tools/version_block.h"

namespace {

// Exit status 1 is for a file that cannot be read, parsed or written, and 2 for a bad command
// line; --help exits 0.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] = "Usage: pakrc --image FILE --messages FILE [--icon ID=FILE.ico]...\n"
                      "             [--manifest FILE] [--version A.B.C.D]\n"
                      "\n"
                      "Replaces the resources of the program FILE by the message table read from\n"
                      "the messages source (one entry per language it names), the icons, each\n"
                      "stored whole as group icon ID, the application manifest (type 24, name 1)\n"
                      "and a version block (type 16, name 1) naming the program's own version.\n";

// The application manifest of a Windows image: one per program.
constexpr uint32_t kManifestName = 1;

// Prints the message after the tool's name on standard error and hands back `code`, so that main
// can end with return fail(...).
int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "pakrc: %s\n", message.c_str());
    return code;
}

// One --icon argument: the group icon number, at most 0xFFFF once parseIcon accepts it, and the
// .ico file stored under that number.
struct IconArgument {
    uint32_t id = 0;
    std::string path;
};

// Splits at the first '=', so the path may hold more of them; an empty number, no '=' at all or an
// empty path fails. For "7=app.ico" the id is 7 and the path is app.ico. A number that stoul
// cannot read throws, and the catch below turns that into false.
bool parseIcon(const std::string& text, IconArgument& icon)
{
    const size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos || equals + 1 == text.size()) {
        return false;
    }
    try {
        size_t used = 0;
        const unsigned long id = std::stoul(text.substr(0, equals), &used, 10);
        // stoul stops at the first character that is not a digit. For "7x=a.ico" it uses 1 of the
        // 2 characters before '=', so the argument fails; 70000 fails as larger than 16 bits.
        if (used != equals || id > 0xffff) {
            return false;
        }
        icon.id = static_cast<uint32_t>(id);
    } catch (const std::exception&) {
        return false;
    }
    icon.path = text.substr(equals + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string imagePath;
    std::string messagesPath;
    std::vector<IconArgument> icons;
    std::string manifestPath;
    std::optional<pakimage::VersionNumbers> version;
    // Every option except --help takes the next argument as its value. So an option in last place,
    // known or not, fails here before its name is checked.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 == argc) {
            return fail(kExitUsage, "unknown option or missing value: " + argument);
        }
        const std::string value = argv[++i];
        if (argument == "--image") {
            imagePath = value;
        } else if (argument == "--messages") {
            messagesPath = value;
        } else if (argument == "--manifest") {
            manifestPath = value;
        } else if (argument == "--version") {
            // A later --version replaces an earlier one, as a repeated --image or --messages does.
            version = pakimage::parseVersionNumbers(value);
            if (!version) {
                return fail(kExitUsage, "--version takes up to four numbers A.B.C.D, not " + value);
            }
        } else if (argument == "--icon") {
            IconArgument icon;
            if (!parseIcon(value, icon)) {
                return fail(kExitUsage, "--icon takes ID=FILE, not " + value);
            }
            icons.push_back(icon);
        } else {
            return fail(kExitUsage, "unknown option " + argument);
        }
    }
    if (imagePath.empty() || messagesPath.empty()) {
        return fail(kExitUsage, "--image and --messages are required");
    }

    // `error` is shared by every step below. readWholeFile fills it with the path and the reason;
    // for the two parse steps, the file name is put in front here.
    std::string error;
    std::string source;
    if (!pakimage::readWholeFile(messagesPath, source, error)) {
        return fail(kExitFailure, error);
    }
    auto languages = pakimage::parseMessageSource(source, error);
    if (!languages) {
        return fail(kExitFailure, messagesPath + ": " + error);
    }

    std::string imageBytes;
    if (!pakimage::readWholeFile(imagePath, imageBytes, error)) {
        return fail(kExitFailure, error);
    }
    std::optional<pakimage::Image> image = pakimage::readImage(imageBytes, error);
    if (!image) {
        return fail(kExitFailure, imagePath + ": " + error);
    }

    // The table starts empty and replaces the image's whole table below. Resources the image held
    // before, those of an earlier run included, are dropped rather than merged.
    platform::ResourceTable table;
    for (auto& [language, messages] : *languages) {
        // Stored entries end with a line end, which fetching removes again.
        for (auto& entry : messages) {
            entry.second += L"\r\n";
        }
        // One message table per language, each under the same type and name and told apart only by
        // its language.
        table.set({platform::ResourceId(platform::resource_type::kMessageTable),
                   platform::ResourceId(platform::kMessageTableName), language,
                   platform::encodeMessageTable(messages)});
    }
    for (const IconArgument& icon : icons) {
        std::string bytes;
        if (!pakimage::readWholeFile(icon.path, bytes, error)) {
            return fail(kExitFailure, error);
        }
        // The .ico file goes in as read, with no check of its content, under the neutral language.
        table.set({platform::ResourceId(platform::resource_type::kGroupIcon),
                   platform::ResourceId(icon.id), platform::kNeutralLanguage, std::move(bytes)});
    }
    if (!manifestPath.empty()) {
        std::string bytes;
        if (!pakimage::readWholeFile(manifestPath, bytes, error)) {
            return fail(kExitFailure, error);
        }
        table.set({platform::ResourceId(platform::resource_type::kManifest),
                   platform::ResourceId(kManifestName), platform::kNeutralLanguage,
                   std::move(bytes)});
    }
    if (version) {
        // The program alone, before a package gives it a caption and a
        // release.
        std::optional<std::string> block = pakimage::encodeVersionBlock(
            pakimage::launcherVersionInfo(*version, std::nullopt, std::wstring()));
        // A block that cannot be encoded ends the run before anything is written.
        if (!block) {
            return fail(kExitFailure, "the version block cannot be made");
        }
        table.set({platform::ResourceId(platform::resource_type::kVersion),
                   platform::ResourceId(pakimage::kVersionResourceName), pakimage::kVersionLanguage,
                   std::move(*block)});
    }
    image->resources = std::move(table);

    // The image's present permission bits are read before writing, so that the replacement keeps
    // them.
    struct stat status {};
    if (stat(imagePath.c_str(), &status) != 0) {
        return fail(kExitFailure, "cannot read " + imagePath);
    }
    // The steps run in order and stop at the first failure: create makes output.path() valid for
    // the write, and commit renames only a completely written file. On failure the TempOutput
    // destructor removes the temporary file, and the image stays as it was. st_mode & 07777 keeps
    // the permission, setuid, setgid and sticky bits and drops the file type.
    pakimage::TempOutput output;
    if (!output.create(imagePath, error) ||
        !pakimage::writeWholeFile(output.path(), pakimage::writeImage(*image), error) ||
        !output.commit(status.st_mode & 07777, error)) {
        return fail(kExitFailure, error);
    }
    return 0;
}
