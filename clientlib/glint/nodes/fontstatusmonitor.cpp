// The font status monitor node (FSMN): reports the session's fonts to the service and passes the
// font-change broadcast on. The host announces the role with SupportFontChangePassThrough (SCHG);
// once the service makes this client responsible (SCHG back), every font change the host hears of
// (WMFontChangeReceived) sends the loaded-font list (LFLS), and a watcher thread re-reads the list
// every 20 seconds and reports a change that came without a broadcast. BRDC from the service
// broadcasts the font change on the user's session bus (platform/sessionbus.h).
//
// The loaded-font list is built from fontconfig under the session's font configuration
// (platform::ListSessionFonts), one item per family and one row per style:
//
//   column    from fontconfig
//   fullname  the first full name (family and style when the font names none)
//   facename  the first family name; families that differ only in ASCII case are one item,
//             items sorted without regard to case
//   style     the first style name
//   italic    slant other than roman
//   symbol    the font has a symbol character map (FC_SYMBOL)
//   mono      spacing mono or charcell
//   weight    the weight as an OpenType weight class (100..900)
//   type      font format CFF: 3; TrueType: 2 with OpenType layout tables, else 1; Type 1: 5
//   wintype   4 for TrueType and CFF fonts, 2 for Type 1 fonts
//
// Faces of other formats (bitmap fonts) are left out. A style appears once per full name and
// wintype (symbol and mono are set when any of its faces has them); styles are in the order of
// their full names. The first row is the session's user: "UserSID" and the numeric uid as text.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/fontstatusmonitor.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/payloads/fontstatusmonitor.h"
#include "platform/namedpipe.h"
#include "platform/sessionfonts.h"

namespace vm {

namespace {

std::string Lower(std::string aText) {
  for (char& c : aText)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aText;
}

}  // namespace

struct TEnumFontsSubItem {
  std::string fFullName, fStyleName;
  bool fItalic = false, fMono = false, fSymbol = false;
  int32_t fWeight = 400;
  uint32_t fFontType = 1;
  uint32_t fWinType = 4;
};

struct TEnumFontsItem {
  std::string fFaceName;
  std::vector<TEnumFontsSubItem> fSubItems;
};

// The session's fonts as the loaded-font list shows them; the object is its own lock.
class TEnumFonts : public std::mutex {
 public:
  void Clear() {
    fItems.clear();
    fStyleCount = 0;
  }

  // Reads the session's fonts again. False (the list left empty) when fontconfig failed.
  bool Refresh(std::string& aError) {
    Clear();
    std::vector<platform::SessionFontFace> faces;
    if (!platform::ListSessionFonts(faces, aError)) return false;
    for (const auto& face : faces) {
      uint32_t fontType = 0, winType = 4;
      if (face.Format == "CFF") fontType = 3;
      else if (face.Format == "TrueType") fontType = face.OpenTypeLayout ? 2 : 1;
      else if (face.Format == "Type 1") fontType = 5, winType = 2;
      else continue;
      const std::string key = Lower(face.Family);
      auto item = std::find_if(fItems.begin(), fItems.end(), [&](const TEnumFontsItem& i) { return Lower(i.fFaceName) == key; });
      if (item == fItems.end()) {
        fItems.push_back({face.Family, {}});
        item = fItems.end() - 1;
      }
      auto sub = std::find_if(item->fSubItems.begin(), item->fSubItems.end(), [&](const TEnumFontsSubItem& s) {
        return s.fFullName == face.FullName && s.fWinType == winType;
      });
      if (sub == item->fSubItems.end()) {
        TEnumFontsSubItem s;
        s.fFullName = face.FullName;
        s.fStyleName = face.Style;
        s.fItalic = face.Italic;
        s.fWeight = face.Weight;
        s.fFontType = fontType;
        s.fWinType = winType;
        item->fSubItems.push_back(std::move(s));
        sub = item->fSubItems.end() - 1;
      }
      sub->fSymbol = sub->fSymbol || face.Symbol;
      sub->fMono = sub->fMono || face.Mono;
    }
    std::sort(fItems.begin(), fItems.end(),
              [](const TEnumFontsItem& a, const TEnumFontsItem& b) { return Lower(a.fFaceName) < Lower(b.fFaceName); });
    for (auto& item : fItems) {
      std::sort(item.fSubItems.begin(), item.fSubItems.end(),
                [](const TEnumFontsSubItem& a, const TEnumFontsSubItem& b) { return a.fFullName < b.fFullName; });
      fStyleCount += static_cast<int32_t>(item.fSubItems.size());
    }
    return true;
  }

  // Equal for equal lists of full and style names.
  uint32_t GetHash() const {
    uint32_t h = 2166136261u;
    auto feed = [&h](const std::string& aText) {
      for (unsigned char c : aText) h = (h ^ c) * 16777619u;
      h = (h ^ 0xFF) * 16777619u;
    };
    for (const auto& item : fItems)
      for (const auto& sub : item.fSubItems) {
        feed(sub.fFullName);
        feed(sub.fStyleName);
      }
    return h;
  }

