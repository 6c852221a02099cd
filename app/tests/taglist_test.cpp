// The tag list's views: sort orders, state texts, the descending view and merging with a newer list.
#include "app/typara/taglist.h"

#include <gtest/gtest.h>

namespace vm::typara {
namespace {

// A list from "name:count:state" entries, ids 1, 2, ... in order.
void Fill(TTagList& aList, std::initializer_list<std::tuple<const char*, int32_t, TTagState>> aEntries) {
  int32_t id = 0;
  for (const auto& [name, count, state] : aEntries) aList.Add(new TTagListEntry(++id, name, count))->State = state;
}

std::string Names(const TTagList& aList) {
  std::string text;
  for (int32_t i = 0; i < aList.Count(); ++i) text += (i ? " " : "") + aList.GetItem(i)->Name;
  return text;
}

TEST(TagList, SortOrdersAndTheDescendingView) {
  struct TCase {
    int32_t column, direction;
    const char* order;
  } cases[] = {
      {0, 0, "inc unknown Exc1 exc2 a b c"},  // included, excluded, then the others, each by name
      {1, 0, "a b c Exc1 exc2 inc unknown"},
      {2, 0, "inc exc2 Exc1 c b a unknown"},  // state, count, equal counts by name descending, -1 last
      {2, 1, "unknown a b c Exc1 exc2 inc"},  // the descending view: most used first
      {7, 1, "unknown c a b inc exc2 Exc1"},  // an unknown column only turns the view around
  };
  for (const TCase& c : cases) {
    TTagList list;
    Fill(list, {{"Exc1", 5, tsExcluded}, {"exc2", 5, tsExcluded}, {"inc", 1, tsIncluded}, {"b", 3, tsNormal},
                {"a", 3, tsNormal}, {"c", 2, tsNormal}, {"unknown", -1, tsIncluded}});
    list.Resort(c.column, c.direction);
    EXPECT_EQ(Names(list), c.order) << c.column << "/" << c.direction;
  }
  TTagList list;
  Fill(list, {{"x", 0, tsNormal}, {"y", 0, tsNormal}});
  list.fDesc = true;
  EXPECT_EQ(list.GetItem(0)->Name, "y");
  EXPECT_ANY_THROW(list.GetItem(2));
  EXPECT_ANY_THROW(list.GetItem(-1));
}

TEST(TagList, StateTextsAndIdLists) {
  TTagList list;
  Fill(list, {{"Serif", 1, tsExcluded}, {"Sans", 1, tsIncluded}, {"Mono", 1, tsNormal}, {"Bold", 1, tsIncluded}});
  EXPECT_EQ(list.GetTagsStateString(), "*Serif, Sans, Bold");
  EXPECT_EQ(list.GetTagsStateString(tsIncluded), "Sans,Bold");
  EXPECT_EQ(list.GetTagsStateString(tsExcluded), "Serif");
  TCardinalList ids{99};
  list.StoreIdsWithState(ids, tsIncluded);
  EXPECT_EQ(ids, (TCardinalList{2, 4}));

  // States survive a rebuild of the entries through StoreStates and RestoreStates.
  list.StoreStates();
  list.ClearStates();
  EXPECT_FALSE(list.HasStateItems());
  EXPECT_EQ(list.GetTagsStateString(), "");
  list.RestoreStates();
  EXPECT_EQ(list.GetTagsStateString(), "*Serif, Sans, Bold");
  list.SetStates(TCardinalList{3}, tsExcluded);
  EXPECT_EQ(list.GetTagsStateString(), "*Mono");

  std::string names;
  EXPECT_TRUE(list.GetStringFromTagIds(TCardinalList{1, 42, 4}, names));
  EXPECT_EQ(names, "Bold, Serif");
  EXPECT_FALSE(list.GetStringFromTagIds(TCardinalList{}, names));
  EXPECT_EQ(names, "");
}

TEST(TagList, ACopyFollowsTheNewerListAndKeepsItsStates) {
  TTagList cache;
  Fill(cache, {{"Serif", 4, tsNormal}, {"Sans", 2, tsNormal}});
  TTagList view;
  view.Add(new TTagListEntry(2, "Old name", 0))->State = tsIncluded;
  view.Add(new TTagListEntry(9, "Gone", 1));
  cache.UpdateItems(view);
  EXPECT_EQ(view.GetItem(0)->Name, "Sans");
  EXPECT_EQ(view.GetItem(0)->Count, 2);
  EXPECT_TRUE(view.GetItem(1)->Delete);

  cache.UpdateItemsFull(view);
  EXPECT_EQ(Names(view), "Sans Serif");
  EXPECT_EQ(view.GetItem(0)->State, tsIncluded);
  EXPECT_EQ(view.GetItem(1)->Count, 4);

  // A refresh: entries keep their place, new ones are appended, missing ones go.
  cache.MarkForDelete();
  cache.ForceEntry(2, "Sans Serif", 3)->Delete = false;
  cache.ForceEntry(5, "Mono", 1)->Delete = false;
  cache.DeleteMarkForDelete();
  EXPECT_EQ(cache.GetTagString(), "Sans Serif, Mono");
  TTagListEntry* found = nullptr;
  EXPECT_TRUE(cache.FindByName("mono", found));
  EXPECT_EQ(found->TagId, 5);
}

}  // namespace
}  // namespace vm::typara
