#pragma once
// The user data feature (node "UDMG"): tags, ratings, notes and their exchange file. Methods
// without a callback are one-way.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TTagListReadyCallback = void (*)(void* aUserData, int32_t aRequestId, const void* aSetData, int32_t aSetSize);

class IGlintUserDataManager : public IGlintUnknown {
 public:
  virtual void NoteFonts(const void* aData, int32_t aSize) = 0;
  virtual void RateFont(int32_t aFontId, int32_t aRating) = 0;
  virtual void RateFonts(const void* aData, int32_t aSize) = 0;
  virtual void RandomRating() = 0;
  virtual void TagFontsSet(const void* aData, int32_t aSize) = 0;
  virtual void TagFontsAdd(const void* aData, int32_t aSize) = 0;
  virtual void TagFontsDelete(const void* aData, int32_t aSize) = 0;
  virtual int32_t RequestTagList(TTagListReadyCallback aCallback, void* aUserData) = 0;
  virtual int32_t RequestFullTagList(TTagListReadyCallback aCallback, void* aUserData) = 0;
  virtual int32_t DeleteTags(TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) = 0;
  virtual int32_t RenameTag(TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) = 0;
  virtual int32_t DeleteUnusedTags(TTagListReadyCallback aCallback, void* aUserData) = 0;
  virtual int32_t AddTag(TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) = 0;
  virtual int32_t MergeTags(TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) = 0;
  virtual void TagFontsSetById(const void* aData, int32_t aSize) = 0;
  virtual void TagFontsAddById(const void* aData, int32_t aSize) = 0;
  virtual void TagFontsDeleteById(const void* aData, int32_t aSize) = 0;
  virtual void DataExport(const void* aData, int32_t aSize) = 0;
  virtual void DataImport(const void* aData, int32_t aSize) = 0;

 protected:
  ~IGlintUserDataManager() = default;
};

}  // namespace vm