  // The loaded-font list: the update id, then the table.
  std::string Serialize(int32_t aUpdateId) const {
    TBinarySerializer s;
    s.WriteShortInt(9);
    s.WriteCardinal(static_cast<uint32_t>(fStyleCount + 1));
    for (const char* name : {"fullname", "facename", "style", "italic", "symbol", "mono", "weight", "type", "wintype"})
      s.WriteString(name);
    s.WriteString("UserSID");
    s.WriteString(fUserSid);
    s.WriteString("");
    s.WriteBoolean(true);
    s.WriteBoolean(true);
    s.WriteBoolean(true);
    s.WriteInteger(0);
    s.WriteCardinal(0);
    s.WriteCardinal(0);
    for (const auto& item : fItems)
      for (const auto& sub : item.fSubItems) {
        s.WriteString(sub.fFullName);
        s.WriteString(item.fFaceName);
        s.WriteString(sub.fStyleName);
        s.WriteBoolean(sub.fItalic);
        s.WriteBoolean(sub.fSymbol);
        s.WriteBoolean(sub.fMono);
        s.WriteInteger(sub.fWeight);
        s.WriteCardinal(sub.fFontType);
        s.WriteCardinal(sub.fWinType);
      }
    return WriteLoadedFontList(aUpdateId, s.AsRawByteString());
  }

  std::vector<TEnumFontsItem> fItems;
  int32_t fStyleCount = 0;
  std::string fUserSid;
};

class TGlintFontStatusMonitorNode;

// The watcher: re-reads the session's fonts every 20 seconds while active.
class TGlintLoadedMonitor : public TObjectEx {
 public:
  std::string_view LogTagName() const override { return "Nodes.FontStatusMonitor"; }

  explicit TGlintLoadedMonitor(TGlintFontStatusMonitorNode& aNode);
  ~TGlintLoadedMonitor() override {
    {
      std::lock_guard g(fWakeLock);
      fTerminated = true;
    }
    fWake.notify_all();
    if (fThread.joinable()) fThread.join();
  }

  void SetActive(bool aValue) {
    fActive = aValue;
    if (!aValue) return;
    LogInfo("Service is telling me i'm responsible for sending WM_FontChange !");
    WMFontChangeReceived();
  }

  void WMFontChangeBroadcast(int32_t aUpdateId) {
    LogInfo(SafeFormat("Broadcasting WM_FONTCHANGE with UpdateId \"%d\"", {aUpdateId}));
    fUpdateId = aUpdateId;
    std::string error;
    if (!platform::PostFontChange(error, 100)) LogWarning("The font change could not be broadcast: " + error);
  }

  void WMFontChangeReceived();

 private:
  void Execute();

  std::atomic<bool> fActive{false};
  std::atomic<int32_t> fUpdateId{0};
  TEnumFonts fEnum;
  TGlintFontStatusMonitorNode& fNode;
  std::mutex fWakeLock;  // guards fTerminated
  std::condition_variable fWake;
  bool fTerminated = false;
  std::thread fThread;
};

class TGlintFontStatusMonitorNode final : public TGlintVMKDSClientNode, public IGlintFontStatusMonitor {
  VM_CLASS(TGlintFontStatusMonitorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.FontStatusMonitor"; }
  GLINT_REFCOUNTING

  explicit TGlintFontStatusMonitorNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("fontstatusmonitor", "FSMN", aRouter) {
    fLoadedMonitor = std::make_unique<TGlintLoadedMonitor>(*this);
  }
  ~TGlintFontStatusMonitorNode() override {
    Detach();
    fLoadedMonitor.reset();
  }

  void SupportFontChangePassThrough() override {
    LogInfo("Letting service know I support WMFontChange passthrough");
    SendToService(kFontStatusRoleCommand);
  }
  void WMFontChangeReceived() override { fLoadedMonitor->WMFontChangeReceived(); }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    const uint32_t code = aCommand.CommandSig();
    if (code == kFontStatusRoleCommand) return fLoadedMonitor->SetActive(true);
    if (code == TFontChangeBroadcastPayload::kCommand) {
      // Only a packet of exactly the update id counts.
      if (aCommand.DataSize() != 4) return;
      TFontChangeBroadcastPayload p;
      if (ReadPayload(aCommand, p)) fLoadedMonitor->WMFontChangeBroadcast(p.UpdateId);
      return;
    }
    CommandNotHandled(aCommand);
  }

 private:
  std::unique_ptr<TGlintLoadedMonitor> fLoadedMonitor;
};

TGlintLoadedMonitor::TGlintLoadedMonitor(TGlintFontStatusMonitorNode& aNode) : fNode(aNode) {
  fEnum.fUserSid = std::to_string(platform::CurrentUserId());
  fThread = std::thread([this] { Execute(); });
}

void TGlintLoadedMonitor::WMFontChangeReceived() {
  if (!fActive) {
    LogInfo("WM_FONTCHANGE received, but i'm not active! - Ignoring");
    return;
  }
  std::lock_guard g(fEnum);
  std::string error;
  if (!fEnum.Refresh(error)) LogError("Reading the session's fonts failed: " + error);
  fEnum.fUserSid = std::to_string(platform::CurrentUserId());
  fNode.SendToService(TLoadedFontListPayload::kCommand, fEnum.Serialize(fUpdateId));
}

void TGlintLoadedMonitor::Execute() {
  for (;;) {
    {
      std::unique_lock g(fWakeLock);
      fWake.wait_for(g, std::chrono::milliseconds(20000), [this] { return fTerminated; });
      if (fTerminated) return;
    }
    if (!fActive) continue;
    bool changed;
    {
      std::lock_guard g(fEnum);
      const uint32_t before = fEnum.GetHash();
      std::string error;
      fEnum.Refresh(error);
      changed = fEnum.GetHash() != before;
    }
    if (changed) {
      LogInfo("EnumFont change detected without receiving a proper WM_FONTCHANGE, notifying service!");
      WMFontChangeReceived();
    }
  }
}

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_fontstatusmonitor, vm::TGlintFontStatusMonitorNode, vm::IGlintFontStatusMonitor,
                   vm::IID_IGlintFontStatusMonitor)
