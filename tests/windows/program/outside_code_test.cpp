// What the program loads and runs: only its own plug-ins and the system's PowerShell, never a
// settings file or a program that another local user could put where the libraries or the
// search path look. Each planted file is a load probe that leaves a mark when it is run.
#include "support/program_process.h"

#include <gtest/gtest.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace norvu::windows_host::testing {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own on drive C:, removed afterwards.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::wstring& name) {
        wchar_t temporary[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temporary);
        _path = fs::path(temporary) / name;
        fs::remove_all(_path);
        fs::create_directories(_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return _path; }

  private:
    fs::path _path;
};

// Where the load probes leave their marks while a test runs.
class LoadMarker {
  public:
    LoadMarker() : _folder(L"norvu-load-marker") {}
    std::wstring path() const { return (_folder.path() / L"loaded.txt").wstring(); }
    bool anythingLoaded() const { return fs::exists(path()); }
    std::string loaded() const {
        std::ifstream file{fs::path(path())};
        return {std::istreambuf_iterator<char>(file), {}};
    }

  private:
    ScratchFolder _folder;
};

fs::path testTools() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    return fs::path(own).parent_path();
}

// The settings folder built into the shipped OpenSSL: a path of the build machine, which Windows
// reads from the root of the current drive (and Wine from its own file system). Given to the file
// functions as it is, it is found where OpenSSL finds it.
fs::path builtInOpenSslFolder() {
    HMODULE crypto = LoadLibraryW(binPath(L"libcrypto-3-x64.dll").c_str());
    if (crypto == nullptr) {
        return {};
    }
    using Version = const char* (*)(int);
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(crypto, "OpenSSL_version")));
    constexpr int openSslDirectory = 4;
    std::string text = version ? version(openSslDirectory) : "";
    FreeLibrary(crypto);
    // OPENSSLDIR: "/root/.cache/..."
    const auto open = text.find('"');
    const auto close = text.rfind('"');
    if (open == std::string::npos || close <= open) {
        return {};
    }
    return fs::path(text.substr(open + 1, close - open - 1));
}

std::wstring localAppData() {
    PWSTR folder = nullptr;
    std::wstring path;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK) {
        path = folder;
    }
    CoTaskMemFree(folder);
    return path;
}

