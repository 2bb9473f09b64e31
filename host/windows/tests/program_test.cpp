// SPDX-License-Identifier: GPL-3.0-or-later
// The built program, CorvaneImageUpscaler.exe in the working folder: its resources, and its exit
// codes when run over the stand-in toolkit.

#include "check.h"
#include "process.h"
#include "textutils.h"

#include <windows.h>

#include <string>

namespace {

// A bare file name: CreateProcessW resolves it against the working folder and does not search the
// path for it, so the tests must be run from the folder that holds the program.
const wchar_t *program = L"CorvaneImageUpscaler.exe";

// Runs the program with the stand-in toolkit in the given mode (see RunAndWait for the codes).
int RunProgram(const wchar_t *mode, const std::wstring &arguments = L"a \"b c\"") {
    // RunAndWait passes no environment block, so the child inherits this process's variables: the
    // mode has to be set before the start, and is removed afterwards so that no later child sees
    // it.
    SetEnvironmentVariableW(L"CORVANE_TEST_EMBEDDING", mode);
    // The command line repeats the program's name because the child takes the first word as its
    // own name; with the default arguments the app is given two, "a" and "b c".
    const int exitCode = RunAndWait(program, std::wstring(program) + L" " + arguments);
    SetEnvironmentVariableW(L"CORVANE_TEST_EMBEDDING", nullptr);
    return exitCode;
}

// Returns the file's bytes unconverted, at most the first 64 KiB, as it reads once. A file that
// cannot be opened gives a marker text, so a comparison with it fails visibly.
std::string ReadAll(const std::wstring &path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    std::string text(64 * 1024, '\0');
    DWORD read = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    // Cuts the buffer down to what was read; without this the text would carry the zero padding
    // and equal nothing expected.
    text.resize(read);
    return text;
}

// GetTempPathW ends its result with a backslash, so callers append a file name directly.
std::wstring TemporaryFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

#pragma pack(push, 2)
// Laid out as in the resource: 4 bytes, two words, a double word and a word make 14 bytes. With
// default packing the structure would be padded to 16, and every entry after the first would be
// read from the wrong place.
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// A view into the loaded module, not a copy: it is valid only until FreeLibrary.
struct Resource {
    const BYTE *data = nullptr;
    DWORD size = 0;
};

// Finds a resource by name and type; one that does not exist gives a null pointer and size 0.
// Nothing needs to be unlocked or freed apart from the module.
Resource FindIn(HMODULE module, const wchar_t *name, const wchar_t *type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) {
        return {};
    }
    HGLOBAL loaded = LoadResource(module, found);
    return {static_cast<const BYTE *>(LockResource(loaded)), SizeofResource(module, found)};
}

// The path names the string table by language and code page in hexadecimal: 0409 is 1033 and 04b0
// is 1200, the pair the Translation entry is checked for below. The value points into the block,
// so it is copied out.
std::wstring VersionString(const std::vector<BYTE> &block, const wchar_t *name) {
    void *value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value) {
        return L"<missing>";
    }
    return static_cast<const wchar_t *>(value);
}

// Keeps the low byte of each character, which is right only for ASCII text such as the expected
// values here.
std::string Narrow(const std::wstring &text) {
    return std::string(text.begin(), text.end());
}

} // namespace

