// A client of the service for the crash tests: it runs one stream of requests on the real command
// pipe of the root named by VELMORA_ROOT and writes every answer the service gave into ACKS, a
// line each, at once, so that whatever the service acknowledged before it died is on record.
//
//   service_crash_client library ACKS REQUEST   sends LIBM "ADD " with the bytes of the file
//                                              REQUEST; "L" once the service answered with its list
//   service_crash_client writes ACKS COUNT FONT...  COUNT writes in turn over the fonts: a rating,
//                                              a note, a new tag and a new group, each sent once the
//                                              one before was acknowledged: "R font value",
//                                              "N font value", "T font tag-id", "G name"
//
// The first line is "ready" (the handshake is done), the last "# done" when every request was
// answered. The program ends with 3 when an answer does not come (the service died).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/tallowmere/changenotifier.h"
#include "common/tallowmere/groupmanager.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/userdata.h"
#include "common/vmkdsapi/status.h"
#include "service/tests/e2etesting.h"

namespace {

using vm::pipetest::TCollectorNode;

class TCrashClient : public vm::e2etest::TE2EClient {
 public:
  TCrashClient() { Connect(); }
  std::unique_ptr<TCollectorNode> Notifier = AddNode("CNOT");
  std::unique_ptr<TCollectorNode> Userdata = AddNode("UDMG");
  std::unique_ptr<TCollectorNode> Groups = AddNode("GMGR");
  std::unique_ptr<TCollectorNode> Libraries = AddNode("LIBM");
};

constexpr int kAnswerMs = 20000;

FILE* gAcks = nullptr;

void Ack(const std::string& aLine) {
  std::fprintf(gAcks, "%s\n", aLine.c_str());
  std::fflush(gAcks);
}

[[noreturn]] void NoAnswer(const char* aWhat) {
  Ack(std::string("# no answer to ") + aWhat);
  std::_Exit(3);
}

// Waits for the change notice of aField for aFont and records it.
void AwaitChange(TCollectorNode& aNotifier, int32_t aFont, vm::TChangeNotificationField aField, char aKind) {
  for (;;) {
    vm::TVMKDSCommandRef push = aNotifier.Next(kAnswerMs);
    if (!push) NoAnswer("a user-data write");
    if (push->CommandSig() != vm::MakeSignature("UCHG")) continue;
    vm::TChangeNotificationList changes;
    changes.DeSerialize(push->Data(), push->DataSize());
    for (size_t i = 0; i < changes.Count(); ++i) {
      const vm::TChangeNotification& c = changes[i];
      if (c.FontId() != aFont || c.Field() != aField) continue;
      const std::string font = std::to_string(aFont);
      if (aKind == 'R') Ack("R " + font + " " + std::to_string(c.Rating()));
      if (aKind == 'N') Ack("N " + font + " " + c.Comment().substr(1));
      if (aKind == 'T') {
        vm::TCardinalList ids;
        ids.FromCommaSeparated(c.Tags());
        for (uint32_t id : ids) Ack("T " + font + " " + std::to_string(id));
      }
      return;
    }
  }
}

int Library(TCrashClient& aClient, const std::string& aRequestFile) {
  std::ifstream in(aRequestFile, std::ios::binary);
  const std::string request((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  aClient.Libraries->Request("ADD ", request);
  vm::TVMKDSCommandRef answer = aClient.Libraries->Next(kAnswerMs);
  if (!answer) NoAnswer("LIBM ADD");
  if (answer->CommandSig() != vm::MakeSignature("LIST")) {
    Ack("# ADD answered " + answer->CommandTagAsString());
    return 1;
  }
  Ack("L");
  return 0;
}

int Writes(TCrashClient& aClient, int aCount, const std::vector<int32_t>& aFonts) {
  aClient.Notifier->Request("REGN");
  // A tag list asked for and answered: the registration has been taken before the writes.
  aClient.Userdata->Request("TAGL", vm::WritePayload(vm::TUserdataListRequestPayload{1}));
  if (!aClient.Userdata->Next(kAnswerMs)) NoAnswer("TAGL");
  for (int w = 1; w <= aCount; ++w) {
    const int32_t font = aFonts[static_cast<size_t>(w) % aFonts.size()];
    const std::string number = std::to_string(w);
    switch (w % 4) {
      case 0: {
        aClient.Userdata->Request("RFNT", vm::WritePayload(vm::TRateFontPayload{font, w}));
        AwaitChange(*aClient.Notifier, font, vm::TChangeNotificationField::nfRating, 'R');
        break;
      }
      case 1: {
        vm::TFontNoteData note;
        note.fFontIds = {static_cast<uint32_t>(font)};
        note.fNote = "n" + number;
        aClient.Userdata->Request("NOTE", note.Serialize());
        AwaitChange(*aClient.Notifier, font, vm::TChangeNotificationField::nfComment, 'N');
        break;
      }
      case 2: {
        vm::TFontTagData tag;
        tag.fFontIds = {static_cast<uint32_t>(font)};
        tag.fTags = "t" + number;
        aClient.Userdata->Request("TFAD", tag.Serialize());
        AwaitChange(*aClient.Notifier, font, vm::TChangeNotificationField::nfTags, 'T');
        break;
      }
      default: {
        vm::TGroupItem group;
        group.GroupID = 0;  // the parent
        group.Name = "g" + number;
        aClient.Groups->Request("GADD", vm::WriteEnvelope(w, group.Serialize(), false));
        vm::TVMKDSCommandRef answer = aClient.Groups->Next(kAnswerMs);
        if (!answer) NoAnswer("GADD");
        if (answer->CommandSig() != vm::MakeSignature("LRDY")) {
          Ack("# GADD answered " + answer->CommandTagAsString());
          return 1;
        }
        Ack("G " + group.Name);
        break;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: service_crash_client library ACKS REQUEST | writes ACKS COUNT FONT...\n");
    return 2;
  }
  const std::string mode = argv[1];
  gAcks = std::fopen(argv[2], "a");
  if (!gAcks) return 2;
  int result = 2;
  {
    TCrashClient client;
    if (client.WaitStatus() != static_cast<uint32_t>(vm::scReady)) NoAnswer("the handshake");
    Ack("ready");
    if (mode == "library") {
      result = Library(client, argv[3]);
    } else if (mode == "writes") {
      std::vector<int32_t> fonts;
      for (int i = 4; i < argc; ++i) fonts.push_back(std::atoi(argv[i]));
      result = fonts.empty() ? 2 : Writes(client, std::atoi(argv[3]), fonts);
    }
    if (result == 0) Ack("# done");
  }
  std::fclose(gAcks);
  // The client's threads may still hold the closed connection: end without waiting for them.
  std::_Exit(result);
}