std::string deviceIdLine(const std::string& deviceId) {
    return "Device ID: " + deviceId;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// A file planted for a test, with the folders it needed; removed afterwards, with those folders.
class PlantedFile {
  public:
    PlantedFile(const fs::path& file, const std::string& content) : _file(file), _topmost(file) {
        while (_topmost.has_relative_path() && !fs::exists(_topmost.parent_path())) {
            _topmost = _topmost.parent_path();
        }
        fs::create_directories(file.parent_path());
        std::ofstream{file} << content;
    }
    ~PlantedFile() {
        std::error_code ignored;
        fs::remove(_file, ignored);
        if (_topmost != _file) {
            fs::remove_all(_topmost, ignored);
        }
    }
    PlantedFile(const PlantedFile&) = delete;
    PlantedFile& operator=(const PlantedFile&) = delete;

  private:
    fs::path _file;
    fs::path _topmost;  // the first folder made for it, or the file itself
};

TEST(OutsideCodeTest, NoOpenSslSettingsFileIsReadFromTheBuildMachinesFolder) {
    const fs::path settings = builtInOpenSslFolder() / "openssl.cnf";
    ASSERT_TRUE(settings.has_relative_path());
    ASSERT_FALSE(fs::exists(settings)) << settings;
    const LoadMarker marker;
    // What any local user could create on the system drive: a settings file that loads a module.
    const PlantedFile planted(settings,
                              "openssl_conf = init\n[init]\nproviders = providers\n[providers]\n"
                              "planted = planted\n[planted]\nmodule = " +
                                  (testTools() / "load_probe.dll").generic_string() +
                                  "\nactivate = 1\n");
    // A nonce is drawn from OpenSSL's generator, which sets OpenSSL up.
    const ToolRun nonce =
        runTool(L"norvu_cli.exe", {L"nonce"}, {{L"NORVU_TEST_LOAD_MARKER", marker.path()}});
    EXPECT_EQ(nonce.exitCode, 0U);
    EXPECT_FALSE(trimmed(nonce.output).empty());
    EXPECT_FALSE(marker.anythingLoaded()) << marker.loaded();
}

TEST(OutsideCodeTest, PowerShellIsTheSystemsOwnAndReadInItsCodePage) {
    // A serial with letters outside ASCII, which PowerShell writes in the console's code page.
    const std::wstring serial = L"S\u00e9rie-\u00dc42";
    const ToolRun expected =
        runTool(L"norvu_cli.exe", {L"device-id", L"--source", L"bios-serial", L"--value", serial});
    ASSERT_EQ(expected.exitCode, 0U);

    // A powershell.exe in the current folder and first on the search path.
    const LoadMarker marker;
    const ScratchFolder planted(L"norvu-planted");
    fs::copy_file(testTools() / "load_probe.exe", planted.path() / "powershell.exe");
    wchar_t path[32767] = {};
    GetEnvironmentVariableW(L"PATH", path, 32767);
    const ToolRun identity = runTool(L"norvu_cli.exe", {L"identity"},
                                     {{L"NORVU_TEST_BIOS_SERIAL", serial},
                                      {L"NORVU_TEST_LOAD_MARKER", marker.path()},
                                      {L"PATH", planted.path().wstring() + L";" + path}},
                                     planted.path().wstring());
    EXPECT_EQ(identity.exitCode, 0U);
    EXPECT_NE(identity.output.find(deviceIdLine(trimmed(expected.output))), std::string::npos)
        << identity.output;
    EXPECT_NE(identity.output.find("ID source: bios-serial"), std::string::npos) << identity.output;
    EXPECT_FALSE(marker.anythingLoaded()) << marker.loaded();
}

// A viewer's session with a remote device, to its first picture (its title says interactive).
bool viewedOnce(const Environment& extra) {
    const std::wstring device = remoteDevices().front();
    Environment environment = viewerEnvironment(L"Ana", device);
    environment.insert(environment.end(), extra.begin(), extra.end());
    ProgramProcess viewer({viewerFlag}, environment);
    HWND window = viewer.window();
    return window != nullptr &&
           eventually(
               [&] {
                   return windowTitle(window).find(L"Encrypted interactive session") !=
                          std::wstring::npos;
               },
               60s);
}

TEST(OutsideCodeTest, GStreamerLoadsOnlyTheProgramsPlugInsAndKeepsItsOwnRegistry) {
    ASSERT_FALSE(remoteDevices().empty()) << "run under tests/windows/with_peers.sh";
    const LoadMarker marker;
    const ScratchFolder plugins(L"norvu-planted-plugins");
    fs::copy_file(testTools() / "load_probe.dll", plugins.path() / "libgstplanted.dll");
    const fs::path registry =
        fs::path(localAppData()) / L"Norvu Zedezar" / L"gstreamer-1.0" / L"registry.bin";

    ASSERT_TRUE(viewedOnce({{L"GST_PLUGIN_PATH", plugins.path().wstring()},
                            {L"GST_PLUGIN_PATH_1_0", plugins.path().wstring()},
                            {L"NORVU_TEST_LOAD_MARKER", marker.path()}}));
    EXPECT_FALSE(marker.anythingLoaded()) << marker.loaded();
    ASSERT_TRUE(fs::exists(registry));

    // Kept as it was by the next start: nothing was scanned again.
    const auto written = fs::last_write_time(registry);
    ASSERT_TRUE(viewedOnce({}));
    EXPECT_EQ(fs::last_write_time(registry), written);
}

}  // namespace
}  // namespace norvu::windows_host::testing
