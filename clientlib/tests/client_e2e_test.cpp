// The library against the real service program on the test's root: installed, started and stopped
// through the service manager, reached over the real command pipe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "clientlib/glintapi/changenotifier.h"
#include "clientlib/glintapi/cyclemanager.h"
#include "clientlib/glintapi/groupmanager.h"
#include "clientlib/glintapi/ignoredfonts.h"
#include "clientlib/glintapi/librarymanager.h"
#include "clientlib/glintapi/pluginmanager.h"
#include "clientlib/glintapi/previewgenerator.h"
#include "clientlib/glintapi/registryfixer.h"
#include "clientlib/glintapi/settings.h"
#include "clientlib/glintapi/summarygenerator.h"
#include "clientlib/glintapi/userdatamanager.h"
#include "clientlib/glintapi/viewgenerator.h"
#include "clientlib/tests/glinthost.h"
#include "platform/testsupport/files.h"
#include "common/lists/cardinallist.h"
#include "common/vmkdsapi/payloads/userdata.h"
#include "common/tallowmere/groupmanager.h"
#include "common/utils/readerwriter.h"
#include "common/utils/serialization.h"

namespace vm {
namespace {

using glinttest::ServiceLog;
using glinttest::HostRecord;
using glinttest::Kerndale;
using glinttest::TGlintLibrary;
using glinttest::TRecordingHost;
using vm::testing::WaitUntil;
using vm::testing::Watched;

// Gives each test an installed, running service and the shared client library. A failed ASSERT in
// SetUp keeps the test body from running, but TearDown still runs, so the service is stopped in
// either case.
class GlintServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_EQ(Kerndale("/install /silent", &out), 0) << out;
    ASSERT_TRUE(StartService());
    fLib = &TGlintLibrary::Shared();
    fLib->IsServiceInstalled();  // the library looks the service up again
    ASSERT_TRUE(fLib->GetClientInterface);
  }
  void TearDown() override { glinttest::StopKerndale(); }

  // Counts occurrences by moving one character past the start of the last match, so overlapping
  // matches count too: "aa" is found twice in "aaa".
  static size_t Count(const std::string& aText, const std::string& aWhat) {
    size_t n = 0;
    for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++n;
    return n;
  }
  // Starts the service through the service manager and waits until it reports itself running.
  static bool StartService() {
    // The log may already hold this line from an earlier start, so finding it proves nothing by
    // itself. The count is taken before the start command; taken afterwards it could include the
    // new line, and the wait would then never see it rise.
    const size_t before = Count(ServiceLog(), "----- RUNNING -----");
    std::string out;
    // ASSERT macros need a void function, so the failure is recorded here with the command's
    // output and the false result lets the caller stop.
    if (Kerndale("/start", &out) != 0) {
      ADD_FAILURE() << out;
      return false;
    }
    return WaitUntil([&] { return Count(ServiceLog(), "----- RUNNING -----") > before; });
  }

  // A connected client.
  IVMKDSClient* ConnectedClient(TRecordingHost& aHost) {
    const TGlintClientIdentRecord record = HostRecord();
    IVMKDSClient* client = nullptr;
    EXPECT_EQ(fLib->GetClientInterface(&record, &aHost, &client), kGlintClientCreated);
    // Null is returned only when no client was created, and that is what the callers' ASSERT_TRUE
    // catches. A failed Connect or a missing "ready" is recorded as a failure, yet the client is
    // still returned so that the test can disconnect it.
    if (!client) return nullptr;
    int32_t result = -1;
    result = client->Connect();
    EXPECT_EQ(result, kGlintConnectOk);
    // Connect returning ok is not the end of the handshake: the host hears "connected" and then
    // "ready", and the tests ask for features after the second.
    EXPECT_TRUE(aHost.WaitFor("ready"));
    return client;
  }
  // Ends a client in two steps: Disconnect reports its completion through a callback, and the
  // reference is released after that. The library refuses a second client while one exists, so a
  // test has to come through here before it calls ConnectedClient again.
  static void Disconnect(IVMKDSClient* aClient) {
    vm::testing::Gate stopped;
    // The lambda captures nothing, because the library takes a plain function pointer; the gate
    // travels as the user data. It lives on this stack frame, which is why the function waits for
    // it before returning.
    aClient->Disconnect([](void* aGate) { static_cast<vm::testing::Gate*>(aGate)->Open(); }, &stopped);
    EXPECT_TRUE(stopped.Wait());
    aClient->Release();
  }

  // Set in SetUp to the shared instance; the fixture does not own it.
  TGlintLibrary* fLib = nullptr;
};

// Fetches a feature of the client as a typed pointer. GetInterface fills an untyped slot, so the
// compiler cannot check that T belongs to aIID; the caller has to pair them correctly. A refusal
// is recorded as a failure without ending the test, so callers that need the feature assert on the
// result. The tests keep these pointers in an inner block that closes before Disconnect.
template <class T>
TGlintPtr<T> Feature(IVMKDSClient* aClient, const TGlintGuid& aIID) {
  TGlintPtr<T> p;
  EXPECT_TRUE(aClient->GetInterface(aIID, p.put_void()));
  return p;
}

