// The framework's wide string.
#include "afx_test_support.h"

#include <gtest/gtest.h>

using namespace afx_test;

// Checks the wide string on its own: formatting, cutting and searching, direct access to its
// buffer and loading from resources.
TEST(String, FormatTakesWideArgumentsForPercentS) {
  CString name;
  name.Format(L"%s%s - %u.jpg", L"/home/user/Pictures/", L"4711", 10u);
  EXPECT_EQ(name, L"/home/user/Pictures/4711 - 10.jpg");
  CString mixed;
  // 2.25 lies exactly between two results and rounds to the even digit, 2.2; the width of 5 adds
  // two blanks in front.
  mixed.Format(L"%d,%d|%c|%S|%ls|%5.1f|%%|%08x", -3, 4, L'x', "narrow", L"wide", 2.25, 0xBEEFu);
  EXPECT_EQ(mixed, L"-3,4|x|narrow|wide|  2.2|%|0000beef");
  CString longer;
  longer.Format(L"%s", std::wstring(1000, L'a').c_str());
  EXPECT_EQ(longer.GetLength(), 1000);
  longer.AppendFormat(L"%u", 5u);
  EXPECT_EQ(longer.Right(2), L"a5");
}

TEST(String, PiecesAreClampedToTheText) {
  CString folder(L"/tmp/shots");
  EXPECT_EQ(folder.Right(1), L"s");
  EXPECT_EQ(CString().Right(1), L"");
  EXPECT_EQ(folder.Right(99), folder);
  EXPECT_EQ(folder.Left(4), L"/tmp");
  EXPECT_EQ(folder.Left(-1), L"");
  EXPECT_EQ(folder.Mid(5), L"shots");
  EXPECT_EQ(folder.Mid(5, 2), L"sh");
  EXPECT_EQ(folder.Mid(50), L"");
  // The search starts at index 1, past the slash at 0, but the result still counts from the start
  // of the text.
  EXPECT_EQ(folder.Find(L'/', 1), 4);
  EXPECT_EQ(folder.Find(L"shots"), 5);
  EXPECT_EQ(folder.GetAt(99), L'\0');
  EXPECT_TRUE(folder != L"/tmp");
  EXPECT_TRUE(L"/tmp/shots" == folder);
  EXPECT_EQ(folder + L"/", L"/tmp/shots/");
  EXPECT_EQ(CString("Grüße"), L"Grüße");
}

TEST(String, BufferAccessForPlatformCalls) {
  CString text;
  LPWSTR buffer = text.GetBuffer(16);
  wcscpy(buffer, L"abc");
  // Without a length, the text is measured up to its terminating zero, so the buffer must hold
  // one.
  text.ReleaseBuffer();
  EXPECT_EQ(text.GetLength(), 3);
  text.GetBufferSetLength(2);
  text.ReleaseBuffer(2);
  EXPECT_EQ(text, L"ab");
}

TEST(String, LoadsStringResources) {
  UseTestResources();
  CString text;
  EXPECT_TRUE(text.LoadString(kStringId));
  EXPECT_EQ(text, L"&About Test...");
  EXPECT_FALSE(text.LoadString(9999));
  // A failed load empties the string rather than leaving the text loaded before.
  EXPECT_TRUE(text.IsEmpty());
}