TEST_CASE(IconGroup101InSevenSizesOf32Bits) {
    // Mapped as data, so none of the program's code runs and only its resources can be reached.
    HMODULE module =
        LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    CHECK(module != nullptr);
    if (!module) {
        return;
    }
    const Resource group = FindIn(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    CHECK(group.data != nullptr);
    if (group.data && group.size >= sizeof(IconGroupHeader)) {
        const auto *header = reinterpret_cast<const IconGroupHeader *>(group.data);
        CHECK_EQ(header->type, WORD{1});
        CHECK_EQ(header->count, WORD{7});
        // The header is 6 bytes and each entry 14, so seven icons need at least 6 + 7 * 14 = 104
        // bytes.
        CHECK(group.size >= sizeof(IconGroupHeader) + header->count * sizeof(IconGroupEntry));
        const auto *entries = reinterpret_cast<const IconGroupEntry *>(group.data + sizeof(IconGroupHeader));
        const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
        for (int i = 0; i < 7 && i < header->count; ++i) {
            // 256 is written as 0.
            CHECK_EQ(entries[i].width == 0 ? 256 : entries[i].width, sizes[i]);
            CHECK_EQ(entries[i].height == 0 ? 256 : entries[i].height, sizes[i]);
            CHECK_EQ(entries[i].bitCount, WORD{32});
            // The group only lists the images; each one is a separate resource under the id in its
            // entry, and its real size must agree with the size the entry states.
            const Resource image = FindIn(module, MAKEINTRESOURCEW(entries[i].id), RT_ICON);
            CHECK(image.data != nullptr);
            CHECK_EQ(image.size, entries[i].bytes);
        }
    }
    FreeLibrary(module);
}

TEST_CASE(VersionBlock) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
    CHECK(size > 0);
    if (size == 0) {
        return;
    }
    std::vector<BYTE> block(size);
    CHECK(GetFileVersionInfoW(program, 0, size, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    if (fixed) {
        CHECK_EQ(fixed->dwFileVersionMS, DWORD{0x00010000});
        CHECK_EQ(fixed->dwFileVersionLS, DWORD{0x00000001});
        CHECK_EQ(fixed->dwProductVersionMS, DWORD{0x00010000});
        CHECK_EQ(fixed->dwProductVersionLS, DWORD{0x00000001});
    }
    struct Row {
        const wchar_t *name;
        const wchar_t *value;
    };
    const Row rows[] = {
        {L"CompanyName", L"Corvane"},
        {L"FileDescription", L"Corvane Image Upscaler"},
        {L"FileVersion", L"1.0.0+1"},
        {L"InternalName", L"CorvaneImageUpscaler"},
        {L"OriginalFilename", L"CorvaneImageUpscaler.exe"},
        {L"ProductName", L"Corvane Image Upscaler"},
        {L"ProductVersion", L"1.0.0+1"},
    };
    for (const Row &row : rows) {
        CHECK_EQ(Narrow(VersionString(block, row.name)), Narrow(row.value));
    }
    // Language 1033 with Unicode text.
    DWORD *translation = nullptr;
    CHECK(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                         &length));
    if (translation && length >= 4) {
        CHECK_EQ(LOWORD(*translation), WORD{1033});
        CHECK_EQ(HIWORD(*translation), WORD{1200});
    }
}

TEST_CASE(Manifest) {
    HMODULE module =
        LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    CHECK(module != nullptr);
    if (!module) {
        return;
    }
    // Windows takes a program's own manifest from the resource with id 1.
    const Resource manifest = FindIn(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    CHECK(manifest.data != nullptr);
    // Built with an explicit length, since resource data has no terminating null.
    const std::string text(reinterpret_cast<const char *>(manifest.data), manifest.size);
    // Matched as raw text, so spacing and attribute order count. The parts that begin with ">"
    // leave the opening tag out, whatever attributes it carries.
    const char *expected[] = {
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        ">PerMonitorV2</dpiAwareness>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        ">UTF-8</activeCodePage>",
    };
    for (const char *part : expected) {
        if (text.find(part) == std::string::npos) {
            check::Fail(__FILE__, __LINE__, std::string("manifest lacks ") + part);
        }
    }
    FreeLibrary(module);
}

TEST_CASE(ExitCodes) {
    struct Row {
        const wchar_t *mode;
        int exitCode;
    };
    const Row rows[] = {
        // Shown at its first frame, then closed: the loop ends normally.
        {L"close-after-first-frame", 0},
        {L"fail-engine", 1},
        {L"fail-view", 1},
        {L"no-view", 1},
    };
    for (const Row &row : rows) {
        CHECK_EQ(RunProgram(row.mode), row.exitCode);
    }
}

// An "Open with" of a file whose name is not ASCII, with options a Qt program would act on: the
// app gets every argument as a file, in UTF-8, and the program carries on (and ends normally when
// its window closes). The process runs in the UTF-8 code page the manifest asks for.
TEST_CASE(ArgumentsReachTheAppAsFilesInUtf8) {
    // Covers Latin letters outside ASCII, Chinese characters, a surrogate pair and spaces. The
    // file must exist, because the report says whether each argument names one.
    const std::wstring picture = TemporaryFolder() + L"Bild \u00e4\u00df \u5199\u771f \xd83d\xde00.png";
    const std::wstring report = TemporaryFolder() + L"corvane-queue-report.txt";
    HANDLE file = CreateFileW(picture.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // Removes a report left by an earlier run, which could otherwise pass for this one's.
    DeleteFileW(report.c_str());

    SetEnvironmentVariableW(L"CORVANE_TEST_QUEUE_REPORT", report.c_str());
    // The quotes keep the path with its spaces one argument; the two options after it must come
    // out as two more queued entries.
    CHECK_EQ(RunProgram(L"close-after-first-frame", L"\"" + picture + L"\" --help --no-such-option"), 0);
    SetEnvironmentVariableW(L"CORVANE_TEST_QUEUE_REPORT", nullptr);

    // 65001 is the number of the UTF-8 code page. The options are listed like the picture but
    // marked "none", as no such files exist.
    CHECK_EQ(ReadAll(report), "code page 65001\n" + ToUtf8(picture.c_str()) +
                                  "\tfile\n"
                                  "--help\tnone\n"
                                  "--no-such-option\tnone\n");
    DeleteFileW(picture.c_str());
    DeleteFileW(report.c_str());
}

TEST_MAIN()
