#pragma once
// The ignored fonts module: the fonts the service ignores (one row per font collection) and their
// removal from that list. Both requests are answered with the list as it then stands.
//
// Threads: requests on the main thread; answers on a library thread, read there and handed to the
// caller's callback on the main thread (TListAnswers). Pending callbacks stay set across Stop.
#include <cstdint>

#include "app/typara/listanswers.h"
#include "clientlib/glintapi/ignoredfonts.h"
#include "common/lists/cardinallist.h"

namespace vm::typara {

VM_EXCEPTION(EIgnoredFontsException, ETyparaClientModuleException);

class TTyparaIgnoredFonts;
using TTyparaIgnoredFontsReadyParms = TListSetParms<TTyparaIgnoredFonts>;
using TIgnoredFontsAnswers = TListAnswers<TTyparaIgnoredFontsReadyParms>;
using TIgnoredFontsReadyCallBack = TIgnoredFontsAnswers::TCallBack;

// Columns of the ignored list.
enum TIgnoredFontColumn : int32_t {
  ifcId = 0,
  ifcDescription = 1,
  ifcFontTypeId = 2,
  ifcInserted = 3,
  kIgnoredFontColumns = 4,
};

class TTyparaIgnoredFonts : public TTyparaClientModule {
  VM_CLASS(TTyparaIgnoredFonts, EIgnoredFontsException)

  void Load(IVMKDSClient* aClient) override;
  void Unload() override;

  int32_t RequestIgnoredList(const TIgnoredFontsReadyCallBack& aCallBack);
  // aIds: ignore ids (column 0 of the list).
  int32_t UnIgnoreFonts(const TIgnoredFontsReadyCallBack& aCallBack, const TCardinalList& aIds);
  void AbortRequests(const TIgnoredFontsReadyCallBack& aCallBack);

  // The library's answer (library thread).
  void ListReady(int32_t aRequestId, const void* aData, int32_t aDataSize);

 private:
  static void HandleListReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

  TGlintPtr<IGlintIgnoredFonts> fIgnoredFonts;
  TIgnoredFontsAnswers fAnswers{*this};
};

}  // namespace vm::typara