TEST_F(GlintServiceTest, ConnectReportsConnectedThenReadyAndAStopReachesTheHost) {
  EXPECT_TRUE(fLib->IsServiceInstalled());
  EXPECT_TRUE(fLib->IsServiceRunning());
  TRecordingHost host;
  IVMKDSClient* client = ConnectedClient(host);
  ASSERT_TRUE(client);
  // The whole list is compared, so a swapped order, a repeated event or an extra one fails as
  // well.
  EXPECT_EQ(host.Events(), (std::vector<std::string>{"connected", "ready"}));

  // The service stops: the host hears it stopping and the connection end.
  ASSERT_EQ(Kerndale("/stop"), 0);
  EXPECT_TRUE(host.WaitFor("stopping"));
  EXPECT_TRUE(host.WaitFor("disconnected"));
  EXPECT_FALSE(fLib->IsServiceRunning());
  // The service is stopped but still installed, so the same client gets "not running" here, where
  // a machine without the service would give "not installed".
  EXPECT_EQ(client->Connect(), kGlintConnectNotRunning);
  // The stop callback has to arrive even though the connection has already ended, and the client
  // must be gone before a second one can be created.
  Disconnect(client);

  // Started again, a new client connects.
  ASSERT_TRUE(StartService());
  // A new host starts with an empty event list; the first one still holds the events of the
  // stopped connection.
  TRecordingHost again;
  IVMKDSClient* second = ConnectedClient(again);
  ASSERT_TRUE(second);
  EXPECT_EQ(again.Events(), (std::vector<std::string>{"connected", "ready"}));
  Disconnect(second);
}

// Counts how often the save callback is raised.
struct TSettingsSaves {
  Watched<int> count{0};
};

TEST_F(GlintServiceTest, SettingsChangedInOneUpdateTravelAsOneSaveAndReadBackInASecondClient) {
  TRecordingHost host;
  IVMKDSClient* client = ConnectedClient(host);
  ASSERT_TRUE(client);
  {
    auto settings = Feature<IGlintSettings>(client, IID_IGlintSettings);
    ASSERT_TRUE(settings);
    // LoadSettings only starts the load; GetLoaded turns true once the service's answer is in.
    settings->LoadSettings();
    ASSERT_TRUE(WaitUntil([&] { return settings->GetLoaded(); }));
    EXPECT_TRUE(settings->SectionExists(u"system"));

    TSettingsSaves saves;
    // Kept in a variable so that registering and unregistering name the same pair of callback and
    // data. The pair is what identifies the registration: once removed, a second attempt with it
    // is refused.
    auto onSave = [](void* aData) { static_cast<TSettingsSaves*>(aData)->count.Update([](int& n) { ++n; }); };
    settings->SetNotificationsEnabled(true);
    ASSERT_TRUE(settings->RegisterCallback(onSave, &saves));
    // The three writes up to EndUpdate are held back and leave together, so the counter goes from
    // 0 to 1 and not to 3.
    settings->BeginUpdate();
    settings->WriteInteger(u"glinttest", u"count", 42);
    // The value does not fit in 32 bits: cut to its low half it would read back as 5000000000 -
    // 4294967296 = 705032704.
    settings->WriteInt64(u"glinttest", u"big", 5000000000LL);
    const std::u16string name = u"Zoë's fonts";
    // The length is given in UTF-16 units. This name has 11 of them, but 12 bytes as UTF-8, so a
    // mix-up of the two would show when it is read back.
    settings->WriteString(u"glinttest", u"name", name.data(), static_cast<int32_t>(name.size()));
    EXPECT_EQ(saves.count.Get(), 0);  // nothing leaves before the update ends
    ASSERT_TRUE(settings->EndUpdate());
    // Read without waiting: the callback has been raised by the time EndUpdate returns.
    EXPECT_EQ(saves.count.Get(), 1);
    EXPECT_FALSE(settings->EndUpdate());  // unbalanced: refused, nothing raised
    settings->WriteInteger(u"glinttest", u"count", 42);  // unchanged: nothing to send
    settings->SaveChanges();
    EXPECT_EQ(saves.count.Get(), 1);
    EXPECT_TRUE(settings->UnregisterCallback(onSave, &saves));
    EXPECT_FALSE(settings->UnregisterCallback(onSave, &saves));
    EXPECT_EQ(settings->ReadInt64(u"glinttest", u"big", 0), 5000000000LL);  // all 64 bits
  }
  Disconnect(client);

  TRecordingHost other;
  IVMKDSClient* second = ConnectedClient(other);
  ASSERT_TRUE(second);
  {
    auto settings = Feature<IGlintSettings>(second, IID_IGlintSettings);
    // The service stores the save on its own time: load again until it shows.
    ASSERT_TRUE(WaitUntil([&] {
      // A load that overtakes the save brings the old settings, and then the count reads as the
      // default 0. Waiting longer on that load would not help, so the load itself is repeated.
      settings->LoadSettings();
      return WaitUntil([&] { return settings->GetLoaded(); }) &&
             settings->ReadInteger(u"glinttest", u"count", 0) == 42;
    }));
    EXPECT_EQ(settings->ReadInt64(u"glinttest", u"big", 0), 5000000000LL);
    int64_t big = 0;
    EXPECT_TRUE(settings->ReadInt64Ex(u"glinttest", u"big", big));
    EXPECT_EQ(big, 5000000000LL);
    char16_t buffer[64] = {};
    // The result is the number of units copied, here 11 of the 64 available.
    EXPECT_EQ(settings->ReadString(u"glinttest", u"name", u"none", buffer, 64), 11);
    EXPECT_EQ(std::u16string(buffer, 11), u"Zoë's fonts");
    // Too small a buffer: the default instead; ReadStringEx refuses and leaves the length.
    EXPECT_EQ(settings->ReadString(u"glinttest", u"name", u"none", buffer, 5), 4);
    EXPECT_EQ(std::u16string(buffer, 4), u"none");
    // The length goes in as the buffer's capacity, 5 units, which the 11 units of the name exceed.
    int32_t length = 5;
    EXPECT_FALSE(settings->ReadStringEx(u"glinttest", u"name", buffer, length));
    EXPECT_EQ(length, 5);
    // A missing key gives back the caller's default, sign included.
    EXPECT_EQ(settings->ReadInteger(u"glinttest", u"missing", -7), -7);
  }
  Disconnect(second);
}

