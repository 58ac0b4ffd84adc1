// The program's compiled resources: both dialog templates control by control, the system-menu
// string, the application icon and the banner image.
#include "resource.h"

#include <resource_table.h>
#include <windows.h>

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using win32::res::DialogItem;
using win32::res::DialogTemplate;

// The About box's second line is ours to word; any non-empty text passes.
constexpr const wchar_t* kOwnWording = nullptr;

// One row per control. The int and style fields are compared for equality, and iconId stays 0 for
// a control that shows no icon.
struct Expected {
  int id;
  std::wstring_view windowClass;
  const wchar_t* text;
  int iconId;
  int x, y, cx, cy;
  // ExpectControls adds WS_CHILD back before comparing. The rows also spell out WS_VISIBLE through
  // the constants below, so a hidden control is simply one whose row lacks it.
  DWORD style;  // without WS_CHILD, which every control has
};

constexpr DWORD kVisible = WS_VISIBLE;
constexpr DWORD kGroupBox = kVisible | BS_GROUPBOX;
constexpr DWORD kLabel = kVisible | SS_LEFT | WS_GROUP;
constexpr DWORD kPushButton = kVisible | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kEdit = kVisible | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// TBS_HORZ, like SS_LEFT and BS_PUSHBUTTON above, is zero in the Windows headers. It documents the
// intent but adds no bit to the comparison.
constexpr DWORD kSlider = kVisible | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS | TBS_HORZ;

