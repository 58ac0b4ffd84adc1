// Reference counting, the class registry and apartments.
#include <com_object.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Tests the counting, interface lookup and creation that com::Object and the class registry give
// to small classes defined here, and the per-thread nesting of CoInitialize. Counter offers two
// interfaces and OtherCounter one, with different values, so a test can tell which class was
// created. The registry tests put a creation function under CLSID_Counter, call CoCreateInstance
// and compare the live-object count before and after to catch leaked objects.
DEFINE_GUID(IID_ICounter, 0x1d5e2c11, 0x0c1f, 0x4a8e, 0x9b, 0x3a, 0x51, 0x7e, 0x02, 0x33, 0x41, 0x01);
DEFINE_GUID(IID_INamed, 0x1d5e2c11, 0x0c1f, 0x4a8e, 0x9b, 0x3a, 0x51, 0x7e, 0x02, 0x33, 0x41, 0x02);
DEFINE_GUID(CLSID_Counter, 0x1d5e2c11, 0x0c1f, 0x4a8e, 0x9b, 0x3a, 0x51, 0x7e, 0x02, 0x33, 0x41, 0x03);
DEFINE_GUID(CLSID_Nobody, 0x1d5e2c11, 0x0c1f, 0x4a8e, 0x9b, 0x3a, 0x51, 0x7e, 0x02, 0x33, 0x41, 0x04);

struct ICounter : IUnknown {
  virtual int Value() = 0;
};
struct INamed : IUnknown {
  virtual const wchar_t* Name() = 0;
};

}  // namespace

// Both lines stand outside the unnamed namespace, which is closed above them and opened again
// below.
LENTORA_INTERFACE(ICounter, IUnknown, IID_ICounter);
LENTORA_INTERFACE(INamed, IUnknown, IID_INamed);

namespace {

class Counter : public com::Object<ICounter, INamed> {
 public:
  int Value() override { return 7; }
  const wchar_t* Name() override { return L"counter"; }
};

// Lacks INamed and answers 8 instead of 7, which serves both the replacement test and the
// E_NOINTERFACE case.
class OtherCounter : public com::Object<ICounter> {
 public:
  int Value() override { return 8; }
};

// Stands in for a class whose creation fails, to show that its error reaches the caller of
// CoCreateInstance. It writes through ppv unchecked, so a null pointer has to be refused before it
// is called.
HRESULT FailingCreate(REFIID, void** ppv) {
  *ppv = nullptr;
  return E_OUTOFMEMORY;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Registering null removes the entry. Registrations outlast a single test, so without this one
  // test's class would still be there for the next.
  void TearDown() override { com::RegisterClassObject(CLSID_Counter, nullptr); }
};

TEST(ObjectTest, LastReleaseDeletesAndTheLiveCountFollows) {
  const long before = com::LiveObjectCount();
  Counter* counter = com::MakeObject<Counter>();
  EXPECT_EQ(com::LiveObjectCount(), before + 1);
  // A new object starts with one reference for its maker, so the first AddRef answers 2.
  EXPECT_EQ(counter->AddRef(), 2u);
  EXPECT_EQ(counter->Release(), 1u);
  EXPECT_EQ(com::LiveObjectCount(), before + 1);
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(com::LiveObjectCount(), before);
}

TEST(ObjectTest, QueryInterfaceAnswersEachListedInterfaceAndCountsTheReference) {
  com::Ref<Counter> counter(com::MakeObject<Counter>());
  ICounter* asCounter = nullptr;
  INamed* asNamed = nullptr;
  IUnknown* asUnknown = nullptr;
  ASSERT_EQ(counter->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&asCounter)), S_OK);
  ASSERT_EQ(counter->QueryInterface(IID_INamed, reinterpret_cast<void**>(&asNamed)), S_OK);
  ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&asUnknown)), S_OK);
  EXPECT_EQ(asCounter->Value(), 7);
  EXPECT_STREQ(asNamed->Name(), L"counter");
  // One reference from MakeObject and three from the queries make 4. They share one count
  // whichever interface they are released through, so this leaves 3.
  EXPECT_EQ(asNamed->Release(), 3u);  // the Ref, asCounter and asUnknown still hold theirs
  asCounter->Release();
  asUnknown->Release();

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(counter->QueryInterface(IID_IMalloc, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(counter->QueryInterface(IID_ICounter, nullptr), E_POINTER);
}

TEST_F(RegistryTest, CoCreateInstanceMakesARegisteredClassAndHandsOutTheInterface) {
  com::RegisterClassObject(CLSID_Counter, com::CreateAndQuery<Counter>);
  const long before = com::LiveObjectCount();
  INamed* named = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_INamed, reinterpret_cast<void**>(&named)),
      S_OK);
  EXPECT_STREQ(named->Name(), L"counter");
  EXPECT_EQ(com::LiveObjectCount(), before + 1);
  // The creation function keeps no reference of its own, so the caller's release is the last.
  EXPECT_EQ(named->Release(), 0u);
  EXPECT_EQ(com::LiveObjectCount(), before);
}