// Collects the answers as pairs of request id and text. A list is used so that a repeated id would
// show as a further entry and not replace the first.
struct TCycleAnswers {
  Watched<std::vector<std::pair<int32_t, std::string>>> answers;
};

TEST_F(GlintServiceTest, CycleReportsAnswerEachRequestAndTheNotifierRegisters) {
  TRecordingHost host;
  IVMKDSClient* client = ConnectedClient(host);
  ASSERT_TRUE(client);
  {
    auto cycle = Feature<IGlintCycleManager>(client, IID_IGlintCycleManager);
    TCycleAnswers got;
    auto onInfo = [](void* aData, int32_t aId, const void* aText, int32_t aSize) {
      // aSize counts bytes, two to a UTF-16 unit, so 10 bytes make 5 units. The text is copied
      // inside the callback, so nothing here relies on the library's buffer afterwards.
      std::u16string text(static_cast<const char16_t*>(aText), static_cast<size_t>(aSize) / 2);
      static_cast<TCycleAnswers*>(aData)->answers.Update([&](auto& v) { v.emplace_back(aId, Utf16ToUtf8(text)); });
    };
    // Ids start at 1 on a new node and rise by one with each request.
    EXPECT_EQ(cycle->IRequestCycleInfo(onInfo, &got), 1);
    EXPECT_EQ(cycle->IRequestCycleInfo(onInfo, &got), 2);
    ASSERT_TRUE(got.answers.WaitFor([](const auto& v) { return v.size() == 2; }));
    // The two answers may arrive in either order, so the loop accepts both ids at both places.
    for (const auto& [id, text] : got.answers.Get()) {
      EXPECT_TRUE(id == 1 || id == 2);
      EXPECT_NE(text.find('='), std::string::npos) << text;
    }

    // The change notifier registers when it is made; the service keeps the registration.
    auto notifier = Feature<IGlintChangeNotifier>(client, IID_IGlintChangeNotifier);
    ASSERT_TRUE(notifier);
    EXPECT_TRUE(WaitUntil([&] {
      return ServiceLog().find("Client is registering for change notifications!") != std::string::npos;
    }));
    notifier->SetGroupChanged(nullptr, nullptr);
  }
  Disconnect(client);
}


// ---------------------------------------------------------------------------------------------
// The feature nodes against the service: what each call sends (from the library's packet trace)
// and what comes back.

