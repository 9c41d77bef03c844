// The launcher's executable resources, read back from the running program: icon group, manifest, version record.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>

#ifdef VH_WITH_SHELL_WIN32
#include "shell/webview2/window_icon.hpp"
#endif

namespace vh::test {
namespace {

// Reads from the running program itself, as the null module means its executable. A resource that
// is missing or cannot be loaded gives an empty string, so callers check the size first. The bytes
// are copied with their full length, NULs included; the loaded data belongs to the module and is
// not freed.
std::string resource_bytes(const wchar_t* type, WORD id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data), SizeofResource(nullptr, found));
}

// Copies the bytes because a field may lie at an offset that is not aligned for T. A read that
// would pass the end gives zero instead of touching memory outside the data.
template <typename T>
T read_at(const std::string& data, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= data.size()) std::memcpy(&value, data.data() + offset, sizeof(T));
  return value;
}

TEST(LauncherResources, IconGroupHoldsSixPngImagesWithAlpha) {
  const std::string group = resource_bytes(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, 32512);
  ASSERT_GE(group.size(), 6u);
  EXPECT_EQ(read_at<WORD>(group, 2), 1);  // an icon, not a cursor
  const WORD count = read_at<WORD>(group, 4);
  ASSERT_EQ(count, 6);
  // A 6-byte header and 14 bytes for each image: 6 + 14 * 6 = 90 bytes, with nothing after the
  // last entry.
  ASSERT_EQ(group.size(), 6u + 14u * count);

  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 14 * i;
    // The size is stored in one byte, which cannot hold 256, so 0 stands for it.
    const int width = read_at<BYTE>(group, entry) == 0 ? 256 : read_at<BYTE>(group, entry);
    const int height = read_at<BYTE>(group, entry + 1) == 0 ? 256 : read_at<BYTE>(group, entry + 1);
    EXPECT_EQ(width, height);
    EXPECT_EQ(read_at<WORD>(group, entry + 6), 32) << "bits per pixel of the " << width << " px image";
    sizes.insert(width);

    // The entry's last word, at offset 12, is the id of the resource that holds the image itself.
    // For the first entry that word lies at byte 18 of the group.
    const std::string image = resource_bytes(MAKEINTRESOURCEW(3) /* RT_ICON */, read_at<WORD>(group, entry + 12));
    // The checks below read up to byte 25, so 26 bytes are needed.
    ASSERT_GE(image.size(), 26u);
    EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << width << " px image is not PNG";
    // PNG stores its numbers with the high byte first. A width of 32 is stored as 00 00 00 20, is
    // read here as 0x20000000 and becomes 32 again once swapped.
    const auto png_width = _byteswap_ulong(read_at<ULONG>(image, 16));
    EXPECT_EQ(static_cast<int>(png_width), width);
    EXPECT_EQ(read_at<BYTE>(image, 24), 8);  // bits per channel
    EXPECT_EQ(read_at<BYTE>(image, 25), 6);  // colour type RGBA
  }
  // The set drops repeated sizes, so equality also proves that the six images all differ in size.
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));

  // The system can make an icon of it (the PNG entries decode).
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
}

TEST(LauncherResources, ManifestAsksForCommonControlsSixAndPerMonitorDpiAwareness) {
  const std::string manifest = resource_bytes(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, 1);
  ASSERT_FALSE(manifest.empty());
  // A multiset, so that an element that occurs twice fails the comparison as well as a missing or
  // an extra one.
  std::multiset<std::string> elements;
  // Takes the name from each "<" up to the next blank, slash or ">". A closing tag has its slash
  // right after the "<" and gives an empty name, which is skipped like declarations and comments.
  // A namespace prefix would stay part of the name and fail the comparison.
  for (std::size_t at = manifest.find('<'); at != std::string::npos; at = manifest.find('<', at + 1)) {
    const std::size_t end = manifest.find_first_of(" \t\r\n/>", at + 1);
    const std::string name = manifest.substr(at + 1, end - at - 1);
    if (!name.empty() && name[0] != '?' && name[0] != '!') elements.insert(name);
  }
  EXPECT_EQ(elements, (std::multiset<std::string>{"assembly", "dependency", "dependentAssembly", "assemblyIdentity",
                                                  "application", "windowsSettings", "dpiAware", "dpiAwareness"}));
  // These are plain text searches, so the manifest has to keep this spelling, with double quotes
  // and no blanks around the equals sign.
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                           "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
                           "type=\"win32\""}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  // Per-monitor V2, else per-monitor (the dpiAwareness list); older systems read dpiAware.
  EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
  EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
}

// This program carries the launcher's manifest: the system made it per-monitor aware before main, with no call
// of the program's own. (Wine does not tell V2 from V1; which one a real Windows picks is on the checklist.)
TEST(LauncherResources, TheManifestMakesTheProcessPerMonitorDpiAware) {
  // Asks for the context of the test's thread, which is the process default as long as nothing has
  // set another for that thread.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

#ifdef VH_WITH_SHELL_WIN32
// The window's icons come from the multi-size group at the system's sizes for the window's DPI (100 %, 150 %,
// 200 %), each with its mask and colour images of that size.
TEST(LauncherResources, WindowIconsMatchTheSystemSizesForEachDpi) {
  for (const UINT dpi : {96u, 144u, 192u}) {
    for (const bool small : {false, true}) {
      // The expected size is asked from the system for each DPI rather than written down here, so
      // the test follows the system's own metrics.
      const int expected = GetSystemMetricsForDpi(small ? SM_CXSMICON : SM_CXICON, dpi);
      HICON icon = vh::shell::webview2::load_window_icon(GetModuleHandleW(nullptr), 32512, dpi, small);
      ASSERT_NE(icon, nullptr) << dpi << (small ? " small" : " big");
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP colour{};
      BITMAP mask{};
      ASSERT_NE(info.hbmColor, nullptr);
      ASSERT_NE(info.hbmMask, nullptr);
      GetObjectW(info.hbmColor, sizeof colour, &colour);
      GetObjectW(info.hbmMask, sizeof mask, &mask);
      EXPECT_EQ(colour.bmWidth, expected) << dpi << (small ? " small" : " big");
      EXPECT_EQ(colour.bmHeight, expected) << dpi << (small ? " small" : " big");
      EXPECT_EQ(mask.bmWidth, expected);
      // GetIconInfo hands out copies of both bitmaps that the caller must delete; destroying the
      // icon does not free them.
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
      DestroyIcon(icon);
    }
  }
}
#endif

TEST(LauncherResources, VersionRecordNamesTheProductAndVersion) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  // VerQueryValueW returns pointers into this block instead of copies, so it must stay alive and
  // unchanged while fixed and value are used.
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first: the minor version 1 goes there and the major version 0 into
  // the high word, which makes 0x00000001.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"CompanyName", L"varnholt"},     {L"FileDescription", L"Varnholt Launcher"},
      {L"ProductName", L"Varnholt Launcher"}, {L"FileVersion", L"0.1.0"},
      {L"ProductVersion", L"0.1.0"},
  };
  for (const auto& [name, expected] : strings) {
    wchar_t* value = nullptr;
    // The strings are looked up under this one table key, so a record that files them under
    // another language or code page fails here even with the right texts.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        << std::string(query.begin(), query.end());
    EXPECT_EQ(std::wstring(value), expected);
  }
}

}  // namespace
}  // namespace vh::test
