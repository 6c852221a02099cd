/*
 * Decodes tag, rating, note and exchange-file commands and passes them to the user data manager.
 * RecvCommand picks the branch by command code and reads the payload with small local helpers that
 * raise an error on malformed data. Commands that edit the tag list itself finish in SendList, so
 * the client gets the list as it stands after the change; tagging, rating and note commands send
 * no reply here. The record of connected users is needed only by the file exchange, which runs for
 * a particular user.
 */
#include "service/pipenodes/userdata.h"

#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/userdata.h"
#include "service/db.h"
#include "service/db/virtualset.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

namespace {
// The code for rating a single font is not among these; it comes from TRateFontPayload::kCommand.
constexpr uint32_t kXEAD = MakeSignature("XEAD");
constexpr uint32_t kMIAD = MakeSignature("MIAD");
constexpr uint32_t kFTGL = MakeSignature("FTGL");
constexpr uint32_t kTAGL = MakeSignature("TAGL");
constexpr uint32_t kNOTE = MakeSignature("NOTE");
constexpr uint32_t kRRND = MakeSignature("RRND");
constexpr uint32_t kRFTS = MakeSignature("RFTS");
constexpr uint32_t kTFAD = MakeSignature("TFAD");
constexpr uint32_t kTIAD = MakeSignature("TIAD");
constexpr uint32_t kTFRM = MakeSignature("TFRM");
constexpr uint32_t kTIRM = MakeSignature("TIRM");
constexpr uint32_t kTFST = MakeSignature("TFST");
constexpr uint32_t kTIST = MakeSignature("TIST");
constexpr uint32_t kTAGN = MakeSignature("TAGN");
constexpr uint32_t kTAGR = MakeSignature("TAGR");
constexpr uint32_t kTAGM = MakeSignature("TAGM");
constexpr uint32_t kTAGD = MakeSignature("TAGD");
constexpr uint32_t kCLUN = MakeSignature("CLUN");
}  // namespace

TVMKDSUserdataManagerNode::TVMKDSUserdataManagerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fUserdataManager(aService.GetModule<TUserdataManager>()) {}

TVMKDSUserdataManagerNode::~TVMKDSUserdataManagerNode() { UnRegister(); }

void TVMKDSUserdataManagerNode::SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  // Keeps the users of the connections up to date for the lookup in HandleFile.
  fPeers.SocketChanged(aSocket, aEventType);
}

// Answers with the tag list, full or plain as aFull says, under the client's own request id so
// that it can match the answer to its question.
void TVMKDSUserdataManagerNode::SendList(TVMKDSCommand& aCommand, int32_t aRequestId, bool aFull) {
  auto list = aFull ? fUserdataManager.GetFullTagList() : fUserdataManager.GetTagList();
  const std::string data = TStringDBResultSet::Serialize(*list);
  // The serialised text is all that the reply needs, so the result set is let go before sending.
  list.reset();
  Reply(kUserdataListReadyCommand, aCommand, *EnvelopeCommand(aRequestId, data, true));
}

void TVMKDSUserdataManagerNode::HandleFile(TVMKDSCommand& aCommand, bool aExport) {
  LogInfo(aExport ? "Receiving data export request" : "Receiving data import request");
  // A failure reaches the client as the error notice.
  try {
    TFontExportData data;
    data.DeSerialize(PayloadBytes(aCommand));
    uint32_t uid = 0;
    // Checked inside the try block, so an unknown user is reported with the same export or import
    // prefix as a failure in the manager.
    if (!fPeers.PeerUid(aCommand.SourceCID(), uid))
      RaiseError("The user of connection %d is not known", {static_cast<int64_t>(aCommand.SourceCID())});
    if (aExport)
      fUserdataManager.DataExport(data.fFilename, uid);
    else
      fUserdataManager.DataImport(data.fFilename, uid);
  } catch (const std::exception& e) {
    RaiseError(aExport ? "Data export failed: %s" : "Data import failed: %s", {std::string(e.what())});
  }
}

void TVMKDSUserdataManagerNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t code = aCommand.CommandSig();
  const std::string_view bytes = PayloadBytes(aCommand);
  // The helpers parse only when called, since the payload's layout depends on the command.
  auto requestId = [&]() {
    TUserdataListRequestPayload r;
    if (!ReadPayload(bytes, r)) RaiseError("Invalid packet size, expecting atleast 4 bytes");
    return r.RequestId;
  };
  auto envelope = [&]() {
    TRequestEnvelope e;
    if (!ReadEnvelope(bytes, e)) RaiseError("Invalid envelope");
    return e;
  };
  auto idList = [&](std::string_view aData) {
    TCardinalList list;
    if (!list.DeSerialize(aData)) RaiseError("Invalid id list");
    return list;
  };
  if (code == kXEAD || code == kMIAD) {
    HandleFile(aCommand, code == kXEAD);
  } else if (code == kFTGL || code == kTAGL) {
    SendList(aCommand, requestId(), code == kFTGL);
  } else if (code == kNOTE) {
    TFontNoteData data;
    data.DeSerialize(bytes);
    fUserdataManager.NoteFonts(data.fFontIds, data.fNote);
  } else if (code == kRRND) {
    LogInfo("Receiving random ratings request");
    fUserdataManager.RandomRating();
  } else if (code == TRateFontPayload::kCommand) {
    LogInfo("Receiving font rating");
    TRateFontPayload r;
    if (!ReadPayload(bytes, r)) RaiseError("Invalid packet size, expecting 8 bytes");
    fUserdataManager.RateFont(r.FontId, r.Rating);
  } else if (code == kRFTS) {
    LogInfo("Receiving font ratings");
    TCardinalList list = idList(bytes);
    if (list.Count() == 0) RaiseError("RFTS: Empty list");
    // The rating travels as the last element of the id list: 11, 12, 4 gives fonts 11 and 12 the
    // rating 4. The cast lets a negative rating through, as 4294967295 becomes -1. The empty test
    // above keeps Count() - 1 from pointing before the list.
    const auto rating = static_cast<int32_t>(list[list.Count() - 1]);
    list.Delete(list.Count() - 1);
    fUserdataManager.RateFonts(list, rating);
  } else if (code == kTFAD || code == kTFRM || code == kTFST) {
    // Add, delete and set share one record layout, so it is decoded once and the code only selects
    // the operation.
    TFontTagData data;
    data.DeSerialize(bytes);
    if (code == kTFAD) fUserdataManager.TagFontsAdd(data.fFontIds, data.fTags);
    else if (code == kTFRM) fUserdataManager.TagFontsDelete(data.fFontIds, data.fTags);
    else fUserdataManager.TagFontsSet(data.fFontIds, data.fTags);
  } else if (code == kTIAD || code == kTIRM || code == kTIST) {
    // The same three operations, with fTagIds instead of fTags; the argument type selects the
    // manager's overload.
    TFontTagDataById data;
    data.DeSerialize(bytes);
    if (code == kTIAD) fUserdataManager.TagFontsAdd(data.fFontIds, data.fTagIds);
    else if (code == kTIRM) fUserdataManager.TagFontsDelete(data.fFontIds, data.fTagIds);
    else fUserdataManager.TagFontsSet(data.fFontIds, data.fTagIds);
  } else if (code == kTAGN) {
    const TRequestEnvelope e = envelope();
    TBinaryDeSerializer reader(e.Data);
    fUserdataManager.AddTag(reader.ReadString());
    // Sent after the change, so the new tag can be in the list. If AddTag throws, no list goes
    // out.
    SendList(aCommand, e.RequestId, true);
  } else if (code == kTAGR) {
    const TRequestEnvelope e = envelope();
    TBinaryDeSerializer reader(e.Data);
    // The id is read in a statement of its own because both reads advance the same reader and C++
    // does not fix the order in which arguments are evaluated. Reading both inside the call could
    // take the name first.
    const auto id = static_cast<int32_t>(reader.ReadCardinal());
    fUserdataManager.RenameTag(id, reader.ReadString());
    SendList(aCommand, e.RequestId, true);
  } else if (code == kTAGM || code == kTAGD) {
    const TRequestEnvelope e = envelope();
    // The ids are fully decoded before either operation starts, so a malformed list changes
    // nothing.
    const TCardinalList ids = idList(e.Data);
    if (code == kTAGM) fUserdataManager.TagMerge(ids);
    else fUserdataManager.DeleteTags(ids);
    SendList(aCommand, e.RequestId, true);
  } else if (code == kCLUN) {
    // Read before the deletion, so a packet too short to hold a request id is refused with nothing
    // deleted.
    const int32_t id = requestId();
    fUserdataManager.DeleteUnused();
    SendList(aCommand, id, true);
  } else {
    CommandNotHandled(aCommand);
  }
}

bool TVMKDSUserdataManagerNode::HasAnswer(uint32_t aCode) const {
  // These are the codes whose branches end in SendList. A branch that gains or loses that call
  // must be changed here as well.
  return aCode == kFTGL || aCode == kTAGL || aCode == kTAGN || aCode == kTAGR || aCode == kTAGM ||
         aCode == kTAGD || aCode == kCLUN;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_userdata, vm::TVMKDSUserdataManagerNode, 14)