std::string Le32(uint32_t aValue) {
  // Writes the low byte first by shifting, whatever the byte order of the machine: 42 becomes 2A
  // 00 00 00.
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((aValue >> (8 * i)) & 0xFF);
  return b;
}
// Writes each UTF-16 unit low byte first, with no terminator: "g" becomes 67 00. A character
// outside the basic plane is two units and so takes four bytes.
std::string Utf16Bytes(const std::u16string& aText) {
  std::string b;
  for (char16_t c : aText) {
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
  }
  return b;
}
// Request id, byte count, the bytes, one zero byte.
std::string Envelope(int32_t aId, const std::string& aData) {
  // Four bytes of data make 4 + 4 + 4 + 1 = 13 bytes; a request without data is 9 bytes long,
  // because the zero length and the closing byte are still sent.
  return Le32(static_cast<uint32_t>(aId)) + Le32(static_cast<uint32_t>(aData.size())) + aData + std::string(1, '\0');
}
// The 295-byte view request record.
std::string ViewRecord(int32_t aId, const std::u16string& aName, const std::string& aParams = {}) {
  // The sizes add up as 4 for the id, 258 for the name, 1 zero byte and 32 for the parameters. The
  // name field holds 129 units: a longer name is cut there and a shorter one padded with zeros, so
  // a name of 200 units keeps its first 129.
  std::string name = Utf16Bytes(aName.substr(0, 129));
  name.resize(258, '\0');
  std::string params = aParams;
  // Unused parameter bytes are zero: group 5 with the recursive flag gives 05 00 00 00 01 and then
  // 27 zeros.
  params.resize(32, '\0');
  return Le32(static_cast<uint32_t>(aId)) + name + std::string(1, '\0') + params;
}
// Runs aWrite on a new serializer and returns what it wrote. The string is built from a range, so
// zero bytes inside the data are kept.
std::string Serialized(const std::function<void(TBinarySerializer&)>& aWrite) {
  TBinarySerializer w;
  aWrite(w);
  const std::vector<uint8_t> bytes = w.GetBytes();
  return std::string(bytes.begin(), bytes.end());
}

// Answers by request id, as the callbacks hand them over (a view's three sets back to back).
struct TAnswers {
  // A second answer under the same id replaces the first. Ids from different nodes can coincide,
  // so a user that mixes nodes has to clear the map between requests.
  Watched<std::map<int32_t, std::string>> got;
  static void OnList(void* aData, int32_t aId, const void* aBytes, int32_t aSize) {
    std::string bytes(static_cast<const char*>(aBytes), static_cast<size_t>(aSize));
    static_cast<TAnswers*>(aData)->got.Update([&](auto& m) { m[aId] = bytes; });
  }
  static void OnView(void* aData, int32_t aId, const void* a1, const void* a2, const void* a3, int32_t n1, int32_t n2,
                     int32_t n3) {
    std::string bytes;
    // An empty set is skipped, so its pointer is never read.
    if (n1) bytes.append(static_cast<const char*>(a1), static_cast<size_t>(n1));
    if (n2) bytes.append(static_cast<const char*>(a2), static_cast<size_t>(n2));
    if (n3) bytes.append(static_cast<const char*>(a3), static_cast<size_t>(n3));
    static_cast<TAnswers*>(aData)->got.Update([&](auto& m) { m[aId] = bytes; });
  }
};

// Looks for the text as raw UTF-16 bytes anywhere in the answer, so the check does not depend on
// the layout of the result set around it.
bool Contains(const std::string& aBytes, const std::u16string& aText) {
  return aBytes.find(Utf16Bytes(aText)) != std::string::npos;
}