// The main window, in template (= tab) order.
const Expected kMainWindow[] = {
    {1012, L"BUTTON", L"Capture Control", 0, 7, 253, 332, 78, kGroupBox},
    {1000, L"msctls_trackbar32", L"", 0, 53, 267, 283, 15, kSlider},
    {1015, L"STATIC", L"Brightness", 0, 15, 269, 34, 8, kLabel},
    {1016, L"STATIC", L"Contrast", 0, 15, 293, 29, 8, kLabel},
    {1002, L"BUTTON", L"Capture Image", 0, 15, 312, 64, 14, kPushButton},
    {1003, L"BUTTON", L"Reset Image Adjustment", 0, 116, 312, 106, 14, kPushButton},
    {1004, L"EDIT", L"", 0, 291, 312, 40, 14, kEdit},
    {1013, L"STATIC", L"Image count:", 0, 245, 315, 44, 8, kLabel},
    {1017, L"BUTTON", L"Referral number", 0, 7, 335, 332, 33, kGroupBox},
    {1005, L"EDIT", L"", 0, 15, 348, 317, 14, kEdit},
    {1006, L"EDIT", L"", 0, 14, 385, 264, 14, kEdit | ES_READONLY},
    {1007, L"BUTTON", L"Change", 0, 281, 385, 50, 14, kPushButton},
    {1010, L"STATIC", L"", 0, 59, 2, 248, 14, kVisible | SS_BLACKFRAME},
    {1008, L"COMBOBOX", L"", 0, 13, 416, 165, 30, kVisible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
    {1019, L"BUTTON", L"Camera Selection", 0, 7, 406, 332, 28, kGroupBox},
    {1018, L"BUTTON", L"Picture Output Directory", 0, 7, 371, 332, 34, kGroupBox},
    {1001, L"msctls_trackbar32", L"", 0, 53, 291, 283, 15, kSlider},
    {1014, L"BUTTON", L"", 0, 7, 21, 326, 227, BS_GROUPBOX},  // the hidden preview frame
};

// The About box. Its icon shows the application icon (133): there is no icon 128.
const Expected kAboutBox[] = {
    {-1, L"STATIC", L"", IDI_LENTORA, 14, 14, 21, 20, kVisible | SS_ICON},
    {-1, L"STATIC", L"Lentora, Version 1.0", 0, 42, 14, 114, 8, kLabel | SS_NOPREFIX},
    {-1, L"STATIC", kOwnWording, 0, 42, 26, 114, 8, kLabel},
    {IDOK, L"BUTTON", L"OK", 0, 113, 41, 50, 14, kVisible | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

// Compares by position, so a reordered template fails even when the same controls are present. The
// count is asserted first because the loop indexes both lists with one counter. The assertion
// leaves only this helper, and the calling test goes on.
void ExpectControls(const DialogTemplate& dialog, std::span<const Expected> expected) {
  ASSERT_EQ(dialog.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const DialogItem& got = dialog.items[i];
    const Expected& want = expected[i];
    // Three About box controls share the id -1, so the trace also gives the position, counted from
    // 1.
    SCOPED_TRACE("control #" + std::to_string(i + 1) + ", id " + std::to_string(want.id));
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.windowClass, want.windowClass);
    // A null text is the kOwnWording case: the wording is free, but an empty text still fails.
    if (want.text) {
      EXPECT_EQ(got.text, want.text);
    } else {
      EXPECT_FALSE(got.text.empty());
    }
    EXPECT_EQ(got.iconId, want.iconId);
    EXPECT_EQ(std::tie(got.x, got.y, got.cx, got.cy), std::tie(want.x, want.y, want.cx, want.cy));
    EXPECT_EQ(got.style, WS_CHILD | want.style) << std::hex << "got 0x" << got.style;
    EXPECT_EQ(got.exStyle, 0u);
  }
}

// What sets one program dialog apart; both sit at 0,0 in the shell font at 8 points.
struct ExpectedDialog {
  // Holds the plain number, while the tests look the dialog up through its resource.h constant.
  // The comparison therefore pins the constant's value as well as the template.
  int id;
  DWORD style;
  DWORD exStyle;
  int cx, cy;
  std::wstring_view caption;
  // A view of one of the tables above, which live as long as the program, so nothing is copied.
  std::span<const Expected> controls;
};

// Uses non-fatal checks so that one run shows every difference in the frame. The controls come
// last because their count check can end the comparison early.
void ExpectDialog(const DialogTemplate& dialog, const ExpectedDialog& want) {
  EXPECT_EQ(dialog.id, want.id);
  EXPECT_EQ(dialog.style, want.style);
  EXPECT_EQ(dialog.exStyle, want.exStyle);
  // The left side ties the members by reference. The right side needs make_tuple because the
  // literal zeros cannot be bound by std::tie.
  EXPECT_EQ(std::tie(dialog.x, dialog.y, dialog.cx, dialog.cy), std::make_tuple(0, 0, want.cx, want.cy));
  EXPECT_EQ(dialog.caption, want.caption);
  EXPECT_EQ(dialog.fontFace, L"MS Shell Dlg");
  EXPECT_EQ(dialog.pointSize, 8);
  ExpectControls(dialog, want.controls);
}

TEST(ProgramDialogs, MainWindowIsTemplate102) {
  const DialogTemplate* dialog = win32::res::FindDialogTemplate(IDD_LENTORA_DIALOG);
  ASSERT_NE(dialog, nullptr);
  ExpectDialog(*dialog,
               {102, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | DS_SHELLFONT,
                WS_EX_APPWINDOW, 345, 439, L"Camera", kMainWindow});
  // The exact style comparison already covers this bit. The separate check makes a failure name
  // the property that was lost.
  EXPECT_EQ(dialog->style & WS_MAXIMIZEBOX, 0u) << "no maximize box";
}

TEST(ProgramDialogs, AboutBoxIsTemplate100) {
  const DialogTemplate* dialog = win32::res::FindDialogTemplate(IDD_ABOUTBOX);
  ASSERT_NE(dialog, nullptr);
  ExpectDialog(*dialog, {100, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SHELLFONT, 0, 170, 62,
                         L"About Lentora", kAboutBox});
}

// The count, together with the two lookups above, pins the whole set: an extra template fails here
// even if nothing looks it up.
TEST(ProgramDialogs, OnlyTheTwoWindows) {
  const auto* table = win32::res::ProgramResources();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->dialogs.size(), 2u);
  EXPECT_EQ(win32::res::FindDialogTemplate(128), nullptr);
}

TEST(ProgramStrings, AboutMenuItemIsString101) {
  wchar_t text[64] = {};
  // LoadStringW takes the buffer size in characters and returns the length without the terminator:
  // "&About " is 7, "Lentora" 7 and the dots 3, which makes 17. A missing string would return 0.
  EXPECT_EQ(LoadStringW(nullptr, IDS_ABOUTBOX, text, 64), 17);
  EXPECT_STREQ(text, L"&About Lentora...");
}

// Follows the Win32 sequence of find, size, load and lock, with a null module meaning the running
// executable. A missing resource and an empty one both give nullopt. The result owns a copy of the
// bytes, and the locked resource needs no release.
std::optional<QByteArray> ResourceBytes(int id, const wchar_t* type) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!found) return std::nullopt;
  DWORD size = SizeofResource(nullptr, found);
  auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  if (!bytes || size == 0) return std::nullopt;
  return QByteArray(bytes, static_cast<qsizetype>(size));
}

