/*
 * Exercises a class factory that maps names to creation functions, using small products that only
 * tell their name. Each factory type derives from the template with itself as the last argument
 * and has its own static registry. Tests register names, look them up, create products and
 * unregister again, and compare the exact text of each refusal. Because the registries outlive a
 * test, the fixture empties them afterwards.
 */
#include "common/oop/patterns/classfactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace vm {
namespace {

struct TProduct {
  virtual ~TProduct() = default;
  virtual std::string Name() const = 0;
};
struct TOsInfo : TProduct {
  std::string Name() const override { return "os"; }
};
struct TCpuInfo : TProduct {
  std::string Name() const override { return "cpu"; }
};

// The class reference: a creation function per product class.
using TProductClass = std::unique_ptr<TProduct> (*)();
std::unique_ptr<TProduct> CreateOs() { return std::make_unique<TOsInfo>(); }
std::unique_ptr<TProduct> CreateCpu() { return std::make_unique<TCpuInfo>(); }

class TInfoFactory : public TClassFactory<TProductClass, TProduct, TInfoFactory> {
 public:
  // CreateInstance gets here with the function found for the name; calling it yields a new product
  // owned by the caller.
  static std::unique_ptr<TProduct> DoCreateInstance(TProductClass aClass) { return aClass(); }
};

// A factory that forgot its creation step.
class TBareFactory : public TClassFactory<TProductClass, TProduct, TBareFactory> {};

// Has no creation step because its test only looks classes up and never creates one.
class TTagFactory : public TClassFactory<TProductClass, TProduct, TTagFactory> {};

// The factories are program-wide: every test leaves them empty and ignoring case, as it found them.
class ClassFactoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TInfoFactory::UnRegisterAll();
    TBareFactory::UnRegisterAll();
    TTagFactory::UnRegisterAll();
    TTagFactory::SetCaseSensitive(false);
  }
};

// Turns a refusal into its message, or "(none)" when the action passes, so one comparison checks
// both. Other exception types are not caught here.
std::string Raised(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const EClassFactoryException& e) {
    return e.Message();
  }
  return "(none)";
}

TEST_F(ClassFactoryTest, FindsAndCreatesByNameIgnoringCase) {
  TInfoFactory::RegisterClass("os", &CreateOs);
  TInfoFactory::RegisterClass({"cpu", "processor"}, &CreateCpu);
  EXPECT_EQ(TInfoFactory::CreateInstance("OS")->Name(), "os");
  EXPECT_EQ(TInfoFactory::CreateInstance("Processor")->Name(), "cpu");
  EXPECT_EQ(TInfoFactory::FindClassType("oS"), &CreateOs);
  EXPECT_TRUE(TInfoFactory::Registered("CPU"));
  EXPECT_TRUE(TInfoFactory::Registered(&CreateCpu));
  // "OS" collides with the stored "os" while case is ignored, and the message quotes the name as
  // it was passed.
  EXPECT_EQ(Raised([] { TInfoFactory::RegisterClass("OS", &CreateCpu); }), "RegisterClass: Class already registered \"OS\"");

  // The stale entry must vanish: the list is replaced, not extended. It holds one entry per name
  // in order of registration, so two classes give three entries.
  TInfoFactory::TRegisteredClassList list{{"stale", &CreateOs}};
  TInfoFactory::RegisteredClasses(&list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "os");
  EXPECT_EQ(list[1].Name, "cpu");
  EXPECT_EQ(list[2].Name, "processor");
  EXPECT_EQ(list[2].Class, &CreateCpu);
}

TEST_F(ClassFactoryTest, UnregisteringTheLastNameEmptiesTheFactory) {
  TInfoFactory::RegisterClass("os", &CreateOs);
  TInfoFactory::RegisterClass({"cpu", "processor"}, &CreateCpu);
  TInfoFactory::UnRegisterClass(&CreateCpu);  // both of its names
  EXPECT_FALSE(TInfoFactory::Registered("cpu"));
  EXPECT_FALSE(TInfoFactory::Registered("processor"));
  EXPECT_FALSE(TInfoFactory::Registered(&CreateCpu));
  // "os" is still registered here, so the refusal is about the name. Once the last name is gone,
  // the same call reports an empty factory instead.
  EXPECT_EQ(Raised([] { TInfoFactory::UnRegisterClass("cpu"); }), "UnRegisterClass: Class not registered, cannot unregister");
  TInfoFactory::UnRegisterClass("OS");
  EXPECT_FALSE(TInfoFactory::Registered("os"));
  EXPECT_EQ(Raised([] { TInfoFactory::UnRegisterClass("os"); }), "UnRegisterClass: Empty factory, cannot unregister");
  EXPECT_EQ(Raised([] { TInfoFactory::UnRegisterClass(&CreateOs); }), "UnRegisterClass: Empty factory, cannot unregister");
  EXPECT_EQ(Raised([] { TInfoFactory::FindClassType("os"); }), "FindClassType: Empty factory, cannot create instance");
  // An empty factory does not raise here; it still clears the caller's list.
  TInfoFactory::TRegisteredClassList list{{"stale", &CreateOs}};
  TInfoFactory::RegisteredClasses(&list);
  EXPECT_TRUE(list.empty());
}

TEST_F(ClassFactoryTest, RefusesWithItsTexts) {
  TBareFactory::RegisterClass("os", &CreateOs);
  // Registering needs no creation step; its absence shows only when an instance is asked for.
  EXPECT_EQ(Raised([] { TBareFactory::CreateInstance("os"); }), "DoCreateInstance: Implement DoCreateInstance in the descendant class");
  EXPECT_EQ(Raised([] { TBareFactory::FindClassType("gpu"); }), "FindClassType: Class not registered \"gpu\"");
  EXPECT_EQ(Raised([] { TBareFactory::RegisteredClasses(nullptr); }),
            "RegisteredClasses: Cannot store registered classes into a nil pointer");
  // Factories keep separate registries.
  EXPECT_FALSE(TInfoFactory::Registered("os"));
  TBareFactory::UnRegisterAll();
  EXPECT_FALSE(TBareFactory::Registered("os"));
}

TEST_F(ClassFactoryTest, CaseSensitiveFactoryTellsTagsApart) {
  // Must come before the names are registered: ignoring case, "HEAD" would be refused as a
  // duplicate of "head".
  TTagFactory::SetCaseSensitive(true);
  TTagFactory::RegisterClass("head", &CreateOs);
  TTagFactory::RegisterClass("HEAD", &CreateCpu);
  EXPECT_EQ(TTagFactory::FindClassType("head"), &CreateOs);
  EXPECT_EQ(TTagFactory::FindClassType("HEAD"), &CreateCpu);
  EXPECT_FALSE(TTagFactory::Registered("Head"));
}

}  // namespace
}  // namespace vm