// Adds the library's packet trace to the service fixture, so that a test can compare the bytes a
// call sends as well as the answer it gets.
class GlintNodesTest : public GlintServiceTest {
 protected:
  void SetUp() override {
    // VELMORA_ROOT has to be set in the environment, since a path cannot be built from a null
    // pointer.
    fTrace = std::filesystem::path(getenv("VELMORA_ROOT")) / "packets.trace";
    // Set ahead of the base SetUp, so the variable is in place before the service starts and
    // before a client connects.
    setenv("VELMORA_GLINT_PACKET_TRACE", fTrace.c_str(), 1);
    GlintServiceTest::SetUp();
  }
  void TearDown() override {
    GlintServiceTest::TearDown();
    // Removed once the service is stopped, so that later tests in this process do not inherit the
    // trace.
    unsetenv("VELMORA_GLINT_PACKET_TRACE");
  }
  // The trace's lines from byte aFrom on.
  std::vector<std::string> TraceLines(size_t aFrom) const {
    // Opened in binary mode so that positions in the text agree with the byte offsets from
    // TraceSize. A file that does not exist yet reads as empty.
    std::ifstream in(fTrace, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    // substr throws for a start beyond the end, so an offset past the trace gives no lines
    // instead.
    std::istringstream rest(all.size() > aFrom ? all.substr(aFrom) : std::string());
    for (std::string line; std::getline(rest, line);) lines.push_back(line);
    return lines;
  }
  size_t TraceSize() const {
    // With the error code, a trace that has not been written yet counts as 0 bytes and throws
    // nothing.
    std::error_code ec;
    const auto n = std::filesystem::file_size(fTrace, ec);
    return ec ? 0 : static_cast<size_t>(n);
  }
  std::filesystem::path fTrace;
};

// Drives the nodes from one table. Every row makes its call, finds the packet in the trace,
// compares the payload byte for byte and, where the row has a check, waits for the answer with the
// returned id.
TEST_F(GlintNodesTest, EveryFeatureNodeSendsItsCommandAndGetsItsAnswer) {
  TRecordingHost host;
  IVMKDSClient* client = ConnectedClient(host);
  ASSERT_TRUE(client);
  {
    auto udmg = Feature<IGlintUserDataManager>(client, IID_IGlintUserDataManager);
    auto gmgr = Feature<IGlintGroupManager>(client, IID_IGlintGroupManager);
    auto libm = Feature<IGlintLibraryManager>(client, IID_IGlintLibraryManager);
    auto vgen = Feature<IGlintViewGenerator>(client, IID_IGlintViewGenerator);
    auto pgen = Feature<IGlintPreviewGenerator>(client, IID_IGlintPreviewGenerator);
    auto sgen = Feature<IGlintSummaryGenerator>(client, IID_IGlintSummaryGenerator);
    auto pmgr = Feature<IGlintPluginManager>(client, IID_IGlintPluginManager);
    auto regf = Feature<IGlintRegistryFixer>(client, IID_IGlintRegistryFixer);
    auto ignf = Feature<IGlintIgnoredFonts>(client, IID_IGlintIgnoredFonts);
    // The table's lambdas use these pointers without a check of their own, so the test ends here
    // if one is missing.
    ASSERT_TRUE(udmg && gmgr && libm && vgen && pgen && sgen && pmgr && regf && ignf);

    TAnswers answers;
    void* a = &answers;
    const std::string tagName = Serialized([](TBinarySerializer& w) { w.WriteString("Glint tag"); });
    TGroupItem group;
    group.Name = "Glint group";
    const std::string groupItem = group.Serialize();
    const std::filesystem::path folder = std::filesystem::path(getenv("VELMORA_ROOT")) / "glint-fonts";
    std::filesystem::create_directories(folder);
    // A result set of 4 columns and 1 row: the two counts, the column names, then the values in
    // column order, with id 0, the folder, flags 0 and interval 60.
    const std::string libraryRow = Serialized([&](TBinarySerializer& w) {
      w.WriteInteger(4);
      w.WriteInteger(1);
      for (const char* c : {"id", "path", "flags", "interval"}) w.WriteString(c);
      w.WriteInteger(0);
      w.WriteString(folder.string());
      w.WriteInteger(0);
      w.WriteInteger(60);
    });
    // The answers hold the path as UTF-16, so the check needs it in that form.
    const std::u16string folder16 = Utf8ToUtf16(folder.string());
    const std::string oneFont = TCardinalList{1}.Serialize();
    const std::string twoFonts = TCardinalList{1, 2}.Serialize();
    const std::string noItems = TCardinalList{}.Serialize();
    // Longer than the 129 units of the name field, to exercise the cut.
    const std::u16string longName(200, u'a');
    const std::u16string source = u"installed = true";

    using TAnswerCheck = std::function<bool(const std::string&)>;
    // Accepts whatever arrives, but the row still fails if nothing does; a null check skips the
    // wait altogether.
    const TAnswerCheck anyAnswer = [](const std::string&) { return true; };
    // One call and what is expected of it. The payload is a function of the id because the id is
    // known only after the call has been made.
    struct TRow {
      const char* name;
      std::function<int32_t()> call;  // the request id; 0 for a one-way command
      const char* sent;               // node and command code
      std::function<std::string(int32_t)> data;
      TAnswerCheck answer;            // null: nothing to wait for
    };
    // The order matters, as later rows rely on what earlier ones left in the service: the added
    // tag is listed and then removed as unused, and the added group and library have to appear in
    // the lists that follow. In the rename row the joined names are 70 + 1 + 70 = 141 units, so
    // the field keeps the old name, the line feed and the first 58 units of the new name.
    const TRow rows[] = {
        {"RateFont(42,5)", [&] { udmg->RateFont(42, 5); return 0; }, "UDMG RFNT",
         [](int32_t) { return std::string("\x2a\0\0\0\x05\0\0\0", 8); }, nullptr},
        {"RandomRating", [&] { udmg->RandomRating(); return 0; }, "UDMG RRND", [](int32_t) { return std::string(); }, nullptr},
        {"AddTag", [&] { return udmg->AddTag(&TAnswers::OnList, a, tagName.data(), static_cast<int32_t>(tagName.size())); },
         "UDMG TAGN", [&](int32_t id) { return Envelope(id, tagName); },
         [](const std::string& b) { return Contains(b, u"Glint tag"); }},
        {"RequestFullTagList", [&] { return udmg->RequestFullTagList(&TAnswers::OnList, a); }, "UDMG FTGL",
         [](int32_t id) { return Envelope(id, ""); }, [](const std::string& b) { return Contains(b, u"Glint tag"); }},
        {"DeleteUnusedTags", [&] { return udmg->DeleteUnusedTags(&TAnswers::OnList, a); }, "UDMG CLUN",
         [](int32_t id) { return Envelope(id, ""); }, [](const std::string& b) { return !Contains(b, u"Glint tag"); }},
        {"IAddGroup", [&] { return gmgr->IAddGroup(&TAnswers::OnList, a, groupItem.data(), static_cast<int32_t>(groupItem.size())); },
         "GMGR GADD", [&](int32_t id) { return Envelope(id, groupItem); },
         [](const std::string& b) { return Contains(b, u"Glint group"); }},
        {"IRequestList (groups)", [&] { return gmgr->IRequestList(&TAnswers::OnList, a); }, "GMGR LIST",
         [](int32_t id) { return Envelope(id, ""); }, [](const std::string& b) { return Contains(b, u"Glint group"); }},
        {"IDelGroup(7)", [&] { return gmgr->IDelGroup(&TAnswers::OnList, a, 7); }, "GMGR GDEL",
         [](int32_t id) { return Envelope(id, Le32(7)); }, anyAnswer},
        {"IMoveGroup(3,9,1)", [&] { return gmgr->IMoveGroup(&TAnswers::OnList, a, 3, 9, 1); }, "GMGR GMOV",
         [](int32_t id) { return Envelope(id, Le32(3) + Le32(9) + std::string(1, '\1')); }, nullptr},
        {"IAddEntry", [&] { return libm->IAddEntry(&TAnswers::OnList, a, libraryRow.data(), static_cast<int32_t>(libraryRow.size())); },
         "LIBM ADD ", [&](int32_t id) { return Envelope(id, libraryRow); },
         [&](const std::string& b) { return Contains(b, folder16); }},
        {"IRequestList (libraries)", [&] { return libm->IRequestList(&TAnswers::OnList, a); }, "LIBM LIST",
         [](int32_t id) { return Envelope(id, ""); }, [&](const std::string& b) { return Contains(b, folder16); }},
        {"IRefreshAll", [&] { return libm->IRefreshAll(&TAnswers::OnList, a); }, "LIBM REFR",
         [](int32_t id) { return Envelope(id, Le32(0xFFFFFFFF)); }, [&](const std::string& b) { return Contains(b, folder16); }},
        {"IConvertToGroups(12)", [&] { libm->IConvertToGroups(12); return 0; }, "LIBM TOGR",
         [](int32_t) { return Le32(12); }, nullptr},
        {"RequestNamedView (200 units)", [&] { return vgen->RequestNamedView(&TAnswers::OnView, a, longName.c_str()); },
         "VGEN VNAM", [&](int32_t id) { return ViewRecord(id, longName); }, anyAnswer},
        {"RenameView (70 + 70 units)",
         [&] { return vgen->RenameView(&TAnswers::OnView, a, std::u16string(70, u'o').c_str(), std::u16string(70, u'n').c_str()); },
         "VGEN VREN", [&](int32_t id) { return ViewRecord(id, std::u16string(70, u'o') + u"\n" + std::u16string(70, u'n')); },
         anyAnswer},
        {"RequestGroupView(5, recursive)", [&] { return vgen->RequestGroupView(&TAnswers::OnView, a, 5, true); }, "VGEN VGRP",
         [](int32_t id) { return ViewRecord(id, u"%group%", Le32(5) + std::string(1, '\1')); }, anyAnswer},
        {"RequestViewList(2)", [&] { return vgen->RequestViewList(&TAnswers::OnView, a, 2); }, "VGEN VLST",
         [](int32_t id) { return ViewRecord(id, u"%viewlist%", std::string(1, '\2')); }, anyAnswer},
        {"RequestActiveView", [&] { return vgen->RequestActiveView(&TAnswers::OnView, a); }, "VGEN ACTI",
         [](int32_t id) { return ViewRecord(id, u"%active%"); }, anyAnswer},
        {"RequestResErrorView", [&] { return vgen->RequestResErrorView(&TAnswers::OnView, a); }, "VGEN VRER",
         [](int32_t id) { return ViewRecord(id, u"%reserror%"); }, anyAnswer},
        {"CompileView", [&] { return vgen->CompileView(&TAnswers::OnView, a, u"mine", source.c_str()); }, "VGEN VCMP",
         [&](int32_t id) {
           // Unlike the envelope, this length counts UTF-16 units: the source "installed = true"
           // is written as 16 followed by 32 bytes, then a two-byte zero. The view name "mine" is
           // not part of the payload.
           return Le32(static_cast<uint32_t>(id)) + Le32(static_cast<uint32_t>(source.size())) + Utf16Bytes(source) +
                  std::string(2, '\0');
         },
         anyAnswer},
        {"RequestPreviews", [&] { return pgen->RequestPreviews(&TAnswers::OnList, a, oneFont.data(), static_cast<int32_t>(oneFont.size())); },
         "PGEN PREQ", [&](int32_t id) { return Envelope(id, oneFont); }, anyAnswer},
        {"RequestSummaries(blocks 3)",
         [&] { return sgen->RequestSummaries(&TAnswers::OnList, 0x0003, a, twoFonts.data(), static_cast<int32_t>(twoFonts.size())); },
         "SGEN SREQ",
         [&](int32_t id) {
           // The block mask sits as two bytes between the id and the length, so the payload is 11
           // bytes longer than the list. The explicit 2 keeps the mask's zero byte, which would
           // otherwise end the string.
           return Le32(static_cast<uint32_t>(id)) + std::string("\x03\0", 2) + Le32(static_cast<uint32_t>(twoFonts.size())) +
                  twoFonts + std::string(1, '\0');
         },
         anyAnswer},
        {"IInstallPlugin(3)", [&] { return pmgr->IInstallPlugin(3, &TAnswers::OnList, a); }, "PMGR INST",
         [](int32_t id) { return Envelope(id, Le32(3)); }, nullptr},
        {"IRequestList (plug-ins)", [&] { return pmgr->IRequestList(&TAnswers::OnList, a); }, "PMGR LIST",
         [](int32_t id) { return Envelope(id, ""); }, anyAnswer},
        {"IReScanForIssues", [&] { return regf->IReScanForIssues(&TAnswers::OnList, a); }, "REGF SCAN",
         [](int32_t id) { return Envelope(id, ""); }, anyAnswer},
        {"IRequestList (registry issues)", [&] { return regf->IRequestList(&TAnswers::OnList, a); }, "REGF LIST",
         [](int32_t id) { return Envelope(id, ""); }, anyAnswer},
        {"IUnIgnoreItems (none)",
         [&] { return ignf->IUnIgnoreItems(&TAnswers::OnList, a, noItems.data(), static_cast<int32_t>(noItems.size())); },
         "IGNF UNIG", [&](int32_t id) { return Envelope(id, noItems); }, anyAnswer},
        {"IRequestList (ignored)", [&] { return ignf->IRequestList(&TAnswers::OnList, a); }, "IGNF LIST",
         [](int32_t id) { return Envelope(id, ""); }, anyAnswer},
    };
    for (const TRow& row : rows) {
      // Names the row in any failure message, since the checks below are shared by the whole
      // table.
      SCOPED_TRACE(row.name);
      answers.got.Set({});  // request ids count per node
      // Taken before the call, so that packets of earlier rows are not searched.
      const size_t from = TraceSize();
      const int32_t id = row.call();
      // A trace line is the node, the command and the payload in hex, parted by spaces. Codes are
      // four characters, so "ADD " keeps its own space and a second one follows; a command without
      // data leaves nothing after the prefix.
      const std::string prefix = std::string(row.sent) + " ";
      std::string sent;
      ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& line : TraceLines(from))
          if (line.rfind(prefix, 0) == 0) {
            sent = line.substr(prefix.size());
            return true;
          }
        return false;
      }));
      // Compared as hex, so a mismatch prints readably even where the payload holds zero bytes.
      EXPECT_EQ(sent, testing::HexCompact(row.data(id)));
      // One-way commands end here, and so do the requests whose answer the table does not wait
      // for.
      if (!row.answer) continue;
      EXPECT_GT(id, 0);
      // Waits for this id and not for just any entry, so a late answer to another request of the
      // same node is not mistaken for it.
      ASSERT_TRUE(answers.got.WaitFor([&](const auto& m) { return m.count(id) != 0; })) << "no answer";
      const std::string answer = answers.got.Get().at(id);
      // At most the first 400 bytes are printed, because an answer may be long.
      EXPECT_TRUE(row.answer(answer)) << testing::HexCompact(answer.substr(0, 400));
    }
  }
  Disconnect(client);
}