TEST(ProgramImages, ApplicationIconIs133AndDecodes) {
  auto bytes = ResourceBytes(IDI_LENTORA, L"ICON");
  ASSERT_TRUE(bytes);
  // No format is named, so Qt picks the decoder from the bytes themselves.
  QImage icon = QImage::fromData(*bytes);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(32, 32));
  EXPECT_TRUE(icon.hasAlphaChannel());
  EXPECT_FALSE(ResourceBytes(128, L"ICON")) << "the program has no icon 128";
}

// One PNG chunk without its length and checksum. PngChunks does not verify the checksum.
struct Chunk {
  std::string type;
  QByteArray data;
};

// PNG stores its numbers big-endian.
quint32 BigEndian32(const QByteArray& bytes, qsizetype at) {
  // The step through unsigned char matters where char is signed: 0x89 would otherwise widen to
  // 0xFFFFFF89 and overwrite the higher bytes. The bytes 00 00 01 59 give 256 + 89 = 345. The
  // caller must make sure that four bytes exist at the offset.
  auto byte = [&](qsizetype i) { return static_cast<quint32>(static_cast<unsigned char>(bytes[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The chunks of a PNG file in order; empty when the signature or a length is wrong.
std::vector<Chunk> PngChunks(const QByteArray& png) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 8 || std::memcmp(png.constData(), kSignature, 8) != 0) return {};
  std::vector<Chunk> chunks;
  qsizetype at = 8;
  // Twelve bytes is the smallest chunk: length, type and checksum at four bytes each, with no
  // data.
  while (at + 12 <= png.size()) {
    quint32 length = BigEndian32(png, at);
    if (at + 12 + static_cast<qsizetype>(length) > png.size()) return {};
    chunks.push_back({png.mid(at + 4, 4).toStdString(), png.mid(at + 8, length)});
    // A 13-byte IHDR starting at 8 moves the position to 8 + 12 + 13 = 33. The check above has
    // already shown that this stays within the file.
    at += 12 + length;
  }
  // One to eleven stray bytes after the last chunk end the loop early and make the whole result
  // empty.
  return at == png.size() ? chunks : std::vector<Chunk>{};
}

TEST(ProgramImages, BannerIsPng134OfTheExpectedShape) {
  auto bytes = ResourceBytes(IDB_BANNER, L"PNG");
  ASSERT_TRUE(bytes);
  std::vector<Chunk> chunks = PngChunks(*bytes);
  // A valid PNG has at least IHDR, IDAT and IEND. A malformed file gives an empty list and stops
  // here, before front() and back() are used.
  ASSERT_GE(chunks.size(), 3u);
  ASSERT_EQ(chunks.front().type, "IHDR");
  const QByteArray& header = chunks.front().data;
  ASSERT_EQ(header.size(), 13);
  EXPECT_EQ(BigEndian32(header, 0), 345u) << "width";
  EXPECT_EQ(BigEndian32(header, 4), 36u) << "height";
  EXPECT_EQ(header[8], 8) << "bits per channel";
  EXPECT_EQ(header[9], 6) << "colour type: RGB with alpha";
  EXPECT_EQ(header[12], 0) << "not interlaced";
  EXPECT_EQ(chunks.back().type, "IEND");

  // The colour profile must come before the image data to count.
  auto position = [&](const std::string& type) {
    // A missing type yields chunks.size(), since find then returns the end. That is why the
    // presence check below compares with the size.
    return std::ranges::find(chunks, type, &Chunk::type) - chunks.begin();
  };
  ASSERT_LT(position("iCCP"), static_cast<long>(chunks.size())) << "no embedded colour profile";
  EXPECT_LT(position("iCCP"), position("IDAT"));

  // The chunk walk looks at structure alone; a full decode shows that the pixel data is usable
  // too.
  QImage banner = QImage::fromData(*bytes, "PNG");
  ASSERT_FALSE(banner.isNull());
  EXPECT_EQ(banner.size(), QSize(345, 36));
  EXPECT_TRUE(banner.hasAlphaChannel());
}

TEST(ProgramImages, BannerIsFoundOnlyAsPng) {
  EXPECT_TRUE(ResourceBytes(IDB_BANNER, L"png")) << "type names ignore case";
  // The id exists, but under another type: a resource is identified by id and type together.
  EXPECT_FALSE(ResourceBytes(IDB_BANNER, L"ICON"));
  EXPECT_FALSE(ResourceBytes(1010, L"PNG")) << "the banner control's own id names no image";
}

}  // namespace
