// pakbuild: makes an update package from a launcher, a resources folder
// and a payload folder.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/module.h"
#include "platform/text_encoding.h"
#include "tools/package_builder.h"

namespace {

// These are the exit codes listed at the end of kUsage: 1 when the build fails or no launcher is
// found, 2 for a bad command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: pakbuild --payload DIR --out FILE [--resources DIR] [--launcher FILE]\n"
    "                [--sign-key KEY.pem --sign-cert CERT.pem [--sign-chain CHAIN.pem]]\n"
    "\n"
    "Makes an update package: the launcher with the package's resources set,\n"
    "followed by a zip archive of the payload folder and, when signing, the\n"
    "signature block.\n"
    "\n"
    "  --payload DIR     every file, folder and symbolic link below DIR goes into\n"
    "                    the archive, with its path relative to DIR and its mode;\n"
    "                    names must be UTF-8 and links must point inside DIR\n"
    "  --out FILE        the package to write, outside DIR; it is replaced only\n"
    "                    when the whole package was written, and is made\n"
    "                    executable\n"
    "  --resources DIR   files named CAPTION, DESC, HELP_MSG, SUBDIRNAME,\n"
    "                    SUPPORTLOGDIR and SURROGATE become the RCDATA resources of\n"
    "                    those names (a missing file: no such resource), and one\n"
    "                    file named picture.* the dialog's picture\n"
    "  --launcher FILE   the launcher image to start from; by default \"pakrun.bin\"\n"
    "                    (the launcher without debug information) beside\n"
    "                    pakbuild, else ../pakbin/pakrun.bin beside it (the build\n"
    "                    tree's layout), else \"pakrun\" in those two places\n"
    "  --sign-key KEY.pem    the signer's private key (PEM, not encrypted)\n"
    "  --sign-cert CERT.pem  the signer's certificate (PEM); it must belong to the\n"
    "                    key and, when it names extended key usages, allow code\n"
    "                    signing. Both or neither of the two are given.\n"
    "  --sign-chain CHAIN.pem  intermediate certificates (PEM) sent along in the\n"
    "                    signature, so that a verifier can reach its trusted root\n"
    "  --help            show this text\n"
    "\n"
    "BIN_LEN is set to the length of the finished package before any signature:\n"
    "a signed package passes the launcher's check by its signature, an unsigned\n"
    "one by its length.\n"
    "Exit codes: 0 done, 1 the package could not be made, 2 bad command line.\n";

// Prints the message to standard error with the tool's name in front, then returns the exit code
// so callers can return fail's result directly.
int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "pakbuild: %s\n", message.c_str());
    return code;
}

// stat follows symbolic links, so a link to a regular file counts as a file. Folders and missing
// paths do not.
bool isFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> defaultLauncher()
{
    // The launcher is looked for beside the running program, not in the current folder.
    std::optional<std::wstring> self = platform::ownModulePath();
    if (!self) {
        return std::nullopt;
    }
    const std::string path = platform::toUtf8(*self);
    // Everything before the last slash is taken as pakbuild's folder.
    const std::string folder = path.substr(0, path.rfind('/'));
    // The launcher without debug information first: it is what a package
    // should carry.
    for (const std::string& candidate : {folder + "/pakrun.bin", folder + "/../pakbin/pakrun.bin",
                                         folder + "/pakrun", folder + "/../pakbin/pakrun"}) {
        if (isFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> values;
    const char* const known[] = {"--payload",  "--out",       "--resources", "--launcher",
                                 "--sign-key", "--sign-cert", "--sign-chain"};
    // Options are handled left to right. --help or -h prints the usage and exits with 0 at once. A
    // bad option earlier on the line ends with exit code 2 before a later --help is reached.
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::string value;
        bool hasValue = false;
        // Only arguments that start with -- are split, at their first "=". For example,
        // --out=pkg.bin gives --out and pkg.bin. Without "=", the next argument is taken as the
        // value whatever it looks like, so --out --payload uses --payload as the output name.
        if (const size_t equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
            hasValue = true;
        }
        bool isKnown = false;
        for (const char* name : known) {
            isKnown = isKnown || argument == name;
        }
        if (!isKnown) {
            return fail(kExitUsage, "unknown option '" + argument + "' (see pakbuild --help)");
        }
        if (!hasValue) {
            if (i + 1 == argc) {
                return fail(kExitUsage, "option " + argument + " needs a value");
            }
            value = argv[++i];
        }
        // A repeated option is refused rather than letting the later value win.
        if (values.count(argument) != 0) {
            return fail(kExitUsage, "option " + argument + " is given twice");
        }
        // An empty value, as in --out=, is refused just like a missing one.
        if (value.empty()) {
            return fail(kExitUsage, "option " + argument + " needs a value");
        }
        values[argument] = value;
    }
    if (values.count("--payload") == 0) {
        return fail(kExitUsage, "--payload DIR is required (see pakbuild --help)");
    }
    if (values.count("--out") == 0) {
        return fail(kExitUsage, "--out FILE is required (see pakbuild --help)");
    }

    // The signing options are paired here as well as in buildPackage, so a command-line mistake
    // exits with code 2 rather than 1.
    if (values.count("--sign-key") != values.count("--sign-cert")) {
        return fail(kExitUsage, "--sign-key and --sign-cert go together (see pakbuild --help)");
    }
    if (values.count("--sign-chain") != 0 && values.count("--sign-key") == 0) {
        return fail(kExitUsage,
                    "--sign-chain needs --sign-key and --sign-cert (see pakbuild --help)");
    }

    pakimage::PackageRequest request;
    request.payloadFolder = values["--payload"];
    request.outputFile = values["--out"];
    request.resourcesFolder =
        values.count("--resources") != 0 ? values["--resources"] : std::string();
    request.signKeyFile = values.count("--sign-key") != 0 ? values["--sign-key"] : std::string();
    request.signCertificateFile =
        values.count("--sign-cert") != 0 ? values["--sign-cert"] : std::string();
    request.signChainFile =
        values.count("--sign-chain") != 0 ? values["--sign-chain"] : std::string();
    // An explicit --launcher is used as given, and the default search runs only without it.
    // Finding no launcher is a build failure (code 1), not a command-line error.
    if (values.count("--launcher") != 0) {
        request.launcherFile = values["--launcher"];
    } else {
        std::optional<std::string> launcher = defaultLauncher();
        if (!launcher) {
            return fail(kExitFailure,
                        "no pakrun.bin or pakrun found beside pakbuild; name one with --launcher");
        }
        request.launcherFile = *launcher;
    }

    std::string error;
    // buildPackage's one-line reason is printed unchanged.
    if (!pakimage::buildPackage(request, error)) {
        return fail(kExitFailure, error);
    }
    return 0;
}