// Compile requests sent in a burst may overtake one another on the way, and the service skips a
// compile request once a newer one of the connection was accepted: every caller still hears back.
TEST_F(GlintServiceTest, EveryCompileRequestOfABurstIsAnswered) {
  TRecordingHost host;
  IVMKDSClient* client = ConnectedClient(host);
  ASSERT_TRUE(client);
  {
    auto vgen = Feature<IGlintViewGenerator>(client, IID_IGlintViewGenerator);
    TAnswers answers;
    std::vector<int32_t> ids;
    // The calls follow one another without waiting for answers, so that many requests are under
    // way at once.
    for (int i = 0; i < 40; ++i) ids.push_back(vgen->CompileView(&TAnswers::OnView, &answers, u"burst", u"installed = true"));
    // The map holds one entry per id, so reaching 40 takes 40 different ids; a request answered
    // twice cannot stand in for one that was not.
    EXPECT_TRUE(answers.got.WaitFor([&](const auto& m) { return m.size() == ids.size(); }))
        << answers.got.Get().size() << " of " << ids.size();
  }
  Disconnect(client);
}

// What the service reports it could not do reaches the host's failure callback: a request that
// has an answer (a group name beyond its limit, a library "add" without a row) is resolved by the
// report, so that its own callback never hears of it and nothing waits for it; a one-way note
// beyond its limit is reported as what it is.
struct TFailures {
  // One failure report, copied out of the callback's arguments. RequestId is 0 for a one-way
  // command, and WasPending tells whether a request was still waiting for its answer.
  struct TFailure {
    std::string Node, Command;
    int32_t RequestId = 0;
    bool WasPending = false;
    std::string Message;
  };
  Watched<std::vector<TFailure>> Seen;
  Watched<std::vector<int32_t>> Answered;  // request ids of answers that came
  static void Failed(void* aSelf, uint32_t aNode, uint32_t aCommand, int32_t aRequestId, bool aWasPending,
                     const char16_t* aText, int32_t aLength) {
    // Turns a code back into its four characters, the first of them in the lowest byte: 0x52474D47
    // gives "GMGR".
    const auto code = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The text is taken by its length in UTF-16 units, without relying on a terminating zero.
    TFailure f{code(aNode), code(aCommand), aRequestId, aWasPending,
               Utf16ToUtf8(std::u16string_view(aText, static_cast<size_t>(aLength)))};
    static_cast<TFailures*>(aSelf)->Seen.Update([&](std::vector<TFailure>& v) { v.push_back(f); });
  }
  // Records just the id: the test asks which requests were answered, not what the answers hold.
  static void List(void* aSelf, int32_t aRequestId, const void*, int32_t) {
    static_cast<TFailures*>(aSelf)->Answered.Update([&](std::vector<int32_t>& v) { v.push_back(aRequestId); });
  }
};

