// The fixture script goes through the whole tool at build time (parse, generate C++, compile, link)
// and must come out as the same resources the parser reads from it now.
#include "parser.h"

#include <resource_table.h>

#include <gtest/gtest.h>

namespace {

// Compares the resource table linked into this test program with a fresh parse of the fixture
// script. The FromTable overloads rebuild the parser's structs from table entries, so whole lists
// can be compared with ==, which also checks count and order. One test holds the table against
// literal values instead, and the last looks at the parse alone.
rc::Script Fixture() { return rc::ParseScriptFile(LENTORA_RC_FIXTURE); }

// The braces fill rc::Control by position, so the order here must follow the order of its fields.
rc::Control FromTable(const win32::res::DialogItem& item) {
  return {item.id,
          std::wstring(item.windowClass),
          std::wstring(item.text),
          item.iconId,
          item.x,
          item.y,
          item.cx,
          item.cy,
          item.style,
          item.exStyle};
}

rc::Dialog FromTable(const win32::res::DialogTemplate& t) {
  // The controls start empty and are appended below in table order, which the comparison with the
  // script depends on.
  rc::Dialog dialog{
      t.id,        t.style, t.exStyle, t.x, t.y, t.cx, t.cy, std::wstring(t.caption), std::wstring(t.fontFace),
      t.pointSize, {}};
  for (const auto& item : t.items) dialog.controls.push_back(FromTable(item));
  return dialog;
}

TEST(RcRoundTrip, CompiledTableHoldsWhatTheScriptSays) {
  const win32::res::ResourceTable* table = win32::res::ProgramResources();
  ASSERT_NE(table, nullptr) << "the generated code did not register its table";
  rc::Script script = Fixture();

  std::vector<rc::Dialog> dialogs;
  for (const auto& t : table->dialogs) dialogs.push_back(FromTable(t));
  EXPECT_EQ(dialogs, script.dialogs);

  std::vector<rc::StringEntry> strings;
  for (const auto& s : table->strings) strings.push_back({s.id, std::wstring(s.text)});
  EXPECT_EQ(strings, script.strings);

  std::vector<rc::DataResource> data;
  for (const auto& d : table->data) data.push_back({d.id, std::wstring(d.type), {d.bytes.begin(), d.bytes.end()}});
  EXPECT_EQ(data, script.data);
}

// Parser and generator could agree on a wrong reading; these are the texts as written.
TEST(RcRoundTrip, TrickyTextSurvivesExactly) {
  const win32::res::ResourceTable* table = win32::res::ProgramResources();
  ASSERT_NE(table, nullptr);
  // The size checks are ASSERTs because the lines after them index into the lists.
  ASSERT_EQ(table->strings.size(), 2u);
  EXPECT_EQ(table->strings[1].id, 301u);
  EXPECT_EQ(table->strings[1].text, L"Q\"uote \\ back\nline\ttab \a1 \u00E9 \u4E2D \U0001F600 \u00857");
  ASSERT_EQ(table->dialogs.size(), 2u);
  EXPECT_EQ(table->dialogs[0].caption, L"Every \"kind\" of control");
  EXPECT_EQ(table->dialogs[1].id, 0xC9);
  EXPECT_TRUE(table->dialogs[1].items.empty());
  ASSERT_EQ(table->data.size(), 2u);
  EXPECT_EQ(table->data[1].type, L"BLOB");
  // An array rather than a string, since the zero byte in the middle would end a C string; the
  // comparison covers all 11 bytes and the length.
  const std::uint8_t blob[] = {'b', 'l', 'o', 'b', 0x00, 0xFF, 0x01, 0x80, 'e', 'n', 'd'};
  EXPECT_TRUE(std::ranges::equal(table->data[1].bytes, blob));
}

TEST(RcRoundTrip, FixtureUsesEveryControlStatement) {
  rc::Script script = Fixture();
  ASSERT_FALSE(script.dialogs.empty());
  EXPECT_EQ(script.dialogs[0].controls.size(), 11u);
  EXPECT_EQ(script.dialogs[0].controls[2].id, 2001) << "IDC_SECOND is built from IDC_FIRST";
}

}  // namespace
