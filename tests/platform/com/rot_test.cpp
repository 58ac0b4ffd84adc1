// The running-object table, item monikers and automation values.
#include <com_object.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests the running-object table together with item monikers, and then BSTR and VARIANT ownership.
// Marker is an object with nothing but an identity, registered in the table under a name that Item
// turns into a moniker. Lookups use freshly made monikers, so they succeed by name and not by
// address. The table is shared by the process, so the tests revoke the cookies they are given.
DEFINE_GUID(IID_IMarker, 0x5b2e77a0, 0x3a91, 0x4c0e, 0x8f, 0x21, 0x6d, 0x44, 0x90, 0x12, 0xab, 0x01);
// Has no methods; being able to query for its IID is enough to recognise the object.
struct IMarker : IUnknown {};

}  // namespace

LENTORA_INTERFACE(IMarker, IUnknown, IID_IMarker);

namespace {

class Marker : public com::Object<IMarker> {};

// GetDisplayName hands over a string from the task allocator, so it is copied and then freed here.
// A null name becomes an empty string.
std::wstring DisplayName(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
  std::wstring copy = name ? name : L"";
  CoTaskMemFree(name);
  return copy;
}

// Makes a new moniker on every call, with "!" as delimiter, so Item(L"x") has the display name
// "!x".
com::Ref<IMoniker> Item(const wchar_t* name) {
  com::Ref<IMoniker> moniker;
  EXPECT_EQ(CreateItemMoniker(L"!", name, moniker.put()), S_OK);
  return moniker;
}

class RotTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GetRunningObjectTable(0, &rot_), S_OK); }
  void TearDown() override { rot_->Release(); }
  IRunningObjectTable* rot_ = nullptr;
};