TEST_F(GlintServiceTest, AFailedRequestIsResolvedAndEveryFailureReachesTheHost) {
  TRecordingHost host;
  IVMKDSClient* client = ConnectedClient(host);
  ASSERT_TRUE(client);
  TFailures failures;
  // Registered before the first request goes out, so that no report can come too early to be seen.
  client->SetServiceFailureCallback(&TFailures::Failed, &failures);
  {
    auto gmgr = Feature<IGlintGroupManager>(client, IID_IGlintGroupManager);
    auto libm = Feature<IGlintLibraryManager>(client, IID_IGlintLibraryManager);
    auto udmg = Feature<IGlintUserDataManager>(client, IID_IGlintUserDataManager);
    ASSERT_TRUE(gmgr && libm && udmg);
    TGroupItem item;
    // One character more than the 255 the service accepts.
    item.Name = std::string(256, 'g');
    const std::string group = item.Serialize();
    const int32_t added = gmgr->IAddGroup(&TFailures::List, &failures, group.data(), static_cast<int32_t>(group.size()));
    // No row: the service has nothing to add.
    const std::string empty = Serialized([](TBinarySerializer& w) {
      // Four columns and no rows: a well-formed result set that names its columns but holds
      // nothing to add.
      w.WriteInteger(4);
      w.WriteInteger(0);
      for (const char* name : {"id", "path", "flags", "interval"}) w.WriteString(name);
    });
    const int32_t entry = libm->IAddEntry(&TFailures::List, &failures, empty.data(), static_cast<int32_t>(empty.size()));
    TFontNoteData note;
    note.fFontIds = {1};
    // 65537 bytes, one more than the limit of 65536. The font list is filled, so the note's length
    // is what the service objects to.
    note.fNote = std::string(64 * 1024 + 1, 'n');
    const std::string noteData = note.Serialize();
    udmg->NoteFonts(noteData.data(), static_cast<int32_t>(noteData.size()));
    // One report is expected from each of the three nodes. Having all of them first means the
    // group add has already been resolved when the list is requested.
    ASSERT_TRUE(failures.Seen.WaitFor([](const auto& v) { return v.size() == 3; })) << ServiceLog();
    // Answered in order on each node: a list asked for after the failed add comes, the add's never.
    const int32_t list = gmgr->IRequestList(&TFailures::List, &failures);
    ASSERT_TRUE(failures.Answered.WaitFor([&](const auto& v) { return !v.empty(); }));
    // An exact comparison: if the failed group add or library add had also reached its own
    // callback, its id would stand here beside the list's.
    EXPECT_EQ(failures.Answered.Get(), std::vector<int32_t>{list});
    std::map<std::string, TFailures::TFailure> byNode;
    // Sorted by node, since the reports of different nodes may arrive in any order.
    for (const auto& f : failures.Seen.Get()) byNode[f.Node] = f;
    const auto& g = byNode["GMGR"];
    EXPECT_EQ(g.Command, "GADD");
    // The report carries the id that IAddGroup returned, which lets a host link a failure to its
    // request.
    EXPECT_EQ(g.RequestId, added);
    EXPECT_TRUE(g.WasPending);
    EXPECT_NE(g.Message.find("at most 255 characters"), std::string::npos) << g.Message;
    const auto& l = byNode["LIBM"];
    EXPECT_EQ(l.Command, "ADD ");
    EXPECT_EQ(l.RequestId, entry);
    EXPECT_TRUE(l.WasPending);
    EXPECT_NE(l.Message.find("holds no library entry"), std::string::npos) << l.Message;
    const auto& n = byNode["UDMG"];
    EXPECT_EQ(n.Command, "NOTE");
    EXPECT_EQ(n.RequestId, 0);
    EXPECT_FALSE(n.WasPending);
    EXPECT_NE(n.Message.find("at most 65536 bytes"), std::string::npos) << n.Message;
  }
  // Withdraws the pointer to this test's local object before the client is disconnected.
  client->SetServiceFailureCallback(nullptr, nullptr);
  Disconnect(client);
}

}  // namespace
}  // namespace vm
