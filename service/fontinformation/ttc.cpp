/*
 * Builds one information object per font of a collection and labels each with a collection font
 * type. TTTCInformation picks the class by the outlines of each font, runs its extraction and
 * keeps the result in fInfos, which Normalize later walks. The unit procedure at the end makes the
 * class known to the factory.
 */
#include "service/fontinformation/ttc.h"

#include "common/utils/initializer.h"
#include "service/fontformats/collection.h"

namespace vm {

void TTTC_TFFontInformations::ExtractFromFont(TFontFormat& aFont) {
  // The inherited extraction assigns a single-font type, so the collection type has to be set
  // after it or it would be overwritten.
  TTrueTypeFontInformation::ExtractFromFont(aFont);
  fFontType = TFontType::ftOpenTypeCollectionTT;
}

void TTTC_OTFontInformations::ExtractFromFont(TFontFormat& aFont) {
  TOpenTypeFontInformation::ExtractFromFont(aFont);
  fFontType = TFontType::ftOpenTypeCollectionCFF;
}

void TTTCInformation::ExtractFromFont(TFontFormat& aFont) {
  fFontType = TFontType::ftUnknown;
  auto* collection = dynamic_cast<TTrueTypeCollection*>(&aFont);
  if (!collection) return;
  for (const std::unique_ptr<TTrueTypeCollectionFont>& font : collection->Fonts()) {
    std::unique_ptr<TSFNTFontInformation> info;
    if (font->ContainsCFFBasedOutlines()) {
      fFontType = TFontType::ftOpenTypeCollectionCFF;
      info = std::make_unique<TTTC_OTFontInformations>();
    } else {
      fFontType = TFontType::ftOpenTypeCollectionTT;
      info = std::make_unique<TTTC_TFFontInformations>();
    }
    try {
      info->ExtractFromFont(*font);
    } catch (const EFontIntegrityException&) {
      info.reset();
      // The findings must move before the error leaves, because the caller handed in the
      // collection and looks at its record, not at that of the contained font.
      MoveFindingsAndRaise(font->Integrity(), collection->Integrity());
      throw;  // not reached: the font's record holds the error
    }
    // Reached after a successful extraction, so no null pointer is added and Normalize can
    // dereference each item.
    fInfos.push_back(std::move(info));
  }
}

void TTTCInformation::Normalize() {
  for (const std::unique_ptr<TSFNTFontInformation>& info : fInfos) info->Normalize();
}

}  // namespace vm

namespace {

void TTCInformationUnitProc(vm::TInitializerEvent aEvent) {
  using vm::TFontFormatInformationFactory;
  switch (aEvent) {
    case vm::TInitializerEvent::ieRegister:
      TFontFormatInformationFactory::RegisterClass("TTrueTypeCollection",
                                                   &vm::CreateFontFormatInformation<vm::TTTCInformation>);
      vm::TUnitInitializer::Register(&TTCInformationUnitProc, 30);
      break;
    case vm::TInitializerEvent::ieInitialize:
      break;
    case vm::TInitializerEvent::ieFinalize:
      // The entry is removed by the same creator function that was registered.
      TFontFormatInformationFactory::UnRegisterClassOf(&vm::CreateFontFormatInformation<vm::TTTCInformation>);
      break;
  }
}

}  // namespace

VM_INITIALIZER_UNIT(fontinformation_ttc, TTCInformationUnitProc)
