#include "common/utils/exceptions.h"

namespace vm {

void RaiseException(const ExceptionClass& aClass, std::string aMessage) {
  aClass.raise(std::move(aMessage));
  std::terminate();  // raise never returns
}

uint32_t TObjectEx::RegLogTag(std::string_view) const { return 0; }
void TObjectEx::LogDebug(std::string_view) const {}
void TObjectEx::LogInfo(std::string_view) const {}
void TObjectEx::LogTagged(std::string_view, FormatArgs, uint32_t) const {}
void TObjectEx::LogError(std::string_view) const {}
void TObjectEx::LogError(std::string_view, FormatArgs) const {}
void TObjectEx::LogFatal(std::string_view) const {}
void TObjectEx::LogFatal(std::string_view, FormatArgs) const {}
void TObjectEx::LogWarning(std::string_view) const {}
void TObjectEx::LogWarning(std::string_view, FormatArgs) const {}
void TObjectEx::LogCommand(std::string_view) const {}
bool TObjectEx::Check(bool aCondition, std::string_view) const { return aCondition; }
bool TObjectEx::Check(bool aCondition, std::string_view, FormatArgs) const { return aCondition; }

bool TObjectEx::Equals(const TObjectEx*) const {
  Check(false, "TObjectEx.Equals -> This is probably not what you are looking for!");
  return false;
}

std::string TObjectEx::ToString() const {
  Check(false, "TObjectEx.ToString -> This is probably not what you are looking for!");
  return {};
}

void TObjectEx::RaiseError(std::string aError) const { RaiseException(GetExceptionClass(), std::move(aError)); }

void TObjectEx::RaiseError(std::string_view aFormat, FormatArgs aArgs) const {
  RaiseException(GetExceptionClass(), SafeFormat(aFormat, aArgs));
}

void TObjectEx::RaiseErrorClass(std::string_view aText, const ExceptionClass& aClass) const {
  std::string text = std::string(ClassName()) + "." + std::string(aText);
  LogError(text);
  RaiseException(aClass, std::move(text));
}

void TObjectEx::RaiseFormattedErrorClass(std::string_view aFormat, FormatArgs aArgs,
                                         const ExceptionClass& aClass) const {
  std::string format = std::string(ClassName()) + "." + std::string(aFormat);
  LogError(format, aArgs);
  RaiseException(aClass, SafeFormat(format, aArgs));
}

}  // namespace vm