TEST_F(RegistryTest, ALaterRegistrationReplacesTheEarlierOne) {
  com::RegisterClassObject(CLSID_Counter, com::CreateAndQuery<Counter>);
  com::RegisterClassObject(CLSID_Counter, com::CreateAndQuery<OtherCounter>);
  ICounter* counter = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, reinterpret_cast<void**>(&counter)),
      S_OK);
  EXPECT_EQ(counter->Value(), 8);
  counter->Release();
}

TEST_F(RegistryTest, CreationFailuresComeBackWithANullPointer) {
  com::RegisterClassObject(CLSID_Counter, com::CreateAndQuery<OtherCounter>);
  const long before = com::LiveObjectCount();
  struct Case {
    const char* what;
    REFCLSID clsid;
    bool outer;
    REFIID iid;
    HRESULT expected;
  };
  // Made after the count was taken, which is why the check after the loop expects before + 1. The
  // E_NOINTERFACE case may have to create an object before it can fail, and that object must be
  // gone too.
  com::Ref<Counter> outer(com::MakeObject<Counter>());
  const Case cases[] = {
      {"unknown class", CLSID_Nobody, false, IID_ICounter, REGDB_E_CLASSNOTREG},
      {"outer object", CLSID_Counter, true, IID_ICounter, CLASS_E_NOAGGREGATION},
      {"interface the class lacks", CLSID_Counter, false, IID_INamed, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* out = reinterpret_cast<void*>(1);
    // Counter reaches IUnknown through both of its interfaces, so the cast has to pick one path.
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer ? static_cast<ICounter*>(outer.get()) : nullptr, CLSCTX_INPROC_SERVER,
                               c.iid, &out),
              c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(com::LiveObjectCount(), before + 1) << "only the outer object is alive";

  com::RegisterClassObject(CLSID_Counter, FailingCreate);
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &out), E_OUTOFMEMORY);
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, nullptr), E_POINTER);

  com::RegisterClassObject(CLSID_Counter, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &out), REGDB_E_CLASSNOTREG);
}

TEST(ApartmentTest, NestedInitialisationAnswersSFalseAndEachThreadCountsItsOwn) {
  // S_FALSE is a success that also opens a level and needs its own CoUninitialize. This thread
  // goes 1, 2, then 1 after one close, 2 again, and 0 after two more, so the next call answers
  // S_OK.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  HRESULT otherThread = E_FAIL;
  // Joined at once, so otherThread is written before it is read.
  std::thread([&] {
    otherThread = CoInitialize(nullptr);
    CoUninitialize();
  }).join();
  EXPECT_EQ(otherThread, S_OK);
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "one level is still open";
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK) << "every level was closed";
  CoUninitialize();
}

}  // namespace
