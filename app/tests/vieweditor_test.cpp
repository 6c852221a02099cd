// The view editor's definition texts without the service: golden texts of the field combinations,
// the feature tag as Python's struct reads its four letters, reading back (round trips, values
// that match no item, unknown keys), user text that cannot add lines or sections, the pair rules
// and the changed state.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/forms/vieweditor.h"
#include "app/tests/qtapp.h"
#include "common/utils/messagedialog.h"
#include "platform/testsupport/process.h"

namespace vm::app {
namespace {

std::unique_ptr<TViewEditorForm> Editor() {
  vm::testing::TestApplication();
  std::unique_ptr<TViewEditorForm> form(TVMBaseForm::CreateForm<TViewEditorForm>(nullptr, nullptr));
  return form;
}

void Pick(QComboBox* aBox, const char* aText) {
  const int index = aBox->findText(aText);
  ASSERT_GE(index, 0) << aText;
  aBox->setCurrentIndex(index);
}

TEST(ViewEditor, GoldenDefinitions) {
  auto form = Editor();
  EXPECT_EQ(form->ToIniString(false), "[fields]\r\n\r\n");

  Pick(form->cmbRegular, "Yes");
  Pick(form->cmbWeight, "BETWEEN");
  Pick(form->cmbWeightLeft, "Light");
  Pick(form->cmbWeightRight, "Bold");
  EXPECT_EQ(form->ToIniString(false), "[fields]\r\nregular=1\r\nweightop=between\r\nweightr=700\r\nweight=300\r\n\r\n");

  // Width values are the database's width classes: Condensed 3, Expanded 7.
  form->ClearForm();
  Pick(form->cmbWidth, "IS");
  Pick(form->cmbWidthLeft, "Condensed");
  EXPECT_EQ(form->ToIniString(false), "[fields]\r\nwidthop=is\r\nwidth=3\r\n\r\n");
  Pick(form->cmbWidth, "BETWEEN");
  Pick(form->cmbWidthRight, "Expanded");
  EXPECT_EQ(form->ToIniString(false), "[fields]\r\nwidthop=between\r\nwidthr=7\r\nwidth=3\r\n\r\n");

  // Every other field in the order of the keys; a feature in the third box alone is "features".
  form->ClearForm();
  Pick(form->cmbItalic, "No");
  Pick(form->cmbInstalled, "Yes");
  Pick(form->cmbLoaded, "No");
  Pick(form->cmbMono, "Yes");
  Pick(form->cmbSymbol, "No");
  Pick(form->cmbResAvail, "Available");
  Pick(form->cmbVariation, "No");
  Pick(form->cmbColor, "Yes");
  Pick(form->cmbClassification, "Script");
  Pick(form->cmbFeature3, "Standard Ligatures");
  form->edNote->setText("  old  ");
  form->mmoTags->setPlainText(" Bold, Sans,-Script ");
  const std::string liga =
      vm::testing::RunCommand("python3 -c \"import struct; print(struct.unpack('<I', b'liga')[0])\"");
  ASSERT_FALSE(liga.empty());
  EXPECT_EQ(form->ToIniString(false),
            "[fields]\r\nitalic=0\r\ninstalled=1\r\nloaded=0\r\nmonospaced=1\r\nsymbol=0\r\navailable=1\r\n"
            "variation=0\r\ncolor=1\r\nclassificationop=is\r\nclassification=4\r\nfeatures=" +
                liga.substr(0, liga.size() - 1) + "\r\ncommentop=like\r\ncomment=old\r\ntags=Bold, Sans,-Script\r\n\r\n");
  EXPECT_EQ(liga, "1634167148\n");

  // With the ident: the display name first.
  form->SaveView("Scripts");
  EXPECT_EQ(form->ToIniString(true).rfind("[ident]\r\ndispname=Scripts\r\n\r\n[fields]\r\nitalic=0\r\n", 0), 0u);
}

TEST(ViewEditor, UserTextNeverAddsLinesOrSections) {
  auto form = Editor();
  form->mmoTags->setPlainText("Bold\r\n[ident]\r\ndispname=x\nweightop=is");
  form->edNote->setText("a\nweight=700");
  const std::string text = form->ToIniString(false);
  EXPECT_EQ(text, "[fields]\r\ncommentop=like\r\ncomment=a weight=700\r\ntags=Bold  ident] dispname=x weightop=is\r\n\r\n");
  EXPECT_EQ(text.find('['), 0u);
  EXPECT_EQ(text.find('[', 1), std::string::npos);
}

TEST(ViewEditor, ReadsDefinitionsBack) {
  auto form = Editor();
  // Round trips of what the form writes.
  const std::string definitions[] = {
      "[fields]\r\nregular=1\r\nweightop=between\r\nweightr=700\r\nweight=300\r\n\r\n",
      "[fields]\r\nwidthop=isnot\r\nwidth=9\r\ninstalled=0\r\nclassificationop=is\r\nclassification=1\r\n\r\n",
      "[fields]\r\nitalic=1\r\nsymbol=1\r\nfeatures=1634167148\r\nfeatures2=1852990827\r\ntags=Bold\r\n\r\n",
      "[fields]\r\nweightop=below\r\nweight=950\r\ncommentop=like\r\ncomment=x y\r\n\r\n",
  };
  for (const std::string& d : definitions) {
    form->BeginUpdate();
    form->FromIni(d);
    form->EndUpdate();
    EXPECT_EQ(form->ToIniString(false), d);
    EXPECT_FALSE(form->IsDirty());
  }
  // No [ident]: "New View"; a right value of no item: none selected; classification and feature
  // out of range: blank; unknown keys and values: the known ones stay.
  form->BeginUpdate();
  form->FromIni(
      "[fields]\nweightop=between\nweightr=450\nweight=400\nclassification=6\nfeatures=12345\nfancy=1\n"
      "widthop=sideways\nwidth=3\nregular=yes please\nitalic=1\n");
  form->EndUpdate();
  EXPECT_EQ(form->EditingView(), "New View");
  EXPECT_EQ(form->cmbWeight->currentText(), "BETWEEN");
  EXPECT_EQ(form->cmbWeightLeft->currentText(), "Normal");
  EXPECT_EQ(form->cmbWeightRight->currentIndex(), -1);
  EXPECT_EQ(form->cmbClassification->currentIndex(), 0);
  EXPECT_EQ(form->cmbFeature1->currentIndex(), 0);
  EXPECT_EQ(form->cmbWidth->currentIndex(), 0);
  EXPECT_FALSE(form->cmbWidthLeft->isEnabled());
  EXPECT_EQ(form->cmbItalic->currentText(), "Yes");
  EXPECT_EQ(form->cmbRegular->currentText(), "No") << "a value that is no number reads as false";
  form->FromIni("[ident]\r\ndispname=Headlines\r\n\r\n[fields]\r\n");
  EXPECT_EQ(form->EditingView(), "Headlines");
}

TEST(ViewEditor, PairRulesChangesAndPreviews) {
  auto form = Editor();
  EXPECT_FALSE(form->cmbWeightLeft->isEnabled());
  Pick(form->cmbWeight, "ABOVE");
  EXPECT_TRUE(form->cmbWeightLeft->isEnabled());
  EXPECT_FALSE(form->cmbWeightRight->isEnabled());
  Pick(form->cmbWeight, "BETWEEN");
  EXPECT_TRUE(form->cmbWeightRight->isEnabled());
  EXPECT_TRUE(form->lblWeightAnd->isEnabled());
  // Left above right moves the right box; right below left moves the left box.
  Pick(form->cmbWeightRight, "Medium");
  Pick(form->cmbWeightLeft, "Bold");
  EXPECT_EQ(form->cmbWeightRight->currentText(), "Bold");
  Pick(form->cmbWeightRight, "Thin");
  EXPECT_EQ(form->cmbWeightLeft->currentText(), "Thin");

  // Changed state: Save enabled; automatic update previews every change, off only Show Results.
  EXPECT_TRUE(form->IsDirty());
  EXPECT_TRUE(form->acSaveView->isEnabled());
  const int32_t previews = form->Previews();
  Pick(form->cmbMono, "Yes");
  EXPECT_EQ(form->Previews(), previews + 1);
  EXPECT_FALSE(form->btnShowResults->isEnabled());
  form->cbAutoUpdate->setChecked(false);
  EXPECT_TRUE(form->btnShowResults->isEnabled());
  Pick(form->cmbMono, "No");
  EXPECT_EQ(form->Previews(), previews + 1);
  form->btnShowResults->click();
  EXPECT_EQ(form->Previews(), previews + 2);
  form->cbAutoUpdate->setChecked(true);
  EXPECT_EQ(form->Previews(), previews + 3);

  // A loaded view without [ident] saves under "New View" without asking; after a save New View does nothing.
  form->FromIni("[fields]\r\nregular=1\r\n");
  Pick(form->cmbItalic, "Yes");
  form->SaveViewClick();
  EXPECT_EQ(form->EditingView(), "New View");
  EXPECT_FALSE(form->IsDirty());
  int asked = 0;
  const TMessageDialogHook old = SetMessageDialogHook([&](std::string_view, TMsgDlgType, TMsgDlgButtons, int32_t) {
    ++asked;
    return mrNo;
  });
  form->NewViewClick();
  EXPECT_EQ(asked, 0);
  // Changed, New View answered No: the clean-up resets regular and italic, keeps the rest.
  Pick(form->cmbColor, "Yes");
  form->NewViewClick();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form->ToIniString(false), "[fields]\r\ncolor=1\r\n\r\n");
  EXPECT_FALSE(form->IsDirty());
  SetMessageDialogHook(old);

  // Waiting for a source: the listed fields are disabled, Close is not.
  form->SetWaitState(true);
  EXPECT_TRUE(form->Waiting());
  EXPECT_FALSE(form->cmbRegular->isEnabled());
  EXPECT_FALSE(form->mmoTags->isEnabled());
  EXPECT_TRUE(form->btnClose->isEnabled());
  form->SetWaitState(false);
  EXPECT_TRUE(form->cmbRegular->isEnabled());
  EXPECT_FALSE(form->cmbWeightLeft->isEnabled());
}

}  // namespace
}  // namespace vm::app
