// Device enumeration: the cameras' names and the filter of the camera at a position.
#include "engine_fixture.h"

namespace {

using DevicesTest = EngineTest;

// Which camera a filter was bound from: the last BindToObject in the log.
std::string LastBound() {
  // The logged call carries the camera's index, as in Moniker.BindToObject(1). An empty string
  // means that no camera was bound since the log was last cleared.
  const auto binds = fake::TheWorld().CallsOf("Moniker.BindToObject");
  return binds.empty() ? "" : binds.back();
}

TEST_F(DevicesTest, AnEmptyCategoryAppendsNothingAndHasNoFilterToFind) {
  std::vector<std::wstring> names = {L"kept"};
  EXPECT_NO_THROW(GetDeviceNames(CLSID_VideoInputDeviceCategory, names));
  EXPECT_THAT(names, ElementsAre(L"kept"));

  // An empty category is reported as S_FALSE, a success code, yet the filter lookup throws it.
  // Callers cannot assume that m_hr in a DSException is a failure code.
  const DSException e = ThrownException([] { GetDeviceFilter(0, CLSID_VideoInputDeviceCategory); });
  EXPECT_EQ(e.m_hr, S_FALSE);
  EXPECT_EQ(e.m_text, L"Can't find webcamera");
  EXPECT_EQ(e.Message(), L"Can't find webcamera. Unknown Error: 0x 1.");
}

TEST_F(DevicesTest, ACategoryThatCannotBeEnumeratedIsSilentForNamesAndAnExceptionForFilters) {
  // A camera is present, so the empty list below comes from the failed enumeration and not from a
  // lack of devices.
  AddCamera();
  world().results["DevEnum.CreateClassEnumerator"] = E_OUTOFMEMORY;
  std::vector<std::wstring> names;
  EXPECT_NO_THROW(GetDeviceNames(CLSID_VideoInputDeviceCategory, names));
  EXPECT_THAT(names, IsEmpty());
  const DSException e = ThrownException([] { GetDeviceFilter(0, CLSID_VideoInputDeviceCategory); });
  EXPECT_EQ(e.m_hr, E_OUTOFMEMORY);
  EXPECT_EQ(e.m_text, L"Can't find webcamera");
}

TEST_F(DevicesTest, AnEnumeratorThatCannotBeCreatedThrowsTheBareCode) {
  AddCamera();
  world().results["Create(SystemDeviceEnum)"] = REGDB_E_CLASSNOTREG;
  std::vector<std::wstring> names;
  // ThrownCode catches only a bare HRESULT. The name listing is silent about a category it cannot
  // enumerate, but not about a missing device enumerator.
  EXPECT_EQ(ThrownCode([&] { GetDeviceNames(CLSID_VideoInputDeviceCategory, names); }), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(ThrownCode([] { GetDeviceFilter(0, CLSID_VideoInputDeviceCategory); }), REGDB_E_CLASSNOTREG);
}

TEST_F(DevicesTest, NamesAreAppendedInEnumerationOrderDuplicatesIncluded) {
  AddCamera(L"USB Camera");
  AddCamera(L"USB Camera");
  AddCamera(L"Test Camera");
  std::vector<std::wstring> names = {L"already there"};
  GetDeviceNames(CLSID_VideoInputDeviceCategory, names);
  EXPECT_THAT(names, ElementsAre(L"already there", L"USB Camera", L"USB Camera", L"Test Camera"));
  // One enumeration serves the whole list, with one name read per camera; equal names are not
  // merged, so an entry's place in the list still matches the camera's position.
  EXPECT_EQ(world().Count("DevEnum.CreateClassEnumerator(0)"), 1);
  EXPECT_EQ(world().Count("Bag.Read(FriendlyName)"), 3);

  std::vector<std::wstring> other;
  GetDeviceNames(CLSID_VideoRenderer, other);
  EXPECT_THAT(other, IsEmpty()) << "a category without devices";
}

TEST_F(DevicesTest, ADeviceWithoutReadableNameThrowsAndKeepsTheEarlierNames) {
  struct Case {
    const char* what;
    bool storageFails;
  };
  for (const Case& c : {Case{"properties cannot be opened", true}, Case{"no friendly name", false}}) {
    SCOPED_TRACE(c.what);
    world().cameras.clear();
    AddCamera(L"First");
    // The failure is set before the third camera is added, because push_back can invalidate such a
    // reference in a container like a vector.
    fake::Camera& broken = AddCamera(L"Second");
    (c.storageFails ? broken.storageResult : broken.nameResult) = E_ACCESSDENIED;
    AddCamera(L"Third");
    std::vector<std::wstring> names;
    EXPECT_EQ(ThrownCode([&] { GetDeviceNames(CLSID_VideoInputDeviceCategory, names); }), E_ACCESSDENIED);
    // The exception ends the listing at the second camera: the name already appended stays, and
    // the third is never reached.
    EXPECT_THAT(names, ElementsAre(L"First"));
    EXPECT_EQ(world().MonikersHeld(), 0) << "the failing device's moniker too";
  }
}

// With cameras present, a position that matches none gives a null filter, not the exception an
// empty category causes. Callers have to handle both.
TEST_F(DevicesTest, TheFilterAtAPositionIsThatCamerasOnesAndPastTheEndThereIsNone) {
  AddCamera(L"A");
  AddCamera(L"B");
  struct Case {
    int position;
    bool filter;
    const char* bound;
  };
  const Case cases[] = {
      {0, true, "Moniker.BindToObject(0)"},
      {1, true, "Moniker.BindToObject(1)"},
      {2, false, ""},  // unplugged since the list was filled
      {7, false, ""},
      {-1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    world().calls.clear();
    IBaseFilter* filter = GetDeviceFilter(c.position, CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(filter != nullptr, c.filter);
    // For a position without a camera the expected text is empty, so no other camera may be bound
    // in its place.
    EXPECT_EQ(LastBound(), c.bound);
    // The caller owns the returned filter and has to release it, or the fixture finds it alive at
    // the end.
    if (filter) filter->Release();
    EXPECT_EQ(world().MonikersHeld(), 0);
    EXPECT_THAT(world().misuse, IsEmpty()) << "a released moniker was used";
  }
}

TEST_F(DevicesTest, ACameraThatCannotBeBoundGivesNoFilterAndTheBuildCannotAddIt) {
  AddCamera().bindsAsFilter = false;
  EXPECT_EQ(GetDeviceFilter(0, CLSID_VideoInputDeviceCategory), nullptr);

  // The null filter is not noticed when it is looked up. It surfaces one step later, when adding
  // it to the graph answers E_POINTER.
  const DSException e = ThrownException([&] { Built(1); });
  EXPECT_EQ(e.m_text, L"Can't add the source filter");
  EXPECT_EQ(e.m_hr, E_POINTER);
}

TEST_F(DevicesTest, ACameraPastTheEndMakesTheBuildFailToAddTheSource) {
  AddCamera();
  // Built would select device 0, so the engine is configured by hand: with one camera at position
  // 0, device 1 is just past the end.
  WebCam& cam = Make();
  cam.m_nRendererMode = 1;
  cam.m_nVideoDevice = 1;
  const DSException e = ThrownException([&] { cam.BuildGraph(); });
  EXPECT_EQ(e.m_text, L"Can't add the source filter");
  EXPECT_EQ(cam.m_pSourceFilter, nullptr);
}

}  // namespace