TEST(ItemMonikerTest, DisplayNameIsDelimiterThenItem) {
  EXPECT_EQ(DisplayName(Item(L"FilterGraph 000000ab pid 00000012").get()), L"!FilterGraph 000000ab pid 00000012");
  com::Ref<IMoniker> bare;
  // Without a delimiter the display name is the item alone.
  ASSERT_EQ(CreateItemMoniker(nullptr, L"plain", bare.put()), S_OK);
  EXPECT_EQ(DisplayName(bare.get()), L"plain");
  IMoniker* none = reinterpret_cast<IMoniker*>(1);
  EXPECT_EQ(CreateItemMoniker(L"!", nullptr, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

TEST_F(RotTest, TheTableIsOneForTheWholeProcess) {
  IRunningObjectTable* again = nullptr;
  ASSERT_EQ(GetRunningObjectTable(0, &again), S_OK);
  EXPECT_EQ(again, rot_);
  again->Release();
  EXPECT_EQ(GetRunningObjectTable(0, nullptr), E_INVALIDARG);
}

TEST_F(RotTest, AKeepAliveRegistrationHoldsTheObjectUntilRevoked) {
  const long before = com::LiveObjectCount();
  Marker* marker = com::MakeObject<Marker>();
  auto name = Item(L"keep alive");
  DWORD cookie = 0;
  ASSERT_EQ(rot_->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, marker, name.get(), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // Registering raised the count from 1 to 2, so dropping the test's reference leaves the table's.
  EXPECT_EQ(marker->Release(), 1u) << "the table keeps its own reference";
  EXPECT_EQ(rot_->IsRunning(Item(L"keep alive").get()), S_OK);

  IUnknown* found = nullptr;
  ASSERT_EQ(rot_->GetObject(Item(L"keep alive").get(), &found), S_OK);
  IMarker* asMarker = nullptr;
  EXPECT_EQ(found->QueryInterface(IID_IMarker, reinterpret_cast<void**>(&asMarker)), S_OK);
  asMarker->Release();
  found->Release();

  IMarker* bound = nullptr;
  // Binding without a bind context or a left moniker still finds the object through the table.
  EXPECT_EQ(Item(L"keep alive")->BindToObject(nullptr, nullptr, IID_IMarker, reinterpret_cast<void**>(&bound)), S_OK);
  ASSERT_NE(bound, nullptr);
  bound->Release();

  // Monikers count as live objects too. Expecting before + 1 after this reset means that the
  // marker alone remains and the table holds on to no moniker.
  name.reset();
  EXPECT_EQ(com::LiveObjectCount(), before + 1) << "the table holds the marker";
  EXPECT_EQ(rot_->Revoke(cookie), S_OK);
  EXPECT_EQ(com::LiveObjectCount(), before) << "revoking let go of it";
  // S_FALSE is a success code, so a caller must compare with S_OK and not use SUCCEEDED.
  EXPECT_EQ(rot_->IsRunning(Item(L"keep alive").get()), S_FALSE);
  EXPECT_EQ(rot_->Revoke(cookie), E_INVALIDARG) << "a second revoke finds nothing";
}

TEST_F(RotTest, UnknownNamesAndCookiesAreErrors) {
  EXPECT_EQ(rot_->Revoke(0), E_INVALIDARG);
  EXPECT_EQ(rot_->Revoke(0xFFFFFFF0u), E_INVALIDARG);
  IUnknown* found = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(rot_->GetObject(Item(L"nobody").get(), &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(found, nullptr);
  void* bound = nullptr;
  EXPECT_EQ(Item(L"nobody")->BindToObject(nullptr, nullptr, IID_IUnknown, &bound), MK_E_UNAVAILABLE);

  com::Ref<Marker> marker(com::MakeObject<Marker>());
  // Starts nonzero to show that a refused registration resets the cookie to 0, a value that Revoke
  // refuses.
  DWORD cookie = 7;
  EXPECT_EQ(rot_->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, marker.get(), nullptr, &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(rot_->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, nullptr, Item(L"x").get(), &cookie), E_INVALIDARG);
}

TEST_F(RotTest, TheSameNameTwiceGetsTwoCookiesThatRevokeSeparately) {
  com::Ref<Marker> first(com::MakeObject<Marker>());
  com::Ref<Marker> second(com::MakeObject<Marker>());
  DWORD one = 0, two = 0;
  ASSERT_EQ(rot_->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, first.get(), Item(L"twice").get(), &one), S_OK);
  // Succeeds with a code other than S_OK, so the caller still owns a cookie that it must revoke.
  const HRESULT again = rot_->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, second.get(), Item(L"twice").get(), &two);
  EXPECT_TRUE(SUCCEEDED(again));
  EXPECT_NE(again, S_OK) << "the second registration is told the name was taken";
  EXPECT_NE(one, two);
  EXPECT_EQ(rot_->Revoke(one), S_OK);
  EXPECT_EQ(rot_->IsRunning(Item(L"twice").get()), S_OK) << "the second entry remains";
  EXPECT_EQ(rot_->Revoke(two), S_OK);
  EXPECT_EQ(rot_->IsRunning(Item(L"twice").get()), S_FALSE);
}

TEST(AutomationTest, BstrKeepsItsLengthAndVariantClearFreesIt) {
  BSTR name = SysAllocString(L"Test Camera");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(SysStringLen(name), 11u);
  EXPECT_STREQ(name, L"Test Camera");
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  BSTR empty = SysAllocString(L"");
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], L'\0');
  SysFreeString(empty);
  SysFreeString(nullptr);

  VARIANT var;
  // Any leftover type will do: VariantInit must overwrite it without trying to free a value.
  var.vt = 0x55;
  VariantInit(&var);
  EXPECT_EQ(var.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&var), S_OK);
  var.vt = VT_BSTR;
  var.bstrVal = name;  // the variant now owns it (a double free shows in a sanitizer run)
  // Frees the string and resets the type to VT_EMPTY, which is why the second clear has nothing to
  // free. The test must not free name itself.
  EXPECT_EQ(VariantClear(&var), S_OK);
  EXPECT_EQ(var.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&var), S_OK) << "clearing twice is harmless";
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
